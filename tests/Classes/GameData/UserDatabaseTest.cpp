// First start, schema upgrades of older user databases, and how database failures are reported.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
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

TEST_F(UserDatabase, ADamagedDatabaseIsMovedAsideAndStartedAgain) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  const std::vector<uint8_t> sound = readDocs("users.db");
  ASSERT_GT(sound.size(), 4096u);
  const size_t pageSize = static_cast<size_t>(sound[16] << 8 | sound[17]);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badPage = sound, flipped = sound;
  std::fill(badPage.begin() + static_cast<std::ptrdiff_t>(pageSize),
            badPage.begin() + static_cast<std::ptrdiff_t>(2 * pageSize), 0xA5);
  flipped[3] ^= 0x20;  // "SQLite format 3" no more
  const Case cases[] = {
      {"truncated", std::vector<uint8_t>(sound.begin(), sound.begin() + 1000)},
      {"empty", {}},
      {"garbage", std::vector<uint8_t>(5000, 0x5A)},
      {"one bad page", badPage},
      {"a flipped header", flipped},
  };
  for (const Case& c : cases) {
    writeDocs("users.db", c.bytes);
    vardle::test::LogCapture log;
    AppGlobals* globals = nullptr;
    ASSERT_NO_THROW(globals = start()) << c.what;
    ASSERT_NE(globals->currentProfile(), nullptr) << c.what;
    // What the template took from elsewhere goes within that notice.
    EXPECT_EQ(globals->databaseNotices(),
              (std::vector<std::string>{"save_notice_kept_hints", "save_notice_kept_language", "save_notice_reset"}))
        << c.what;
    int damagedLines = 0;
    for (const std::string& line : log.lines()) damagedLines += line.find("users.db is damaged") != std::string::npos;
    EXPECT_EQ(damagedLines, 1) << c.what;
    // Started again from the template, the damaged file kept beside it.
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM profiles"), 1) << c.what;
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(documents_.str())) {
      std::string name = entry.path().filename();
      if (name == "users.db.damaged") {
        ++kept;
        std::filesystem::remove(entry.path());
      }
    }
    EXPECT_EQ(kept, 1) << c.what;
    AppGlobals::purgeSharedAppGlobals();
  }
}

TEST_F(UserDatabase, AFolderThatCannotBeWrittenPlaysFromTheTemplate) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ::chmod(documents_.str().c_str(), 0555);
  vardle::test::LogCapture log;
  AppGlobals* globals = nullptr;
  EXPECT_NO_THROW(globals = start());
  ::chmod(documents_.str().c_str(), 0755);
  ASSERT_NE(globals->currentProfile(), nullptr);
  EXPECT_TRUE(log.contains("cannot be written: the game goes on without saving"));
  EXPECT_FALSE(os::fileExists(docs("users.db")));
  EXPECT_NO_THROW(globals->statistics()->setValue(4, "moves.count"));
}

// ---- What the player is told about saving

using SaveNotices = GameDataTest;

const std::string kFailedAlert = "save_notice_title|save_notice_failed|OK";

// The language lives in the configuration row; a users.db started again from the template still starts in the
// language the player chose, and tells of the damage in it.
TEST_F(SaveNotices, ADamagedDatabaseIsToldOnceInTheGamesLanguage) {
  std::ofstream(bundleFile("fr.lproj/Localizable.strings"), std::ios::app)
      << "\"save_notice_title\" = \"Sauvegardes\";\n\"save_notice_reset\" = \"Parties recommencées.\";\n";
  start()->setCurrentLanguage(4);
  AppGlobals::purgeSharedAppGlobals();
  os::UserDefaults::resetStandardUserDefaults();
  writeDocs("users.db", std::vector<uint8_t>(5000, 0x5A));
  AppGlobals* globals = start();
  EXPECT_EQ(globals->databaseNotices(),
            (std::vector<std::string>{"save_notice_kept_hints", "save_notice_kept_language", "save_notice_reset"}));
  EXPECT_TRUE(services_.alerts.empty()) << "told when the menu asks, not before";
  globals->showDatabaseNotices();
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"Sauvegardes|Parties recommencées.\n\nmenu_statistics\n"
                                                       "save_notice_word_place\nsave_notice_word_settings\n\n"
                                                       "save_notice_kept_hints\nsave_notice_kept_language\n\n"
                                                       "save_notice_kept|D'accord"});
  EXPECT_TRUE(globals->databaseNotices().empty());
  EXPECT_EQ(globals->getCurrentLanguage(), 4);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 4) << "the new row holds it again";
}

