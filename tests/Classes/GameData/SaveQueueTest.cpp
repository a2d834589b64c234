// The saves of users.db: each bounded by what the game writes, whatever else the tables hold, and never lost to
// another program's lock nor waiting on it at all. Work is counted in SQLite's own steps of the
// statements the game runs, never in time.

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/KeptWritesFile.h"
#include "os/services/store/WriteQueue.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/support/KilledChild.h"
#include "tests/support/OtherProgram.h"

namespace gamedata_test {
namespace {

// What the statements run on a connection while one lives: how many, their virtual machine's steps, the commits.
class WorkCounter {
 public:
  struct Work {
    int statements = 0;
    int64_t steps = 0;
    int commits = 0;
  };
  explicit WorkCounter(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &profiled, this); }
  ~WorkCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  WorkCounter(const WorkCounter&) = delete;
  WorkCounter& operator=(const WorkCounter&) = delete;
  const Work& work() const { return work_; }

 private:
  static int profiled(unsigned, void* self, void* statement, void*) {
    Work& work = static_cast<WorkCounter*>(self)->work_;
    auto* st = static_cast<sqlite3_stmt*>(statement);
    ++work.statements;
    work.steps += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    if (const char* text = sqlite3_sql(st); text && std::string(text) == "COMMIT") ++work.commits;
    return 0;
  }
  sqlite3* db_;
  Work work_;
};

using vardle::test::OtherProgram;

using RowsTheGameWrites = GameDataTest;

// Rows of other names in statistics and rows after the settings row in config: the statistics' rebuild (marked in
// the settings' state), a settings save and a counter's save each do the same work with 20,000 of them as with
// none, and write the game's rows only.
TEST_F(RowsTheGameWrites, SavesAndTheRebuildDoNotGrowWithOtherRows) {
  struct Measured {
    WorkCounter::Work rebuild, settings, counter;
  };
  auto measure = [&](int others) {
    SCOPED_TRACE(others);
    Measured measured;
    AppGlobals::purgeSharedAppGlobals();
    removeUsersDb();
    start();
    const std::string rows = os::format(
        "WITH RECURSIVE n(x) AS (SELECT 1 WHERE %d > 0 UNION ALL SELECT x + 1 FROM n WHERE x < %d) ", others, others);
    execUsers(rows + "INSERT INTO statistics SELECT 'other.' || x, x FROM n;" + rows +
              "INSERT INTO config (music, sound, theme) SELECT 1, 1, 0 FROM n;"
              "UPDATE config SET state='4:1' WHERE rowid=1");
    AppGlobals* globals = restart();
    // The start rebuilt the counters as the state asked, and cleared it; asked again here, to measure the rebuild.
    EXPECT_EQ(globals->config()->getState(4), 0);
    globals->config()->setState(4, 1);
    {
      WorkCounter counter(globals->usersDB());
      globals->statistics()->validateStats();
      measured.rebuild = counter.work();
    }
    EXPECT_EQ(globals->config()->getState(4), 0);
    {
      WorkCounter counter(globals->usersDB());
      globals->config()->setMusic(0);
      globals->config()->updateDatabase();
      measured.settings = counter.work();
    }
    {
      WorkCounter counter(globals->usersDB());
      globals->statistics()->increaseValueForStat("moves.count", true);
      measured.counter = counter.work();
    }
    // The game's rows were written, and no other.
    EXPECT_EQ(queryUsersInt("SELECT group_concat(rowid) FROM config WHERE music=0"), 1);
    EXPECT_EQ(queryUsersText("SELECT substr(state, 1, 19) FROM config WHERE rowid=1"), "0:0,1:0,2:0,3:0,4:0");
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 1);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM config WHERE music=1"), others);
    EXPECT_EQ(queryUsersInt("SELECT coalesce(sum(value), 0) FROM statistics WHERE name LIKE 'other.%'"),
              static_cast<int64_t>(others) * (others + 1) / 2);
    return measured;
  };
  const Measured none = measure(0);
  const Measured many = measure(20000);
  EXPECT_EQ(many.rebuild.commits, 1) << "the rebuild is one transaction";
  EXPECT_EQ(many.rebuild.statements, none.rebuild.statements);
  EXPECT_EQ(many.rebuild.steps, none.rebuild.steps);
  EXPECT_EQ(many.settings.statements, none.settings.statements);
  EXPECT_EQ(many.settings.steps, none.settings.steps);
  EXPECT_EQ(many.counter.statements, none.counter.statements);
  EXPECT_EQ(many.counter.steps, none.counter.steps);
}

