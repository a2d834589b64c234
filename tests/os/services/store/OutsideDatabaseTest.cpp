// Database files from outside: what a guarded connection refuses to run, and which schemas pass the check against
// the tables a game makes. Each database is made by the test, one per case.

#include "os/services/store/OutsideDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::DatabaseCheck;

// A small game of two tables: one with a column added by an upgrade, one keyed by two texts (an index of its own).
const std::vector<os::DatabaseTable> kTables = {
    {"settings", {{"music", "INTEGER"}, {"theme", "INTEGER"}, {"state", "TEXT(255) DEFAULT NULL"}}, 2, "", true},
    {"scores",
     {{"player", "TEXT NOT NULL"}, {"board", "TEXT NOT NULL"}, {"score", "INTEGER"}},
     3,
     "PRIMARY KEY (player, board)",
     true},
};
const char* const kScores =
    "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board));";
const std::string kSchema = std::string("CREATE TABLE settings (music INTEGER, theme INTEGER, state TEXT(255) DEFAULT NULL);"
                                        "INSERT INTO settings VALUES (1, 0, '0:1');") +
                            kScores;

class OutsideDatabase : public ::testing::Test {
 protected:
  std::string path() const { return dir_.str() + "/game.db"; }
  // Makes the file anew with plain SQLite (no guard): what another program may leave.
  void make(const std::string& sql) {
    std::filesystem::remove(path());
    runElsewhere(sql);
  }
  // Runs statements on the file through a plain connection of another program.
  void runElsewhere(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The theme the settings' row holds, read through a guarded connection; -1 where it cannot be read.
  int storedTheme() const {
    std::string why;
    sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READONLY, 0, &why);
    sqlite3_stmt* theme = nullptr;
    int stored = -1;
    if (db != nullptr && sqlite3_prepare_v2(db, "SELECT theme FROM settings", -1, &theme, nullptr) == SQLITE_OK &&
        sqlite3_step(theme) == SQLITE_ROW) {
      stored = sqlite3_column_int(theme, 0);
    }
    sqlite3_finalize(theme);
    sqlite3_close(db);
    return stored;
  }
  DatabaseCheck check(int busyTimeout = 0) {
    std::string why;
    sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, busyTimeout, &why);
    EXPECT_NE(db, nullptr) << why;
    DatabaseCheck verdict = os::checkOutsideDatabase(db, kTables);
    sqlite3_close(db);
    return verdict;
  }

  vardle::test::TempDir dir_;
};

