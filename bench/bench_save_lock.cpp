// What a save costs the main thread while another program holds the database, and the longest frame then.
//
// BM_SaveWithKeysWaiting: another program holds a database of the game's form (one row a key) for writing, or for
// reading (a read transaction left open), through the whole run; 1,000 keys already wait (kept, in the file of the
// writes that wait). Then 1,000 saves, one a frame at 60 frames a second on a fake clock, each of one of the 1,000
// keys; every frame pumps the main queue (the queue's looks for the lock's end). Timed: the save call alone, on the
// main thread.
// Counters: the median, the 95th percentile and the longest save (us), the longest frame (ms), and file_follows_ms,
// how long after the last save its file held it (the window a kill could lose). A run fails (SkipWithError) where the
// 95th percentile passes 1 ms, or where the file does not hold the last save of every key.
//
// BM_LongestFrameHeld: three solves at 60 frames a second, each a batch of 40 saves (its counters, the profile,
// the settings) and, every tenth frame, a move counter's save, on a database of the game's form with 1,000 keys
// (db:0); the same for the game service's store (db:1: a solve's three achievements and a score, as
// bench_store_lock); and db:0 with its 1,000 keys saved once more under the lock before the run, waiting (db:2). Run
// without a lock (the baseline), under another program's write lock, and under its read lock on the 2 s beat, in
// the same iteration, seven iterations. Counters: the median over the iterations of each run's longest frame (ms),
// and the ratio of the longer locked median to the unlocked one; a ratio past 2 fails (db:2 shown only: its read
// lock's gap makes the 1,000 in one frame, which the unlocked run has no match for). A run's longest frame is most
// often one synced commit (the unlocked run's, the read lock's gap's): medians, so that one slow sync of the disk in
// one run decides nothing.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/WriteQueue.h"

namespace {

constexpr int kKeys = 1000;
constexpr double kFrame = 1.0 / 60;
constexpr double kMaxSaveP95Us = 1000;
constexpr double kMaxFrameRatio = 2;

const std::string kSchema = "CREATE TABLE statistics (name TEXT PRIMARY KEY, value INTEGER NOT NULL)";
const std::string kSave =
    "INSERT INTO statistics (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE SET value = excluded.value";
// The save declared as the game declares its own, so that the file of what waits reads back.
std::string keyOf(const std::vector<os::WriteValue>& values) {
  const auto* name = values.size() == 2 ? std::get_if<std::string>(&values[0]) : nullptr;
  return name ? "statistics " + name->substr(1) : std::string();
}
const std::vector<os::KeptStatement> kDeclared = {
    {kSave, {os::KeptValue::textOf(16), os::KeptValue::integerIn(0, INT64_MAX)}, keyOf},
};

// A folder beside the working directory (on the disk the game's data would be on, not a memory file system).
class Folder {
 public:
  Folder() {
    char name[] = "./vardle-bench-save-XXXXXX";
    if (::mkdtemp(name)) path_ = os::absolutePath(name);
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum class Lock { None, Write, Read };

// Another program's connection, holding the file as `lock` says: a write lock throughout, or a read on a beat of
// 2 s, 1.9 s of it held.
class Other {
 public:
  Other(const std::string& path, Lock lock, double begins) : lock_(lock), begins_(begins) {
    sqlite3_open(path.c_str(), &db_);
  }
  ~Other() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  void follow(double now, const char* writeSql, const char* readSql) {
    bool hold = lock_ == Lock::Write || (lock_ == Lock::Read && std::fmod(now - begins_, 2.0) < 1.9);
    if (hold == held_) return;
    sqlite3_exec(db_, hold ? (lock_ == Lock::Write ? writeSql : readSql) : "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = hold;
  }
  void end() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
    lock_ = Lock::None;
  }

 private:
  sqlite3* db_ = nullptr;
  Lock lock_;
  double begins_;
  bool held_ = false;
};

const char* const kWriteLock = "BEGIN IMMEDIATE; UPDATE statistics SET value = value";
const char* const kReadLock = "BEGIN; SELECT count(*) FROM statistics";

// A database of the game's form with its queue, as the game's saves use them.
struct Saves {
  explicit Saves(const std::string& folder) : path(folder + "/users.db") {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, kSchema.c_str(), nullptr, nullptr, nullptr);
    os::WriteQueue::useShortBusyWait(db, 0);
    queue = std::make_unique<os::WriteQueue>("users.db", os::WriteQueue::Handlers{});
    queue->keepIn(path + ".waiting", kSchema);
    queue->declare(kDeclared);
    queue->makeKeptWrites(db);
  }
  ~Saves() {
    queue->finish(db);
    sqlite3_close(db);
  }
  void save(int key, int64_t value) {
    queue->write(db, "statistics " + std::to_string(key), kSave, {"s" + std::to_string(key), value});
  }

  std::string path;
  sqlite3* db = nullptr;
  std::unique_ptr<os::WriteQueue> queue;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point begins) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begins).count();
}