// The counter's save of earlier releases looked for its row by name where its key missed: a search of every row,
// another program's too. Read back from a file such a release left, it is made as today's save, by the key alone:
// 20,000 rows of another program's cost its replay nothing (a bound of a few steps a row would stop a search), and
// the file is made, never judged damaged for its work.
TEST_F(RowsTheGameWrites, AnEarlierReleasesCounterSaveSearchesNoOtherRowsWhenMade) {
  const std::vector<os::KeptStatement>& declared = Statistics::keptSaves();
  ASSERT_EQ(declared.size(), 2u);
  ASSERT_NE(declared[1].madeAs, nullptr) << "the earlier release's save";
  AppGlobals::purgeSharedAppGlobals();
  removeUsersDb();
  start();
  execUsers("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
            "INSERT INTO statistics SELECT 'other.' || x, x FROM n");
  const int64_t row = queryUsersInt("SELECT max(rowid) FROM statistics WHERE name='moves.count'");
  AppGlobals::purgeSharedAppGlobals();
  // One at the row's key, and one at a key that misses (a row gone since), which the older text searched for.
  writeDocs(sql::kWaitingSavesFile,
            *os::encodeKeptWrites({{"statistics moves.count", declared[1].text, {7.0, row, std::string("moves.count")}},
                                   {"statistics multiplayer.puzzles.count", declared[1].text,
                                    {3.0, int64_t{999999}, std::string("multiplayer.puzzles.count")}}}));
  os::WriteQueue::setMaxReplaySteps(20'000);
  restart();
  os::WriteQueue::setMaxReplaySteps(os::ReplayBound::kMaxReplaySteps);
  EXPECT_FALSE(std::filesystem::exists(docs(std::string(sql::kWaitingSavesFile) + ".damaged")));
  EXPECT_FALSE(std::filesystem::exists(docs(sql::kWaitingSavesFile))) << "made, nothing waits";
  EXPECT_EQ(queryUsersInt("SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"), 7);
  // The save whose row had gone made it again: the counter's row, the last of its name.
  EXPECT_EQ(queryUsersInt("SELECT CAST(value AS INTEGER) FROM statistics WHERE name='multiplayer.puzzles.count' "
                          "ORDER BY rowid DESC LIMIT 1"),
            3);
}

// During a run another program moves the moves row over 20,000 rows of its own: deletes it and adds it again (at the
// table's end), or removes a row before it and VACUUMs (which renumbers the rows). The next save lands on the row
// where it went, the one row of the counter, and the save after it is by the row's key again: the same work as a
// save whose row never moved.
TEST_F(RowsTheGameWrites, ACounterSaveFindsItsRowWhereAnotherProgramMovedItThenSavesByItsKey) {
  AppGlobals::purgeSharedAppGlobals();
  removeUsersDb();
  start();
  execUsers("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
            "INSERT INTO statistics SELECT 'other.' || x, x FROM n");
  AppGlobals* globals = restart();
  Statistics* statistics = globals->statistics();
  auto save = [&] {
    WorkCounter counter(globals->usersDB());
    statistics->increaseValueForStat("moves.count", true);
    return counter.work();
  };
  const WorkCounter::Work byKey = save();
  const std::string moves = "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count' "
                            "ORDER BY rowid DESC LIMIT 1";
  ASSERT_EQ(queryUsersInt(moves), 1);
  struct Move {
    const char* what;
    const char* sql;
  };
  const Move moved[] = {
      {"deleted and added again",
       "DELETE FROM statistics WHERE name='moves.count'; INSERT INTO statistics VALUES('moves.count', 500)"},
      {"renumbered by a VACUUM", "DELETE FROM statistics WHERE name='relax.beginner.last.count'; VACUUM"},
  };
  int64_t expected = 1;
  for (const Move& move : moved) {
    SCOPED_TRACE(move.what);
    const int64_t before = queryUsersInt("SELECT rowid FROM statistics WHERE name='moves.count'");
    execUsers(move.sql);
    ASSERT_NE(queryUsersInt("SELECT rowid FROM statistics WHERE name='moves.count'"), before);
    save();
    EXPECT_EQ(queryUsersInt(moves), ++expected) << "the save lands where the row went";
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics WHERE name='moves.count'"), 1);
    const WorkCounter::Work next = save();
    EXPECT_EQ(queryUsersInt(moves), ++expected);
    EXPECT_EQ(next.statements, byKey.statements);
    EXPECT_EQ(next.steps, byKey.steps) << "by the row's key again";
  }
}

// Where the counter's row was, another program leaves two rows of its name: an older one just below the row's key
// (the key itself gone) and a later one at the table's end, the one the game reads as the counter. The save lands
// on the later one, so that the next start reads what was saved; the older row is left as it is.
TEST_F(RowsTheGameWrites, ACounterSaveWhoseKeyMissedTakesTheLastRowOfItsName) {
  start();
  execUsers("DELETE FROM statistics WHERE name='moves.count'; INSERT INTO statistics VALUES('other.row', 0);"
            "INSERT INTO statistics VALUES('moves.count', 5)");
  Statistics* statistics = restart()->statistics();
  const std::string key = std::to_string(queryUsersInt("SELECT rowid FROM statistics WHERE name='moves.count'"));
  execUsers("INSERT INTO statistics VALUES('moves.count', 200);"
            "DELETE FROM statistics WHERE rowid=" + key + ";"
            "UPDATE statistics SET name='moves.count', value=100 WHERE name='other.row'");
  ASSERT_LT(queryUsersInt("SELECT min(rowid) FROM statistics WHERE name='moves.count'"), std::stoll(key));
  ASSERT_GT(queryUsersInt("SELECT max(rowid) FROM statistics WHERE name='moves.count'"), std::stoll(key));
  statistics->increaseValueForStat("moves.count", true);
  EXPECT_EQ(queryUsersText("SELECT group_concat(CAST(value AS INTEGER), ' ') FROM "
                           "(SELECT value FROM statistics WHERE name='moves.count' ORDER BY rowid)"),
            "100 6");
  EXPECT_EQ(restart()->statistics()->valueForStat("moves.count"), 6);
}

using LockedSaves = GameDataTest;

const std::string kWaitingAlert = "save_notice_title|save_notice_waiting|OK";

// Another program holds users.db over several saves (a challenge solve's counters, the profile, the settings, every
// counter): no save waits for the lock, each is kept, the player is told once that
// saving waits; when the lock ends the main queue's timer makes them all. A later lock in the run is not told
// again, and its saves are made by the next save once a try is due, or at the close.
TEST_F(LockedSaves, ARefusedSaveIsKeptToldOnceAndMadeWhenTheLockEnds) {
  os::FakeClock clock(100);
  os::setMainClock(&clock);
  struct Lock {
    const char* what;
    const char* sql;
  };
  const Lock locks[] = {
      {"a write lock", "BEGIN IMMEDIATE; UPDATE config SET sound=sound"},
      {"an exclusive lock", "BEGIN EXCLUSIVE; UPDATE config SET sound=sound"},
  };
  for (const Lock& lock : locks) {
    SCOPED_TRACE(lock.what);
    os::MainQueue::shared().clear();
    services_.alerts.clear();
    removeUsersDb();
    AppGlobals* globals = restart();
    globals->showDatabaseNotices();
    Statistics* statistics = globals->statistics();
    PlayerProfile* profile = globals->currentProfile();
    {
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(lock.sql));
      const int64_t waited = sql::busyWaitMilliseconds();
      for (int solve = 0; solve < 3; ++solve) statistics->increaseValueForStat("challenge.beginner.count", true);
      profile->setHintPoint(7);
      profile->updateDatabase();
      globals->config()->setMusic(0);
      globals->config()->updateDatabase();
      statistics->updateAllStats();
      EXPECT_EQ(sql::busyWaitMilliseconds(), waited) << "no save waits for the lock";
      EXPECT_EQ(sql::keptSaveCount(), Statistics::kNumberOfStats + 2) << "each key kept once, with its last values";
      os::WriteQueue::settleFiles();  // told once the file holds them
      EXPECT_EQ(services_.alerts, std::vector<std::string>{kWaitingAlert});
      // The timer's try while the lock lasts keeps them too.
      clock.advance(5);
      os::MainQueue::shared().runPending();
      EXPECT_EQ(sql::keptSaveCount(), Statistics::kNumberOfStats + 2);
    }
    clock.advance(5);
    os::MainQueue::shared().runPending();
    EXPECT_EQ(sql::keptSaveCount(), 0u);
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.beginner.count'"), 3);
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 7);
    EXPECT_EQ(queryUsersInt("SELECT music FROM config"), 0);

    {
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(lock.sql));
      profile->setHintPoint(8);
      profile->updateDatabase();
      EXPECT_EQ(sql::keptSaveCount(), 1u);
    }
    clock.advance(5);
    statistics->increaseValueForStat("moves.count", true);
    EXPECT_EQ(sql::keptSaveCount(), 0u) << "made with the next save";
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 8);
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 1);

    {
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(lock.sql));
      profile->setHintPoint(9);
      profile->updateDatabase();
    }
    os::WriteQueue::settleFiles();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{kWaitingAlert}) << "told once a run, never as lost";
    AppGlobals::purgeSharedAppGlobals();
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 9) << "made at the close";
  }
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
}

