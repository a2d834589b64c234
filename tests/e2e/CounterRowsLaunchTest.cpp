// The built game's counters against what another program does to their rows: a save, live, waiting for another
// program's lock and made at the next start (after a repair too), reaches its counter's row wherever that row went
// (deleted and added again, renumbered by a VACUUM or a repair); every counter has its row at every start, made again
// and told where it is missing; and a write that changed no row is never said to be made. Each run plays relax
// puzzles of the second pack by the shortest solutions, so that moves.count grows by their known lengths.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/services/store/KeptWrites.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using os::KeptWrite;
using os::WriteValue;
using vardle::test::Device;
using vardle::test::sqlExec;
using vardle::test::sqlText;

// The counter's value as the game reads it (the last row of its name), and how many rows bear its name.
constexpr const char* kMoves =
    "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count' ORDER BY rowid DESC LIMIT 1";
constexpr const char* kMovesRows = "SELECT count(*) FROM statistics WHERE name='moves.count'";

// Another program's rows before and after the moves row, which it deletes and adds again: away from the template's
// place, and from the end of the table.
constexpr const char* kMoveTheRow =
    "INSERT INTO statistics VALUES('other.row', 1);"
    "DELETE FROM statistics WHERE name='moves.count';"
    "INSERT INTO statistics VALUES('moves.count', 42);"
    "INSERT INTO statistics VALUES('other.after', 1)";

// Plays the puzzle on the board to its end, by its shortest solution.
const std::string kSolve = "solve 0.05\nwaitfor solved 1 300\nwaitfor result 300\n";
// The same under another program's lock, which refuses a save of the start: the player is told that saving waits.
const std::string kSolveOneHeld = "waitfor playing 300\nalert 0\n" + kSolve;

class CounterRowsLaunch : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override {
    prepare("e2e-counters");
    // A first start makes the data folder; then the player is at the first relax puzzle of the second pack, 42
    // moves made.
    ASSERT_EQ(play("quit\n"), 0) << output_;
    ASSERT_TRUE(sqlExec(users(), "UPDATE profiles SET mode=0, pack1=1, puzzle1=0;"
                                 "UPDATE statistics SET value=42 WHERE name='moves.count'"));
  }
  int play(const std::string& script) { return runScript(GetParam().name, script, " --start-scene play"); }
  std::string users() const { return data_ + "/users.db"; }
  // The moves of the shortest solution of a puzzle of the second pack: what a solve of it adds to moves.count.
  static int64_t shortest(int puzzle) {
    return std::stoll("0" + sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db",
                                    os::format("SELECT minmove FROM puzzles WHERE pack=1 AND puzzle=%d", puzzle)));
  }
  int64_t moves() const { return std::stoll("0" + sqlText(users(), kMoves)); }
};

