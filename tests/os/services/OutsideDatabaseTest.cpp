// Database files from outside: what a guarded connection refuses to run, and which schemas pass the check against
// the tables a game makes. Each database is made by the test, one per case.

#include "os/services/OutsideDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace {

using os::DatabaseCheck;

// A small game of two tables: one with a column added by an upgrade, one keyed by two texts (an index of its own).
const std::vector<os::DatabaseTable> kTables = {
    {"settings", {"music", "theme", "state"}, 2, 0, true},
    {"scores", {"player", "board", "score"}, 3, 1, true},
};
// The schema the game itself makes, matching kTables: settings with its upgraded state column and
// one row, and scores keyed by player and board.
const char* const kSchema =
    "CREATE TABLE settings (music INTEGER, theme INTEGER, state TEXT(255) DEFAULT NULL);"
    "INSERT INTO settings VALUES (1, 0, '0:1');"
    "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));";

// Each test gets a fresh temporary folder, and path() always names the same file inside it.
class OutsideDatabase : public ::testing::Test {
 protected:
  std::string path() const { return dir_.str() + "/game.db"; }
  // Makes the file anew with plain SQLite (no guard): what another program may leave.
  void make(const std::string& sql) {
    // Removing the file first makes each case start from nothing; with empty sql, what is left is
    // a database with no tables, the "empty file" case.
    std::filesystem::remove(path());
    runElsewhere(sql);
  }
  // Runs statements on the file through a plain connection of another program.
  void runElsewhere(const std::string& sql) {
    sqlite3* db = nullptr;
    // The ASSERT returns only from this helper, so a failed open makes the test fail but lets the
    // caller carry on.
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // On failure, prints SQLite's message with the statements, so a broken case schema is told
    // apart from a wrong verdict.
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // A busy timeout of 0 makes SQLite return busy at once on a locked file instead of waiting,
  // which the lock test depends on.
  DatabaseCheck check(int busyTimeout = 0) {
    std::string why;
    sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, busyTimeout, &why);
    EXPECT_NE(db, nullptr) << why;
    // The verdict is taken through the guarded connection, the one the game would use on such a
    // file.
    DatabaseCheck verdict = os::checkOutsideDatabase(db, kTables);
    sqlite3_close(db);
    return verdict;
  }

  vardle::test::TempDir dir_;
};

