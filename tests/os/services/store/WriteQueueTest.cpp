// The write queue while another program holds its database: the file of the writes that wait is written off the
// thread that writes, tried again after a while (longer each time) when it cannot be written, and never told as
// keeping what it does not hold; and the writes get through another program's reading on a beat as soon as through
// its writing. Time is the main clock's (a fake one); the file's writer is waited for by its state (settleFiles).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/KeptWritesFile.h"
#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::KeptWritesFile;
using os::WriteQueue;
using vardle::test::OtherProgram;

const std::string kSchema = "CREATE TABLE scores (k TEXT PRIMARY KEY, v INTEGER NOT NULL)";
const std::string kWrite = "INSERT INTO scores (k, v) VALUES (?1, ?2) ON CONFLICT (k) DO UPDATE SET v = excluded.v";

// The one statement the queue writes, a save of a key's value, its key the key itself.
std::string keyOf(const std::vector<os::WriteValue>& values) {
  const auto* key = values.size() == 2 ? std::get_if<std::string>(&values[0]) : nullptr;
  return key ? *key : std::string();
}
const std::vector<os::KeptStatement> kDeclared = {
    {kWrite, {os::KeptValue::textOf(16), os::KeptValue::integerIn(0, 1'000'000)}, keyOf},
};

// A database of one table in a temporary folder, its queue keeping what waits in "scores.db.waiting", on a fake main
// clock; what the queue tells is counted.
class HeldDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setMainClock(&clock_);
    os::MainQueue::shared().clear();
    ASSERT_EQ(sqlite3_open(path("scores.db").c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, kSchema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    WriteQueue::useShortBusyWait(db_, 0);
    queue_ = std::make_unique<WriteQueue>(
        "scores.db", WriteQueue::Handlers{[this](int, const std::string&, const char*) { ++failed_; },
                                          [this] { ++toldWaiting_; }, [this] { ++toldUnkept_; }, {}, {}});
    queue_->keepIn(waitingFile(), kSchema);
    queue_->declare(kDeclared);
    queue_->makeKeptWrites(db_);
  }
  void TearDown() override {
    KeptWritesFile::setWrite({});
    if (queue_) queue_->finish(db_);
    sqlite3_close(db_);
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  std::string path(const std::string& name) const { return dir_.str() + "/" + name; }
  std::string waitingFile() const { return path("scores.db.waiting"); }
  bool save(const std::string& key, int64_t value) { return queue_->write(db_, key, kWrite, {key, value}); }
  // The main clock moves on, and the main queue runs what is due (the queue's tries, its file's tries again).
  void pass(double seconds) {
    clock_.advance(seconds);
    os::MainQueue::shared().runPending();
  }
  // The writes that the file holds, by their key and value; empty when there is no file.
  std::vector<std::pair<std::string, int64_t>> fileHolds() const {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, int64_t>> held;
    if (!os::readFile(waitingFile(), bytes)) return held;
    std::string why;
    auto writes = os::decodeKeptWrites(bytes, kSchema, kDeclared, &why);
    EXPECT_TRUE(writes) << why;
    if (!writes) return held;
    for (const os::KeptWrite& write : *writes) held.emplace_back(write.key, std::get<int64_t>(write.values.at(1)));
    return held;
  }

  os::FakeClock clock_{100};
  vardle::test::TempDir dir_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<WriteQueue> queue_;
  int failed_ = 0;
  int toldWaiting_ = 0;
  int toldUnkept_ = 0;
};

// The file that keeps the writes cannot be written while another program holds the database (a full disk): the
// player is told that (never that the writes are kept), the file is tried again after half a second and then a
// second (not at each save nor at each try of the database), with every save made meanwhile, and once it is written
// the player hears that the writes are kept. It is written off the thread that saves, and removed as soon as the
// writes are made.
TEST_F(HeldDatabase, AFileThatCannotBeWrittenIsToldAndTriedAgainAfterAWhile) {
  const int keys = 20;
  std::atomic<bool> full{true};
  std::atomic<int> tries{0};
  std::atomic<bool> offTheSavingThread{true};
  const std::thread::id saving = std::this_thread::get_id();
  KeptWritesFile::setWrite([&](const std::string& file, const std::vector<uint8_t>& bytes) {
    ++tries;
    if (std::this_thread::get_id() == saving) offTheSavingThread = false;
    return !full && os::writeFileAtomically(file, bytes);
  });
  OtherProgram other(path("scores.db"));
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET v = v"));
  EXPECT_FALSE(save("k0", 0));
  WriteQueue::settleFiles();
  const double failedAt = clock_.now();
  EXPECT_EQ(tries.load(), 1);
  // Saves over the next 0.2 s, the queue's own tries of the database among them.
  for (int key = 1; key < keys; ++key) {
    save("k" + std::to_string(key), key);
    save("k0", key);  // the later save of a key in the place of the earlier
    if (key % 2 == 0) pass(0.02);
    WriteQueue::settleFiles();
  }
  pass(failedAt + 0.45 - clock_.now());
  WriteQueue::settleFiles();
  EXPECT_EQ(toldUnkept_, 1) << "told";
  EXPECT_EQ(toldWaiting_, 0) << "never told kept while the file holds nothing";
  EXPECT_FALSE(os::fileExists(waitingFile()));
  EXPECT_EQ(tries.load(), 1) << "not tried again before half a second";
  pass(0.1);
  WriteQueue::settleFiles();
  EXPECT_EQ(tries.load(), 2) << "tried again once, with every save since";
  pass(0.9);
  WriteQueue::settleFiles();
  EXPECT_EQ(tries.load(), 2) << "the next a second after that";
  full = false;
  pass(0.2);
  WriteQueue::settleFiles();
  EXPECT_EQ(tries.load(), 3);
  EXPECT_EQ(toldWaiting_, 1) << "kept, now that the file holds them";
  EXPECT_EQ(toldUnkept_, 1) << "told once";
  const auto held = fileHolds();
  ASSERT_EQ(held.size(), static_cast<size_t>(keys));
  EXPECT_EQ(held.front(), std::make_pair(std::string("k0"), int64_t{keys - 1}));
  EXPECT_EQ(held.back(), std::make_pair("k" + std::to_string(keys - 1), int64_t{keys - 1}));
  EXPECT_TRUE(offTheSavingThread);
  // A save after the file was written again goes into it at once: the back-off ended with the write.
  save("k1", 100);
  WriteQueue::settleFiles();
  EXPECT_EQ(tries.load(), 4);
  EXPECT_EQ(fileHolds().at(1), std::make_pair(std::string("k1"), int64_t{100}));

  ASSERT_TRUE(other.exec("ROLLBACK"));
  queue_->retry();
  EXPECT_EQ(queue_->keptCount(), 0u);
  EXPECT_FALSE(os::fileExists(waitingFile())) << "removed as the writes are made, not later";
  EXPECT_EQ(other.query("SELECT count(*) FROM scores"), keys);
  EXPECT_EQ(other.query("SELECT v FROM scores WHERE k = 'k0'"), keys - 1);
  EXPECT_EQ(failed_, 0);
}

// More writes waiting than their file keeps (each of another key): the file keeps the earlier ones, and the player is
// told that the writes cannot be kept, not left to believe that they are; every write is made when the lock ends.
TEST_F(HeldDatabase, MoreWritesThanTheFileKeepsAreToldNotDroppedInSilence) {
  OtherProgram other(path("scores.db"));
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET v = v"));
  const int keys = static_cast<int>(os::kMaxKeptWrites);
  queue_->beginBatch();
  for (int key = 0; key < keys; ++key) save("k" + std::to_string(key), key);
  queue_->endBatch();
  WriteQueue::settleFiles();
  EXPECT_EQ(toldWaiting_, 1);
  EXPECT_EQ(fileHolds().size(), static_cast<size_t>(keys));
  vardle::test::LogCapture log;
  save("k" + std::to_string(keys), keys);
  WriteQueue::settleFiles();
  EXPECT_EQ(toldUnkept_, 1);
  EXPECT_TRUE(log.contains("more than their file keeps")) << "said, not dropped in silence";
  EXPECT_EQ(fileHolds().size(), static_cast<size_t>(keys)) << "the earlier ones";
  EXPECT_EQ(queue_->keptCount(), static_cast<size_t>(keys) + 1);
  ASSERT_TRUE(other.exec("ROLLBACK"));
  queue_->retry();
  EXPECT_EQ(other.query("SELECT count(*) FROM scores"), keys + 1);
  EXPECT_FALSE(os::fileExists(waitingFile()));
}

// Another program reads the database 1.9 s of every 2 s (a sync or backup tool), or writes it on the same beat: a
// save refused at its commit (the reader holds it off) or at its transaction is kept at once, waiting for nothing;
// the queue then looks for the lock's end without waiting, and the saves get through within the first free tenth of
// a second, neither a save nor a look waiting on the lock and no look running a statement while the lock lasts.
TEST_F(HeldDatabase, ALockOnABeatLetsTheSavesThroughInItsFirstGap) {
  struct Case {
    const char* what;
    const char* hold;
  };
  const Case cases[] = {
      {"a reader", "BEGIN; SELECT count(*) FROM scores"},
      {"a writer", "BEGIN IMMEDIATE; UPDATE scores SET v = v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::MainQueue::shared().clear();
    OtherProgram other(path("scores.db"));
    const double begins = clock_.now();
    bool held = false;
    auto hold = [&] {
      const bool shouldHold = std::fmod(clock_.now() - begins, 2.0) < 1.9;
      if (shouldHold == held) return;
      ASSERT_TRUE(other.exec(shouldHold ? c.hold : "ROLLBACK"));
      held = shouldHold;
    };
    hold();
    int statements = 0;
    sqlite3_trace_v2(
        db_, SQLITE_TRACE_STMT,
        [](unsigned, void* count, void* statement, void*) {
          const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
          if (text != nullptr && std::string(text).rfind("BEGIN", 0) != 0) ++*static_cast<int*>(count);
          return 0;
        },
        &statements);
    const int64_t waited = WriteQueue::busyWaitMilliseconds();
    for (int key = 0; key < 50; ++key) save("k" + std::to_string(key), key);
    ASSERT_EQ(queue_->keptCount(), 50u);
    EXPECT_EQ(WriteQueue::busyWaitMilliseconds(), waited) << "the refused saves wait for nothing";
    const int statementsWhileHeld = statements;
    double through = -1;
    for (int step = 0; step < 1000 && through < 0; ++step) {
      pass(0.01);
      hold();
      if (held) {
        EXPECT_EQ(statements, statementsWhileHeld) << "a look runs no statement while the lock lasts";
      }
      if (queue_->keptCount() == 0) through = clock_.now() - begins;
    }
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    EXPECT_GE(through, 1.9);
    EXPECT_LT(through, 2.0) << "through in the first gap";
    EXPECT_EQ(WriteQueue::busyWaitMilliseconds(), waited) << "the looks wait for nothing";
    if (held) {
      ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    EXPECT_EQ(other.query("SELECT count(*) FROM scores"), 50);
    ASSERT_TRUE(other.exec("DELETE FROM scores"));
  }
}

// Work that a quit stops (the start's reading of the saved games, under a QuitStops) writes nothing more once a quit
// is heard, and keeps nothing for later either, not even while another program holds the file: what it would write
// may follow from what its stopped statements did not read. A write outside such work (a quit's own saves) is kept
// for the lock as ever, and made once it ends.
TEST_F(HeldDatabase, WorkAQuitStoppedNeitherMakesNorKeepsItsWrites) {
  {
    OtherProgram other(path("scores.db"));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET v = v"));
    os::requestQuit();
    {
      os::QuitStops quit;
      EXPECT_FALSE(save("stopped", 1));
      EXPECT_TRUE(quit.stopped());
    }
    EXPECT_EQ(queue_->keptCount(), 0u);
    EXPECT_FALSE(save("quit", 2));
    os::clearQuitRequest();
    WriteQueue::settleFiles();
    EXPECT_EQ(fileHolds(), (std::vector<std::pair<std::string, int64_t>>{{"quit", 2}}));
  }
  queue_->retry();
  EXPECT_EQ(queue_->keptCount(), 0u);
  EXPECT_EQ(failed_, 0);
  sqlite3_stmt* rows = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT group_concat(k || '=' || v) FROM scores", -1, &rows, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)), "quit=2");
  sqlite3_finalize(rows);
}

}  // namespace