// Another program holds users.db while a puzzle is solved and the game ends: its saves wait in users.db.waiting.
// Between the start's read and the next start that program moves the moves row (it had been deleted and added again
// before the run, away from the template's place), and then analyses the file (which the next start repairs) or
// VACUUMs it over a gap. The next start makes the waiting saves on the counter's row wherever it is now: the solve's
// moves are counted, in the one row of the counter, and the start says they are made.
TEST_P(CounterRowsLaunch, SavesThatWaitedReachTheirRowAfterARepairOrAVacuum) {
  struct Case {
    const char* what;
    const char* after;  // what the holder does once the game has ended
    bool repaired;
  };
  const Case cases[] = {
      {"analysed: the next start repairs the file", "ANALYZE", true},
      {"a VACUUM over a row removed", "DELETE FROM statistics WHERE name='other.row'; VACUUM", false},
  };
  const std::string before = users() + ".before";
  fs::copy_file(users(), before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(users() + ".damaged");
    fs::copy_file(before, users(), fs::copy_options::overwrite_existing);
    ASSERT_TRUE(sqlExec(users(), kMoveTheRow));
    ASSERT_TRUE(sqlExec(users(), vardle::test::kCounterTheStartWrites));
    {
      sqlite3* holder = nullptr;
      ASSERT_EQ(sqlite3_open(users().c_str(), &holder), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE config SET sound=sound", nullptr, nullptr, nullptr),
                SQLITE_OK);
      EXPECT_EQ(play(kSolveOneHeld + "quit\n"), 0) << output_;
      sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(holder);
    }
    ASSERT_TRUE(fs::exists(data_ + "/users.db.waiting")) << output_;
    ASSERT_EQ(moves(), 42) << "nothing saved under the lock";
    ASSERT_TRUE(sqlExec(users(), c.after));

    ASSERT_EQ(play("quit\n"), 0) << output_;
    EXPECT_EQ(fs::exists(users() + ".damaged"), c.repaired) << output_;
    EXPECT_FALSE(fs::exists(data_ + "/users.db.waiting"));
    EXPECT_EQ(moves(), 42 + shortest(0)) << "the solve's moves counted: " << output_;
    EXPECT_EQ(sqlText(users(), kMovesRows), "1");
    EXPECT_NE(output_.find("write(s) that waited are made"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("changed no row"), std::string::npos) << output_;
  }
}

// During a run another program takes users.db while a puzzle is solved (the saves wait), then moves the moves row:
// deletes it and adds it again with a count of its own, or removes a row before it and VACUUMs the table. The saves
// that waited, and those of a second solve after them, land on the counter's row wherever it went: the count is the
// game's, 42 and the two solves' moves, in one row.
TEST_P(CounterRowsLaunch, SavesOfARunReachTheirRowWhereAnotherProgramMovedIt) {
  struct Case {
    const char* what;
    const char* whileHeld;  // in the holder's transaction, which it then ends
    const char* after;      // once it has let go
  };
  const Case cases[] = {
      {"deleted and added again",
       "DELETE FROM statistics WHERE name='moves.count'; INSERT INTO statistics VALUES('moves.count', 1000)", ""},
      {"a VACUUM over a row removed", "DELETE FROM statistics WHERE name='other.row'", "VACUUM"},
  };
  const std::string before = users() + ".before";
  fs::copy_file(users(), before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(before, users(), fs::copy_options::overwrite_existing);
    ASSERT_TRUE(sqlExec(users(), kMoveTheRow));
    ASSERT_TRUE(sqlExec(users(), vardle::test::kCounterTheStartWrites));
    const std::string first = (dir_.path() / "first.json").string();
    fs::remove(first);
    // The first solve's saves wait; once they are made (after the holder let go), the next puzzle is solved.
    const std::string script = (dir_.path() / "run.txt").string();
    std::ofstream(script) << kSolveOneHeld << "views " << first
                          << "\nwaitfor saved 300\nwaitfor playing 300\nsolve 0.05\nwaitfor solved 2 300\n"
                             "waitfor result 300\nquit\n";
    const std::string log = (dir_.path() / "run.log").string();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(users().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE config SET sound=sound", nullptr, nullptr, nullptr),
              SQLITE_OK);
    vardle::test::ChildProcess game;
    ASSERT_TRUE(game.start({game_, "--headless", "--realtime", "--device", GetParam().name, "--data-dir", data_,
                            "--bundle", VARDLE_BUNDLE_DIR, "--start-scene", "play", "--script", script},
                           log));
    // The first solve over and its saves kept in their file.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!(fs::exists(first) && fs::exists(data_ + "/users.db.waiting")) && game.running() &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string shown;
    os::readFile(log, shown);
    ASSERT_TRUE(fs::exists(first)) << shown;
    ASSERT_EQ(sqlite3_exec(holder, c.whileHeld, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    if (*c.after != '\0') {
      // The game may be making its saves meanwhile: the VACUUM waits for them.
      sqlite3_busy_timeout(holder, vardle::test::kHungRunSeconds * 1000);
      EXPECT_EQ(sqlite3_exec(holder, c.after, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
    }
    sqlite3_close(holder);
    EXPECT_EQ(game.wait(vardle::test::kHungRunSeconds), 0);
    os::readFile(log, shown);
    EXPECT_EQ(moves(), 42 + shortest(0) + shortest(1)) << shown;
    EXPECT_EQ(sqlText(users(), kMovesRows), "1") << "the row found where it went, none made beside it";
    EXPECT_EQ(shown.find("changed no row"), std::string::npos) << shown;
  }
}

// Rows of counters that another program removed (moves.count, a streak), and one whose name it made longer than
// the database takes: the start makes each counter's row again, at 0, and tells the player once; the solve after it
// counts its moves.
TEST_P(CounterRowsLaunch, EveryCounterHasItsRowAtTheStartMadeAgainAndTold) {
  ASSERT_TRUE(sqlExec(users(), "DELETE FROM statistics WHERE name IN ('moves.count', 'puzzle.2star.in.a.row.count');"
                               "UPDATE statistics SET name=name||hex(zeroblob(600000)) "
                               "WHERE name='relax.advanced.count'"));
  const std::string views = (dir_.path() / "views.json").string();
  ASSERT_EQ(play("waitfor playing 300\nviews " + views + "\nalert 0\n" + kSolve + "quit\n"), 0) << output_;
  std::string shown;
  os::readFile(views, shown);
  EXPECT_NE(shown.find("Some of your statistics were missing from your saved games"), std::string::npos) << shown;
  EXPECT_EQ(moves(), shortest(0)) << output_;
  std::string names;
  for (const char* name : Statistics::kStatNames) names += std::string(names.empty() ? "'" : ",'") + name + "'";
  EXPECT_EQ(sqlText(users(), "SELECT count(DISTINCT name) FROM statistics WHERE name IN (" + names + ")"), "27");
  // Told once: the next start finds every row.
  ASSERT_EQ(play("waitfor playing 300\nviews " + views + "\nquit\n"), 0) << output_;
  os::readFile(views, shown);
  EXPECT_EQ(shown.find("Some of your statistics were missing"), std::string::npos) << shown;
}

// Another program removes the row of a counter that later versions added (the matches played). In the saved games of
// this version it is made again at 0 and told, as any other counter is (their rows say so, whatever version.dat
// says: another program may have removed it); only in those of an older version, whose table never held it, is it
// added without a word.
TEST_P(CounterRowsLaunch, ACounterOfLaterVersionsIsToldWhereTheFileIsOfThisVersion) {
  struct Case {
    const char* what;
    std::vector<uint8_t> version;  // version.dat; none where empty
    const char* rows;              // the version the settings row says saved them
    bool told;
  };
  const Case cases[] = {
      {"saved games of this version", {0, 0, 0, 2}, "33554432", true},
      {"saved games of this version whose version.dat another program removed", {}, "33554432", true},
      {"saved games of version 1.9.0", {0, 0, 9, 1}, "17367040", false},
  };
  const std::string views = (dir_.path() / "views.json").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(data_ + "/version.dat");
    if (!c.version.empty()) ASSERT_TRUE(os::writeFileAtomically(data_ + "/version.dat", c.version));
    ASSERT_TRUE(sqlExec(users(), std::string("DELETE FROM statistics WHERE name='multiplayer.puzzles.count'; "
                                             "UPDATE config SET config_version=") + c.rows));
    ASSERT_EQ(play("waitfor playing 300\nviews " + views + "\nquit\n"), 0) << output_;
    std::string shown;
    os::readFile(views, shown);
    EXPECT_EQ(shown.find("Some of your statistics were missing from your saved games") != std::string::npos, c.told)
        << shown;
    EXPECT_EQ(output_.find("are made again: multiplayer.puzzles.count") != std::string::npos, c.told) << output_;
    EXPECT_EQ(sqlText(users(), "SELECT group_concat(CAST(value AS INTEGER)) FROM statistics "
                               "WHERE name='multiplayer.puzzles.count'"),
              "0");
  }
}

// Counter saves that releases before this one left waiting, in their own statements, each at a key its row has left
// (the rows deleted and added again by another program since): both are made on their rows. And a profile's save
// that waited for a row another program removed changes nothing: the start never says it is made.
TEST_P(CounterRowsLaunch, EarlierReleasesSavesReachMovedRowsAndAWriteThatChangedNothingIsNotMade) {
  const std::string stale = sqlText(users(), "SELECT rowid FROM statistics WHERE name='moves.count'");
  const std::string staleMatches = sqlText(users(), "SELECT rowid FROM statistics WHERE name='multiplayer.puzzles.count'");
  ASSERT_TRUE(sqlExec(users(), "DELETE FROM statistics WHERE name IN ('moves.count', 'multiplayer.puzzles.count');"
                               "INSERT INTO statistics VALUES('moves.count', 42);"
                               "INSERT INTO statistics VALUES('multiplayer.puzzles.count', 1)"));
  // The last release's save by the key alone, and the one before it, by the key or the name.
  const std::string saves = vardle::test::keptWritesFile({
      {"statistics moves.count", "UPDATE statistics SET value=?1 WHERE rowid=?2 AND name=?3",
       {60.0, int64_t{std::stoll(stale)}, std::string("moves.count")}},
      {"statistics multiplayer.puzzles.count",
       "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
       "(SELECT max(rowid) FROM statistics WHERE name=?3))",
       {7.0, int64_t{std::stoll(staleMatches)}, std::string("multiplayer.puzzles.count")}},
  });
  ASSERT_TRUE(os::writeFileAtomically(data_ + "/users.db.waiting", std::string_view(saves)));
  ASSERT_EQ(play("quit\n"), 0) << output_;
  EXPECT_FALSE(fs::exists(data_ + "/users.db.waiting"));
  EXPECT_FALSE(fs::exists(data_ + "/users.db.waiting.damaged"));
  EXPECT_EQ(moves(), 60) << output_;
  EXPECT_EQ(sqlText(users(), "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='multiplayer.puzzles.count' "
                             "ORDER BY rowid DESC LIMIT 1"),
            "7");
  EXPECT_NE(output_.find("the 2 write(s) that waited are made"), std::string::npos) << output_;

  // A profile's save waiting for the profile another program removed.
  const std::string profile = PlayerProfile::keptSaves().at(0).text;
  ASSERT_TRUE(os::writeFileAtomically(
      data_ + "/users.db.waiting",
      std::string_view(vardle::test::keptWritesFile(
          {{"profile 1", profile,
            {std::string("Player"), int64_t{0}, int64_t{1}, int64_t{4}, int64_t{5}, int64_t{0}, int64_t{0},
             int64_t{0}, int64_t{3}, int64_t{5}, int64_t{1}}}}))));
  ASSERT_TRUE(sqlExec(users(), "DELETE FROM profiles"));
  ASSERT_EQ(play("quit\n"), 0) << output_;
  EXPECT_FALSE(fs::exists(data_ + "/users.db.waiting"));
  EXPECT_EQ(output_.find("write(s) that waited are made"), std::string::npos) << output_;
  EXPECT_NE(output_.find("1 write(s) changed no row: profile 1"), std::string::npos) << output_;
}

INSTANTIATE_TEST_SUITE_P(Devices, CounterRowsLaunch, ::testing::Values(vardle::test::kDevices[1]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
