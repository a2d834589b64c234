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
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"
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

// Starts a game on `data` that runs its script `long.txt` in `dir`, on the play scene; answers once it holds the
// folder (its process id in the lock file) and its start is over: its first screen is up (it reports its puzzle in
// play), so that nothing of its start is still to come.
::testing::AssertionResult startHoldingGame(vardle::test::ChildProcess& first, const vardle::test::TempDir& dir,
                                            const std::string& data) {
  const std::string log = dir.str() + "/first.log";
  if (!first.start({game(), "--headless", "--realtime", "--data-dir", data, "--bundle", VARDLE_BUNDLE_DIR,
                    "--start-scene", "play", "--script", dir.str() + "/long.txt"},
                   log)) {
    return ::testing::AssertionFailure() << "the first game could not be started";
  }
  const std::string holder = std::to_string(first.pid());
  auto holds = [&] {
    std::string lock, said;
    return os::readFile(data + "/" + os::kDataFolderLockName, lock) && lock.starts_with(holder + "\n") &&
           os::readFile(log, said) && said.find("Game state: playing\n") != std::string::npos;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!holds() && first.running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!holds()) return ::testing::AssertionFailure() << "the first game did not start";
  return ::testing::AssertionSuccess();
}

TEST(LaunchFolders, ASecondGameOnAFolderInUseEndsAndTouchesNothing) {
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  std::ofstream(dir.path() / "long.txt") << "wait 600\nquit\n";
  std::ofstream(dir.path() / "short.txt") << "wait 0.5\nquit\n";
  vardle::test::ChildProcess first;
  ASSERT_TRUE(startHoldingGame(first, dir, data));
  const std::string holder = std::to_string(first.pid());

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
  EXPECT_EQ(first.wait(vardle::test::kHungRunSeconds), -1);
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
  // A link to a data folder that the start is yet to make.
  fs::create_symlink(base + "/new", base + "/tonew");
  // Data folders of other games, none of them running (one from before the lock had its name: a users.db).
  for (const char* folder : {"/old", "/holds/Documents", "/deep/a/b/c"}) {
    fs::create_directories(base + folder);
    std::ofstream(base + folder + "/" + os::kDataFolderLockName) << "123\n";
  }
  fs::create_directories(base + "/older");
  std::ofstream(base + "/older/users.db") << "x";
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
      {"/e", "/deep", "/deep", "holds the data folder " + base + "/deep/a/b/c of another game"},
      {"/e", "/older", "/older", "is the data folder of another game"},
      {"/new", "/tonew", "/tonew", "is this game's data folder"},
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

// A data folder that is a cloud container, lies inside one or holds one (in use or not, found through links too,
// one made before the container's lock had its name too) ends the start with status 2, saying so, and the folders
// are left as they were.
TEST(LaunchFolders, ADataFolderApartFromNoCloudContainerIsRefused) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/short.txt") << "wait 0.5\nquit\n";
  fs::create_directories(base + "/p/c");
  std::ofstream(base + "/p/c/" + os::CloudContainer::kLockName) << "";
  // The layout of a container from before its lock had its own name.
  for (const char* folder : {"/old/Documents", "/old/.meta"}) fs::create_directories(base + folder);
  std::ofstream(base + "/old/.lock") << "";
  fs::create_symlink(base + "/p/c", base + "/link");
  struct Case {
    std::string data;
    std::string said;
  };
  const Case cases[] = {
      {"/p/c", "is a cloud container"},
      {"/link", "is a cloud container"},
      {"/p/c/Documents", "is inside the cloud container " + base + "/p/c"},
      {"/link/.meta", "is inside the cloud container " + base + "/p/c"},
      {"/p", "holds the cloud container " + base + "/p/c"},
      {"/old/Documents", "is inside the cloud container " + base + "/old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const auto before = snapshot(base);
    std::string output;
    const int status = run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game()) +
                               " --headless --no-cloud --data-dir " + shellWord(base + c.data) + " --bundle " +
                               shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(base + "/short.txt"),
                           output);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("vardle: the data folder " + base + c.data + " " + c.said +
                          "; give this game a data folder of its own with --data-dir"),
              std::string::npos)
        << output;
    EXPECT_EQ(snapshot(base), before);
  }
}

