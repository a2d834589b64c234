// A write queue's transaction that another program's lock refuses, and the writes of its file read back at a start:
// a refused transaction is let go, its writes kept and made once the lock ends; a file whose writes would take more
// work than the bound, or that SQLite refuses for their data, is damaged, kept aside, and nothing of it is made, on
// every way its writes are tried, while the writes of the run that waited with them are made.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::KeptStatement;
using os::KeptValue;
using os::WriteQueue;
using os::WriteValue;

const std::string kSchema = "CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)";
const std::string kSet = "UPDATE t SET v = ?1 WHERE k = ?2";
// A write whose condition joins the table with itself three times (and finds no such rows, looking through them
// all): as cheap as kSet on a table of a few rows, and of a cube of its rows on a larger one.
const std::string kSetWhereJoined =
    "UPDATE t SET v = ?1 WHERE k = ?2 AND NOT EXISTS (SELECT 1 FROM t a, t b, t c WHERE a.v + b.v + c.v < -1)";

std::string keyOf(const std::vector<WriteValue>& values) {
  const auto* key = values.size() == 2 ? std::get_if<std::string>(&values[1]) : nullptr;
  return key ? "t " + *key : std::string();
}

const std::vector<KeptStatement> kDeclared = {
    {kSet, {KeptValue::integerIn(0, 1000), KeptValue::textOf(16)}, keyOf},
    {kSetWhereJoined, {KeptValue::integerIn(0, 1000), KeptValue::textOf(16)}, keyOf},
};

class WriteQueueReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setMainClock(&clock_);
    os::MainQueue::shared().clear();
    path_ = dir_.str() + "/t.db";
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    exec(db_, kSchema + "; INSERT INTO t VALUES ('a', 1)");
    WriteQueue::useShortBusyWait(db_, 0);
    os::clearKeptAsideFiles();
  }
  void TearDown() override {
    sqlite3_close(other_);
    sqlite3_close(db_);
    WriteQueue::setMaxReplaySteps(os::ReplayBound::kMaxReplaySteps);
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  static void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  // The value of the row `k`, read by another connection.
  int64_t valueOf(const std::string& k) {
    if (other_ == nullptr) {
      EXPECT_EQ(sqlite3_open(path_.c_str(), &other_), SQLITE_OK);
    }
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other_, "SELECT v FROM t WHERE k = ?1", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
  }
  WriteQueue::Handlers handlers() {
    return {[this](int, const std::string& message, const char*) { failures_.push_back(message); }, {}, {}, {}, {}};
  }

  os::FakeClock clock_{100};  // the main queue's: its timer tries the kept writes
  vardle::test::TempDir dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3* other_ = nullptr;
  std::vector<std::string> failures_;
};

// Another program reading the file holds off the queue's commit: the transaction that the lock refused is rolled
// back, and its writes kept. Left open, it would refuse every later transaction of the connection ("cannot start a
// transaction within a transaction"), and the writes it held would be lost as failed.
TEST_F(WriteQueueReplay, ATransactionRefusedForALockIsLetGoAndItsWritesMadeLater) {
  WriteQueue queue("t.db", handlers());
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other_), SQLITE_OK);
  sqlite3_stmt* reading = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other_, "SELECT v FROM t", -1, &reading, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);  // a read under way holds the file's shared lock

  EXPECT_FALSE(queue.write(db_, "t a", kSet, {int64_t{5}, std::string("a")}));
  EXPECT_TRUE(queue.waiting());
  EXPECT_EQ(queue.keptCount(), 1u);
  EXPECT_TRUE(sqlite3_get_autocommit(db_)) << "the refused transaction is let go";

  sqlite3_finalize(reading);
  queue.retry();
  EXPECT_EQ(queue.keptCount(), 0u);
  EXPECT_EQ(failures_, std::vector<std::string>{});
  EXPECT_EQ(valueOf("a"), 5);
  // And the writes after it go through as any.
  EXPECT_TRUE(queue.write(db_, "t a", kSet, {int64_t{6}, std::string("a")}));
  EXPECT_EQ(valueOf("a"), 6);
  queue.finish(db_);
}

