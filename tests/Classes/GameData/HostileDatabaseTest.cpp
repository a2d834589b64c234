// users.db as another program or a player's hand may leave it: a schema that is not the game's is repaired at open
// (the player's rows kept, the original set aside), one with nothing of the game's is started again, a write that
// fails is a told save and never the end of the game, and a file held by another program is in use, never reset.
// Each database is made by the test, one per case, and opened through the game's own start.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/OwedNotices.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/WriteQueue.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

const std::string kFailedAlert = "save_notice_title|save_notice_failed|OK";
const std::string kWaitingAlert = "save_notice_title|save_notice_waiting|OK";

// A second connection on users.db, as another program holds it.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~OtherProgram() { sqlite3_close(db_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
};

using HostileUsersDatabase = GameDataTest;

// A played file that holds more than the game's tables, or declares one otherwise, is repaired: a file of the
// game's own takes its place with the player's settings, profile and counters, the original is kept aside, the
// player is told it was repaired, and every save goes on. A file with nothing of the game's is started again.
TEST_F(HostileUsersDatabase, ASchemaThatIsNotTheGamesIsRepairedWithThePlayersRows) {
  AppGlobals* globals = start();  // users.db from the template, then played
  globals->config()->setTheme(3);
  globals->config()->updateDatabase();
  execUsers("UPDATE profiles SET name='Ann', mode=1, pack1=2, puzzle1=7, pack2=3, puzzle2=4, hintpoint=9 WHERE pk=1;"
            "UPDATE statistics SET value=42 WHERE name='moves.count';"
            "UPDATE statistics SET value=70 WHERE name='multiplayer.puzzles.count'");
  AppGlobals::purgeSharedAppGlobals();
  const std::vector<uint8_t> played = readDocs("users.db");
  // A table rebuilt by another program in its own form, the rows kept.
  auto rebuilt = [](const std::string& table, const std::string& definition, const std::string& columns) {
    return "CREATE TABLE t2 (" + definition + "); INSERT INTO t2 (" + columns + ") SELECT " + columns + " FROM " +
           table + "; DROP TABLE " + table + "; ALTER TABLE t2 RENAME TO " + table;
  };
  const std::string profileColumns = "pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint, hslot, pack3, puzzle3";
  enum class Then { Played, Repaired, CountersLost, StartedAgain };
  struct Case {
    const char* what;
    std::string sql;  // run on the played file
    Then then;
  };
  const Case cases[] = {
      {"the game's own", "UPDATE config SET sound=1", Then::Played},
      {"SQLite's statistics of ANALYZE", "ANALYZE", Then::Repaired},
      {"an index", "CREATE INDEX i ON statistics (name)", Then::Repaired},
      {"a unique index", "CREATE UNIQUE INDEX one ON profiles (name)", Then::Repaired},
      {"a view", "CREATE VIEW v AS SELECT * FROM config", Then::Repaired},
      {"a failing trigger on config", "CREATE TRIGGER no BEFORE UPDATE ON config BEGIN SELECT RAISE(FAIL,'x'); END",
       Then::Repaired},
      {"a slow recursive trigger at every profile save",
       "CREATE TRIGGER slow AFTER UPDATE ON profiles BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 "
       "FROM c WHERE x<100000000) SELECT count(*) FROM c; END",
       Then::Repaired},
      {"a table the game does not make", "CREATE TABLE extra (a)", Then::Repaired},
      {"a column added by another program", "ALTER TABLE profiles ADD COLUMN note TEXT DEFAULT 'x'", Then::Repaired},
      {"a check", rebuilt("statistics", "name TEXT, value REAL CHECK (value >= 0)", "name, value"), Then::Repaired},
      {"the counter's value as the key",
       "CREATE TABLE t2 (name TEXT, value INTEGER PRIMARY KEY);"
       "INSERT INTO t2 SELECT name, NULLIF(value, 0) FROM statistics; DROP TABLE statistics;"
       "ALTER TABLE t2 RENAME TO statistics",
       Then::Repaired},
      {"odd type names", rebuilt("statistics", "name VARCHAR(64), value DOUBLE", "name, value"), Then::Repaired},
      {"columns in another order",
       rebuilt("profiles",
               "hintpoint INTEGER, puzzle3 INTEGER, name TEXT, pk INTEGER PRIMARY KEY, mode INTEGER, pack1 INTEGER, "
               "puzzle1 INTEGER, pack2 INTEGER, puzzle2 INTEGER, hslot INTEGER, pack3 INTEGER",
               profileColumns),
       Then::Repaired},
      {"an older version's profiles, with an index",
       rebuilt("profiles",
               "pk INTEGER PRIMARY KEY, name TEXT, mode INTEGER, pack1 INTEGER, puzzle1 INTEGER, pack2 INTEGER, "
               "puzzle2 INTEGER, hintpoint INTEGER",
               "pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint") +
           "; CREATE INDEX byName ON profiles (name)",
       Then::Repaired},
      {"a stored generated column",
       rebuilt("statistics", "name TEXT, value REAL, big TEXT GENERATED ALWAYS AS (printf('%.*c', 100000, 'x')) STORED",
               "name, value"),
       Then::Repaired},
      {"a view in place of the statistics",
       "ALTER TABLE statistics RENAME TO kept; CREATE VIEW statistics AS SELECT * FROM kept", Then::CountersLost},
      {"nothing of the game's", "DROP TABLE statistics; DROP TABLE profiles; DROP TABLE config; CREATE TABLE x (a)",
       Then::StartedAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is a player of its own: no notice an earlier case left owed.
    for (const char* name : {"users.db.damaged", os::kOwedNoticesName}) std::filesystem::remove(docs(name));
    removeUsersDb();
    writeDocs("users.db", played);
    os::removeFile(docs("profiles.scfg"));  // the hints as the table holds them
    execUsers(c.sql);
    ASSERT_NO_THROW(globals = start());
    ASSERT_NE(globals->currentProfile(), nullptr);
    const bool kept = c.then != Then::StartedAgain;
    EXPECT_EQ(os::fileExists(docs("users.db.damaged")), c.then != Then::Played);
    // Counters the file no longer held (no table of theirs) are made again and told so, never said to be kept.
    const std::vector<std::string> countersLost{"save_notice_repaired_missing", "save_notice_counters_made"};
    // Started again: the language kept is told within the reset's notice.
    const std::vector<std::string> startedAgain{"save_notice_kept_language", "save_notice_reset"};
    EXPECT_EQ(globals->databaseNotices(),
              c.then == Then::Played         ? std::vector<std::string>{}
              : c.then == Then::StartedAgain ? startedAgain
              : c.then == Then::CountersLost ? countersLost
                                             : std::vector<std::string>{"save_notice_repaired"});
    // The player's settings, profile and counters in the file the game uses.
    EXPECT_EQ(globals->config()->theme(), kept ? 3 : 0);
    EXPECT_EQ(globals->currentProfile()->playerName(), kept ? "Ann" : "Player");
    EXPECT_EQ(globals->currentProfile()->hintPoint(), kept ? 9u : 3u);
    EXPECT_EQ(globals->currentProfile()->currentMode(), kept ? 1u : 0u);
    EXPECT_EQ(queryUsersInt("SELECT puzzle1 * 100 + pack1 FROM profiles WHERE pk=1"), kept ? 702 : 5);
    EXPECT_EQ(queryUsersInt("SELECT puzzle2 * 100 + pack2 FROM profiles WHERE pk=1"), kept ? 403 : 5);
    const bool counters = c.then == Then::Played || c.then == Then::Repaired;
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), counters ? 42 : 0);
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='multiplayer.puzzles.count'"), counters ? 70 : 0);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics"), 27);
    // What the game plays on from is its own, and every save goes on.
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM sqlite_schema WHERE type<>'table'"), 0);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM sqlite_schema"), 3);
    globals->statistics()->setValue(70, "moves.count");  // as multiplayer.puzzles.count holds
    globals->statistics()->setValue(5, "challenge.beginner.count");
    globals->currentProfile()->updateDatabase();
    globals->config()->updateDatabase();
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 70);
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.beginner.count'"), 5);
    const std::vector<std::string> notices = globals->databaseNotices();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "save_notice_failed"), 0);
    AppGlobals::purgeSharedAppGlobals();
  }
}