// The game's own forms pass; anything more, or a table declared otherwise, differs (its rows can be copied into a
// file of the game's); a file with nothing of the game's is damaged.
TEST_F(OutsideDatabase, OnlyTheGamesOwnSchemaPasses) {
  using State = DatabaseCheck::State;
  struct Case {
    const char* what;
    std::string sql;
    State state;
  };
  const std::string base = kSchema;
  auto settings = [](const std::string& definition) { return "CREATE TABLE settings (" + definition + ");" + kScores; };
  const Case cases[] = {
      {"the game's own", base, State::Sound},
      {"an older file without the upgraded column", settings("music INTEGER, theme INTEGER"), State::Sound},
      {"an older file given the column by its upgrade",
       settings("music INTEGER, theme INTEGER") + "ALTER TABLE settings ADD COLUMN state TEXT(255) DEFAULT NULL;",
       State::Sound},
      {"laid out otherwise, with comments",
       "CREATE TABLE settings (\n  music  INTEGER, -- on or off\n  theme INTEGER,\n  state TEXT(255) /* x */ "
       "default NULL\n);" + std::string(kScores),
       State::Sound},
      {"rows the game never writes, by the thousand",
       base + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
              "INSERT INTO scores SELECT 'p' || i, 'b', i FROM n;",
       State::Sound},
      {"SQLite's statistics of ANALYZE", base + "ANALYZE;", State::Differs},
      {"a failing trigger on the first table",
       base + "CREATE TRIGGER no BEFORE UPDATE ON settings BEGIN SELECT RAISE(FAIL,'x'); END;", State::Differs},
      {"a trigger on the keyed table", base + "CREATE TRIGGER t AFTER INSERT ON scores BEGIN SELECT 1; END;",
       State::Differs},
      {"a view beside the tables", base + "CREATE VIEW v AS SELECT * FROM settings;", State::Differs},
      {"a view in place of a table",
       "CREATE TABLE real_settings (music INTEGER, theme INTEGER);"
       "CREATE VIEW settings AS SELECT * FROM real_settings;" + std::string(kScores),
       State::Differs},
      {"a stored generated column",
       settings("music INTEGER, theme INTEGER, big TEXT GENERATED ALWAYS AS (printf('%.*c', 100000, 'x')) STORED"),
       State::Differs},
      {"a virtual generated column", settings("music INTEGER, theme INTEGER, state AS (music + 1)"), State::Differs},
      {"a table the game does not make", base + "CREATE TABLE extra (a);", State::Differs},
      {"an index the game does not make", base + "CREATE INDEX i ON settings (theme);", State::Differs},
      {"a unique constraint", settings("music INTEGER UNIQUE, theme INTEGER"), State::Differs},
      {"a unique constraint on other columns of the keyed table",
       "CREATE TABLE settings (music INTEGER, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, UNIQUE (player, board));",
       State::Differs},
      {"a check", settings("music INTEGER CHECK (music < 2), theme INTEGER"), State::Differs},
      {"a check of the table", settings("music INTEGER, theme INTEGER, CHECK (theme < 14)"), State::Differs},
      {"a collation",
       "CREATE TABLE settings (music INTEGER, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL COLLATE NOCASE, board TEXT NOT NULL, score INTEGER, "
       "PRIMARY KEY (player, board));",
       State::Differs},
      {"a conflict clause",
       "CREATE TABLE settings (music INTEGER, theme INTEGER);"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, "
       "PRIMARY KEY (player, board) ON CONFLICT REPLACE);",
       State::Differs},
      {"a key on another column", settings("music INTEGER PRIMARY KEY, theme INTEGER"), State::Differs},
      {"a declared type the game does not give", settings("music INTEGER, theme TEXT"), State::Differs},
      {"a declared type of the same affinity", settings("music INTEGER, theme INT"), State::Differs},
      {"a default the game does not give", settings("music INTEGER DEFAULT 1, theme INTEGER"), State::Differs},
      {"no rowids",
       "CREATE TABLE settings (music INTEGER PRIMARY KEY, theme INTEGER) WITHOUT ROWID;" + std::string(kScores),
       State::Differs},
      {"strict", "CREATE TABLE settings (music INTEGER, theme INTEGER) STRICT;" + std::string(kScores),
       State::Differs},
      {"a reference", settings("music INTEGER REFERENCES scores (score), theme INTEGER"), State::Differs},
      {"a column the game does not make", settings("music INTEGER, theme INTEGER, extra BLOB"), State::Differs},
      {"columns in another order", settings("theme INTEGER, music INTEGER"), State::Differs},
      {"a column every version has, missing", settings("music INTEGER"), State::Differs},
      {"a table missing", "CREATE TABLE settings (music INTEGER, theme INTEGER);", State::Differs},
      {"nothing of the game's", "CREATE TABLE other (a);", State::Damaged},
      {"an empty file", "", State::Damaged},
  };
  for (const Case& c : cases) {
    make(c.sql);
    DatabaseCheck verdict = check();
    EXPECT_EQ(verdict.state, c.state) << c.what << ": " << verdict.reason;
  }
}

// The game's form of a table, with its upgrades, and the statement that adds each later column.
TEST(OutsideDatabaseStatements, EachFormFollowsFromTheDescription) {
  EXPECT_EQ(os::createTableStatement(kTables[0], 2), "CREATE TABLE settings (music INTEGER, theme INTEGER)");
  EXPECT_EQ(os::createTableStatement(kTables[1], 3),
            "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER, PRIMARY KEY (player, board))");
  EXPECT_EQ(os::addColumnStatement(kTables[0], 2), "ALTER TABLE settings ADD COLUMN state TEXT(255) DEFAULT NULL");
}

