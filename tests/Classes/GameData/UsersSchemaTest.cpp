// The one description of users.db: the template the build makes is that schema exactly, every form an upgrade
// leaves passes the check, and what a repair gives a column it has no value for is what the game declares.

#include "Classes/GameData/UsersSchema.h"

#include <gtest/gtest.h>

#include <string>

#include "Classes/GameData/PlayerProfile.h"
#include "os/foundation/FileIO.h"
#include "os/services/store/OutsideDatabase.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

// An SQL literal of a value, as SQLite keeps a column's default.
std::string literal(const os::DatabaseCell& cell) {
  switch (cell.kind) {
    case os::DatabaseCell::Kind::Integer:
      return std::to_string(cell.integer);
    case os::DatabaseCell::Kind::Text:
      return "'" + cell.bytes + "'";
    case os::DatabaseCell::Kind::Null:
      return "NULL";
    default:
      return "?";
  }
}

TEST(UsersSchema, TheBuiltTemplateIsTheDescription) {
  std::string why;
  sqlite3* db = os::openOutsideDatabase(std::string(VARDLE_BUNDLE_DIR) + "/users.db", SQLITE_OPEN_READONLY, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  os::DatabaseCheck check = os::checkOutsideDatabase(db, users_schema::tables());
  EXPECT_TRUE(check.sound()) << check.reason;
  // Every column, not an older form: the template is the newest.
  for (const os::DatabaseTable& table : users_schema::tables()) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_table_info(?1)", -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(static_cast<size_t>(sqlite3_column_int64(statement, 0)), table.columns.size()) << table.name;
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

// Each column's default as a repair gives it is the one its declaration (and so its upgrade) gives.
TEST(UsersSchema, TheDefaultsOfARepairAreTheDeclaredOnes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const users_schema::Table& table : users_schema::description()) {
    os::DatabaseTable checked;
    for (const os::DatabaseTable& t : users_schema::tables()) {
      if (t.name == table.name) checked = t;
    }
    ASSERT_EQ(sqlite3_exec(db, os::createTableStatement(checked, checked.columns.size()).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const users_schema::Column& column : table.columns) {
      sqlite3_stmt* statement = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT dflt_value FROM pragma_table_info(?1) WHERE name = ?2", -1, &statement,
                                   nullptr),
                SQLITE_OK);
      sqlite3_bind_text(statement, 1, table.name, -1, SQLITE_STATIC);
      sqlite3_bind_text(statement, 2, column.name, -1, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
      const unsigned char* declared = sqlite3_column_text(statement, 0);
      if (declared) {
        EXPECT_EQ(reinterpret_cast<const char*>(declared), literal(column.fallback)) << table.name << "." << column.name;
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
}

using UsersUpgrades = GameDataTest;

// The oldest form, brought up to date by the upgrades, is the game's own: the check passes it untouched. Its
// counters are those every release's template held; the counters of later versions are added without a word.
TEST_F(UsersUpgrades, AnUpgradedOldFileIsTheGamesOwn) {
  std::string sql = std::string(kOldUsersSql) + "INSERT INTO statistics VALUES ('moves.count', 5);";
  for (const char* mode : {"relax", "challenge"}) {
    for (const char* pack : {"beginner", "intermediate", "advanced", "expert"}) {
      for (const char* last : {".last", ""}) {
        sql += std::string("INSERT INTO statistics VALUES ('") + mode + "." + pack + last + ".count', 0);";
      }
    }
  }
  for (const char* name : {"puzzlemaster.count", "puzzlemaster.in.a.row.count", "puzzle.2star.in.a.row.count",
                           "puzzle.1star.in.a.row.count"}) {
    sql += std::string("INSERT INTO statistics VALUES ('") + name + "', 0);";
  }
  installUsersDb(sql);
  AppGlobals* globals = start();
  EXPECT_TRUE(globals->databaseNotices().empty());
  AppGlobals::purgeSharedAppGlobals();
  std::string why;
  sqlite3* db = os::openOutsideDatabase(docs("users.db"), SQLITE_OPEN_READONLY, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  os::DatabaseCheck check = os::checkOutsideDatabase(db, users_schema::tables());
  EXPECT_TRUE(check.sound()) << check.reason;
  sqlite3_close(db);
  globals = start();
  EXPECT_TRUE(globals->databaseNotices().empty());
  EXPECT_FALSE(os::fileExists(docs("users.db.damaged")));
  EXPECT_EQ(globals->currentProfile()->playerName(), "Ann");
}

}  // namespace
}  // namespace gamedata_test