// Another program holds users.db for writing over three relax solves and a hint taken, and still holds it when the
// game closes or is killed. The saves that wait are in the data folder: the next start without the lock makes every
// one of them before it reads users.db, and has nothing to tell; a next start under the lock ends (the saved games in
// use, told why), the saves kept for the start after it.
TEST_F(LockedSaves, SavesThatWaitOutliveACloseAndAKill) {
  os::FakeClock clock(100);
  os::setMainClock(&clock);
  const std::string lock = "BEGIN IMMEDIATE; UPDATE config SET sound=sound";
  // Three solves and a hint, each saved (or kept) as the game saves it.
  auto play = [&] {
    AppGlobals* globals = restart();
    for (int solve = 0; solve < 3; ++solve) globals->statistics()->increaseValueForStat("multiplayer.puzzles.count", true);
    globals->currentProfile()->setHintPoint(7);
    globals->currentProfile()->updateDatabase();
    os::WriteQueue::settleFiles();  // the file follows the saves within a write of it
  };
  struct Case {
    const char* what;
    bool killed;
    bool lockedAtTheNextStart;
  };
  for (const Case& c : {Case{"closed", false, false}, Case{"killed", true, false},
                        Case{"killed, then a start under the lock", true, true},
                        Case{"closed, then a start under the lock", false, true}}) {
    SCOPED_TRACE(c.what);
    os::MainQueue::shared().clear();
    AppGlobals::purgeSharedAppGlobals();
    // A new installation: no users.db, and no sealed hints (a users.db made from the template takes those).
    removeUsersDb();
    std::filesystem::remove(docs("profiles.scfg"));
    start();
    AppGlobals::purgeSharedAppGlobals();
    {
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(lock));
      if (c.killed) {
        ASSERT_TRUE(vardle::test::killedAfter(play));
      } else {
        play();
        AppGlobals::purgeSharedAppGlobals();
      }
      ASSERT_TRUE(os::fileExists(docs(sql::kWaitingSavesFile)));
      EXPECT_EQ(other.query("SELECT hintpoint FROM profiles WHERE pk=1"), 3) << "nothing written under the lock";
      if (c.lockedAtTheNextStart) {
        AppGlobals* globals = restart();
        EXPECT_EQ(globals->usersDB(), nullptr) << "the start ends";
        EXPECT_EQ(globals->usersDatabaseInUse(), "save_notice_in_use") << "told in the player's words";
        AppGlobals::purgeSharedAppGlobals();
        EXPECT_TRUE(os::fileExists(docs(sql::kWaitingSavesFile)));
      }
    }
    services_.alerts.clear();
    AppGlobals* globals = restart();
    globals->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{}) << "nothing to tell: every save was made";
    EXPECT_EQ(globals->statistics()->valueForStat("multiplayer.puzzles.count"), 3) << "read after they were made";
    EXPECT_EQ(globals->currentProfile()->hintPoint(), 7u);
    EXPECT_FALSE(os::fileExists(docs(sql::kWaitingSavesFile)));
    EXPECT_EQ(sql::keptSaveCount(), 0u);
  }
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
}