// Whatever another program adds once the file is open and checked runs nothing on the guarded connection, and a
// cell larger than the game stores is refused.
TEST_F(OutsideDatabase, TheGuardedConnectionRunsNoTriggerNorViewAndBoundsCells) {
  make(kSchema);
  std::string why;
  sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  ASSERT_TRUE(os::checkOutsideDatabase(db, kTables).sound());
  runElsewhere("CREATE TRIGGER no BEFORE UPDATE ON settings BEGIN SELECT RAISE(FAIL,'x'); END;"
                              "CREATE VIEW v AS SELECT * FROM settings;");
  EXPECT_EQ(sqlite3_exec(db, "UPDATE settings SET theme = 3", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_NE(sqlite3_exec(db, "SELECT * FROM v", nullptr, nullptr, nullptr), SQLITE_OK);

  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE settings SET state = ?1", -1, &statement, nullptr), SQLITE_OK);
  std::string large(os::kMaxDatabaseCellBytes + 1, 'x');
  EXPECT_EQ(sqlite3_bind_text(statement, 1, large.data(), static_cast<int>(large.size()), SQLITE_TRANSIENT),
            SQLITE_TOOBIG);
  sqlite3_finalize(statement);
  // The schema may not be written around SQLite.
  EXPECT_NE(sqlite3_exec(db, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='x'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A file that another connection holds is in use, not damaged: for the check of the file as for the schema.
TEST_F(OutsideDatabase, ALockHeldElsewhereIsInUseNotDamage) {
  make(kSchema);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE settings SET theme = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
  DatabaseCheck verdict = check();
  EXPECT_EQ(verdict.state, DatabaseCheck::State::InUse) << verdict.reason;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  EXPECT_TRUE(check().sound());
  sqlite3_close(holder);
}

// Asked to end, the check stops (knowing nothing of the file, which is neither damaged nor sound) and so does a
// commit made under a QuitStops, rolled back; a statement made outside one (a quit's own saves) goes on.
TEST_F(OutsideDatabase, AQuitStopsTheCheckAndTheWorkAskedToStopOnly) {
  make(kSchema + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 "INSERT INTO scores SELECT 'p' || i, 'b', i FROM n;");
  os::requestQuit();
  DatabaseCheck verdict = check();
  EXPECT_EQ(verdict.state, DatabaseCheck::State::Stopped) << verdict.reason;
  std::string why;
  sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  EXPECT_EQ(sqlite3_exec(db, "UPDATE settings SET theme = 3", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    os::QuitStops quit;
    EXPECT_NE(sqlite3_exec(db, "UPDATE settings SET theme = 4", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(quit.stopped());
  }
  sqlite3_close(db);
  os::clearQuitRequest();
  verdict = check();
  EXPECT_TRUE(verdict.sound()) << verdict.reason;
  EXPECT_EQ(storedTheme(), 3);
}

// Work that a quit stops gives its saves in a batch, and the quit comes before the batch's commit, which the
// connection then refuses: that is no failed save (the player would be told that nothing more is saved, and the
// start's own notices held back). The saves, given before the quit, are kept and made as the connection closes.
TEST_F(OutsideDatabase, ACommitThatAQuitStopsIsNoFailedSaveAndIsMadeAtTheClose) {
  make(kSchema);
  std::string why;
  sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, 0, &why);
  ASSERT_NE(db, nullptr) << why;
  int failed = 0;
  os::WriteQueue queue("game.db", {[&](int, const std::string&, const char*) { ++failed; }, {}, {}, {}, {}});
  {
    os::QuitStops quit;
    queue.beginBatch();
    EXPECT_FALSE(queue.write(db, "theme", "UPDATE settings SET theme = ?1", {int64_t{5}}));
    os::requestQuit();
    queue.endBatch();
    EXPECT_TRUE(quit.stopped());
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(queue.keptCount(), 1u);
  queue.finish(db);
  os::clearQuitRequest();
  sqlite3_close(db);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(storedTheme(), 5);
}

// Another program holds the file whole, and the game's wait for it is long: a quit heard by work that a quit stops
// ends each of its waits at once (the check's, a repair's reading, any read of such work), and the work says it was
// stopped, never that the file is in use; outside such work a statement waits as ever.
TEST_F(OutsideDatabase, AQuitEndsTheWaitsForAnotherProgramsLockOfTheWorkItStops) {
  make(kSchema);
  vardle::test::OtherProgram holder(path());
  ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; UPDATE settings SET theme = 2"));
  std::string why;
  // Ten seconds: a wait that the quit does not end runs out, and its statement answers that the file is in use.
  const int wait = 10000;
  sqlite3* db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, wait, &why);
  ASSERT_NE(db, nullptr) << why;
  os::WriteQueue::useShortBusyWait(db, wait);
  os::requestQuit();
  DatabaseCheck verdict = os::checkOutsideDatabase(db, kTables);
  EXPECT_EQ(verdict.state, DatabaseCheck::State::Stopped) << verdict.reason;
  {
    os::QuitStops quit;
    size_t rows = 0;
    os::readRowsForRepair(db, kTables[0], 1000, [&](os::DatabaseRow&) { return ++rows > 0; });
    EXPECT_TRUE(quit.stopped());
    EXPECT_EQ(rows, 0u);
  }
  {
    os::QuitStops quit;
    EXPECT_EQ(sqlite3_exec(db, "SELECT * FROM settings", nullptr, nullptr, nullptr) & 0xff, SQLITE_BUSY);
    EXPECT_TRUE(quit.stopped());
  }
  os::clearQuitRequest();
  sqlite3_close(db);
  // Outside such work: the statement waits for the lock, made as soon as it ends.
  db = os::openOutsideDatabase(path(), SQLITE_OPEN_READWRITE, wait, &why);
  ASSERT_NE(db, nullptr) << why;
  os::WriteQueue::useShortBusyWait(db, wait);
  os::requestQuit();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.exec("ROLLBACK");
  });
  EXPECT_EQ(sqlite3_exec(db, "SELECT * FROM settings", nullptr, nullptr, nullptr), SQLITE_OK);
  release.join();
  os::clearQuitRequest();
  sqlite3_close(db);
}

}  // namespace
