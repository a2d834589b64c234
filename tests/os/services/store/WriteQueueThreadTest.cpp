// The write queue with its thread on: its commits wait for the disk off the thread that writes (every sync of the
// database's files is recorded by a file system layered over SQLite's own), in order, a quit waiting for what was
// handed over; a failure is told on the main queue, once; a write handed while another program holds the file
// answers that it is not made; and a forked child takes back what its parent handed before its own writes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/MainQueue.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/KilledChild.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::WriteQueue;

// SQLite's default file system, with each sync's thread recorded and, on demand, every write of a file refused.
struct Recording {
  static sqlite3_vfs* real() { return sqlite3_vfs_find(nullptr); }
  static std::mutex mutex;
  static std::vector<std::thread::id> syncs;
  static std::atomic<bool> failWrites;

  struct File {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

  static int close(sqlite3_file* f) {
    int result = of(f)->real()->pMethods ? of(f)->real()->pMethods->xClose(of(f)->real()) : SQLITE_OK;
    return result;
  }
  static int read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), out, n, at);
  }
  static int write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
    if (failWrites) return SQLITE_IOERR_WRITE;
    return of(f)->real()->pMethods->xWrite(of(f)->real(), in, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      syncs.push_back(std::this_thread::get_id());
    }
    return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
  }
  static int lock(sqlite3_file* f, int level) { return of(f)->real()->pMethods->xLock(of(f)->real(), level); }
  static int unlock(sqlite3_file* f, int level) { return of(f)->real()->pMethods->xUnlock(of(f)->real(), level); }
  static int reserved(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
  }
  static int control(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
  }
  static int sectorSize(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
  static int characteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    static const sqlite3_io_methods methods = {
        1,        &close,      &read,           &write,  &truncate, &sync,   &fileSize, &lock,    &unlock,
        &reserved, &control,   &sectorSize, &characteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    std::memset(f, 0, sizeof(File));
    int result = real()->xOpen(real(), name, of(f)->real(), flags, outFlags);
    f->pMethods = of(f)->real()->pMethods ? &methods : nullptr;
    return result;
  }

  static void registerOnce() {
    static sqlite3_vfs vfs = [] {
      sqlite3_vfs v = *real();
      v.szOsFile = static_cast<int>(sizeof(File)) + real()->szOsFile;
      v.zName = "recording";
      v.xOpen = &open;
      v.pAppData = nullptr;
      return v;
    }();
    static bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    ASSERT_TRUE(registered);
  }
};
std::mutex Recording::mutex;
std::vector<std::thread::id> Recording::syncs;
std::atomic<bool> Recording::failWrites{false};

const std::string kSchema = "CREATE TABLE scores (k TEXT PRIMARY KEY, v INTEGER NOT NULL)";
const std::string kWrite = "INSERT INTO scores (k, v) VALUES (?1, ?2) ON CONFLICT (k) DO UPDATE SET v = excluded.v";

class QueueThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Recording::registerOnce();
    os::MainQueue::shared().clear();
    path_ = dir_.str() + "/scores.db";
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                              "recording"),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, kSchema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    WriteQueue::useShortBusyWait(db_, 0);
    queue_ = std::make_unique<WriteQueue>(
        "scores.db", WriteQueue::Handlers{[this](int, const std::string&, const char*) {
                                            failedOnMain_ += os::MainQueue::isMainThread() ? 1 : 0;
                                            ++failed_;
                                          },
                                          [this] { ++waitingTold_; }, {}, [this] { ++madeAfterWaiting_; }, {}});
    std::lock_guard<std::mutex> lock(Recording::mutex);
    Recording::syncs.clear();
  }
  void TearDown() override {
    Recording::failWrites = false;
    if (queue_) queue_->finish(db_);
    sqlite3_close(db_);
    os::MainQueue::shared().clear();
  }
  // The syncs made on this thread, and on any other.
  std::pair<int, int> syncs() const {
    std::lock_guard<std::mutex> lock(Recording::mutex);
    int here = 0;
    for (std::thread::id id : Recording::syncs) here += id == std::this_thread::get_id() ? 1 : 0;
    return {here, static_cast<int>(Recording::syncs.size()) - here};
  }
  // The value stored for `key`, read by a connection of its own (-1: none).
  int64_t stored(const std::string& key) const {
    sqlite3* other = nullptr;
    sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(other, "SELECT v FROM scores WHERE k = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(other);
    return value;
  }

  vardle::test::TempDir dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<WriteQueue> queue_;
  int failed_ = 0;
  int failedOnMain_ = 0;
  int waitingTold_ = 0;
  int madeAfterWaiting_ = 0;
};

// The value of a write of the scores' statement (its second value), or -1 where it is none.
int64_t valueOf(const std::optional<std::vector<os::WriteValue>>& values) {
  if (!values || values->size() != 2) return -1;
  const int64_t* value = std::get_if<int64_t>(&(*values)[1]);
  return value ? *value : -1;
}