// A start reads back a file of writes of a declared statement whose work on this table is far past the bound (a
// cube of its rows): the file is damaged, kept aside and told; nothing of it is made, nothing is told as a failed
// write, and the start goes on with the connection as it was. The same file on a table of one row is made.
TEST_F(WriteQueueReplay, AFileWhoseWritesRunPastTheBoundIsKeptAsideAndNothingOfItMade) {
  const std::string waiting = dir_.str() + "/t.db.waiting";
  std::optional<std::vector<uint8_t>> bytes =
      os::encodeKeptWrites({{"t a", kSetWhereJoined, {int64_t{9}, std::string("a")}}});
  ASSERT_TRUE(bytes);
  // Of the cube of 400 rows, the bound lets through a small part: unbounded, it runs for seconds.
  WriteQueue::setMaxReplaySteps(10'000'000);
  exec(db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
            "INSERT INTO t SELECT 'r' || i, i FROM n");
  {
    WriteQueue queue("t.db", handlers());
    queue.declare(kDeclared);
    queue.keepIn(waiting, kSchema);
    ASSERT_TRUE(os::writeFileAtomically(waiting, *bytes));
    queue.makeKeptWrites(db_);
    EXPECT_EQ(queue.keptCount(), 0u);
    EXPECT_FALSE(queue.waiting());
    EXPECT_FALSE(os::fileExists(waiting));
    EXPECT_TRUE(os::fileExists(waiting + ".damaged")) << "kept aside";
    EXPECT_EQ(os::keptAsideFiles().size(), 1u) << "and told";
    EXPECT_EQ(failures_, std::vector<std::string>{}) << "no failed write: a damaged file";
    EXPECT_EQ(valueOf("a"), 1) << "nothing of it made";
    EXPECT_TRUE(sqlite3_get_autocommit(db_));
    // The connection goes on, unbounded.
    EXPECT_TRUE(queue.write(db_, "t a", kSet, {int64_t{3}, std::string("a")}));
    EXPECT_EQ(valueOf("a"), 3);
    queue.finish(db_);
  }
  exec(db_, "DELETE FROM t WHERE k <> 'a'");
  {
    WriteQueue queue("t.db", handlers());
    queue.declare(kDeclared);
    queue.keepIn(waiting, kSchema);
    ASSERT_TRUE(os::writeFileAtomically(waiting, *bytes));
    EXPECT_EQ(queue.makeKeptWrites(db_), 1u);
    EXPECT_EQ(queue.keptCount(), 0u);
    EXPECT_FALSE(os::fileExists(waiting));
    EXPECT_EQ(valueOf("a"), 9) << "made";
    queue.finish(db_);
  }
}

// A start reads back a file of a declared write that SQLite refuses on this database for what the write holds or
// meets (another program added a check, or a cell longer than the connection takes): the file is damaged, kept aside
// and told, nothing of it made, and nothing told as a failed write. A failure of the file itself (it can no longer
// be written) is a failed write, told, and nothing is kept aside.
TEST_F(WriteQueueReplay, AFileWhoseWriteSQLiteRefusesForItsDataIsKeptAsideAndNoFailedWriteIsTold) {
  struct Case {
    const char* what;
    std::string setup;
    bool damaged;
  };
  const Case cases[] = {
      {"a check the value fails", "CREATE TRIGGER checked BEFORE UPDATE ON t WHEN new.v > 100 "
                                  "BEGIN SELECT RAISE(ABORT, 'too large'); END",
       true},
      {"a row longer than the connection takes", "ALTER TABLE t ADD COLUMN w; UPDATE t SET w = zeroblob(2000)", true},
      {"a file that can no longer be written", "PRAGMA query_only = 1", false},
  };
  const std::string waiting = dir_.str() + "/t.db.waiting";
  std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites({{"t a", kSet, {int64_t{500}, std::string("a")}}});
  ASSERT_TRUE(bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sqlite3_close(db_);
    std::filesystem::remove(path_);
    std::filesystem::remove(waiting + ".damaged");
    os::clearKeptAsideFiles();
    failures_.clear();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    exec(db_, kSchema + "; INSERT INTO t VALUES ('a', 1); " + c.setup);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 1000);
    WriteQueue queue("t.db", handlers());
    queue.declare(kDeclared);
    queue.keepIn(waiting, kSchema);
    ASSERT_TRUE(os::writeFileAtomically(waiting, *bytes));
    queue.makeKeptWrites(db_);
    EXPECT_EQ(queue.keptCount(), 0u);
    EXPECT_FALSE(os::fileExists(waiting));
    EXPECT_EQ(os::fileExists(waiting + ".damaged"), c.damaged) << "kept aside";
    EXPECT_EQ(os::keptAsideFiles().size(), c.damaged ? 1u : 0u) << "and told";
    EXPECT_EQ(failures_.size(), c.damaged ? 0u : 1u) << "a failed write only for the file itself";
    EXPECT_EQ(valueOf("a"), 1) << "nothing of it made";
    EXPECT_TRUE(sqlite3_get_autocommit(db_));
    queue.finish(db_);
  }
}