// Two games whose folders overlap: a game on another's cloud container as its data folder, and a game whose cloud
// folder holds another's data folder, are refused while the first runs; nothing either left bars the first game's
// next start.
TEST(LaunchFolders, TwoGamesOverlapIsRefusedFromEitherSideAndTheFirstStartsAgain) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/long.txt") << "wait 600\nquit\n";
  std::ofstream(base + "/short.txt") << "wait 0.5\nquit\n";
  const std::string cloud = base + "/c";
  const std::string held = base + "/x/a/b";  // the second running game's data folder, deep inside x
  auto start = [&](vardle::test::ChildProcess& child, std::vector<std::string> options, const std::string& log) {
    std::vector<std::string> argv = {game(), "--headless", "--realtime", "--bundle", VARDLE_BUNDLE_DIR};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--script", base + "/long.txt"});
    return child.start(argv, log);
  };
  auto waitFor = [](vardle::test::ChildProcess& child, const std::function<bool()>& ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!ready() && child.running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
  };
  const std::vector<std::string> first = {"--data-dir", base + "/a", "--cloud-dir", cloud, "--player-id", "ann"};
  const std::vector<std::string> second = {"--data-dir", held, "--no-cloud"};
  vardle::test::ChildProcess a;
  vardle::test::ChildProcess b;
  ASSERT_TRUE(start(a, first, base + "/a.log"));
  ASSERT_TRUE(start(b, second, base + "/b.log"));
  ASSERT_TRUE(waitFor(a, [&] {
    return fs::exists(cloud + "/" + os::CloudContainer::kLockName) && fs::exists(base + "/a/users.db");
  })) << "the first game did not start";
  ASSERT_TRUE(waitFor(b, [&] { return fs::exists(held + "/users.db"); })) << "the second game did not start";
  a.signal(SIGSTOP);
  b.signal(SIGSTOP);
  const auto before = snapshot(base);
  const std::string other = " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(base + "/short.txt");
  struct Case {
    std::string options;
    std::string said;
  };
  const std::string pid = std::to_string(b.pid());
  const Case cases[] = {
      {"--no-cloud --data-dir " + cloud, "the data folder " + cloud + " is a cloud container"},
      {"--no-cloud --data-dir " + cloud + "/Documents",
       "the data folder " + cloud + "/Documents is inside the cloud container " + cloud},
      {"--no-cloud --data-dir " + cloud + "/.meta",
       "the data folder " + cloud + "/.meta is inside the cloud container " + cloud},
      {"--data-dir " + base + "/e --cloud-dir " + base + "/x",
       "the cloud folder " + base + "/x holds the data folder " + held + " of another game (process " + pid + ")"},
      {"--data-dir " + base + "/e --cloud-dir " + held,
       "the cloud folder " + held + " is the data folder of another game (process " + pid + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string output;
    EXPECT_EQ(run(shellWord(game()) + " --headless " + c.options + other, output), 2) << output;
    EXPECT_NE(output.find("vardle: " + c.said + "; "), std::string::npos) << output;
  }
  EXPECT_EQ(snapshot(base), before);
  for (vardle::test::ChildProcess* child : {&a, &b}) {
    child->signal(SIGCONT);
    child->signal(SIGKILL);
    EXPECT_EQ(child->wait(30), -1);
  }
  // Each game starts again on its own folders, and its folders are still refused to the other's shapes.
  for (const auto& options : {first, second}) {
    std::string line = shellWord(game()) + " --headless";
    for (const std::string& option : options) line += " " + shellWord(option);
    std::string output;
    EXPECT_EQ(run(line + other, output), 0) << output;
  }
  std::string output;
  EXPECT_EQ(run(shellWord(game()) + " --headless --no-cloud --data-dir " + cloud + other, output), 2) << output;
}

