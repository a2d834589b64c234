// The built game asked to end (SIGTERM) during its start, wherever the start waits or reads long: the replay of the
// saves that waited for another program, the waits for another program's lock on users.db (the check, the replay)
// and on gameservice.db (the store's check), the read of a counters' table of many rows, the wait for another game
// taking its folders. Each stops where it is and makes nothing, the game ends as a quit ends it (status 0), and the
// files are left for the next start, which plays them. Where the quit lands is chosen, never guessed in time: the
// first test holds the start inside the replay's first write of its journal (strace delays the return of that system
// call) until the signal is sent, waiting for the journal to be there; the others have strace send the signal at a
// chosen call of the game's on the file the wait or the read is about.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/StartFixture.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::readWhole;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::usableStrace;

// A save of moves.count to `value` that waited for another program at the last quit, as the game keeps it, for the
// counter's row in users.db; nothing where it has none.
std::optional<std::vector<uint8_t>> waitingCounterSave(const std::string& users, double value, std::string& row) {
  row = vardle::test::sqlText(users, "SELECT rowid FROM statistics WHERE name='moves.count' ORDER BY rowid LIMIT 1");
  if (row.empty()) return std::nullopt;
  const os::KeptStatement& counter = Statistics::keptSaves().front();
  return os::encodeKeptWrites(
      {{"statistics moves.count", counter.text, {value, static_cast<int64_t>(std::atoll(row.c_str())), "moves.count"}}});
}

