// What the guarded connection on a database from outside refuses to run for the file's schema: a function the
// schema names is run only where it is marked harmless.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "os/services/store/OutsideDatabase.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A function of the connection, not marked harmless, that counts its calls.
void countCall(sqlite3_context* context, int, sqlite3_value**) {
  ++*static_cast<int*>(sqlite3_user_data(context));
  sqlite3_result_int(context, 1);
}

// A file whose generated column, index expression or CHECK names a function of the connection: the guarded
// connection runs it for none of them (the schema is not trusted), while the same function called by the game's
// own statement runs.
TEST(OutsideDatabaseGuard, TheFilesSchemaRunsNoFunctionOfTheConnection) {
  vardle::test::TempDir dir;
  struct Case {
    const char* what;
    const char* schema;
    const char* statement;  // run by the game, which reaches the function through the schema
  };
  const Case cases[] = {
      {"a generated column", "CREATE TABLE t (x, y AS (probe(x)))", "SELECT y FROM t"},
      {"a check", "CREATE TABLE t (x CHECK (probe(x)))", "INSERT INTO t VALUES (2)"},
      {"an index on an expression", "CREATE TABLE t (x); CREATE INDEX i ON t (probe(x))", "INSERT INTO t VALUES (2)"},
      {"a default", "CREATE TABLE t (x, y DEFAULT (probe(1)))", "INSERT INTO t (x) VALUES (2)"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.str() + "/" + std::to_string(index++) + ".db";
    int calls = 0;
    {
      // Made by another program that has such a function.
      sqlite3* maker = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &maker), SQLITE_OK);
      sqlite3_create_function(maker, "probe", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &calls, countCall, nullptr, nullptr);
      ASSERT_EQ(sqlite3_exec(maker, c.schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(maker);
      ASSERT_EQ(sqlite3_exec(maker, "INSERT INTO t (x) VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(maker);
    }
    calls = 0;
    std::string why;
    sqlite3* db = os::openOutsideDatabase(path, SQLITE_OPEN_READWRITE, 0, &why);
    ASSERT_NE(db, nullptr) << why;
    sqlite3_create_function(db, "probe", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &calls, countCall, nullptr, nullptr);
    EXPECT_NE(sqlite3_exec(db, c.statement, nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sqlite3_exec(db, "SELECT probe(1)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(calls, 1);
    sqlite3_close(db);
  }
}

}  // namespace