// A data folder whose lock cannot be had (a folder in the lock's place with every kept name taken, a folder under a
// plain file) ends the start with status 2, saying why, before anything is written; a cloud container whose lock
// cannot be had is left out: the game runs without the cloud, saying so, and writes nothing into it.
TEST(LaunchFolders, NoFolderIsUsedWithoutItsLock) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/short.txt") << "wait 0.5\nquit\n";
  std::ofstream(base + "/afile") << "a file";
  // A folder in the place of each lock, and every name it could be kept under taken.
  for (const std::string& lock : {base + "/full/" + os::kDataFolderLockName,
                                  base + "/cloud/" + std::string(os::CloudContainer::kLockName)}) {
    fs::create_directories(lock);
    for (int n = 1; n <= os::kMaxKeptAside; ++n) {
      std::ofstream(lock + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n))) << "kept";
    }
  }
  struct Case {
    std::string options;
    int status;
    std::string said;
    std::string untouched;  // a folder the run must leave as it was
  };
  const Case cases[] = {
      {"--no-cloud --data-dir " + base + "/full", 2,
       "vardle: the data folder " + base + "/full cannot be used: its lock " + base + "/full/" +
           os::kDataFolderLockName + " is a folder, not a lock file, and cannot be kept aside; ",
       base + "/full"},
      {"--no-cloud --data-dir " + base + "/afile/Documents", 2,
       "vardle: the data folder " + base + "/afile/Documents cannot be used: its lock " + base +
           "/afile/Documents/" + os::kDataFolderLockName + " cannot be made (Not a directory); ",
       ""},
      {"--data-dir " + base + "/d --player-id ann --cloud-dir " + base + "/cloud", 0,
       "Cloud container: the lock " + base + "/cloud/" + os::CloudContainer::kLockName +
           " is a folder, not a lock file, and cannot be kept aside; the game goes on without the cloud",
       base + "/cloud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto before = c.untouched.empty() ? std::map<std::string, std::string>() : snapshot(c.untouched);
    std::string output;
    EXPECT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game()) +
                      " --headless " + c.options + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " +
                      shellWord(base + "/short.txt"),
                  output),
              c.status)
        << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    if (!c.untouched.empty()) {
      EXPECT_EQ(snapshot(c.untouched), before);
      EXPECT_FALSE(fs::exists(c.untouched + "/users.db") || fs::exists(c.untouched + "/Documents"));
    }
  }
  EXPECT_TRUE(fs::exists(base + "/d/users.db"));
}

// Two games on overlapping folders (one's cloud folder holds the other's data folder), started at once in either
// order, or the second once the first has taken its folders: exactly one runs, and the other is refused before it
// writes anything (it ends with status 2). Each is watched until it has ended or made its database, never for a guess of time.
TEST(LaunchFolders, TwoGamesStartedAtOnceOnOverlappingFoldersNeverBothRun) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/long.txt") << "wait 600\nquit\n";
  enum class Order { AThenB, BThenA, BOnceATookItsFolders };
  const std::pair<Order, const char*> orders[] = {{Order::AThenB, "A, then B at once"},
                                                  {Order::BThenA, "B, then A at once"},
                                                  {Order::BOnceATookItsFolders, "B once A has taken its folders"}};
  int round = 0;
  for (const auto& [order, what] : orders) {
    SCOPED_TRACE(what);
    const std::string folder = base + "/" + std::to_string(round++);
    const std::string cloud = folder + "/c";
    const std::string aData = folder + "/a";
    const std::string bData = cloud + "/Documents";
    fs::create_directories(folder);
    vardle::test::ChildProcess a;
    vardle::test::ChildProcess b;
    auto start = [&](vardle::test::ChildProcess& child, const std::vector<std::string>& options, const char* log) {
      std::vector<std::string> argv = {game(), "--headless", "--realtime", "--bundle", VARDLE_BUNDLE_DIR};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.insert(argv.end(), {"--script", base + "/long.txt"});
      return child.start(argv, folder + "/" + log);
    };
    auto startA = [&] {
      return start(a, {"--data-dir", aData, "--cloud-dir", cloud, "--player-id", "ann"}, "a.log");
    };
    auto startB = [&] { return start(b, {"--data-dir", bData, "--no-cloud"}, "b.log"); };
    auto waitUntil = [](const std::function<bool()>& ready) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
      while (!ready() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return ready();
    };
    if (order == Order::BThenA) {
      ASSERT_TRUE(startB() && startA());
    } else {
      ASSERT_TRUE(startA());
      if (order == Order::BOnceATookItsFolders) {
        // A has taken its folders once its process id is in its data folder's lock and its container is made.
        const std::string pid = std::to_string(a.pid()) + "\n";
        ASSERT_TRUE(waitUntil([&] {
          std::string lock;
          return !a.running() || (os::readFile(aData + "/" + os::kDataFolderLockName, lock) && lock == pid &&
                                  os::CloudContainer::isContainer(cloud));
        }));
        ASSERT_TRUE(a.running()) << "the first game ended";
      }
      ASSERT_TRUE(startB());
    }
    // Each game either runs (it has made its database) or is refused: it says so on its terminal, then shows why
    // until it is ended.
    auto refused = [&](const char* log) {
      std::string said;
      os::readFile(folder + "/" + log, said);
      return said.find("vardle: the data folder ") != std::string::npos ||
             said.find("vardle: the cloud folder ") != std::string::npos;
    };
    auto settled = [&](vardle::test::ChildProcess& child, const std::string& data, const char* log) {
      return !child.running() || fs::exists(data + "/users.db") || refused(log);
    };
    ASSERT_TRUE(waitUntil([&] { return settled(a, aData, "a.log") && settled(b, bData, "b.log"); }));
    const bool aRuns = a.running() && !refused("a.log");
    const bool bRuns = b.running() && !refused("b.log");
    EXPECT_NE(aRuns, bRuns) << "exactly one of the two runs";
    if (order == Order::BOnceATookItsFolders) { EXPECT_TRUE(aRuns); }
    vardle::test::ChildProcess& ended = aRuns ? b : a;
    ended.signal(SIGTERM);
    EXPECT_EQ(ended.wait(vardle::test::kHungRunSeconds), 2);
    std::string said;
    os::readFile(folder + (aRuns ? "/b.log" : "/a.log"), said);
    const std::string refusal =
        aRuns ? "vardle: the data folder " + bData + " is inside the cloud container " + cloud + "; "
              : "vardle: the cloud folder " + cloud + " holds the data folder " + bData + " of another game (process " +
                    std::to_string(b.pid()) + "); ";
    EXPECT_NE(said.find(refusal), std::string::npos) << said;
    // The one that ended wrote nothing: no database of its own, nothing in the other's folders.
    EXPECT_FALSE(fs::exists((aRuns ? bData : aData) + "/users.db"));
    if (aRuns) { EXPECT_FALSE(fs::exists(bData)) << "the second game wrote into the first one's container"; }
    if (bRuns) { EXPECT_FALSE(fs::exists(cloud + "/" + os::CloudContainer::kLockName)); }
    for (vardle::test::ChildProcess* child : {&a, &b}) child->stop();
  }
}