TEST(StartQuitLaunch, AQuitDuringTheReplayOfWaitingSavesLeavesThemForTheNextStart) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  std::string why;
  const std::string strace = usableStrace("pwrite64:delay_exit=1", why);
  if (strace.empty()) GTEST_SKIP() << why;
  std::string output;
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string users = data + "/users.db";
  const std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "wait 1\nquit\n";
  auto start = [&] {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                   " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
               output);
  };
  ASSERT_EQ(start(), 0) << output;

  // A save of a counter that waited for another program at the last quit, as the game keeps it.
  std::string row;
  std::optional<std::vector<uint8_t>> kept = waitingCounterSave(users, 42.0, row);
  ASSERT_TRUE(kept);
  const std::string waiting = data + "/users.db.waiting";
  ASSERT_TRUE(os::writeFileAtomically(waiting, *kept));

  // The start, held at the replay's first write into the journal of users.db for as long as strace lives, with a
  // SIGTERM sent to the thread that writes as the write begins: a signal sent to the process may be taken by another
  // of its threads, whose handler need not have run by the time the held write returns and the replay goes on. A shell
  // runs the game, writing down its id and then its status (the game outlives strace, whose child it is not).
  const std::string pidFile = dir.str() + "/game.pid";
  const std::string statusFile = dir.str() + "/game.status";
  const std::string log = dir.str() + "/game.log";
  vardle::test::ChildProcess traced;
  ASSERT_TRUE(traced.start({strace, "-f", "-qq", "-o", "/dev/null", "-P", users + "-journal", "-e",
                            "inject=pwrite64,write:signal=SIGTERM:delay_exit=" + std::to_string(3600LL * 1000000) + ":when=1",
                            "/bin/sh", "-c", "\"$@\" & echo $! > \"$0.pid\"; wait $!; echo $? > \"$0.status\"",
                            dir.str() + "/game", game, "--headless",
                            "--no-cloud", "--data-dir", data, "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                           log));
  // Held: a thread of the game in its write with the SIGTERM pending (its status's SigPnd, SIGTERM being signal 15).
  auto held = [&](pid_t pid) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      const std::string call = readWhole(task.path().string() + "/syscall");
      const long number = std::atol(call.c_str());
      const std::string status = readWhole(task.path().string() + "/status");
      const size_t pending = status.find("\nSigPnd:");
      if ((number == SYS_pwrite64 || number == SYS_write) && pending != std::string::npos &&
          (std::strtoull(status.c_str() + pending + 9, nullptr, 16) & (1ull << (SIGTERM - 1))) != 0) {
        return true;
      }
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  bool replaying = false;
  while (traced.running() && std::chrono::steady_clock::now() < until) {
    const pid_t game = static_cast<pid_t>(std::atol(readWhole(pidFile).c_str()));
    if (game > 0 && fs::exists(users + "-journal") && held(game)) {
      replaying = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(replaying) << "the start never replayed the waiting save:\n" << readWhole(log);
  // Asked to end while held (strace sent the SIGTERM to the held thread as the write began); strace ended, the write
  // returns and the game hears it before the replay goes on.
  traced.signal(SIGKILL);
  traced.wait(vardle::test::kHungRunSeconds);
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
       readWhole(statusFile).empty() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readWhole(statusFile), "0\n") << "ended as a quit ends it:\n" << readWhole(log);
  EXPECT_NE(readWhole(log).find("asked to end during its start"), std::string::npos) << readWhole(log);
  EXPECT_EQ(readWhole(waiting), std::string(kept->begin(), kept->end())) << "left as it was:\n" << readWhole(log);
  EXPECT_FALSE(fs::exists(waiting + ".damaged")) << "a replay stopped by a quit is no damage";
  EXPECT_NE(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");

  // The next start makes it.
  ASSERT_EQ(start(), 0) << output;
  EXPECT_EQ(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");
  EXPECT_FALSE(fs::exists(waiting)) << output;
}

// A start under strace, which sends the game a SIGTERM at a chosen call of its (counted among the calls strace
// follows: those on the files named), so that the quit lands where the test wants it whatever the machine's speed;
// or which only writes down those calls, so that the test finds where that is.
class TracedStart : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    std::string why;
    strace_ = usableStrace("getpid:signal=SIGTERM:when=1", why);
    if (strace_.empty()) GTEST_SKIP() << why;
    data_ = dir_.str() + "/Documents";
    users_ = data_ + "/users.db";
    std::ofstream(dir_.str() + "/script.txt") << "wait 1\nquit\n";
    ASSERT_EQ(start(), 0) << output_;
  }
  // The game's command line, with `options`.
  std::string gameLine(const std::string& options = "") const {
    return shellWord(game_) + " --headless --no-cloud --data-dir " + shellWord(data_) + " --bundle " +
           shellWord(VARDLE_BUNDLE_DIR) + options + " --script " + shellWord(dir_.str() + "/script.txt");
  }
  int start(const std::string& options = "") {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + gameLine(options), output_);
  }
  // The start under strace following the calls on `paths`: `filter` is strace's -e (an inject=..., or a trace=...
  // whose calls go to trace_, each descriptor with its path). Answers the game's exit status (not 0 where a signal
  // ended it), what it printed in output_.
  int traced(const std::vector<std::string>& paths, const std::string& filter, const std::string& env = "",
             const std::string& options = "") {
    const std::string file = dir_.str() + "/trace.txt";
    std::string line = env + " timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(strace_) +
                       " -f -qq -y -o " + shellWord(file);
    for (const std::string& path : paths) line += " -P " + shellWord(path);
    const int status = run(line + " -e " + shellWord(filter) + " " + gameLine(options), output_);
    trace_.clear();
    std::ifstream in(file);
    for (std::string call; std::getline(in, call);) trace_.push_back(call);
    return status;
  }
  // The calls of trace_ on `path` named `call`, in order.
  std::vector<std::string> calls(const std::string& call, const std::string& path) const {
    std::vector<std::string> found;
    for (const std::string& line : trace_) {
      if (line.find(" " + call + "(") != std::string::npos && line.find("<" + path + ">") != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }
  bool said(const std::string& text) const { return output_.find(text) != std::string::npos; }

  vardle::test::TempDir dir_;
  std::string game_, strace_, data_, users_, output_;
  std::vector<std::string> trace_;
};

// Another program holds users.db whole (a write under way) at the start. A quit while the check waits for it is
// heard within the wait: the start ends as a quit ends it (status 0), not as saved games in use (status 2, once the
// wait ran out), nothing changed; the next start, the lock gone, plays them.
TEST_F(TracedStart, AQuitDuringTheChecksWaitForAnotherProgramsLockEndsTheStartAsAQuit) {
  ASSERT_TRUE(vardle::test::sqlExec(users_, "UPDATE profiles SET name='Kept'"));
  const std::string before = readWhole(users_);
  {
    vardle::test::OtherProgram holder(users_);
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; UPDATE config SET sound=sound"));
    // Each try for the lock is a call of fcntl on users.db, a hundred a second; the quit comes at the tenth.
    EXPECT_EQ(traced({users_}, "inject=fcntl:signal=SIGTERM:when=10"), 0) << output_;
    EXPECT_TRUE(said("asked to end during its start")) << output_;
    EXPECT_FALSE(said("in use by another program")) << output_;
  }
  EXPECT_EQ(readWhole(users_), before) << "nothing changed";
  EXPECT_FALSE(fs::exists(users_ + ".damaged"));
  ASSERT_EQ(start(), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(users_, "SELECT name FROM profiles WHERE pk=1"), "Kept");
}

// The saves that waited at the last quit, and another program writing users.db (its reserved lock lets the check
// read): the replay waits for that program's lock, and a quit then is heard within the wait. The replay makes
// nothing and leaves the file as it is, the start ends as a quit; the next start makes them.
TEST_F(TracedStart, AQuitDuringTheReplaysWaitForAnotherProgramsLockLeavesTheSavesForTheNextStart) {
  std::string row;
  std::optional<std::vector<uint8_t>> kept = waitingCounterSave(users_, 42.0, row);
  ASSERT_TRUE(kept);
  const std::string waiting = users_ + ".waiting";
  const std::string file(kept->begin(), kept->end());
  ASSERT_TRUE(os::writeFileAtomically(waiting, *kept));
  {
    vardle::test::OtherProgram holder(users_);
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE; UPDATE config SET sound=sound"));
    // Where the replay's first try for the lock is refused, among the calls of fcntl on users.db: the check before
    // it takes only the reading lock, which the other program lets it have.
    EXPECT_EQ(traced({users_}, "trace=fcntl"), 2) << "the saves wait for the lock, in use:\n" << output_;
    const std::vector<std::string> locks = calls("fcntl", users_);
    const auto refused = std::find_if(locks.begin(), locks.end(),
                                      [](const std::string& call) { return call.find("EAGAIN") != std::string::npos; });
    ASSERT_NE(refused, locks.end()) << output_;
    ASSERT_EQ(readWhole(waiting), file);
    // The quit comes a few tries later, the wait lasting hundreds of them.
    const std::string when = std::to_string(refused - locks.begin() + 1 + 5);
    EXPECT_EQ(traced({users_}, "inject=fcntl:signal=SIGTERM:when=" + when), 0) << output_;
    EXPECT_TRUE(said("are not made, the game being asked to end")) << output_;
    EXPECT_TRUE(said("asked to end during its start")) << output_;
  }
  EXPECT_EQ(readWhole(waiting), file) << "left as it was";
  EXPECT_FALSE(fs::exists(waiting + ".damaged"));
  EXPECT_NE(vardle::test::sqlText(users_, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");
  ASSERT_EQ(start(), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(users_, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");
  EXPECT_FALSE(fs::exists(waiting));
}

// The counters' table holds 200,000 rows of another program's, which the start's read of the counters goes through
// (a page read at a time, each a call of pread64 on users.db, after the packs' puzzles are read). A quit during that
// read stops it: the start ends there as a quit, nothing written, and the next start reads every counter as it was.
TEST_F(TracedStart, AQuitDuringTheReadOfTheCountersStopsItAndTheStart) {
  ASSERT_TRUE(vardle::test::sqlExec(
      users_, "UPDATE statistics SET value=7 WHERE name='moves.count'; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
              "SELECT i + 1 FROM n WHERE i < 200000) INSERT INTO statistics SELECT 'another.program.' || i, i FROM n"));
  const std::string counters = "SELECT count(*)||','||sum(value) FROM statistics";
  const std::string before = vardle::test::sqlText(users_, counters);
  const std::string puzzles = std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db";
  ASSERT_EQ(traced({users_, fs::canonical(puzzles).string()}, "trace=pread64"), 0) << output_;
  // The pages of users.db read before the puzzles' are (the bundle's database is opened before users.db, and read
  // again once users.db is), and after.
  size_t first = 0, read = 0;
  bool puzzlesRead = false;
  for (const std::string& line : trace_) {
    if (line.find("puzzles.db>") != std::string::npos && first > 0) puzzlesRead = true;
    if (line.find("users.db>") == std::string::npos) continue;
    ++(puzzlesRead ? read : first);
  }
  ASSERT_GT(read, 500u) << "the counters' read goes through the table's pages";
  // Halfway through that read.
  EXPECT_EQ(traced({users_}, "inject=pread64:signal=SIGTERM:when=" + std::to_string(first + read / 2)), 0)
      << output_;
  EXPECT_TRUE(said("asked to end during its start")) << output_;
  EXPECT_EQ(vardle::test::sqlText(users_, counters), before);
  ASSERT_EQ(start(), 0) << output_;
  EXPECT_FALSE(said("asked to end")) << output_;
  EXPECT_EQ(vardle::test::sqlText(users_, counters), before);
  EXPECT_EQ(vardle::test::sqlText(users_, "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"),
            "7");
}

// The player's reports waited for gameservice.db at the last quit, and another program holds the store whole at the
// start: a quit at the check's try for the lock (on the check's thread, which takes no signal: the quit is heard by
// the game as the check ends, found in use or stopped) leaves the store as a store in use is (its reports wait on),
// never kept aside as one that cannot be used. The next start makes them.
TEST_F(TracedStart, AQuitDuringTheGameServiceStoresCheckLeavesItAsAStoreInUse) {
  const std::string store = data_ + "/gameservice.db";
  ASSERT_TRUE(vardle::test::sqlExec(
      store,
      "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
      "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
      "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
      "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
      "INSERT INTO scores VALUES ('bob', 'com.tessaly.vardle.multiplayer_rank', 'Bob', 5)"));
  const std::string waiting = store + ".waiting";
  const std::string reports = vardle::test::keptWritesFile(
      {{"achievement\nann\ncom.tessaly.vardle.first_time", os::GameService::keptReports().at(0).text,
        {std::string("ann"), std::string("com.tessaly.vardle.first_time"), 100.0}}});
  ASSERT_TRUE(os::writeFileAtomically(waiting, std::string_view(reports)));
  const std::string before = readWhole(store);
  {
    vardle::test::OtherProgram holder(store);
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; UPDATE scores SET score=score"));
    // The first try for its lock: the store's check waits for it no more than a moment.
    EXPECT_EQ(traced({store}, "inject=fcntl:signal=SIGTERM:when=1", "", " --player-id ann"), 0) << output_;
    EXPECT_TRUE(said("not checked, the game being asked to end") || said("in use by another program")) << output_;
    EXPECT_TRUE(said("asked to end during its start") || said("asked to end (SIGTERM or SIGINT)")) << output_;
  }
  EXPECT_FALSE(fs::exists(store + ".damaged")) << output_;
  EXPECT_EQ(readWhole(store), before) << "left as it is";
  EXPECT_EQ(readWhole(waiting), reports) << "its reports wait on";
  ASSERT_EQ(start(" --player-id ann"), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(store, "SELECT percent FROM achievements WHERE player='ann'"), "100.0");
  EXPECT_FALSE(fs::exists(waiting));
}

// Another game takes its folders (it holds the start's lock, in the user's runtime folder): a quit while this one
// waits for that lock ends the wait, and the game as a quit ends it, its data untouched.
TEST_F(TracedStart, AQuitWhileTheStartWaitsForAnotherGameTakingItsFoldersEndsTheGame) {
  const std::string runtime = dir_.str() + "/run";
  fs::create_directories(runtime + "/vardle");
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(runtime + "/vardle", fs::perms::owner_all, fs::perm_options::replace);
  const std::string lock = runtime + "/vardle/.vardle-start.lock";
  const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string before = readWhole(users_);
  // Each try for the lock is a call of flock on it; the quit comes at the third.
  EXPECT_EQ(traced({lock}, "inject=flock:signal=SIGTERM:when=3", "XDG_RUNTIME_DIR=" + shellWord(runtime)), 0)
      << output_;
  EXPECT_TRUE(said("asked to end while it took its folders")) << output_;
  ::close(held);
  EXPECT_EQ(readWhole(users_), before);
}

}  // namespace
