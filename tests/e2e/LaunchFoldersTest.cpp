// The folders a start takes: the bundle must be the game's (named by an absolute or a relative path), and the data
// folder must be free: a second game on a folder that a running game holds ends at once and touches nothing.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string game() { return os::executableDirectory() + "/vardle"; }

TEST(LaunchFolders, ABundleThatIsNotTheGamesIsRefusedAndARelativeOneWorks) {
  vardle::test::TempDir dir;
  fs::create_directories(dir.path() / "empty");
  std::ofstream(dir.path() / "script.txt") << "wait 1.5\nquit\n";
  std::ofstream(dir.path() / "afile") << "not a bundle";
  // The game's Info.plist without its art; and an older, partial copy: every file but the images other than the
  // launch's. The first is refused; the second starts, leaving out what it lacks.
  fs::create_directories(dir.path() / "infoonly");
  fs::copy_file(fs::path(VARDLE_BUNDLE_DIR) / "Info.plist", dir.path() / "infoonly" / "Info.plist");
  fs::create_directories(dir.path() / "partial");
  for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
    const std::string name = entry.path().filename().string();
    const bool launchArt = name.rfind("LaunchImage", 0) == 0 || name.rfind("Default-", 0) == 0 ||
                           name.rfind("loading_bar", 0) == 0 || name.rfind("common-", 0) == 0;
    if (entry.path().extension() == ".png" && !launchArt) continue;
    fs::create_symlink(entry.path(), dir.path() / "partial" / name);
  }
  const std::string relativeBundle = fs::relative(VARDLE_BUNDLE_DIR, dir.path()).string();
  ASSERT_FALSE(relativeBundle.empty());
  struct Case {
    std::string bundle;
    int status;
    const char* said;  // nullptr: a normal start
  };
  const Case cases[] = {
      {"nonexistent", 2, "vardle: --bundle nonexistent: not the game's bundle (no such folder)"},
      {"empty", 2, "vardle: --bundle empty: not the game's bundle (no Info.plist naming it)"},
      {"afile", 2, "vardle: --bundle afile: not the game's bundle (not a folder)"},
      {"infoonly", 2,
       "vardle: --bundle infoonly: not the game's bundle (it lacks the launch art: no LaunchImage-700-Portrait@2x~ipad.png)"},
      {"partial", 0, nullptr},
      {relativeBundle, 0, nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Everything relative to the working folder: the bundle, the data folder and the script; the play scene loads
    // its sprite frames from the bundle by their paths.
    const std::string data = "data" + std::to_string(index++);
    std::string output;
    int status = run("cd " + shellWord(dir.str()) + " && " + shellWord(game()) + " --headless --data-dir " + data +
                         " --bundle " + shellWord(c.bundle) + " --start-scene play --script script.txt",
                     output);
    EXPECT_EQ(status, c.status) << c.bundle << "\n" << output;
    if (c.said) {
      EXPECT_NE(output.find(c.said), std::string::npos) << output;
      EXPECT_FALSE(fs::exists(dir.path() / data)) << "a refused start made its data folder";
    } else {
      EXPECT_EQ(output.find("Assertion"), std::string::npos) << output;
      EXPECT_TRUE(fs::exists(dir.path() / data / "users.db")) << output;
    }
  }
}

// Every file under a folder, by its path inside it, with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string content;
    os::readFile(entry.path().string(), content);
    files[fs::relative(entry.path(), folder).string()] = content;
  }
  return files;
}

TEST(LaunchFolders, ASecondGameOnAFolderInUseEndsAndTouchesNothing) {
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  std::ofstream(dir.path() / "long.txt") << "wait 600\nquit\n";
  std::ofstream(dir.path() / "short.txt") << "wait 0.5\nquit\n";
  vardle::test::ChildProcess first;
  ASSERT_TRUE(first.start({game(), "--headless", "--realtime", "--data-dir", data, "--bundle", VARDLE_BUNDLE_DIR,
                           "--script", dir.str() + "/long.txt"},
                          dir.str() + "/first.log"));
  // The first game holds the folder once its process id is in the lock file, and has played once its database is
  // there.
  const std::string holder = std::to_string(first.pid());
  auto holds = [&] {
    std::string lock;
    return os::readFile(data + "/.lock", lock) && lock.starts_with(holder + "\n") && fs::exists(data + "/users.db");
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!holds() && first.running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(holds()) << "the first game did not start";

  // Held still, so that whatever changes in the folder is the second game's doing.
  first.signal(SIGSTOP);
  const auto before = snapshot(data);
  const std::string second = shellWord(game()) + " --data-dir " + shellWord(data) + " --bundle " +
                             shellWord(VARDLE_BUNDLE_DIR);
  const std::string said =
      "vardle: the data folder " + data + " is in use by another game (process " + holder + ")";
  std::string output;
  EXPECT_EQ(run(second + " --headless --script " + shellWord(dir.str() + "/short.txt"), output), 2) << output;
  EXPECT_NE(output.find(said), std::string::npos) << output;
  // In a window too (here without a display for its message box).
  EXPECT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY " + second, output), 2) << output;
  EXPECT_NE(output.find(said), std::string::npos) << output;
  EXPECT_EQ(snapshot(data), before);
  first.signal(SIGCONT);

  // The folder is free again once the first game is gone, however it ended.
  first.signal(SIGKILL);
  EXPECT_EQ(first.wait(30), -1);
  EXPECT_FALSE(first.running());
  EXPECT_EQ(run(second + " --headless --script " + shellWord(dir.str() + "/short.txt"), output), 0) << output;
}

}  // namespace
