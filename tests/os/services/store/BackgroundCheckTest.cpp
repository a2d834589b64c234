// The check of a database on a thread of its own, and its stop: one that lands while the connection is opened, and
// one that lands while SQLite's check reads the pages. A file system of the test's own (over SQLite's default one)
// counts the pages read and holds one read until the test lets it go, so that the test chooses where the check
// stands whatever the machine's speed.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "os/foundation/RunLoop.h"
#include "os/services/store/BackgroundCheck.h"
#include "os/services/store/OutsideDatabase.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A gate the test opens once: waited for, with kHungRunSeconds as the deadline.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(vardle::test::kHungRunSeconds), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// SQLite's default file system, with each read of a database file counted, and the one numbered `holdAt` held
// until `release` opens.
struct HeldReads {
  std::mutex mutex;
  int reads = 0;
  int holdAt = 0;  // 0: none held
  Gate held, release;
};
HeldReads* heldReads = nullptr;

struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;
};
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->real; }
sqlite3_vfs* defaultVfs() { return sqlite3_vfs_find(nullptr); }

int countedRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  bool hold = false;
  {
    std::lock_guard<std::mutex> lock(heldReads->mutex);
    hold = ++heldReads->reads == heldReads->holdAt;
  }
  if (hold) {
    heldReads->held.open();
    heldReads->release.wait();
  }
  return real(file)->pMethods->xRead(real(file), out, amount, offset);
}

const sqlite3_io_methods* countedMethods(const sqlite3_io_methods* of) {
  static sqlite3_io_methods methods;
  methods = *of;
  methods.xClose = [](sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); };
  methods.xRead = countedRead;
  methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return real(f)->pMethods->xWrite(real(f), p, n, o);
  };
  methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
  methods.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
  methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
  };
  methods.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
  methods.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
  methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
  };
  methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
  };
  methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
  methods.xDeviceCharacteristics = [](sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
  };
  // No shared memory nor memory map: the file is read through xRead alone.
  methods.iVersion = 1;
  return &methods;
}

const char* countedVfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs counted = *defaultVfs();
    counted.zName = "vardle-test-counted-reads";
    counted.pNext = nullptr;
    counted.szOsFile = static_cast<int>(sizeof(CountedFile)) + defaultVfs()->szOsFile;
    counted.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
      auto* counted = reinterpret_cast<CountedFile*>(file);
      counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
      counted->base.pMethods = nullptr;
      int result = defaultVfs()->xOpen(defaultVfs(), name, counted->real, flags, outFlags);
      if (counted->real->pMethods != nullptr) counted->base.pMethods = countedMethods(counted->real->pMethods);
      return result;
    };
    return counted;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

// A database of the one table `t` that the check's pages make long: 1,000 rows of 3,000 bytes.
const std::vector<os::DatabaseTable> kTables = {{"t", {{"v", "BLOB"}}, 1, "", true}};
void makeLongDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 1000) INSERT INTO t SELECT randomblob(3000) FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

sqlite3* openCounted(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, countedVfs()) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

class BackgroundCheckStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(countedVfs(), nullptr);
    heldReads = &reads_;
    path_ = dir_.str() + "/long.db";
    makeLongDatabase(path_);
  }
  void TearDown() override {
    reads_.release.open();
    heldReads = nullptr;
  }
  int readsSoFar() {
    std::lock_guard<std::mutex> lock(reads_.mutex);
    return reads_.reads;
  }

  vardle::test::TempDir dir_;
  std::string path_;
  HeldReads reads_;
};

// Unstopped, the check reads every page (the measure of the cases below); a stop or a quit that lands while the file
// is being opened reads nothing but what the open reads; a stop that lands while SQLite's check reads the pages ends
// it at the next page. Either way the verdict is Stopped: what the check found says nothing of the file.
TEST_F(BackgroundCheckStop, AStopEndsTheCheckWhereverItLands) {
  int wholeCheck = 0;
  {
    os::BackgroundCheck check;
    ASSERT_TRUE(check.start([&] { return openCounted(path_); }, kTables, {}));
    auto [db, verdict] = check.take();
    sqlite3_close(db);
    EXPECT_EQ(verdict.state, os::DatabaseCheck::State::Sound) << verdict.reason;
    wholeCheck = readsSoFar();
    ASSERT_GT(wholeCheck, 500);
  }
  // What SQLite reads as it opens the file (its header), check or none.
  reads_.reads = 0;
  sqlite3_close(openCounted(path_));
  const int openReads = readsSoFar();
  {
    SCOPED_TRACE("a stop while the connection is opened");
    reads_.reads = 0;
    Gate opening, stopped;
    os::BackgroundCheck check;
    ASSERT_TRUE(check.start(
        [&] {
          opening.open();
          stopped.wait();
          return openCounted(path_);
        },
        kTables, {}));
    ASSERT_TRUE(opening.wait());
    check.stop();
    stopped.open();
    auto [db, verdict] = check.take();
    sqlite3_close(db);
    EXPECT_EQ(verdict.state, os::DatabaseCheck::State::Stopped);
    EXPECT_EQ(readsSoFar(), openReads) << "read after the stop";
  }
  {
    SCOPED_TRACE("a quit heard while the connection is opened");
    reads_.reads = 0;
    os::BackgroundCheck check;
    ASSERT_TRUE(check.start(
        [&] {
          os::requestQuit();
          return openCounted(path_);
        },
        kTables, {}));
    auto [db, verdict] = check.take();
    os::clearQuitRequest();
    sqlite3_close(db);
    EXPECT_EQ(verdict.state, os::DatabaseCheck::State::Stopped);
    EXPECT_EQ(readsSoFar(), openReads) << "read after the quit";
  }
  {
    SCOPED_TRACE("a stop while the pages are read");
    reads_.reads = 0;
    reads_.holdAt = 20;
    os::BackgroundCheck check;
    ASSERT_TRUE(check.start([&] { return openCounted(path_); }, kTables, {}));
    ASSERT_TRUE(reads_.held.wait());
    check.stop();
    reads_.release.open();
    auto [db, verdict] = check.take();
    sqlite3_close(db);
    EXPECT_EQ(verdict.state, os::DatabaseCheck::State::Stopped) << verdict.reason;
    EXPECT_LT(readsSoFar(), wholeCheck / 4) << "the check read on after its stop";
  }
}

}  // namespace