// The writes of a file are bounded on every try of them, not only at the try of the call that read the file: read
// while the database was held, before the queue had a connection (the game service's store), or read at the
// connection and refused by a lock, then tried again (by a call of retry, by the main queue's timer once the try is
// due, or with the run's next write once it is due). Each time the run's own writes wait with the file's: one of a
// key of its own, and one of a key the file holds too, merged with the file's (the larger value kept). Past the
// bound the file is damaged and nothing of it is made, its part in the merge neither; the run's own writes are
// made as the run gave them.
TEST_F(WriteQueueReplay, EveryTryOfAFilesWritesIsBoundedAndTheRunsOwnWritesAreMadePastIt) {
  const std::string waiting = dir_.str() + "/t.db.waiting";
  std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites({
      {"t a", kSetWhereJoined, {int64_t{9}, std::string("a")}},
      {"t c", kSet, {int64_t{4}, std::string("c")}},
  });
  ASSERT_TRUE(bytes);
  const WriteQueue::Merge larger = [](const std::vector<WriteValue>& kept, std::vector<WriteValue> next) {
    next[0] = std::max(std::get<int64_t>(kept[0]), std::get<int64_t>(next[0]));
    return next;
  };
  WriteQueue::setMaxReplaySteps(10'000'000);
  exec(db_, "INSERT INTO t VALUES ('b', 0), ('c', 0); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 399) INSERT INTO t SELECT 'r' || i, i FROM n");
  enum class Path { ReadWhileHeld, RefusedThenTried, RefusedThenTimer, RefusedThenWrite };
  const std::pair<Path, const char*> paths[] = {{Path::ReadWhileHeld, "read while held"},
                                                {Path::RefusedThenTried, "refused, then tried"},
                                                {Path::RefusedThenTimer, "refused, then the timer's try"},
                                                {Path::RefusedThenWrite, "refused, then a write's try"}};
  for (const auto& [path, what] : paths) {
    SCOPED_TRACE(what);
    exec(db_, "UPDATE t SET v = CASE k WHEN 'a' THEN 1 ELSE 0 END WHERE k IN ('a', 'b', 'c')");
    std::filesystem::remove(waiting + ".damaged");
    os::clearKeptAsideFiles();
    ASSERT_TRUE(os::writeFileAtomically(waiting, *bytes));
    WriteQueue queue("t.db", handlers());
    queue.declare(kDeclared);
    queue.keepIn(waiting, kSchema);
    if (path == Path::ReadWhileHeld) {
      EXPECT_EQ(queue.takeKeptWrites(), 2u);
      queue.keep("t b", kSet, {int64_t{7}, std::string("b")});
      queue.keep("t c", kSet, {int64_t{2}, std::string("c")}, larger);
      queue.makeKeptWrites(db_);
    } else {
      vardle::test::OtherProgram other(path_);
      ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE t SET v = v WHERE k = 'a'"));
      EXPECT_EQ(queue.makeKeptWrites(db_), 2u);
      ASSERT_TRUE(queue.waiting());
      EXPECT_FALSE(queue.write(db_, "t b", kSet, {int64_t{7}, std::string("b")}));
      if (path != Path::RefusedThenWrite) {
        EXPECT_FALSE(queue.write(db_, "t c", kSet, {int64_t{2}, std::string("c")}, larger));
      }
      ASSERT_TRUE(other.exec("ROLLBACK"));
      // Past any try's time: the longest wait between two tries is three seconds.
      if (path != Path::RefusedThenTried) clock_.advance(5);
      if (path == Path::RefusedThenTried) queue.retry();
      if (path == Path::RefusedThenTimer) os::MainQueue::shared().runPending();
      if (path == Path::RefusedThenWrite) {
        EXPECT_TRUE(queue.write(db_, "t c", kSet, {int64_t{2}, std::string("c")}, larger));
      }
    }
    EXPECT_EQ(queue.keptCount(), 0u);
    EXPECT_TRUE(os::fileExists(waiting + ".damaged")) << "kept aside";
    EXPECT_EQ(os::keptAsideFiles().size(), 1u) << "and told";
    EXPECT_EQ(failures_, std::vector<std::string>{});
    EXPECT_EQ(valueOf("a"), 1) << "nothing of the file made";
    EXPECT_EQ(valueOf("b"), 7) << "the run's own write made";
    EXPECT_EQ(valueOf("c"), 2) << "the run's own value, not the file's in its merge";
    EXPECT_TRUE(sqlite3_get_autocommit(db_));
    queue.finish(db_);
    EXPECT_FALSE(os::fileExists(waiting)) << "nothing waits";
  }
}

}  // namespace
