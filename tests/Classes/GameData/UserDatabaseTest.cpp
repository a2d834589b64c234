// First start, schema upgrades of older user databases, and how database failures are reported.

#include "Classes/AppGlobals/Database.h"
#include "Classes/Config/Config.h"
#include "Classes/Game/PlayerProfile.h"
#include "Classes/Game/Statistics.h"
#include "os/Assert.h"
#include "os/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

const std::vector<std::string> kConfigColumns = {
    "music",          "sound",  "theme",    "tutorial_hint",     "tutorial_undo", "puzzle_preview", "xmas_notification",
    "newpacks",       "config_version",     "state",             "language",      "never_reset_puzzle"};
const std::vector<std::string> kProfileColumns = {"pk",      "name",      "mode",  "pack1", "puzzle1", "pack2",
                                                  "puzzle2", "hintpoint", "hslot", "pack3", "puzzle3"};

using UserDatabase = GameDataTest;

TEST_F(UserDatabase, FirstStartCopiesTheTemplateAndTheUpgradesAddNothing) {
  ASSERT_FALSE(os::fileExists(docs("users.db")));
  AppGlobals* globals = start();
  ASSERT_TRUE(os::fileExists(docs("users.db")));
  EXPECT_EQ(usersColumns("config"), kConfigColumns);
  EXPECT_EQ(usersColumns("profiles"), kProfileColumns);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM config"), 1);
  ASSERT_EQ(globals->playerProfiles().size(), 1u);
  EXPECT_EQ(globals->currentProfile()->playerName(), "Player");
  EXPECT_TRUE(globals->firstStart());
  EXPECT_TRUE(globals->isFirstInstalled());

  // A second start keeps the player's file.
  execUsers("UPDATE profiles SET hintpoint=9 WHERE pk=1");
  os::removeFile(docs("profiles.scfg"));
  globals = restart();
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 9u);
  EXPECT_EQ(usersColumns("config"), kConfigColumns);
}

TEST_F(UserDatabase, AnOldDatabaseGainsEachUpgradeOnce) {
  std::string sql = kOldUsersSql;
  // The 21 counters of the oldest versions.
  for (size_t i = 0; i < Statistics::kNumberOfStats; ++i) {
    std::string name = Statistics::kStatNames[i];
    if (i == 8 || i == 17 || i >= 23) continue;
    sql += "INSERT INTO statistics VALUES ('" + name + "', 1);";
  }
  installUsersDb(sql);
  AppGlobals* globals = start();

  EXPECT_EQ(usersColumns("config"), kConfigColumns);
  EXPECT_EQ(usersColumns("profiles"), kProfileColumns);
  EXPECT_EQ(queryUsersInt("SELECT tutorial_hint FROM config"), 1);
  EXPECT_EQ(queryUsersInt("SELECT puzzle_preview FROM config"), 1);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 0);
  EXPECT_EQ(queryUsersInt("SELECT hslot FROM profiles WHERE pk=1"), 5);
  EXPECT_EQ(queryUsersInt("SELECT pack3 FROM profiles WHERE pk=1"), 0);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.original.count'"), 0);
  EXPECT_EQ(globals->currentProfile()->currentMode(), 1u);
  EXPECT_EQ(globals->currentProfile()->currentPuzzle(), 4u);  // the challenge slot

  restart();
  EXPECT_EQ(usersColumns("config"), kConfigColumns);
  EXPECT_EQ(usersColumns("profiles"), kProfileColumns);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
}

TEST_F(UserDatabase, AnUpgradeThatStoppedHalfWayIsFinished) {
  installUsersDb(
      "CREATE TABLE config (music INTEGER, sound INTEGER, theme INTEGER, tutorial_hint INTEGER DEFAULT 1);"
      "INSERT INTO config VALUES (0, 1, 0, 0);"
      "CREATE TABLE profiles (pk INTEGER PRIMARY KEY, name TEXT, mode INTEGER, pack1 INTEGER, puzzle1 INTEGER,"
      " pack2 INTEGER, puzzle2 INTEGER, hintpoint INTEGER, hslot INTEGER DEFAULT 5, pack3 INTEGER DEFAULT 0);"
      "INSERT INTO profiles (pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint) VALUES (1, 'A', 0, 0, 0, 0, 0, 3);"
      "CREATE TABLE statistics (name TEXT, value REAL);");
  AppGlobals* globals = start();
  EXPECT_EQ(usersColumns("config"), kConfigColumns);
  EXPECT_EQ(usersColumns("profiles"), kProfileColumns);
  EXPECT_EQ(globals->config()->tutorial_hint(), 0);
  EXPECT_EQ(globals->config()->tutorial_undo(), 1);
  EXPECT_EQ(globals->config()->music(), 0);
}