// A repair puts its file in the place of the original so that, whatever the moment the game is killed or a step
// fails, users.db is the original or the repaired file: the player's counters are played at this start and at the
// next, never a start from the template while they can be read. A step that fails leaves the original as it was,
// played from memory and saved over by nothing; a kill leaves nothing the next start does not clear up.
TEST_F(HostileUsersDatabase, ARepairKilledOrFailedAtAnyStepKeepsThePlayersRows) {
  start();
  execUsers("UPDATE statistics SET value=42 WHERE name='moves.count'; UPDATE profiles SET hintpoint=9");
  AppGlobals::purgeSharedAppGlobals();
  execUsers("ANALYZE");  // a schema that is not the game's: repaired at the next start
  const std::vector<uint8_t> original = readDocs("users.db");
  using Step = os::RepairInstallStep;
  struct Case {
    const char* what;
    Step step;
    bool killed;
    int linkError;  // what a second link of the original answers (0: made)
    std::vector<std::string> notices;  // of the start the step is interrupted at
  };
  const std::vector<std::string> unsaved{"save_notice_unsaved"}, repaired{"save_notice_repaired"};
  const Case cases[] = {
      {"killed before the repaired file is written", Step::WriteRepaired, true, 0, unsaved},
      {"killed before the original's copy is kept", Step::KeepOriginal, true, 0, unsaved},
      {"killed before the repaired file takes its place", Step::Replace, true, 0, unsaved},
      {"killed before the original's journals go", Step::RemoveJournals, true, 0, repaired},
      {"the repaired file cannot be written", Step::WriteRepaired, false, 0, unsaved},
      {"no copy of the original can be kept", Step::KeepOriginal, false, 0, unsaved},
      {"the repaired file cannot take its place", Step::Replace, false, 0, unsaved},
      {"a file system without links: the original copied", Step::None, false, EPERM, repaired},
  };
  auto temporaries = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(docs(""))) {
      count += !os::temporaryBase(entry.path().filename().string()).empty();
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(docs(""))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("users.db") || !os::temporaryBase(name).empty()) {
        std::filesystem::remove_all(entry.path());
      }
    }
    writeDocs("users.db", original);
    os::removeFile(docs("profiles.scfg"));  // the hints as the table holds them
    os::interruptRepairInstall(c.step, c.killed);
    os::forceHardLinkError(c.linkError);
    AppGlobals* globals = nullptr;
    ASSERT_NO_THROW(globals = start());
    os::interruptRepairInstall(Step::None, false);
    os::forceHardLinkError(0);
    EXPECT_EQ(globals->databaseNotices(), c.notices);
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 42);
    EXPECT_EQ(globals->currentProfile()->hintPoint(), 9u);
    if (!c.killed) {
      // Failed: the original left as it was, nothing of the repair left behind; repaired: the original kept whole.
      const bool done = c.step == Step::None;
      EXPECT_EQ(readDocs(done ? "users.db.damaged" : "users.db"), original);
      EXPECT_EQ(os::fileExists(docs("users.db.damaged")), done);
      EXPECT_EQ(temporaries(), 0u);
    }
    // Saves at this start go to the repaired file or to nothing; the next start plays the player's rows from the
    // file and leaves no temporary of the repair.
    globals->statistics()->setValue(43, "moves.count");
    std::vector<std::string> toldFirst;
    if (c.killed) {
      os::clearKeptAsideFiles();  // what the killed process held in memory is gone
    } else {
      globals->showDatabaseNotices();  // a start that went on told what it found
      toldFirst = services_.alerts;
    }
    services_.alerts.clear();
    globals = restart();
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), c.notices == unsaved ? 42 : 43);
    EXPECT_EQ(globals->currentProfile()->hintPoint(), 9u);
    const std::vector<std::string> notices = globals->databaseNotices();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "save_notice_reset"), 0);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM sqlite_schema"), 3) << "repaired at the latest at the next start";
    EXPECT_EQ(temporaries(), 0u);
    // The player is told of the repair once, whatever the moment of the kill: at this start where the last one was
    // killed after the rename, and not again. A kill between the kept copy and the rename spends no second name.
    globals->showDatabaseNotices();
    const std::string repairedNotice =
        "save_notice_title|save_notice_repaired\n\nsave_notice_saved_games\n\nsave_notice_kept|OK";
    EXPECT_EQ(std::count(toldFirst.begin(), toldFirst.end(), repairedNotice) +
                  std::count(services_.alerts.begin(), services_.alerts.end(), repairedNotice),
              1);
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(docs(""))) {
      kept += entry.path().filename().string().starts_with("users.db.damaged");
    }
    EXPECT_EQ(kept, 1u);
    services_.alerts.clear();
    restart()->showDatabaseNotices();
    EXPECT_TRUE(services_.alerts.empty());
    AppGlobals::purgeSharedAppGlobals();
  }
}