// A lock that another program holds 1.9 s and lets go for 0.1 s, over and over (on the main clock): the saves that
// wait get through within a few of its turns, every try but the first waiting for no lock at all.
TEST_F(LockedSaves, ALockThatComesAndGoesOnItsOwnBeatLetsTheSavesThrough) {
  os::FakeClock clock(100);
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  AppGlobals* globals = restart();
  OtherProgram other(docs("users.db"));
  const double begins = clock.now();
  bool held = false;
  auto hold = [&] {
    bool shouldHold = std::fmod(clock.now() - begins, 2.0) < 1.9;
    if (shouldHold == held) return;
    ASSERT_TRUE(other.exec(shouldHold ? "BEGIN EXCLUSIVE; UPDATE config SET sound=sound" : "ROLLBACK"));
    held = shouldHold;
  };
  hold();
  globals->currentProfile()->setHintPoint(5);
  globals->currentProfile()->updateDatabase();
  ASSERT_EQ(sql::keptSaveCount(), 1u);
  const int64_t waited = sql::busyWaitMilliseconds();
  // Ten turns of the lock, a hundredth of a second at a time.
  for (int step = 0; step < 2000 && sql::keptSaveCount() > 0; ++step) {
    clock.advance(0.01);
    hold();
    os::MainQueue::shared().runPending();
  }
  EXPECT_EQ(sql::keptSaveCount(), 0u);
  EXPECT_LT(clock.now() - begins, 4.0) << "through within two turns";
  EXPECT_EQ(sql::busyWaitMilliseconds(), waited) << "the tries while the saves wait wait for nothing";
  if (held) {
    ASSERT_TRUE(other.exec("ROLLBACK"));
  }
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 5);
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
}

