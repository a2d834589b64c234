// How many times the main thread waits for the disk (fsync, fdatasync) over three solves' saves.
//
// BM_SolveSavesSyncs: three solves, each making the saves of the files a solve writes whole, as the game makes them:
// the sealed hints (profiles.scfg, SecureConfigStore), the settings (UserDefaults.plist) and the puzzle's preview
// (thumbs/, PreviewImage); and users.db's batch of a solve (its counters, the profile, the settings: 40 saves of a
// database of the game's form, through its write queue). mode:0 writes the whole files the way the game wrote them
// before (at once, on the saving thread: writeConfig, writePropertyList, writePNG), the baseline; mode:1 the way it
// writes them now (handConfig, UserDefaults, handPNG: handed to the file writer's thread; users.db's saves to its
// write queue's thread, WriteQueue::useThread). Counters: the fsyncs and
// fdatasyncs made on the main thread (the benchmark's own) for the whole files (files_syncs) and for users.db
// (usersdb_syncs), and the longest solve's saves on the main thread (ms). After the run the writer is settled and the
// files and users.db must hold the last solve's content, else the run fails (SkipWithError).
//
// The calls are counted by this program's own fsync and fdatasync, which the linker puts in the place of the C
// library's for the game's code and for SQLite's (no preloaded library): each counts a call made on the main thread,
// then makes the system's.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Classes/GameData/PreviewImage.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/WriteQueue.h"