// A repair of a file that no longer held a row of the game's, killed once the repaired file is in place: the next
// start still says that part of the data was missing, not that nothing was lost, and in the same alert the counter
// it makes again.
TEST_F(HostileUsersDatabase, ARepairWithRowsMissingIsToldSoAfterAKill) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  execUsers("DELETE FROM statistics WHERE name='moves.count'; ANALYZE");
  os::interruptRepairInstall(os::RepairInstallStep::RemoveJournals, true);
  ASSERT_NO_THROW(start());
  os::interruptRepairInstall(os::RepairInstallStep::None, false);
  os::clearKeptAsideFiles();  // what the killed process held in memory is gone
  services_.alerts.clear();
  restart()->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"save_notice_title|save_notice_repaired_missing\n\n"
                                                       "save_notice_saved_games\n\nsave_notice_repaired_missing_below"
                                                       "\n\nsave_notice_counters_made\n\nsave_notice_kept|OK"});
}

// A file to repair whose write-ahead log, left by a killed writer, holds the latest counters: they are in the
// repaired file, and nothing of the log is played over it at a later start.
TEST_F(HostileUsersDatabase, ARepairTakesWhatTheOriginalsLogHolds) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  execUsers("ANALYZE; PRAGMA journal_mode=WAL");
  {
    // The writer's files as a kill leaves them: the database and a log of the last write, not yet put back.
    OtherProgram writer(docs("users.db"));
    ASSERT_TRUE(writer.exec("PRAGMA wal_autocheckpoint=0; UPDATE statistics SET value=77 WHERE name='moves.count'"));
    std::filesystem::copy_file(docs("users.db"), docs("killed.db"));
    std::filesystem::copy_file(docs("users.db-wal"), docs("killed.db-wal"));
  }
  for (const char* companion : {"", "-wal", "-shm"}) std::filesystem::remove(docs(std::string("users.db") + companion));
  std::filesystem::rename(docs("killed.db"), docs("users.db"));
  std::filesystem::rename(docs("killed.db-wal"), docs("users.db-wal"));
  AppGlobals* globals = start();
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_repaired"});
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 77);
  globals->statistics()->setValue(78, "moves.count");
  globals = restart();
  EXPECT_TRUE(globals->databaseNotices().empty());
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 78);
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM sqlite_schema"), 3);
}

