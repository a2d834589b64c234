// users.db as another program or a player's hand may leave it: a schema that is not the game's is damaged at open,
// a write that fails is a told save and never the end of the game, and a file held by another program is in use,
// never reset. Each database is made by the test, one per case, and opened through the game's own start.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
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

TEST_F(HostileUsersDatabase, ASchemaThatIsNotTheGamesIsKeptAsideAtOpen) {
  start();  // users.db from the template
  AppGlobals::purgeSharedAppGlobals();
  const std::vector<uint8_t> clean = readDocs("users.db");
  struct Case {
    const char* what;
    std::string sql;  // run on the template's copy
    bool damaged;
  };
  const Case cases[] = {
      {"the game's own", "UPDATE profiles SET hintpoint=9", false},
      {"a failing trigger on config",
       "CREATE TRIGGER no BEFORE UPDATE ON config BEGIN SELECT RAISE(FAIL,'x'); END", true},
      {"a failing trigger on profiles",
       "CREATE TRIGGER no BEFORE UPDATE ON profiles BEGIN SELECT RAISE(FAIL,'x'); END", true},
      {"a failing trigger on statistics",
       "CREATE TRIGGER no BEFORE UPDATE ON statistics BEGIN SELECT RAISE(FAIL,'x'); END", true},
      {"a slow recursive trigger at every profile save",
       "CREATE TRIGGER slow AFTER UPDATE ON profiles BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 "
       "FROM c WHERE x<100000000) SELECT count(*) FROM c; END",
       true},
      {"a view over a game table's name",
       "ALTER TABLE statistics RENAME TO kept; CREATE VIEW statistics AS SELECT * FROM kept", true},
      {"a stored generated column",
       "CREATE TABLE s2 (name TEXT, value REAL, big TEXT GENERATED ALWAYS AS (printf('%.*c', 100000, 'x')) STORED);"
       "INSERT INTO s2 (name, value) SELECT name, value FROM statistics; DROP TABLE statistics;"
       "ALTER TABLE s2 RENAME TO statistics",
       true},
      {"a table the game does not make", "CREATE TABLE extra (a)", true},
      {"an index the game does not make", "CREATE UNIQUE INDEX one ON profiles (name)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(docs("users.db.damaged"));
    writeDocs("users.db", clean);
    os::removeFile(docs("profiles.scfg"));  // the hints as the table holds them
    execUsers(c.sql);
    AppGlobals* globals = nullptr;
    ASSERT_NO_THROW(globals = start());
    ASSERT_NE(globals->currentProfile(), nullptr);
    EXPECT_EQ(os::fileExists(docs("users.db.damaged")), c.damaged);
    EXPECT_EQ(globals->databaseNotices(),
              c.damaged ? std::vector<std::string>{"save_notice_reset"} : std::vector<std::string>{});
    EXPECT_EQ(globals->currentProfile()->hintPoint(), c.damaged ? 3u : 9u);
    // What the game plays on from is its own again.
    EXPECT_EQ(queryUsersInt("SELECT count(*) FROM sqlite_schema WHERE type<>'table'"), 0);
    ASSERT_NO_THROW(globals->currentProfile()->updateDatabase());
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
      {"the settings", [](AppGlobals* g) { g->config()->setState(3, 1); }},
      {"an old settings file", [this](AppGlobals* g) {
         writeDocs("game.cfg", {0, 0, 0, 1});
         g->importConfigFileToDatabase();
       }},
  };
  for (const Failure& failure : failures) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(failure.what) + ", " + write.what);
      services_.alerts.clear();
      std::filesystem::remove(docs("users.db"));
      AppGlobals* globals = restart();
      globals->showDatabaseNotices();  // the menu is up: a failure is told at once
      // The game waits out a lock for its busy timeout first; here it gives up at once.
      sqlite3_busy_timeout(globals->usersDB(), 0);
      OtherProgram other(docs("users.db"));
      ASSERT_TRUE(other.exec(failure.sql));
      ASSERT_NO_THROW(write.write(globals));
      ASSERT_NO_THROW(write.write(globals));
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
    EXPECT_NE(globals->usersDatabaseInUse().find("in use by another program"), std::string::npos)
        << globals->usersDatabaseInUse();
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