namespace {

thread_local bool mainThread = false;
std::atomic<int64_t> mainSyncs{0};

template <class Call>
Call systemCall(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = systemCall<int (*)(int)>("fsync");
  if (mainThread) mainSyncs.fetch_add(1);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = systemCall<int (*)(int)>("fdatasync");
  if (mainThread) mainSyncs.fetch_add(1);
  return real(fd);
}

namespace {

// A folder beside the working directory (on the disk the game's data would be on, not a memory file system).
class Folder {
 public:
  Folder() {
    char name[] = "./vardle-bench-frames-XXXXXX";
    if (::mkdtemp(name)) path_ = os::absolutePath(name);
    os::setDocumentsDirectory(path_);
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string kSchema = "CREATE TABLE statistics (name TEXT PRIMARY KEY, value INTEGER NOT NULL)";
const std::string kSave =
    "INSERT INTO statistics (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE SET value = excluded.value";

// users.db's form, as bench_save_lock has it: one row a key, saved through a write queue.
struct Saves {
  explicit Saves(const std::string& folder) : path(folder + "/users.db") {
    os::createDirectories(folder);
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db, kSchema.c_str(), nullptr, nullptr, nullptr);
    os::WriteQueue::useShortBusyWait(db, 0);
    queue = std::make_unique<os::WriteQueue>("users.db", os::WriteQueue::Handlers{});
  }
  ~Saves() {
    queue->finish(db);
    sqlite3_close(db);
  }
  // The value users.db holds for `name`, read by a connection of its own (-1: none).
  int64_t stored(const std::string& name) const {
    sqlite3* other = nullptr;
    sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(other, "SELECT value FROM statistics WHERE name = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(other);
    return value;
  }
  std::string path;
  sqlite3* db = nullptr;
  std::unique_ptr<os::WriteQueue> queue;
};

using Clock = std::chrono::steady_clock;

void BM_SolveSavesSyncs(benchmark::State& state) {
  const bool handed = state.range(0) == 1;
  mainThread = true;
  int64_t fileSyncs = 0;
  int64_t usersSyncs = 0;
  double longestMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    os::createDirectories(folder.path() + "/thumbs");
    os::UserDefaults defaults(folder.path() + "/UserDefaults.plist");
    Saves saves(folder.path());
    if (handed) saves.queue->useThread();
    PreviewImage preview(44, 44, 2);
    state.ResumeTiming();
    for (int solve = 1; solve <= 3; ++solve) {
      const auto begins = Clock::now();
      const int64_t before = mainSyncs.load();
      const os::Value hints = os::Value::dictionary({{"hintpoint", solve}, {"hintslot", 5}});
      const std::string thumb = folder.path() + "/thumbs/th01" + std::to_string(solve) + "@2x.png";
      if (handed) {
        SecureConfigStore::shared()->handConfig(hints, "profiles.scfg", {});
        defaults.setInteger(solve, "solved");
        preview.handPNG(thumb);
      } else {
        SecureConfig::writeConfig(hints, "profiles.scfg");
        os::writePropertyList(os::Value::dictionary({{"solved", solve}}), defaults.path(),
                              os::PropertyListFormat::Binary);
        preview.writePNG(thumb);
      }
      fileSyncs += mainSyncs.load() - before;
      const int64_t beforeUsers = mainSyncs.load();
      saves.queue->beginBatch();
      for (int key = 0; key < 40; ++key) {
        saves.queue->write(saves.db, "statistics " + std::to_string(key), kSave,
                           {"s" + std::to_string(key), int64_t{solve}});
      }
      saves.queue->endBatch();
      usersSyncs += mainSyncs.load() - beforeUsers;
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - begins).count());
    }
    state.PauseTiming();
    os::FileWriter::settle();
    saves.queue->settle();
    // The files hold the last solve's.
    const os::Value sealed = SecureConfig::readConfig("profiles.scfg");
    if (sealed["hintpoint"].integerValue() != 3 ||
        os::UserDefaults(defaults.path()).integerForKey("solved") != 3 ||
        !os::fileExists(folder.path() + "/thumbs/th013@2x.png") || saves.stored("s39") != 3) {
      state.SkipWithError("a file does not hold the last solve's save");
    }
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["files_syncs"] = static_cast<double>(fileSyncs) / iterations;
  state.counters["usersdb_syncs"] = static_cast<double>(usersSyncs) / iterations;
  state.counters["longest_solve_ms"] = longestMs;
}
BENCHMARK(BM_SolveSavesSyncs)->ArgName("mode")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// BM_MatchSavesSyncs: a match's saves of both databases, as the game makes them: at each of its three puzzles the
// counters of users.db (a batch of 8 saves) and an achievement's report to gameservice.db (one row a report, the
// larger percent kept), then the settlement: the hints' row of users.db, waited for before the note that says it is
// written (WriteQueue::settle: the settlement's one wait), and the score's report. mode:0 commits on the main
// thread (as before), mode:1 on each queue's thread. Counters: the main thread's fsyncs for users.db (usersdb_syncs)
// and for gameservice.db (store_syncs) over a match, and the time the main thread waited in the settlement's settle
// (settle_ms). After the run both databases must hold the match's last saves.
void BM_MatchSavesSyncs(benchmark::State& state) {
  const bool threaded = state.range(0) == 1;
  const std::string kReport =
      "INSERT INTO statistics (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE SET value = "
      "max(value, excluded.value)";
  mainThread = true;
  int64_t usersSyncs = 0;
  int64_t storeSyncs = 0;
  double settleMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    Saves users(folder.path());
    Saves store(folder.path() + "/store");
    if (threaded) {
      users.queue->useThread();
      store.queue->useThread();
    }
    state.ResumeTiming();
    for (int puzzle = 1; puzzle <= 3; ++puzzle) {
      int64_t before = mainSyncs.load();
      users.queue->beginBatch();
      for (int key = 0; key < 8; ++key) {
        users.queue->write(users.db, "statistics m" + std::to_string(key), kSave,
                           {"m" + std::to_string(key), int64_t{puzzle}});
      }
      users.queue->endBatch();
      usersSyncs += mainSyncs.load() - before;
      before = mainSyncs.load();
      store.queue->write(store.db, "achievement solver", kReport, {std::string("solver"), int64_t{puzzle * 30}});
      storeSyncs += mainSyncs.load() - before;
    }
    int64_t before = mainSyncs.load();
    users.queue->write(users.db, "profile 1", kSave, {std::string("hints"), int64_t{12}});
    const auto settles = Clock::now();
    users.queue->settle();
    settleMs += std::chrono::duration<double, std::milli>(Clock::now() - settles).count();
    usersSyncs += mainSyncs.load() - before;
    before = mainSyncs.load();
    store.queue->write(store.db, "score match", kReport, {std::string("match"), int64_t{3}});
    storeSyncs += mainSyncs.load() - before;
    state.PauseTiming();
    store.queue->settle();
    if (users.stored("hints") != 12 || users.stored("m7") != 3 || store.stored("solver") != 90 ||
        store.stored("match") != 3) {
      state.SkipWithError("a database does not hold the match's last save");
    }
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["usersdb_syncs"] = static_cast<double>(usersSyncs) / iterations;
  state.counters["store_syncs"] = static_cast<double>(storeSyncs) / iterations;
  state.counters["settle_ms"] = settleMs / iterations;
}
BENCHMARK(BM_MatchSavesSyncs)->ArgName("mode")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