// The cells of a file that is repaired are read each under the bound of the game's texts and held to what the game
// writes: a cell past it or out of range takes its default, the rest of the row stands.
TEST_F(HostileUsersDatabase, ARepairHoldsEachCellToItsRange) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  os::removeFile(docs("profiles.scfg"));
  execUsers("UPDATE profiles SET name=printf('%.*c', 5000, 'n'), mode=9, pack1=2, puzzle1=-4, hintpoint=1000000 "
            "WHERE pk=1;"
            "UPDATE config SET theme=99, language=4, state=printf('%.*c', 5000, 's');"
            "UPDATE statistics SET value=-3 WHERE name='moves.count';"
            "UPDATE statistics SET value=1e300 WHERE name='puzzlemaster.count';"
            "INSERT INTO profiles (pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint) VALUES "
            "(2, 'Two', 0, 0, 0, 0, 0, 1);"
            "INSERT INTO statistics VALUES ('moves.count', 99), ('not.a.counter', 5);"
            "CREATE INDEX i ON config (theme)");
  AppGlobals* globals = start();
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_repaired"});
  EXPECT_EQ(queryUsersText("SELECT name FROM profiles WHERE pk=1"), "Player");
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), 0);
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 2);
  EXPECT_EQ(queryUsersInt("SELECT puzzle1 FROM profiles WHERE pk=1"), 0);
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 99999);
  EXPECT_EQ(queryUsersText("SELECT name FROM profiles WHERE pk=2"), "Two");
  EXPECT_EQ(queryUsersInt("SELECT theme FROM config"), 0);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 4);
  // One row a counter, the one the game reads (the last of its name), from 0 up; a name the game does not keep is
  // left out.
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics"), 27);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 99);
  // Past what the game can count: damage of that counter, 0 (no records make it).
  EXPECT_EQ(globals->statistics()->valueForStat("puzzlemaster.count"), 0);
  EXPECT_EQ(queryUsersInt("SELECT typeof(value) = 'real' FROM statistics WHERE name='moves.count'"), 1);
}