TEST_F(UserDatabase, ProfilesLoadInKeyOrderFiveAtMost) {
  installUsersDb(std::string(kOldUsersSql) + "DELETE FROM profiles;");
  for (int key : {3, 1, 7, 2, 9, 4}) {
    execUsers("INSERT INTO profiles (pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint) VALUES (" +
              std::to_string(key) + ", 'p', 0, 0, 0, 0, 0, 3)");
  }
  AppGlobals* globals = start();
  std::vector<int32_t> keys;
  for (const auto& profile : globals->playerProfiles()) keys.push_back(profile->primaryKey());
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 4, 7}));
}

TEST_F(UserDatabase, AnEmptyProfilesTableGetsADefaultProfile) {
  installUsersDb(std::string(kOldUsersSql) + "DELETE FROM profiles;");
  AppGlobals* globals = start();
  ASSERT_NE(globals->currentProfile(), nullptr);
  EXPECT_EQ(globals->currentProfile()->primaryKey(), 1);
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 3);
}

// A read-only connection stands for a disk the game cannot write to.
class ReadOnlyDatabase : public GameDataTest {
 protected:
  void open() { ASSERT_EQ(sqlite3_open_v2(docs("users.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK); }
  void TearDown() override {
    Statistics::finalizeStatements();
    PlayerProfile::finalizeStatements();
    sqlite3_close(db);
    GameDataTest::TearDown();
  }
  sqlite3* db = nullptr;
};

TEST_F(ReadOnlyDatabase, FailedWritesAreReportedWithTheirCause) {
  start();  // the template, fully upgraded
  AppGlobals::purgeSharedAppGlobals();
  open();

  os::Ref<Statistics> statistics;
  statistics.adopt(os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(db); }));
  try {
    statistics->setValue(4, "moves.count");
    FAIL() << "a write to a read-only database passed as success";
  } catch (const os::AssertionError& error) {
    EXPECT_STREQ(error.what(), "Error: failed to update the database with message 'attempt to write a readonly database'.");
  }

  // Loading the settings rewrites their row, and that write fails the same way.
  EXPECT_THROW(Config* config = os::createOwned<Config>([&](Config* c) { return c->initWithDatabase(db); });
               os::release(config), os::AssertionError);
}

TEST_F(ReadOnlyDatabase, AnUpgradeThatCannotBeAppliedDoesNotStopTheGame) {
  installUsersDb(kOldUsersSql);
  open();
  vardle::test::LogCapture log;
  os::Ref<Config> config;
  ASSERT_NO_THROW(config.adopt(os::createOwned<Config>([&](Config* c) { return c->initWithDatabase(db); })));
  EXPECT_FALSE(config->schemaReady());
  EXPECT_TRUE(log.contains("Error: failed to update scheme message 'attempt to write a readonly database'."));
  EXPECT_EQ(config->sound(), 1);
  EXPECT_NO_THROW(config->setState(3, 0));  // kept in memory only

  os::Ref<PlayerProfile> profile;
  ASSERT_NO_THROW(profile.adopt(
      os::createOwned<PlayerProfile>([&](PlayerProfile* p) { return p->initWithPrimaryKey(1, db); })));
  EXPECT_FALSE(profile->schemaReady());
  EXPECT_NO_THROW(profile->updateDatabase());
  // The stored rows are as they were.
  EXPECT_EQ(usersColumns("config"), (std::vector<std::string>{"music", "sound", "theme"}));
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), 12);
}

TEST(DatabaseSupport, UpgradeColumnsAppliesEachMissingColumn) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t (a INTEGER, b INTEGER); INSERT INTO t VALUES (1, 2);", nullptr, nullptr, nullptr);
  EXPECT_TRUE(sql::upgradeColumns(db, "SELECT b,c FROM t",
                                  {"ALTER TABLE t ADD COLUMN b INTEGER", "ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7"}));
  sqlite3_stmt* statement = sql::prepare(db, "SELECT c FROM t");
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 7);
  sqlite3_finalize(statement);
  vardle::test::LogCapture log;
  EXPECT_FALSE(sql::upgradeColumns(db, "SELECT z FROM missing", {"ALTER TABLE missing ADD COLUMN z INTEGER"}));
  EXPECT_TRUE(log.contains("Error: failed to update scheme message 'no such table: missing'."));
  EXPECT_THROW(sql::prepare(db, "SELECT nothing FROM t"), os::AssertionError);
  sqlite3_close(db);
}

}  // namespace
}  // namespace gamedata_test

namespace gamedata_test {
namespace {

TEST(UsersTemplate, TheBuiltTemplateHoldsTheFirstRows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(VARDLE_BUNDLE_DIR "/users.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto count = [&](const char* sql) {
    sqlite3_stmt* statement = sql::prepare(db, sql);
    int64_t n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return n;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM profiles WHERE pk=1 AND hintpoint=3 AND hslot=5"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM statistics WHERE value=0"), 27);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT name) FROM statistics"), 27);
  sqlite3_close(db);
}

}  // namespace
}  // namespace gamedata_test
