// Reading a table whose cells may be far longer than any the program stores: the walk passes over such rows by
// rowid, wherever they lie, and never loads them.

#include "os/foundation/SqlBounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Cells longer than 64 bytes count as too long; makeRows writes 65 bytes for a long row.
constexpr int kBound = 64;
// The extreme rowids check that the walk reaches both ends of SQLite's rowid range.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

class SqlBounds : public ::testing::Test {
 protected:
  // Each test gets its own in-memory database.
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // A table t(name) with a row at each rowid: a short name, or one past the bound.
  void makeRows(const std::vector<std::pair<int64_t, bool>>& rows) {
    // A long cell is zeroblob(65) cast to TEXT, 65 zero bytes, one past kBound; a short cell is
    // "r" plus its rowid, e.g. "r4".
    exec("CREATE TABLE t (name TEXT)");
    for (auto [rowid, tooLong] : rows)
      exec("INSERT INTO t (rowid, name) VALUES (" + std::to_string(rowid) + ", " +
           (tooLong ? "CAST(zeroblob(" + std::to_string(kBound + 1) + ") AS TEXT)" : "'r" + std::to_string(rowid) + "'") +
           ")");
  }
  // Walks t: the rowids read, those passed over, and the answer.
  bool scan(std::vector<int64_t>& read, std::vector<int64_t>& passed, size_t maxTooLong = 100) {
    // The callback records column 0 as an int64; the cases compare it with rowids, so each row
    // handed over is expected to carry its rowid first.
    return os::scanRowsBounded(
        db_, "t", "name", kBound, [&](sqlite3_stmt* row) { read.push_back(sqlite3_column_int64(row, 0)); }, passed,
        maxTooLong);
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SqlBounds, AWalkPassesOverEachLongRowWhereverItLies) {
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, bool>> rows;
    std::vector<int64_t> read, passed;
  };
  // Long rows at kMin and kMax, a run of long rows, a table of only long rows, and an empty table
  // all return true. Every long rowid appears in passed in ascending order.
  const Case cases[] = {
      {"none long", {{1, false}, {2, false}}, {1, 2}, {}},
      {"first and last rowids", {{kMin, true}, {1, false}, {kMax, true}}, {1}, {kMin, kMax}},
      {"the extremes read", {{kMin, false}, {kMax, false}}, {kMin, kMax}, {}},
      {"a run of long rows", {{1, true}, {2, true}, {3, true}, {4, false}}, {4}, {1, 2, 3}},
      {"all long", {{5, true}, {9, true}}, {}, {5, 9}},
      {"empty", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // makeRows creates t, so each case drops the previous table first.
    exec("DROP TABLE IF EXISTS t");
    makeRows(c.rows);
    std::vector<int64_t> read, passed;
    EXPECT_TRUE(scan(read, passed));
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(passed, c.passed);
  }
}

TEST_F(SqlBounds, AWalkStopsPastItsCountOfLongRowsAndOnATableItCannotRead) {
  makeRows({{1, true}, {2, false}, {3, true}, {4, false}});
  std::vector<int64_t> read, passed;
  // With a limit of 1, the long row at rowid 1 is passed over; the second long row at rowid 3
  // exceeds the limit, so the walk returns false with passed holding only 1.
  EXPECT_FALSE(scan(read, passed, 1));
  EXPECT_EQ(passed, (std::vector<int64_t>{1}));

  passed.clear();
  // A table that does not exist also makes the walk return false.
  EXPECT_FALSE(os::scanRowsBounded(db_, "missing", "name", kBound, [](sqlite3_stmt*) {}, passed, 10));
}

// Reading each rowid gives these results. Rowid 1 holds 64 bytes, exactly the bound, and comes
// back as Text with 64 bytes. Rowid 2 holds 65 bytes and is TooLong with empty text. Rowid 3 is
// Null. Rowid 4 holds the integer 42, which is read as the 2-byte text "42". Rowid 5 is absent and
// gives NoRow.
TEST_F(SqlBounds, ACellIsReadUpToTheBoundAndTheLimitIsPutBack) {
  exec("CREATE TABLE t (name TEXT); INSERT INTO t VALUES (CAST(zeroblob(64) AS TEXT)), (CAST(zeroblob(65) AS TEXT)),"
       "(NULL), (42)");
  // sqlite3_limit with -1 only reports the current length limit; comparing it after the loop
  // checks that readBoundedText puts the limit back.
  int before = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1);
  struct Case {
    int rowid;
    os::BoundedText::State state;
    size_t bytes;
  };
  const Case cases[] = {{1, os::BoundedText::State::Text, 64},
                        {2, os::BoundedText::State::TooLong, 0},
                        {3, os::BoundedText::State::Null, 0},
                        {4, os::BoundedText::State::Text, 2},
                        {5, os::BoundedText::State::NoRow, 0}};
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT name FROM t WHERE rowid = ?", -1, &statement, nullptr), SQLITE_OK);
  for (const Case& c : cases) {
    sqlite3_bind_int(statement, 1, c.rowid);
    os::BoundedText cell = os::readBoundedText(db_, statement, kBound);
    EXPECT_EQ(cell.state, c.state) << c.rowid;
    EXPECT_EQ(cell.text.size(), c.bytes) << c.rowid;
  }
  sqlite3_finalize(statement);
  EXPECT_EQ(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1), before);
}

}  // namespace
