// The writes read back from a write queue's file, each judged on its own: a damaged one is kept aside alone, told,
// and takes no other write with it; one the database proves it never had rows for is kept aside alone, told to
// nobody, and only once, however its replay is stopped; one the database cannot judge now is neither made nor kept
// aside, and waits in the file, alone or with the writes that wait for a lock, until a later connection can judge it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::KeptStatement;
using os::KeptValue;
using os::KeptWrite;
using os::WriteQueue;
using os::WriteValue;

const std::string kSchema = "CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)";
const std::string kSet = "UPDATE t SET v = ?1 WHERE k = ?2";

std::string keyOf(const std::vector<WriteValue>& values) {
  const auto* key = values.size() == 2 ? std::get_if<std::string>(&values[1]) : nullptr;
  return key ? "t " + *key : std::string();
}

// Whose rows a write of the file is for, by its row: "s" a stranger's, "u" one the database cannot judge until
// `judgedNow`, any other the database's own.
bool judgedNow = false;
int judge(sqlite3*, const std::vector<WriteValue>& values) {
  const std::string row = std::get<std::string>(values.at(1));
  if (row == "s") return SQLITE_CONSTRAINT;
  if (row == "u") return judgedNow ? SQLITE_OK : os::kKeptUnjudged;
  return SQLITE_OK;
}

const std::vector<KeptStatement> kDeclared = {
    {kSet, {KeptValue::integerIn(0, 1000), KeptValue::textOf(16)}, keyOf, nullptr, nullptr, judge}};

KeptWrite set(const std::string& row, int64_t value) { return {"t " + row, kSet, {value, row}}; }

std::vector<uint8_t> fileOf(const std::vector<KeptWrite>& writes) { return os::encodeKeptWrites(writes).value(); }

class WriteQueueJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setMainClock(&clock_);
    os::MainQueue::shared().clear();
    judgedNow = false;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, (kSchema + "; INSERT INTO t VALUES ('a', 1), ('b', 1), ('c', 1), ('s', 1), ('u', 1)")
                                    .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    WriteQueue::useShortBusyWait(db_, 0);
    os::clearKeptAsideFiles();
  }
  void TearDown() override {
    sqlite3_close(db_);
    os::clearKeptAsideFiles();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  std::unique_ptr<WriteQueue> queue() {
    auto made = std::make_unique<WriteQueue>(
        "t.db", WriteQueue::Handlers{[this](int, const std::string&, const char*) { ++failed_; }, {}, {}, {}, {}});
    made->declare(kDeclared);
    made->keepIn(waiting_, kSchema);
    return made;
  }
  // The rows as another connection reads them.
  std::string values() const {
    sqlite3* other = nullptr;
    sqlite3_stmt* rows = nullptr;
    std::string all;
    if (sqlite3_open(path_.c_str(), &other) == SQLITE_OK &&
        sqlite3_prepare_v2(other, "SELECT group_concat(k || '=' || v, ',') FROM t", -1, &rows, nullptr) == SQLITE_OK &&
        sqlite3_step(rows) == SQLITE_ROW) {
      all = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
    }
    sqlite3_finalize(rows);
    sqlite3_close(other);
    return all;
  }
  // The writes the file holds once its writer is done: their rows and values.
  std::string fileHolds() {
    WriteQueue::settleFiles();
    std::vector<uint8_t> bytes;
    if (!os::readFile(waiting_, bytes)) return "none";
    std::string why, held;
    auto writes = os::decodeKeptWrites(bytes, kSchema, kDeclared, &why);
    EXPECT_TRUE(writes) << why;
    for (const KeptWrite& write : writes.value_or(std::vector<KeptWrite>{})) {
      held += (held.empty() ? "" : ",") + std::get<std::string>(write.values[1]) + "=" +
              std::to_string(std::get<int64_t>(write.values[0]));
    }
    return held;
  }
  // The files kept aside beside the file, each as it holds.
  std::vector<std::vector<uint8_t>> aside() const {
    std::vector<std::vector<uint8_t>> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().rfind("t.db.waiting.damaged", 0) != 0) continue;
      all.emplace_back();
      EXPECT_TRUE(os::readFile(entry.path().string(), all.back()));
    }
    return all;
  }

  os::FakeClock clock_{100};
  vardle::test::TempDir dir_;
  std::string path_ = dir_.str() + "/t.db";
  std::string waiting_ = dir_.str() + "/t.db.waiting";
  sqlite3* db_ = nullptr;
  int failed_ = 0;
};

// A value past what the game writes, between two sound writes: it alone is kept aside, as it was, and told; the
// others are made.
TEST_F(WriteQueueJudged, ADamagedWriteIsKeptAsideOnItsOwnAndTakesNoOtherWithIt) {
  ASSERT_TRUE(os::writeFileAtomically(waiting_, fileOf({set("a", 5), set("b", 5000), set("c", 6)})));
  auto writes = queue();
  EXPECT_EQ(writes->makeKeptWrites(db_), 2u);
  EXPECT_EQ(values(), "a=5,b=1,c=6,s=1,u=1");
  EXPECT_EQ(fileHolds(), "none");
  EXPECT_EQ(aside(), std::vector<std::vector<uint8_t>>{fileOf({set("b", 5000)})});
  EXPECT_EQ(os::keptAsideFiles().size(), 1u) << "told";
  EXPECT_EQ(failed_, 0);
  writes->finish(db_);
}