TEST_F(OutsideDatabase, OnlyTheGamesOwnSchemaPasses) {
  struct Case {
    const char* what;
    std::string sql;
    bool sound;
  };
  // Held as a std::string so the cases can append statements to it with +.
  const std::string base = kSchema;
  // The passing files show that the check reads the schema rather than matching words: an older
  // file without state, clause words inside a quoted default, a quoted column name, and thousands
  // of rows. The failing ones show it refuses anything that runs code or changes structure:
  // triggers, views, generated columns, extra tables, indexes or columns, constraints, collations,
  // a missing column or table, and a file with no tables.
  const Case cases[] = {
      {"the game's own", base, true},
      {"an older file without the upgraded column",
       "CREATE TABLE settings (music INTEGER, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       true},
      {"a word of a clause inside a text default and a quoted name",
       "CREATE TABLE settings (music INTEGER, \"theme\" INTEGER DEFAULT 'CHECK AS', state TEXT);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       true},
      {"rows the game never writes, by the thousand",
       base + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
              "INSERT INTO scores SELECT 'p' || i, 'b', i FROM n;",
       true},
      {"a failing trigger on the first table",
       base + "CREATE TRIGGER no BEFORE UPDATE ON settings BEGIN SELECT RAISE(FAIL,'x'); END;", false},
      {"a trigger on the keyed table", base + "CREATE TRIGGER t AFTER INSERT ON scores BEGIN SELECT 1; END;", false},
      {"a slow recursive trigger",
       base + "CREATE TRIGGER slow AFTER UPDATE ON settings BEGIN "
              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<100000000) "
              "SELECT count(*) FROM c; END;",
       false},
      {"a view beside the tables", base + "CREATE VIEW v AS SELECT * FROM settings;", false},
      {"a view in place of a table",
       "CREATE TABLE real_settings (music INTEGER, theme INTEGER);"
       "CREATE VIEW settings AS SELECT * FROM real_settings;"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a stored generated column",
       "CREATE TABLE settings (music INTEGER, theme INTEGER, "
       "big TEXT GENERATED ALWAYS AS (printf('%.*c', 100000, 'x')) STORED);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a virtual generated column",
       "CREATE TABLE settings (music INTEGER, theme INTEGER, state AS (music + 1));"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a table the game does not make", base + "CREATE TABLE extra (a);", false},
      {"an index the game does not make", base + "CREATE INDEX i ON settings (theme);", false},
      {"a unique constraint",
       "CREATE TABLE settings (music INTEGER UNIQUE, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a check",
       "CREATE TABLE settings (music INTEGER CHECK (music < 2), theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a collation",
       "CREATE TABLE settings (music INTEGER, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL COLLATE NOCASE, board TEXT NOT NULL, score INTEGER, "
       "PRIMARY KEY (player, board));",
       false},
      {"a column the game does not make",
       "CREATE TABLE settings (music INTEGER, theme INTEGER, extra BLOB);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a column every version has, missing",
       "CREATE TABLE settings (music INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));",
       false},
      {"a table missing", "CREATE TABLE settings (music INTEGER, theme INTEGER);", false},
      {"an empty file", "", false},
  };
  // Each case writes its own file over the last, so no case sees another's schema.
  for (const Case& c : cases) {
    make(c.sql);
    DatabaseCheck verdict = check();
    // On a wrong verdict, prints the case and the reason the check gave.
    EXPECT_EQ(verdict.state, c.sound ? DatabaseCheck::State::Sound : DatabaseCheck::State::Damaged)
        << c.what << ": " << verdict.reason;
  }
}

// Whatever another program adds once the file is open and checked runs nothing on the guarded connection, and a
// cell larger than the game stores is refused.
TEST_F(OutsideDatabase, TheGuardedConnectionRunsNoTriggerNorViewAndBoundsCells) {
  make(kSchema);
  std::string why;
  sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  // The file is checked as sound before the other program changes its schema, so what follows
  // tests the connection and not the check.
  ASSERT_TRUE(os::checkOutsideDatabase(db, kTables).sound());
  // A trigger that always fails and a view are added through a second, plain connection while the
  // guarded one stays open.
  runElsewhere("CREATE TRIGGER no BEFORE UPDATE ON settings BEGIN SELECT RAISE(FAIL,'x'); END;"
                              "CREATE VIEW v AS SELECT * FROM settings;");
  // The update succeeds although the new trigger would raise FAIL, so the guarded connection runs
  // no trigger.
  EXPECT_EQ(sqlite3_exec(db, "UPDATE settings SET theme = 3", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  // Reading through the view fails on the guarded connection.
  EXPECT_NE(sqlite3_exec(db, "SELECT * FROM v", nullptr, nullptr, nullptr), SQLITE_OK);

  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE settings SET state = ?1", -1, &statement, nullptr), SQLITE_OK);
  // One byte past kMaxDatabaseCellBytes; the refusal comes already at bind time, as SQLITE_TOOBIG,
  // before the statement runs.
  std::string large(os::kMaxDatabaseCellBytes + 1, 'x');
  EXPECT_EQ(sqlite3_bind_text(statement, 1, large.data(), static_cast<int>(large.size()), SQLITE_TRANSIENT),
            SQLITE_TOOBIG);
  sqlite3_finalize(statement);
  // The schema may not be written around SQLite.
  EXPECT_NE(sqlite3_exec(db, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='x'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed only after the schema write is refused, so that write was tried on the guarded
  // connection itself.
  sqlite3_close(db);
}

// A file that another connection holds is in use, not damaged: for the check of the file as for the schema.
TEST_F(OutsideDatabase, ALockHeldElsewhereIsInUseNotDamage) {
  make(kSchema);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &holder), SQLITE_OK);
  // BEGIN EXCLUSIVE together with a pending update keeps the file locked against every other
  // connection until the rollback.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE settings SET theme = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
  DatabaseCheck verdict = check();
  // With a busy timeout of 0 the check meets the lock at once and must report it as InUse, not
  // Damaged.
  EXPECT_EQ(verdict.state, DatabaseCheck::State::InUse) << verdict.reason;
  // Rolling back releases the lock and undoes the update, leaving the file as kSchema made it.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  // The same file, unlocked, now passes, so the earlier verdict came from the lock alone.
  EXPECT_TRUE(check().sound());
  sqlite3_close(holder);
}

}  // namespace