// The file of the saves that wait cannot be written (a full disk) while another program holds users.db: the player
// is told that the progress cannot be kept meanwhile, never that it is kept; the saves are made when the lock ends.
TEST_F(LockedSaves, AFileOfWaitingSavesThatCannotBeWrittenIsToldSo) {
  os::MainQueue::shared().clear();
  AppGlobals* globals = restart();
  globals->showDatabaseNotices();
  services_.alerts.clear();
  os::KeptWritesFile::setWrite([](const std::string&, const std::vector<uint8_t>&) { return false; });
  {
    OtherProgram other(docs("users.db"));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE config SET sound=sound"));
    globals->currentProfile()->setHintPoint(6);
    globals->currentProfile()->updateDatabase();
    os::WriteQueue::settleFiles();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{"save_notice_title|save_notice_waiting_unkept|OK"});
    EXPECT_FALSE(os::fileExists(docs(sql::kWaitingSavesFile)));
  }
  os::KeptWritesFile::setWrite({});
  sql::retryKeptSaves();
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 6);
  os::MainQueue::shared().clear();
}

// Every save the game makes, of each statement it saves through the queue, at the far ends of the values' ranges
// (a counter at its largest, the last mode and pack, a name of any bytes, the settings' marks and states), waits in
// the file under another program's lock and is read back and made by the next start: the file takes the game's
// own saves, whatever their values.
TEST_F(LockedSaves, EverySaveTheGameMakesIsReadBackFromTheFile) {
  os::FakeClock clock(100);
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  AppGlobals::purgeSharedAppGlobals();
  removeUsersDb();
  start();
  AppGlobals::purgeSharedAppGlobals();
  const std::string name("N\xc3\xa9\0\xff", 5);
  {
    OtherProgram other(docs("users.db"));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE config SET sound=sound"));
    AppGlobals* globals = restart();
    globals->statistics()->setValue(Statistics::boundOf(*Statistics::counterIndex("moves.count")), "moves.count");
    globals->statistics()->increaseValueForStat("multiplayer.puzzles.count", true);
    PlayerProfile* profile = globals->currentProfile();
    profile->setPlayerName(name);
    profile->setCurrentMode(ranges::kNumberOfModes - 1);
    profile->setCurrentPack(ranges::kNumberOfPacks - 1);
    profile->setCurrentPuzzle(ranges::kMaxPuzzlePosition);
    profile->setHintPoint(ranges::kMaxHints);
    profile->updateDatabase();
    Config* config = globals->config();
    config->setMusic(0);
    config->setTheme(ranges::kNumberOfThemes - 1);
    config->setLanguage(21);
    config->setPackData("0:1,19 5:0");
    config->setState(3, -2147483647 - 1);
    config->updateDatabase();
    EXPECT_GT(sql::keptSaveCount(), 3u);
    AppGlobals::purgeSharedAppGlobals();
    ASSERT_TRUE(os::fileExists(docs(sql::kWaitingSavesFile)));
  }
  services_.alerts.clear();
  AppGlobals* globals = restart();
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{}) << "nothing damaged, nothing lost";
  EXPECT_FALSE(os::fileExists(docs(sql::kWaitingSavesFile)));
  EXPECT_FALSE(os::fileExists(docs("users.db.waiting.damaged")));
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"),
            Statistics::boundOf(*Statistics::counterIndex("moves.count")));
  EXPECT_EQ(globals->statistics()->valueForStat("multiplayer.puzzles.count"), 1);
  EXPECT_EQ(queryUsersText("SELECT hex(name) FROM profiles WHERE pk=1"), "4EC3A900FF") << "the name's bytes";
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), ranges::kNumberOfModes - 1);
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), ranges::kMaxHints);
  EXPECT_EQ(queryUsersInt("SELECT theme FROM config"), ranges::kNumberOfThemes - 1);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 21);
  EXPECT_EQ(queryUsersInt("SELECT music FROM config"), 0);
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
}