void BM_SaveWithKeysWaiting(benchmark::State& state) {
  const Lock lock = static_cast<Lock>(state.range(0));
  std::vector<double> saveUs;
  double longestFrameMs = 0;
  double followsMs = 0;
  bool held = true;
  std::minstd_rand random(7);
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    os::FakeClock clock(1000);
    os::setMainClock(&clock);
    os::MainQueue::shared().clear();
    {
      Saves saves(folder.path());
      saves.save(0, 0);  // the table's first row, made
      Other other(saves.path, Lock::Write, clock.now());
      other.follow(clock.now(), kWriteLock, kReadLock);
      saves.queue->beginBatch();
      for (int key = 0; key < kKeys; ++key) saves.save(key, 1);
      saves.queue->endBatch();
      os::WriteQueue::settleFiles();
      other.end();
      // Held throughout the run (a read lock on the beat lets the 1,000 through in its first gap: BM_LongestFrameHeld).
      Other holder(saves.path, Lock::Write, clock.now());
      holder.follow(clock.now(), lock == Lock::Write ? kWriteLock : kReadLock, kReadLock);
      state.ResumeTiming();

      std::vector<int64_t> last(kKeys, 1);
      for (int n = 0; n < kKeys; ++n) {
        auto frame = Clock::now();
        clock.advance(kFrame);
        os::MainQueue::shared().runPending();
        const int key = static_cast<int>(random() % kKeys);
        last[key] = n + 2;
        auto begins = Clock::now();
        saves.save(key, last[key]);
        saveUs.push_back(msSince(begins) * 1000);
        longestFrameMs = std::max(longestFrameMs, msSince(frame));
      }
      auto settling = Clock::now();
      os::WriteQueue::settleFiles();
      followsMs = std::max(followsMs, msSince(settling));

      state.PauseTiming();
      // The file holds the last save of every key.
      std::vector<uint8_t> bytes;
      std::string why;
      std::optional<std::vector<os::KeptWrite>> kept;
      if (os::readFile(saves.path + ".waiting", bytes)) kept = os::decodeKeptWrites(bytes, kSchema, kDeclared, &why);
      if (!kept || kept->size() != static_cast<size_t>(kKeys)) {
        held = false;
      } else {
        for (const os::KeptWrite& write : *kept) {
          int key = std::stoi(write.key.substr(11));
          if (std::get<int64_t>(write.values.at(1)) != last.at(key)) held = false;
        }
      }
      if (saves.queue->keptCount() != static_cast<size_t>(kKeys)) held = false;
    }
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
    state.ResumeTiming();
  }
  const double p95 = percentile(saveUs, 0.95);
  state.counters["save_p50_us"] = percentile(saveUs, 0.5);
  state.counters["save_p95_us"] = p95;
  state.counters["save_max_us"] = percentile(saveUs, 1.0);
  state.counters["saves_over_1ms"] =
      static_cast<double>(std::count_if(saveUs.begin(), saveUs.end(), [](double us) { return us > 1000; }));
  state.counters["longest_frame_ms"] = longestFrameMs;
  state.counters["file_follows_ms"] = followsMs;
  if (p95 > kMaxSaveP95Us) state.SkipWithError("a save costs the main thread more than 1 ms at the 95th percentile");
  if (!held) state.SkipWithError("the file does not hold the last save of every key");
}
BENCHMARK(BM_SaveWithKeysWaiting)
    ->ArgName("lock")
    ->Arg(static_cast<int>(Lock::Write))
    ->Arg(static_cast<int>(Lock::Read))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

constexpr int kSolves = 3;
constexpr int kFramesPerSolve = 60;