// A counter stored in two rows reads the same in the game and after a repair: the row the game reads and saves
// into (the last of its name), also where one of the two has a value past the bound of the game's texts.
TEST_F(HostileUsersDatabase, ACounterStoredTwiceReadsTheSameBeforeAndAfterARepair) {
  struct Case {
    const char* what;
    const char* sql;
    double read;
  };
  const Case cases[] = {
      {"5, then 99", "UPDATE statistics SET value=5 WHERE name='moves.count';"
                     "INSERT INTO statistics VALUES ('moves.count', 99)", 99},
      {"a damaged value, then 99", "UPDATE statistics SET value=zeroblob(2097152) WHERE name='moves.count';"
                                   "INSERT INTO statistics VALUES ('moves.count', 99)", 99},
      {"99, then a damaged value", "UPDATE statistics SET value=99 WHERE name='moves.count';"
                                   "INSERT INTO statistics VALUES ('moves.count', zeroblob(2097152))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(docs("users.db.damaged"));
    removeUsersDb();
    start();
    AppGlobals::purgeSharedAppGlobals();
    execUsers(c.sql);
    AppGlobals* globals = start();
    EXPECT_TRUE(globals->databaseNotices().empty());
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), c.read);
    AppGlobals::purgeSharedAppGlobals();
    execUsers("ANALYZE");  // repaired at the next start
    globals = start();
    EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_repaired"});
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), c.read);
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics WHERE name='moves.count'"), 1);
    AppGlobals::purgeSharedAppGlobals();
  }
}

// Every way the game writes users.db, under each way a write can fail after a sound start: the player is told once
// and the game goes on; a save that a lock refuses waits for it to end (SaveQueueTest), any other is lost.
TEST_F(HostileUsersDatabase, AFailedWriteIsAToldSaveNeverAnAbort) {
  struct Failure {
    const char* what;
    const char* sql;  // run by another program after the start, and kept running while the game writes
    std::string alert;
  };
  const Failure failures[] = {
      {"a write lock held by another program", "BEGIN IMMEDIATE; UPDATE config SET sound=sound", kWaitingAlert},
      {"an exclusive lock held by another program", "BEGIN EXCLUSIVE; UPDATE config SET sound=sound", kWaitingAlert},
      {"the tables gone", "DROP TABLE statistics; DROP TABLE profiles; DROP TABLE config", kFailedAlert},
  };
  struct Write {
    const char* what;
    std::function<void(AppGlobals*)> write;
  };
  const Write writes[] = {
      {"a statistic", [](AppGlobals* g) { g->statistics()->setValue(4, "moves.count"); }},
      {"the profile", [](AppGlobals* g) { g->currentProfile()->updateDatabase(); }},
      // A setting changed: a save of the values the row holds already writes nothing.
      {"the settings", [](AppGlobals* g) { g->config()->setState(3, 1 - g->config()->getState(3)); }},
      {"an old settings file", [this](AppGlobals* g) {
         writeDocs("game.cfg", {0, 0, 0, 1});
         g->importConfigFileToDatabase();
       }},
  };
  for (const Failure& failure : failures) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(failure.what) + ", " + write.what);
      services_.alerts.clear();
      // The old settings file an earlier case left is none of this one's (a users.db taken from the template would
      // hold it, and tell it).
      std::filesystem::remove(docs("game.cfg"));
      removeUsersDb();
      AppGlobals* globals = restart();
      globals->showDatabaseNotices();  // the menu is up: a failure is told at once
      // The game waits out a lock for its busy timeout first; here it gives up at once.
      sqlite3_busy_timeout(globals->usersDB(), 0);
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(failure.sql));
      ASSERT_NO_THROW(write.write(globals));
      ASSERT_NO_THROW(write.write(globals));
      os::WriteQueue::settleFiles();  // a wait is told once the file holds the saves
      EXPECT_EQ(services_.alerts, std::vector<std::string>{failure.alert});
      other.exec("ROLLBACK");
    }
  }
}

// Another program holding users.db at the start (a backup, an open database shell) leaves the saved games as they
// are: the start says they are in use and goes no further; once free, they play on.
TEST_F(HostileUsersDatabase, AFileInUseAtTheStartIsNeverReset) {
  start();
  execUsers("UPDATE profiles SET hintpoint=9");
  os::removeFile(docs("profiles.scfg"));
  AppGlobals::purgeSharedAppGlobals();
  const std::vector<uint8_t> before = readDocs("users.db");
  {
    OtherProgram other(docs("users.db"));
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; UPDATE config SET sound=sound"));
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    bool started = true;
    ASSERT_NO_THROW(started = globals->startUp());
    EXPECT_FALSE(started);
    EXPECT_EQ(globals->usersDatabaseInUse(), "save_notice_in_use") << "told in the player's words";
    EXPECT_TRUE(globals->databaseNotices().empty());
    EXPECT_EQ(globals->usersDB(), nullptr);
    EXPECT_FALSE(os::fileExists(docs("users.db.damaged")));
    other.exec("ROLLBACK");
  }
  EXPECT_EQ(readDocs("users.db"), before);
  AppGlobals* globals = restart();
  EXPECT_TRUE(globals->usersDatabaseInUse().empty());
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 9u);
}

}  // namespace
}  // namespace gamedata_test
