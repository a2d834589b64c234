// The launch of a signed-in player whose data folder holds a large game-service store (gameservice.db, 344 MB in a
// few big rows), its pages dropped from the page cache before each run (posix_fadvise DONTNEED: cold, as after a
// reboot, as far as a program can make it), against the same launch with no store at all. Whole process, from the
// fork to its exit: "frames 1, quit", the launch's first frame (the boot) and the quit, as bench_launch measures it.
// Nothing of the store may hold the launch: the goal is the cold store's launch within 1.2 times the launch without.
//
//   build/bench/bench_launch_store --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// VARDLE_BENCH_BUNDLE=DIR names another bundle, VARDLE_BENCH_GAME=FILE another game binary, VARDLE_BENCH_STORE_MB
// another size of store.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStart.h"
#include "bench/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

std::string bundle() {
  const char* chosen = std::getenv("VARDLE_BENCH_BUNDLE");
  return chosen ? chosen : VARDLE_BUNDLE_DIR;
}

fs::path scratch() {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vardle-bench-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

int runGame(const std::string& data, bool quiet = true) {
  const std::string script = (scratch() / "quit.txt").string();
  if (!fs::exists(script)) std::ofstream(script) << "frames 1\nquit\n";
  std::optional<int> status = runChild(benchGame(),
                                       {"--headless", "--device", "iphone5", "--no-cloud", "--player-id", "ann",
                                        "--bundle", bundle(), "--data-dir", data, "--script", script},
                                       nullptr, !quiet);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A data folder of an earlier start of ann's.
std::string dataFolder(const std::string& name) {
  const std::string data = (scratch() / name).string();
  if (!fs::exists(data)) runGame(data);
  return data;
}

// The store as the game makes it, of `megabytes` rows of a scores' name of a megabyte each (the longest cell the game
// reads is a mebibyte): its pages are mostly overflow pages, which SQLite's check follows one by one.
bool makeStore(const std::string& path, int megabytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const std::string schema =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
      "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
      "PRIMARY KEY (player, identifier));"
      "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
      "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(megabytes) +
      ") INSERT INTO scores SELECT 'p' || i, 'com.tessaly.vardle.multiplayer_rank', printf('%.1000000c', 'x'), i "
      "FROM n; COMMIT;";
  const bool made = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

// Its pages out of the page cache (written to the disk first, so that they can go).
bool dropCached(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return dropped;
}

bool ready(benchmark::State& state) {
  if (!fs::exists(benchGame())) {
    state.SkipWithError("build the game first (build/vardle)");
    return false;
  }
  return true;
}

void BM_LaunchSignedInNoStore(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string data = dataFolder("none");
  for (auto _ : state) {
    if (runGame(data) != 0) state.SkipWithError("the game failed");
  }
}

void BM_LaunchSignedInColdStore(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string data = dataFolder("store");
  const std::string store = data + "/gameservice.db";
  const char* size = std::getenv("VARDLE_BENCH_STORE_MB");
  if (!fs::exists(store) && !makeStore(store, size ? std::atoi(size) : 344)) {
    state.SkipWithError("the store cannot be made");
    return;
  }
  state.counters["store_mb"] = static_cast<double>(fs::file_size(store)) / 1e6;
  for (auto _ : state) {
    state.PauseTiming();
    if (!dropCached(store)) state.SkipWithError("the store's pages cannot be dropped from the cache");
    state.ResumeTiming();
    if (runGame(data) != 0) state.SkipWithError("the game failed");
  }
}

BENCHMARK(BM_LaunchSignedInNoStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaunchSignedInColdStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  setBenchEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(scratch(), error);
  return 0;
}