// The longest frame of three solves on the users' saves under `lock` (1,000 keys in the database; with
// `keysWaiting`, each of them saved once more under the lock before the run, kept in the file).
double usersRun(Lock lock, bool keysWaiting) {
  Folder folder;
  os::FakeClock clock(1000);
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  double longestMs = 0;
  {
    Saves saves(folder.path());
    saves.queue->beginBatch();
    for (int key = 0; key < kKeys; ++key) saves.save(key, 0);
    saves.queue->endBatch();
    Other other(saves.path, lock, clock.now());
    other.follow(clock.now(), kWriteLock, kReadLock);
    if (lock != Lock::None && keysWaiting) {
      // The 1,000 keys wait too, as after a long lock.
      saves.queue->beginBatch();
      for (int key = 0; key < kKeys; ++key) saves.save(key, 1);
      saves.queue->endBatch();
      os::WriteQueue::settleFiles();
    }
    for (int frame = 0; frame < kSolves * kFramesPerSolve; ++frame) {
      auto begins = Clock::now();
      clock.advance(kFrame);
      other.follow(clock.now(), kWriteLock, kReadLock);
      os::MainQueue::shared().runPending();
      if (frame % 10 == 9) saves.save(frame % kKeys, frame);
      if (frame % kFramesPerSolve == kFramesPerSolve - 1) {
        saves.queue->beginBatch();
        for (int key = 0; key < 40; ++key) saves.save(100 + key, frame);
        saves.queue->endBatch();
      }
      longestMs = std::max(longestMs, msSince(begins));
    }
    other.end();
    os::WriteQueue::settleFiles();
  }
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
  return longestMs;
}

// The same for the game service's store: a solve's achievement read, three achievements, a score and the board.
double storeRun(Lock lock) {
  Folder folder;
  os::FakeClock clock(1000);
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  os::setDocumentsDirectory(folder.path());
  os::GameService& service = os::GameService::shared();
  service.closeStore();
  service.setIdentity("ann", "Ann", "");
  service.reportScore("relax", 1);
  double longestMs = 0;
  {
    Other other(folder.path() + "/" + os::GameService::kStoreFileName, lock, clock.now());
    const char* writeLock = "BEGIN IMMEDIATE; UPDATE scores SET score=score";
    const char* readLock = "BEGIN; SELECT count(*) FROM scores";
    other.follow(clock.now(), writeLock, readLock);
    for (int frame = 0; frame < kSolves * kFramesPerSolve; ++frame) {
      auto begins = Clock::now();
      clock.advance(kFrame);
      other.follow(clock.now(), writeLock, readLock);
      os::MainQueue::shared().runPending();
      if (frame % kFramesPerSolve == kFramesPerSolve - 1) {
        int solve = frame / kFramesPerSolve;
        benchmark::DoNotOptimize(service.achievementProgress("relax.solved"));
        for (const char* achievement : {"relax.solved", "relax.moves", "relax.streak"}) {
          service.reportAchievement(achievement, 10.0 * (solve + 1));
        }
        service.reportScore("relax", 100 + solve);
        benchmark::DoNotOptimize(service.scores("relax"));
      }
      longestMs = std::max(longestMs, msSince(begins));
    }
    other.end();
    os::WriteQueue::settleFiles();
  }
  service.closeStore();
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
  os::setDocumentsDirectory("");
  return longestMs;
}

void BM_LongestFrameHeld(benchmark::State& state) {
  const bool store = state.range(0) == 1;
  const bool keysWaiting = state.range(0) == 2;
  std::vector<double> unlocked, writeLocked, readLocked;
  for (auto _ : state) {
    auto run = [&](Lock lock) { return store ? storeRun(lock) : usersRun(lock, keysWaiting); };
    unlocked.push_back(run(Lock::None));
    writeLocked.push_back(run(Lock::Write));
    readLocked.push_back(run(Lock::Read));
  }
  const double none = percentile(unlocked, 0.5), write = percentile(writeLocked, 0.5),
               read = percentile(readLocked, 0.5);
  const double ratio = std::max(write, read) / std::max(none, 1e-3);
  state.counters["unlocked_ms"] = none;
  state.counters["write_lock_ms"] = write;
  state.counters["read_lock_ms"] = read;
  state.counters["ratio"] = ratio;
  std::fprintf(stderr,
               "%s: longest frame (median of the runs) %.2f ms unlocked, %.2f ms under a write lock, %.2f ms under a "
               "read lock\n",
               store ? "gameservice.db" : keysWaiting ? "users.db, 1,000 keys waiting" : "users.db", none, write, read);
  // With 1,000 keys waiting, a read lock's gap makes them all in one frame, which the unlocked run has no match for:
  // shown, not bounded.
  if (ratio > kMaxFrameRatio && !keysWaiting) {
    state.SkipWithError("a frame under a lock is more than twice the unlocked run's longest");
  }
}
BENCHMARK(BM_LongestFrameHeld)->ArgName("db")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