// A write of the file the database cannot judge now waits in the file: alone once the others are made, with the
// run's writes while a lock holds them; the connection's close leaves it there, and the next connection that can
// judge it makes it. The stranger's beside it goes aside alone, told to nobody.
TEST_F(WriteQueueJudged, AWriteThatCannotBeJudgedWaitsInTheFileUntilAConnectionCanJudgeIt) {
  ASSERT_TRUE(os::writeFileAtomically(waiting_, fileOf({set("a", 5), set("s", 6), set("u", 7)})));
  {
    auto writes = queue();
    EXPECT_EQ(writes->makeKeptWrites(db_), 3u);
    EXPECT_EQ(values(), "a=5,b=1,c=1,s=1,u=1");
    EXPECT_EQ(fileHolds(), "u=7");
    EXPECT_EQ(aside(), std::vector<std::vector<uint8_t>>{fileOf({set("s", 6)})});
    EXPECT_TRUE(os::keptAsideFiles().empty()) << "told to nobody";
    {
      vardle::test::OtherProgram other(path_);
      ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE t SET v = v"));
      EXPECT_FALSE(writes->write(db_, "t b", kSet, {int64_t{8}, std::string("b")}));
      EXPECT_EQ(fileHolds(), "u=7,b=8");
    }
    writes->retry();
    EXPECT_EQ(values(), "a=5,b=8,c=1,s=1,u=1");
    EXPECT_EQ(fileHolds(), "u=7");
    writes->finish(db_);
    EXPECT_EQ(fileHolds(), "u=7");
  }
  judgedNow = true;
  auto writes = queue();
  EXPECT_EQ(writes->makeKeptWrites(db_), 1u);
  EXPECT_EQ(values(), "a=5,b=8,c=1,s=1,u=7");
  EXPECT_EQ(fileHolds(), "none");
  EXPECT_EQ(aside().size(), 1u);
  EXPECT_EQ(failed_, 0);
  writes->finish(db_);
}

// The replay of a file with a stranger's write in it is stopped after the stranger was judged: by a quit heard
// before its commit (the file is left as it is, made by the next connection), or by a lock that refuses its commit
// (made once the lock ends). Either way the stranger's write is kept aside once, never again with a later try.
TEST_F(WriteQueueJudged, AStrangersWriteIsKeptAsideOnceHoweverItsReplayIsStopped) {
  const std::vector<uint8_t> file = fileOf({set("s", 6), set("a", 5)});
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "a quit" : "a lock");
    ASSERT_EQ(sqlite3_exec(db_, "UPDATE t SET v = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().rfind("t.db.waiting", 0) == 0) std::filesystem::remove(entry.path());
    }
    ASSERT_TRUE(os::writeFileAtomically(waiting_, file));
    {
      auto writes = queue();
      if (quit) {
        // The game's connections refuse a commit of work that a quit stops.
        sqlite3_commit_hook(db_, [](void*) { return os::QuitStops::stopNow() ? 1 : 0; }, nullptr);
        vardle::test::LogCapture log;
        os::requestQuit();
        writes->makeKeptWrites(db_);
        os::clearQuitRequest();
        sqlite3_commit_hook(db_, nullptr, nullptr);
        EXPECT_TRUE(log.contains("the 1 read back from t.db.waiting stay in it and are made at the next start."));
        EXPECT_FALSE(log.contains("as the game closes")) << "nothing of it is made then";
        EXPECT_TRUE(aside().empty());
        writes->finish(db_);
        std::vector<uint8_t> left;
        ASSERT_TRUE(os::readFile(waiting_, left));
        EXPECT_EQ(left, file) << "left as it was";
        writes = queue();
        writes->makeKeptWrites(db_);
      } else {
        vardle::test::OtherProgram reader(path_);
        ASSERT_TRUE(reader.exec("BEGIN; SELECT count(*) FROM t"));
        writes->makeKeptWrites(db_);
        EXPECT_TRUE(writes->waiting());
        EXPECT_EQ(fileHolds(), "a=5");
        ASSERT_TRUE(reader.exec("COMMIT"));
        writes->retry();
      }
      EXPECT_EQ(values(), "a=5,b=1,c=1,s=1,u=1");
      writes->finish(db_);
    }
    auto writes = queue();
    EXPECT_EQ(writes->makeKeptWrites(db_), 0u);
    EXPECT_EQ(fileHolds(), "none");
    EXPECT_EQ(aside(), std::vector<std::vector<uint8_t>>{fileOf({set("s", 6)})}) << "kept aside once";
    writes->finish(db_);
  }
}

}  // namespace