TEST_F(QueueThread, CommitsWaitForTheDiskOffTheWritingThreadAndAQuitWaitsForThem) {
  // Inline until the thread is asked for: the start's write syncs here.
  EXPECT_TRUE(queue_->write(db_, "start", kWrite, {std::string("start"), int64_t{1}}));
  EXPECT_GT(syncs().first, 0);
  {
    std::lock_guard<std::mutex> lock(Recording::mutex);
    Recording::syncs.clear();
  }
  queue_->useThread();
  for (int64_t solve = 1; solve <= 3; ++solve) {
    EXPECT_TRUE(queue_->write(db_, "solved", kWrite, {std::string("solved"), solve}));
    queue_->beginBatch();
    queue_->write(db_, "a", kWrite, {std::string("a"), solve});
    queue_->write(db_, "b", kWrite, {std::string("b"), solve * 10});
    queue_->endBatch();
  }
  queue_->settle();
  EXPECT_FALSE(queue_->keptValues("b").has_value()) << "made, nothing of it is kept";
  EXPECT_EQ(stored("b"), 30);
  // A later write of a key takes the place of the earlier one, whether made or still handed: the batch keeps these
  // handed until it ends.
  queue_->beginBatch();
  queue_->write(db_, "b", kWrite, {std::string("b"), int64_t{40}});
  EXPECT_EQ(valueOf(queue_->keptValues("b")), 40) << "in the place of the one made";
  queue_->write(db_, "b", kWrite, {std::string("b"), int64_t{50}});
  EXPECT_EQ(valueOf(queue_->keptValues("b")), 50) << "in the place of the one handed";
  EXPECT_EQ(stored("b"), 30);
  queue_->endBatch();
  queue_->finish(db_);
  EXPECT_EQ(stored("solved"), 3);
  EXPECT_EQ(stored("a"), 3);
  EXPECT_EQ(stored("b"), 50);
  auto [here, elsewhere] = syncs();
  EXPECT_EQ(here, 0);
  EXPECT_GT(elsewhere, 0);
  EXPECT_EQ(failed_, 0);
}

TEST_F(QueueThread, AFailureIsToldOnTheMainQueueOnce) {
  queue_->useThread();
  Recording::failWrites = true;
  EXPECT_TRUE(queue_->write(db_, "lost", kWrite, {std::string("lost"), int64_t{7}}));
  queue_->settle();
  EXPECT_EQ(failed_, 0);  // not told from the thread
  os::MainQueue::shared().runPending();
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(failedOnMain_, 1);
  // What failed is not kept; the next save goes through.
  Recording::failWrites = false;
  EXPECT_EQ(queue_->keptCount(), 0u);
  EXPECT_TRUE(queue_->write(db_, "next", kWrite, {std::string("next"), int64_t{8}}));
  queue_->settle();
  EXPECT_EQ(stored("next"), 8);
  EXPECT_EQ(stored("lost"), -1);
  os::MainQueue::shared().runPending();
  EXPECT_EQ(failed_, 1);
}

// While another program holds the file, a write handed to the thread answers that it is not made, once the thread's
// try was refused, until the writes that waited are made: then it is told so, on the main queue, and a write answers
// made again.
TEST_F(QueueThread, AWriteHandedWhileAnotherProgramHoldsTheFileIsNotAnsweredMade) {
  queue_->useThread();
  ASSERT_TRUE(queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{1}}));
  queue_->settle();
  ASSERT_EQ(stored("k"), 1);
  {
    vardle::test::OtherProgram other(path_);
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    // The first write after the lock is handed before any try has met it.
    queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{2}});
    queue_->settle();
    ASSERT_TRUE(queue_->waiting());
    EXPECT_FALSE(queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{3}}));
    EXPECT_FALSE(queue_->write(db_, "other", kWrite, {std::string("other"), int64_t{4}}));
    queue_->settle();
    EXPECT_FALSE(queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{5}}));
    queue_->settle();
    EXPECT_EQ(queue_->keptCount(), 2u);
    os::MainQueue::shared().runPending();
    EXPECT_GE(waitingTold_, 1);
    EXPECT_EQ(madeAfterWaiting_, 0);
  }
  queue_->retry();
  queue_->settle();
  EXPECT_FALSE(queue_->waiting());
  EXPECT_EQ(stored("k"), 5);
  EXPECT_EQ(stored("other"), 4);
  os::MainQueue::shared().runPending();
  EXPECT_EQ(madeAfterWaiting_, 1);
  EXPECT_TRUE(queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{6}}));
  queue_->settle();
  EXPECT_EQ(stored("k"), 6);
  EXPECT_EQ(failed_, 0);
}

// A child forked while the parent's writes wait for its thread (a batch holds them here) makes its writes on its own
// thread, after those it takes back: the parent's earlier value never lands over the child's later one.
TEST_F(QueueThread, AForkedChildTakesBackWhatItsParentHandedBeforeItsOwnWrites) {
  queue_->useThread();
  ASSERT_TRUE(queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{1}}));
  queue_->settle();
  queue_->beginBatch();
  queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{2}});
  queue_->write(db_, "handed", kWrite, {std::string("handed"), int64_t{2}});
  EXPECT_TRUE(vardle::test::killedAfter([&] {
    queue_->write(db_, "k", kWrite, {std::string("k"), int64_t{3}});
    queue_->endBatch();
    queue_->finish(db_);
  }));
  EXPECT_EQ(stored("k"), 3) << "the parent's earlier write landed over the child's";
  EXPECT_EQ(stored("handed"), 2) << "the parent's write handed before the fork was not made by the child";
  queue_->endBatch();
}

}  // namespace
