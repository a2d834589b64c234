// What the start of a signed-in player does with the data folder's files, seen from outside the built game: a start
// that changes nothing writes none of them, and the game service's store is checked on a thread of its own. For the
// latter, strace holds the check's first read of gameservice.db for as long as strace lives, so that the test
// chooses where the check stands (held, while the menu shows) whatever the machine's speed: a check made in the
// launch's frame would hold the launch there, and no menu would show. A shell runs the game, writing down its id and
// then its status (the game outlives strace, whose child it is not).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::fileText;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::usableStrace;

// The game service's store as the game makes it, with `rows` scores of other players and ann's own (named Ann).
std::string storeWithRows(int rows) {
  return "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
         "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
         "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
         "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
         "INSERT INTO scores VALUES ('ann', 'com.tessaly.vardle.multiplayer_rank', 'Ann', 5);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows) +
         ") INSERT INTO scores SELECT 'p' || i, 'com.tessaly.vardle.multiplayer_rank', printf('%.200c', 'x'), i FROM n";
}

// A file as a later look can tell it changed: its bytes, its inode and its time of change.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  int64_t changed = 0;  // nanoseconds
  bool operator==(const FileState&) const = default;
};
FileState fileState(const std::string& path) {
  FileState state{fileText(path)};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    state.changed = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  }
  return state;
}

// A start with nothing to change (the second on its data folder, a player signed in whose store holds their row
// under the name they go by, the daily reward taken today): users.db, the daily reward's sealed file and the store
// are neither written nor replaced, from the splash to the menu and the quit.
TEST(LaunchWrites, AStartThatChangesNothingWritesNothing) {
  vardle::test::TempDir dir;
  const std::string game = os::executableDirectory() + "/vardle";
  const std::string data = dir.str() + "/Documents";
  const std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "waitfor menu " << vardle::test::kHungRunSeconds << "\nwait 1\nquit\n";
  ASSERT_TRUE(os::createDirectories(data));
  ASSERT_TRUE(vardle::test::sqlExec(data + "/" + os::GameService::kStoreFileName, storeWithRows(10)));
  std::string output;
  auto start = [&] {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                   " --headless --no-cloud --player-id ann --player-name Ann --data-dir " + shellWord(data) +
                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
               output);
  };
  ASSERT_EQ(start(), 0) << output;
  ASSERT_EQ(start(), 0) << output;
  const std::vector<std::string> files = {"users.db", "retention.scfg", os::GameService::kStoreFileName};
  std::vector<FileState> before;
  for (const std::string& file : files) {
    before.push_back(fileState(data + "/" + file));
    ASSERT_FALSE(before.back().bytes.empty()) << file;
  }
  ASSERT_EQ(start(), 0) << output;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(fileState(data + "/" + files[i]) == before[i]) << files[i] << " was written\n" << output;
  }
}

class HeldStoreCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    std::string why;
    strace_ = usableStrace("pread64:delay_exit=1", why);
    if (strace_.empty()) GTEST_SKIP() << why;
    std::string output;
    data_ = dir_.str() + "/Documents";
    store_ = data_ + "/" + os::GameService::kStoreFileName;
    ASSERT_TRUE(os::createDirectories(data_));
    // The first start records the installation; the store is the test's.
    std::ofstream(dir_.str() + "/first.txt") << "wait 2\nquit\n";
    ASSERT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game_) +
                      " --headless --no-cloud --player-id ann --data-dir " + shellWord(data_) + " --bundle " +
                      shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(dir_.str() + "/first.txt"),
                  output),
              0)
        << output;
  }
  // A game left running by a test that failed (strace gone, the game is no child of ours) is ended.
  void TearDown() override {
    traced_.stop();
    const pid_t game = gamePid();
    if (game > 0 && fileText(dir_.str() + "/game.status").empty()) ::kill(game, SIGKILL);
  }
  // Starts the game on a script that stays on the menu until the test ends it, its first read of the store held.
  void startHeld() {
    const std::string script = dir_.str() + "/script.txt";
    std::ofstream(script) << "waitfor menu " << vardle::test::kHungRunSeconds << "\nwait 86400\nquit\n";
    ASSERT_TRUE(traced_.start({strace_, "-f", "-qq", "-o", "/dev/null", "-P", store_, "-e",
                               "inject=pread64:delay_exit=" + std::to_string(3600LL * 1000000) + ":when=1",
                               "/bin/sh", "-c", "\"$@\" & echo $! > \"$0.pid\"; wait $!; echo $? > \"$0.status\"",
                               dir_.str() + "/game", game_, "--headless", "--realtime", "--no-cloud", "--player-id",
                               "ann", "--data-dir", data_, "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                              dir_.str() + "/game.log"));
  }
  std::string log() const { return fileText(dir_.str() + "/game.log"); }
  bool said(const std::string& text) const { return log().find(text) != std::string::npos; }
  // Waits, at most kHungRunSeconds, until `state` holds; answers whether it came.
  static bool waitUntil(const std::function<bool()>& state) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!state() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return state();
  }
  // The check's read goes on: strace ends.
  void release() {
    traced_.signal(SIGKILL);
    traced_.wait(vardle::test::kHungRunSeconds);
  }
  pid_t gamePid() const { return static_cast<pid_t>(std::atol(fileText(dir_.str() + "/game.pid").c_str())); }
  // The game's exit status as the shell wrote it down, once it ends (at most kHungRunSeconds); "" if it does not.
  std::string endStatus() const {
    waitUntil([&] { return !fileText(dir_.str() + "/game.status").empty(); });
    return fileText(dir_.str() + "/game.status");
  }

  vardle::test::TempDir dir_;
  std::string game_, strace_, data_, store_;
  vardle::test::ChildProcess traced_;
};

// A store damaged in its pages, which only SQLite's check of the whole file finds. Its check held, the menu shows;
// let go, the check finds the damage, and the store is kept aside and told over the menu: the notice leaves its
// ledger once the alert is drawn.
TEST_F(HeldStoreCheck, ADamagedStoreFoundAfterTheMenuShowsIsTold) {
  ASSERT_TRUE(vardle::test::sqlExec(store_, storeWithRows(400)));
  {
    std::fstream file(store_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 8);
    const std::string garbage(4096, 'Z');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  startHeld();
  ASSERT_TRUE(waitUntil([&] { return said("Game state: menu\n"); })) << "the menu waited for the store:\n" << log();
  EXPECT_FALSE(said("Game service store set aside")) << log();
  release();
  const std::string ledger = data_ + "/" + os::kOwedNoticesName;
  // Kept aside (its notice on the ledger first), then told: taken off the ledger.
  EXPECT_TRUE(waitUntil([&] { return said("Game service store set aside as"); })) << log();
  EXPECT_TRUE(waitUntil([&] { return fileText(ledger).find("gameservice.db") == std::string::npos; }))
      << "not told:\n" << fileText(ledger) << log();
  ::kill(gamePid(), SIGTERM);
  EXPECT_EQ(endStatus(), "0\n") << log();
  EXPECT_TRUE(fs::exists(store_ + ".damaged"));
  EXPECT_EQ(vardle::test::sqlText(store_, "SELECT count(*) FROM scores"), "0");
  // Told over the menu, as what it held.
  const std::string shown = log();
  const size_t menu = shown.find("Game state: menu\n");
  const size_t alert = shown.find("Alert: ", shown.find("is damaged"));
  ASSERT_NE(alert, std::string::npos) << shown;
  EXPECT_LT(menu, shown.find("is damaged")) << shown;
  EXPECT_NE(shown.find("Achievements and leaderboard scores", alert), std::string::npos) << shown;
}

// A quit while the store's check reads it (held): the game ends as a quit ends it, at once once the read returns,
// the store left as it is with its reports waiting on, and the next start makes them.
TEST_F(HeldStoreCheck, AQuitDuringTheChecksReadEndsTheGame) {
  ASSERT_TRUE(vardle::test::sqlExec(store_, storeWithRows(400)));
  const std::string waiting = data_ + "/" + os::GameService::kWaitingReportsFile;
  const std::string reports = vardle::test::keptWritesFile(
      {{"achievement\nann\ncom.tessaly.vardle.first_time", os::GameService::keptReports().at(0).text,
        {std::string("ann"), std::string("com.tessaly.vardle.first_time"), 100.0}}});
  ASSERT_TRUE(os::writeFileAtomically(waiting, std::string_view(reports)));
  const std::string before = fileText(store_);
  startHeld();
  ASSERT_TRUE(waitUntil([&] { return said("its check begins on a thread of its own"); })) << log();
  ::kill(gamePid(), SIGTERM);
  // The game's end waits only for the read under way.
  ASSERT_TRUE(waitUntil([&] { return said("its check is stopped, the game ending"); })) << log();
  release();
  EXPECT_EQ(endStatus(), "0\n") << log();
  EXPECT_TRUE(said("not checked, the game being asked to end")) << log();
  EXPECT_EQ(fileText(store_), before) << "left as it is";
  EXPECT_FALSE(fs::exists(store_ + ".damaged"));
  EXPECT_EQ(fileText(waiting), reports) << "its reports wait on";

  std::string output;
  std::ofstream(dir_.str() + "/next.txt") << "wait 2\nquit\n";
  ASSERT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game_) +
                    " --headless --no-cloud --player-id ann --data-dir " + shellWord(data_) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(dir_.str() + "/next.txt"),
                output),
            0)
      << output;
  EXPECT_EQ(vardle::test::sqlText(store_, "SELECT percent FROM achievements WHERE player='ann'"), "100.0") << output;
  EXPECT_FALSE(fs::exists(waiting));
}

}  // namespace
