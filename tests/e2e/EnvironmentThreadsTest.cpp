// No thread changes the process's environment while another may read it: glibc's setenv may move the environment's
// array and free the old one while another thread walks it in a getenv (the GL driver's load reads about a hundred
// variables). A watch preloaded into the program (tests/programs/environment_guard.cpp) ends it at any change made
// while it runs more than one thread, whenever the threads meet: the built game through a headless start that opens
// its sound device, and a test program's starts of the game in its own process. Neither is given ALSOFT_LOGLEVEL or
// EGL_PLATFORM, so that whatever sets them does so in the run watched.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/Paths.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::ChildProcess;
using vardle::test::kHungRunSeconds;

class EnvironmentThreads : public ::testing::Test {
 protected:
  // Runs `program` with the watch preloaded, the sound driver null and the two variables left out; answers its exit
  // status (-1 when a signal, the watch's abort among them, ended it).
  int runWatched(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string library = os::executableDirectory() + "/libenvironment_guard.so";
    EXPECT_TRUE(std::filesystem::exists(library)) << "build libenvironment_guard.so first";
    // A sanitizer build's runtime does not come first with a library preloaded: it is told that is meant.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-u",
                                  "ALSOFT_LOGLEVEL",
                                  "-u",
                                  "EGL_PLATFORM",
                                  "LD_PRELOAD=" + library,
                                  "ALSOFT_DRIVERS=null",
                                  std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      ":verify_asan_link_order=0",
                                  program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    if (!child.start(argv, log())) return -2;
    return child.wait(kHungRunSeconds);
  }
  std::string root() const { return dir_.path().string(); }
  std::string log() const { return root() + "/run.log"; }
  std::string logged() const { return vardle::test::fileText(log()); }
  // What the run said of the watch: a change it caught, or the library not loaded.
  void expectWatchedAndQuiet() {
    const std::string text = logged();
    EXPECT_EQ(text.find("cannot be preloaded"), std::string::npos) << text;
    EXPECT_EQ(text.find("environment changed with"), std::string::npos) << text;
  }

  vardle::test::TempDir dir_;
};

TEST_F(EnvironmentThreads, TheGamesStartOpeningItsSoundDeviceChangesNoneOnASecondThread) {
  std::ofstream(root() + "/script.txt") << "wait 1\nquit\n";
  EXPECT_EQ(runWatched(os::executableDirectory() + "/vardle",
                       {"--headless", "--bundle", VARDLE_BUNDLE_DIR, "--data-dir", root() + "/Documents", "--script",
                        root() + "/script.txt"}),
            0)
      << logged();
  expectWatchedAndQuiet();
}

TEST_F(EnvironmentThreads, ATestProgramsStartsOfTheGameInItsProcessChangeNoneOnASecondThread) {
  EXPECT_EQ(runWatched(os::executableDirectory() + "/test_game",
                       {"--gtest_filter=ModeMenus.SecondStartRelaxPlaysAndPuzzlesOpenThePacks:"
                        "MenuSceneTest.LevelsFollowForwardBackForward"}),
            0)
      << logged();
  expectWatchedAndQuiet();
  EXPECT_NE(logged().find("[  PASSED  ] 2 tests."), std::string::npos) << logged();
}

}  // namespace