// The data folder's lock removed while a game runs (as a clean-up of dot files would): a second game on the folder
// still ends at once, saying that the folder is in use.
TEST(LaunchFolders, ALockRemovedWhileAGameRunsLetsNoSecondGameIn) {
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  std::ofstream(dir.path() / "long.txt") << "wait 600\nquit\n";
  std::ofstream(dir.path() / "short.txt") << "wait 0.5\nquit\n";
  vardle::test::ChildProcess first;
  ASSERT_TRUE(startHoldingGame(first, dir, data));
  fs::remove(data + "/" + os::kDataFolderLockName);
  std::string output;
  EXPECT_EQ(run(shellWord(game()) + " --headless --data-dir " + shellWord(data) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(dir.str() + "/short.txt"),
                output),
            2)
      << output;
  EXPECT_NE(output.find("vardle: the data folder " + data + " is in use by another game"), std::string::npos)
      << output;
  std::string said;
  os::readFile(dir.str() + "/first.log", said);
  EXPECT_TRUE(first.running()) << said;
  first.stop();
}

// A cloud container whose lock another process holds leaves the start drawing: the game's frames and screenshots
// come while the lock is held (the wait goes on behind them and ends with the game), never after a wait for it.
// A cloud folder that cannot be used at all is told to the player over the menu.
TEST(LaunchFolders, AHeldContainerLockLeavesTheStartDrawingAndALeftOutCloudIsTold) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  const std::string cloud = base + "/cloud";
  fs::create_directories(cloud);
  std::ofstream(base + "/afile") << "a file";
  const int lock = ::open((cloud + "/" + os::CloudContainer::kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string shots = os::executableDirectory() + "/e2e-launch-folders/";
  fs::create_directories(shots);
  struct Case {
    const char* name;
    std::string cloud;
    bool told;
  };
  const Case cases[] = {{"held", cloud, false}, {"unusable", base + "/afile/cloud", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string views = base + "/" + c.name + ".json";
    const std::string shot = shots + c.name + ".png";
    fs::remove(shot);
    std::ofstream(base + "/script.txt") << "wait 3\nscreenshot " << shot << "\nviews " << views << "\nquit\n";
    std::string output;
    EXPECT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game()) +
                      " --headless --data-dir " + shellWord(base + "/data-" + c.name) + " --player-id ann --cloud-dir " +
                      shellWord(c.cloud) + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " +
                      shellWord(base + "/script.txt"),
                  output),
              0)
        << output;
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_EQ(output.find("gave up waiting for the lock of " + cloud + " after"), std::string::npos) << output;
    std::string shown;
    os::readFile(views, shown);
    EXPECT_EQ(shown.find("Your statistics could not be saved to the cloud.") != std::string::npos, c.told) << shown;
  }
  ::close(lock);
}

// A game whose cloud container's lock is held for good (as by a game stopped half way through an operation) waits
// for it, and a SIGTERM ends that wait and the game.
TEST(LaunchFolders, AGameWaitingForTheCloudContainersLockEndsOnSIGTERM) {
  vardle::test::TempDir dir;
  const std::string cloud = dir.str() + "/cloud";
  fs::create_directories(cloud);
  const int lock = ::open((cloud + "/" + os::CloudContainer::kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