// A file of saves that wait which the game could not have written is damaged: kept aside and told as any damaged
// file, nothing of it made, the start goes on at once. Not a list of saves; a statement that the game never saves
// (however much or little it would do: joins of the counters with themselves that would run for minutes, an insert
// that multiplies the rows, the settings or the profiles deleted, a stranger's profile); one of the game's own
// statements with values it never saves (a counter of 1e300, mode 42, pack -7, a name of no counter) or under a key
// it would not give them.
TEST_F(LockedSaves, ADamagedFileOfWaitingSavesIsKeptAsideAndTold) {
  auto encodedWrites = [](const std::vector<os::KeptWrite>& writes) { return *os::encodeKeptWrites(writes); };
  auto encoded = [&](const std::string& text) { return encodedWrites({{"profile 1", text, {}}}); };
  const std::string saveStat = Statistics::keptSaves().at(0).text;
  const std::string saveProfile = PlayerProfile::keptSaves().at(0).text;
  std::string joins = "UPDATE statistics SET value=1 WHERE name=?1 AND EXISTS (SELECT 1 FROM statistics t0";
  std::string sum = "t0.value";
  for (int i = 1; i < 8; ++i) {
    joins += ", statistics t" + std::to_string(i);
    sum += "+t" + std::to_string(i) + ".value";
  }
  joins += " WHERE " + sum + " < -1)";
  const std::string multiply = "INSERT INTO statistics SELECT t0.name||t1.name, 0 FROM statistics t0, statistics t1";
  auto profile = [&](std::string key, int64_t mode, int64_t pack, int64_t pk) {
    return encodedWrites({{std::move(key), saveProfile,
                           {std::string("Player"), mode, pack, int64_t{0}, int64_t{5}, int64_t{0}, int64_t{0},
                            int64_t{0}, int64_t{3}, int64_t{5}, pk}}});
  };
  auto counter = [&](std::string key, os::WriteValue value, std::string name) {
    return encodedWrites({{std::move(key), saveStat, {std::move(value), os::WriteValue{}, std::move(name)}}});
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"not a list", {'n', 'o', 't'}},
      {"a table dropped", encoded("DROP TABLE profiles")},
      {"the schema written", encoded("PRAGMA writable_schema=ON")},
      {"eight joins of the counters", encodedWrites({{"statistics moves.count", joins, {std::string("moves.count")}}})},
      {"an insert that multiplies the rows, three times",
       encodedWrites({{"statistics a", multiply, {}}, {"statistics b", multiply, {}}, {"statistics c", multiply, {}}})},
      {"the settings deleted", encodedWrites({{"config", "DELETE FROM config", {}}})},
      {"the profiles deleted", encodedWrites({{"profile 1", "DELETE FROM profiles", {}}})},
      {"a stranger's profile",
       encodedWrites({{"profile 2", "INSERT INTO profiles (pk,name,hintpoint) VALUES (?,?,?)",
                       {int64_t{2}, std::string("Stranger"), int64_t{999}}}})},
      {"a recursive insert",
       encodedWrites({{"statistics x",
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) "
                       "INSERT INTO statistics SELECT 'x'||i, 0 FROM n",
                       {}}})},
      {"a counter of 1e300", counter("statistics moves.count", 1e300, "moves.count")},
      {"a counter past what the game counts of it", counter("statistics moves.count", 1e15, "moves.count")},
      {"a counter of a part", counter("statistics moves.count", 2.5, "moves.count")},
      {"a name of no counter", counter("statistics hints.count", 1.0, "hints.count")},
      {"a counter under another's key", counter("statistics puzzlemaster.count", 1.0, "moves.count")},
      {"mode 42", profile("profile 1", 42, 0, 1)},
      {"pack -7", profile("profile 1", 0, -7, 1)},
      {"a profile under another's key", profile("profile 2", 0, 0, 1)},
  };
  // What a start makes of users.db without a file of saves: every case leaves it so.
  const std::string rows =
      "SELECT (SELECT group_concat(pk||','||quote(name)||','||mode||','||pack1||','||hintpoint, ';') FROM profiles)"
      "||'|'||(SELECT count(*)||','||group_concat(sound, ',') FROM config)"
      "||'|'||(SELECT count(*)||','||coalesce(sum(value), 0) FROM statistics)";
  AppGlobals::purgeSharedAppGlobals();
  removeUsersDb();
  restart();
  const std::string fresh = queryUsersText(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGlobals::purgeSharedAppGlobals();
    os::clearKeptAsideFiles();
    removeUsersDb();
    std::filesystem::remove(docs("users.db.waiting.damaged"));
    writeDocs(sql::kWaitingSavesFile, c.bytes);
    services_.alerts.clear();
    AppGlobals* globals = restart();
    globals->showDatabaseNotices();
    ASSERT_NE(globals->usersDB(), nullptr);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM profiles"), 1) << "nothing of it made";
    EXPECT_EQ(queryUsersText(rows), fresh) << "nothing of it made";
    EXPECT_FALSE(os::fileExists(docs(sql::kWaitingSavesFile)));
    EXPECT_EQ(readDocs("users.db.waiting.damaged"), c.bytes);
    EXPECT_EQ(services_.alerts, std::vector<std::string>{
                                    "save_notice_title|save_notice_reset\n\nsave_notice_waiting_saves\n\nsave_notice_kept|OK"});
  }
}

}  // namespace
}  // namespace gamedata_test
