// The folders a start takes: the bundle must be the game's (named by an absolute or a relative path), the data
// folder must be free: a second game on a folder that a running game holds ends at once and touches nothing, and
// the cloud folder must be apart from every data folder. A game that waits for the cloud container's lock ends on
// SIGTERM.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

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
  // A game that would take the folder for its cloud container, on a data folder of its own, ends the same way.
  const std::string other = shellWord(dir.str() + "/other");
  EXPECT_EQ(run(shellWord(game()) + " --headless --data-dir " + other + " --cloud-dir " + shellWord(data) +
                    " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(dir.str() + "/short.txt"),
                output),
            2)
      << output;
  EXPECT_NE(output.find("vardle: the cloud folder " + data + " is the data folder of another game (process " +
                        holder + ")"),
            std::string::npos)
      << output;
  EXPECT_EQ(snapshot(data), before);
  first.signal(SIGCONT);

  // The folder is free again once the first game is gone, however it ended.
  first.signal(SIGKILL);
  EXPECT_EQ(first.wait(30), -1);
  EXPECT_FALSE(first.running());
  EXPECT_EQ(run(second + " --headless --script " + shellWord(dir.str() + "/short.txt"), output), 0) << output;
}

// A cloud folder that is a data folder, lies inside one or holds one (found through links too) ends the start
// with status 2, saying so, and leaves the folder as it was.
TEST(LaunchFolders, ACloudFolderApartFromNoDataFolderIsRefused) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/short.txt") << "wait 0.5\nquit\n";
  fs::create_directories(base + "/d");
  fs::create_symlink(base + "/d", base + "/link");
  // Data folders of other games, none of them running.
  for (const char* folder : {"/old", "/holds/Documents"}) {
    fs::create_directories(base + folder);
    std::ofstream(base + folder + "/.lock") << "123\n";
  }
  struct Case {
    std::string data;
    std::string cloud;  // empty: the default cloud folder of player ann, under XDG_DATA_HOME=<base>/xdg
    std::string shown;  // the cloud folder the message names
    std::string said;
  };
  const Case cases[] = {
      {"/d", "/d", "/d", "is this game's data folder"},
      {"/d", "/d/cloud", "/d/cloud", "is inside this game's data folder " + base + "/d"},
      {"/c/d", "/c", "/c", "holds this game's data folder " + base + "/c/d"},
      {"/d", "/link", "/link", "is this game's data folder"},
      {"/xdg/vardle", "", "/xdg/vardle/cloud/ann", "is inside this game's data folder " + base + "/xdg/vardle"},
      {"/e", "/old", "/old", "is the data folder of another game"},
      {"/e", "/old/cloud", "/old/cloud", "is inside the data folder " + base + "/old of another game"},
      {"/e", "/holds", "/holds", "holds the data folder " + base + "/holds/Documents of another game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " " + c.cloud);
    const std::string shown = base + c.shown;
    const bool existed = fs::exists(shown);
    const auto before = existed ? snapshot(shown) : std::map<std::string, std::string>();
    std::string output;
    const int status =
        run("env XDG_DATA_HOME=" + shellWord(base + "/xdg") + " timeout " +
                std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game()) + " --headless --data-dir " +
                shellWord(base + c.data) +
                (c.cloud.empty() ? std::string() : " --cloud-dir " + shellWord(base + c.cloud)) +
                " --player-id ann --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " +
                shellWord(base + "/short.txt"),
            output);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("vardle: the cloud folder " + shown + " " + c.said + "; "), std::string::npos) << output;
    EXPECT_EQ(fs::exists(shown), existed);
    if (existed) {
      EXPECT_EQ(snapshot(shown), before);
    }
  }
}

// A game whose cloud container's lock is held for good (as by a game stopped half way through an operation) waits
// for it, and a SIGTERM ends that wait and the game.
TEST(LaunchFolders, AGameWaitingForTheCloudContainersLockEndsOnSIGTERM) {
  vardle::test::TempDir dir;
  const std::string cloud = dir.str() + "/cloud";
  fs::create_directories(cloud);
  const int lock = ::open((cloud + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string log = dir.str() + "/game.log";
  vardle::test::ChildProcess child;
  ASSERT_TRUE(child.start({game(), "--headless", "--data-dir", dir.str() + "/Documents", "--cloud-dir", cloud,
                           "--player-id", "ann", "--bundle", VARDLE_BUNDLE_DIR},
                          log));
  auto printed = [&] {
    std::string text;
    os::readFile(log, text);
    return text;
  };
  const std::string waiting = "Cloud container: waiting for the lock of " + cloud;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (printed().find(waiting) == std::string::npos && child.running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(printed().find(waiting), std::string::npos) << printed();
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(vardle::test::kHungRunSeconds), 0) << printed();
  EXPECT_NE(printed().find("gave up waiting for the lock of " + cloud + ": the game is ending"), std::string::npos)
      << printed();
  ::close(lock);
}

}  // namespace