TEST_F(SaveNotices, AUsersDatabaseMadeAgainFromTheTemplateKeepsTheLanguage) {
  start()->setCurrentLanguage(10);
  struct Case {
    const char* what;
    std::function<void()> before;
    int32_t language;
  };
  const Case cases[] = {
      {"users.db removed", [this] { std::filesystem::remove(docs("users.db")); }, 10},
      {"a stored row wins over the defaults", [this] { execUsers("UPDATE config SET language=6"); }, 6},
      {"nothing kept: English", [this] {
         std::filesystem::remove(docs("users.db"));
         os::UserDefaults::standardUserDefaults()->removeObjectForKey(AppGlobals::kLanguageDefaultsKey);
       }, 0},
      {"not a language code", [this] {
         std::filesystem::remove(docs("users.db"));
         os::UserDefaults::standardUserDefaults()->setInteger(int64_t{1} << 40, AppGlobals::kLanguageDefaultsKey);
       }, 0},
  };
  for (const Case& c : cases) {
    AppGlobals::purgeSharedAppGlobals();
    c.before();
    os::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(start()->getCurrentLanguage(), c.language) << c.what;
  }
}

// A data folder below a plain file cannot be made, even by root: the game plays from the template and says so
// once, not again at every save.
TEST_F(SaveNotices, AFolderThatCannotBeMadeIsToldOnceForEverySave) {
  writeDocs("plain", {1});
  os::setDocumentsDirectory(docs("plain") + "/Documents");
  AppGlobals* globals = start();
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_readonly"});
  globals->showDatabaseNotices();
  globals->statistics()->setValue(4, "moves.count");
  globals->setMovesForPuzzle(0, 1, 0, 9);
  globals->currentProfile()->updateDatabase();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"save_notice_title|save_notice_readonly|OK"});
}

TEST_F(SaveNotices, ASaveThatStartsFailingDuringPlayIsToldOnce) {
  FailingStore store;
  SecureConfigStore::setShared(&store);
  // Each way a save can start failing: the user database (a connection that may only read stands for a disk that
  // became read-only or full), a best-move file (a folder in its place), the sealed hints.
  struct Case {
    const char* what;
    std::function<void(AppGlobals*)> breakSaving;
    std::function<void(AppGlobals*)> save;
  };
  const Case cases[] = {
      {"users.db", [](AppGlobals* g) { sqlite3_exec(g->usersDB(), "PRAGMA query_only=1", nullptr, nullptr, nullptr); },
       [](AppGlobals* g) { g->statistics()->setValue(4, "moves.count"); }},
      {"a best-move file", [this](AppGlobals*) { std::filesystem::create_directory(docs("relax01.mvs")); },
       [](AppGlobals* g) { g->setMovesForPuzzle(0, 1, 0, 9); }},
      {"the sealed hints", [&](AppGlobals*) { store.failWrites = true; },
       [](AppGlobals* g) { g->currentProfile()->updateDatabase(); }},
  };
  for (const Case& c : cases) {
    services_.alerts.clear();
    AppGlobals* globals = restart();
    globals->showDatabaseNotices();  // the menu appeared: nothing to tell
    ASSERT_TRUE(services_.alerts.empty()) << c.what;
    c.breakSaving(globals);
    c.save(globals);
    // A whole file's failure comes from the file writer's thread, told on the main queue.
    os::FileWriter::settle();
    os::MainQueue::shared().drain();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{kFailedAlert}) << c.what << ": told at once";
    c.save(globals);
    globals->saveStatisticsToFile();
    os::FileWriter::settle();
    os::MainQueue::shared().drain();
    EXPECT_EQ(services_.alerts.size(), 1u) << c.what << ": and only once";
    store.failWrites = false;
    std::filesystem::remove(docs("relax01.mvs"));
  }

  // A failure before the menu appears waits for it.
  services_.alerts.clear();
  AppGlobals* globals = restart();
  cases[0].breakSaving(globals);
  cases[0].save(globals);
  EXPECT_TRUE(services_.alerts.empty());
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_failed"});
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{kFailedAlert});
}

// The data folder lost while the game runs (os::dataFolderStillHeld calls the handler the game state sets) is saved
// in no more: told so in words of its own, never as a save that the game tries again, and no failed save is told
// after it. A failed save told before it does not hold it back.
TEST_F(SaveNotices, ALostDataFolderIsToldAsSavingNoMore) {
  const std::string lost = "save_notice_title|save_notice_folder_lost|OK";
  for (const bool failedFirst : {false, true}) {
    SCOPED_TRACE(failedFirst ? "after a failed save" : "the first trouble");
    services_.alerts.clear();
    restart()->showDatabaseNotices();
    if (failedFirst) AppGlobals::reportSaveFailure();
    AppGlobals::reportFolderLost();
    AppGlobals::reportSaveFailure();
    std::vector<std::string> expected = {lost};
    if (failedFirst) expected.insert(expected.begin(), kFailedAlert);
    EXPECT_EQ(services_.alerts, expected);
  }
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

TEST_F(ReadOnlyDatabase, FailedWritesLeaveTheGameRunningWithoutSaving) {
  start();  // the template, fully upgraded
  AppGlobals::purgeSharedAppGlobals();
  open();

  os::Ref<Statistics> statistics;
  statistics.adopt(os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(db); }));
  vardle::test::LogCapture log;
  EXPECT_NO_THROW(statistics->setValue(4, "moves.count"));
  EXPECT_NO_THROW(statistics->setValue(5, "moves.count"));
  // Said at most once a run (another test may have said it already).
  EXPECT_LE(log.lines().size(), 1u);
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics WHERE value=5"), 0);

  // Loading the settings rewrites their row; that write fails the same way and the game goes on.
  os::Ref<Config> config;
  EXPECT_NO_THROW(config.adopt(os::createOwned<Config>([&](Config* c) { return c->initWithDatabase(db); })));
}

// Other failed writes are never passed over as success, nor the end of the game: a refused write is a failed save,
// answered false and told.
TEST_F(ReadOnlyDatabase, OtherFailedWritesAreFailedSaves) {
  AppGlobals* globals = start();
  globals->showDatabaseNotices();
  sqlite3* users = globals->usersDB();
  sqlite3_stmt* statement = sql::prepare(users, "INSERT INTO profiles (pk,name) VALUES (1,'again')");
  bool written = true;
  EXPECT_NO_THROW(written = sql::stepWrite(users, statement)) << "a refused write ends the game";
  EXPECT_FALSE(written) << "a refused write passed as success";
  EXPECT_EQ(services_.alerts, std::vector<std::string>{kFailedAlert});
  sqlite3_finalize(statement);
  // A write the library refuses to prepare is one too.
  EXPECT_EQ(sql::prepareWrite(users, "UPDATE nothing SET a=1"), nullptr);
  EXPECT_FALSE(sql::stepWrite(users, nullptr));
  EXPECT_EQ(services_.alerts.size(), 1u) << "told once a run";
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

TEST(DatabaseSupport, ACloseRefusedForAnOpenStatementNamesItAndTheConnectionGoesWithIt) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* statement = sql::prepare(db, "SELECT 1");
  vardle::test::LogCapture log;
  sql::close(db, "test.db");
  EXPECT_TRUE(log.contains("test.db cannot close: a statement is still open: SELECT 1"));
  // The connection is freed with its last statement (the leak check of the sanitizer build sees it otherwise).
  sqlite3_finalize(statement);
  sql::close(nullptr, "none.db");
}

}  // namespace
}  // namespace gamedata_test

namespace gamedata_test {
namespace {

TEST(UsersTemplate, TheBuiltTemplateHoldsTheFirstRows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((std::string(VARDLE_BUNDLE_DIR) + "/users.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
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
