// The launch of a signed-in player whose data folder holds a large game-service store (gameservice.db of about
// 250 MB, in the shape a player's store has: 100,000 players' rows, each with the game's 21 achievements and a score
// on the board), against the same launch with no store at all.
//
// BM_LaunchSignedIn*: the whole process, from the fork to its exit, the store's pages dropped from the page cache
// before each run (posix_fadvise DONTNEED: cold, as after a reboot, as far as a program can make it): "frames 1,
// quit", the launch's first frame (the boot) and the quit, as bench_launch measures it. Nothing of the store may hold
// the launch: the goal is the cold store's launch within 1.2 times the launch without.
//
// BM_StartFrames/repair:0|1: the longest main-thread frame of a start (paced at 60 steps a second, as a window's
// frames) from the launch until the store's check is done and a second more, of a store the check finds sound
// (repair:0) and of the same store with SQLite's statistics of ANALYZE in it, which the start repairs (repair:1: the
// rows read, the repaired store made and put in place). The game logs its longest step (VARDLE_LOG_LONGEST_STEP).
// Counters: longest_frame_ms, and check_s, the wall time from the start to the check's end. The goal: the repairing
// start's longest frame within 2 times the other's.
//
//   build/bench/bench_launch_store --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// VARDLE_BENCH_BUNDLE=DIR names another bundle, VARDLE_BENCH_GAME=FILE another game binary,
// VARDLE_BENCH_STORE_PLAYERS another count of players in the store (10,000 make about 25 MB, for a quick run).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

// The store as the game makes it, of `players` players' rows: each with the game's 21 achievements at 100 % and a
// score on the multiplayer board under a name of their own (about 2.5 KB a player, the keys' indexes included).
bool makeStore(const std::string& path, int players) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  std::string achievements;
  for (const char* name : {"move_the_world", "so_easy", "novice", "more_difficulties_please", "apprentice",
                           "make_them_harder", "expert", "im_a_genius", "grand_master", "vardle_addicted",
                           "fast_thinking", "on_a_row", "first_time", "great_start", "puzzle_master", "triple_perfect",
                           "collection", "ultimate_collection", "perfectionist", "consistent_solver", "scraping_by"}) {
    achievements += std::string(achievements.empty() ? "" : ", ") + "('com.tessaly.vardle." + name + "')";
  }
  const std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;"
      "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
      "PRIMARY KEY (player, identifier));"
      "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
      "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
      "BEGIN; CREATE TEMP TABLE ids (identifier TEXT); INSERT INTO ids VALUES " + achievements + ";"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(players) + ") "
      "INSERT INTO achievements SELECT printf('player%06d', i), identifier, 100 FROM n, ids;"
      "INSERT INTO scores SELECT player, 'com.tessaly.vardle.multiplayer_rank', 'Player ' || substr(player, 7), "
      "abs(random() % 100000) FROM achievements WHERE identifier = 'com.tessaly.vardle.novice';"
      "INSERT INTO scores VALUES ('ann', 'com.tessaly.vardle.multiplayer_rank', 'Ann', 5); COMMIT;";
  const bool made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

int storePlayers() {
  const char* chosen = std::getenv("VARDLE_BENCH_STORE_PLAYERS");
  return chosen ? std::max(1, std::atoi(chosen)) : 100000;
}

// The store of storePlayers() players' rows, made once a run of the benchmark under `name`, and copied where asked.
std::string madeStore() {
  static const std::string path = [] {
    const std::string made = (scratch() / "made.db").string();
    return makeStore(made, storePlayers()) ? made : std::string();
  }();
  return path;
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
  std::error_code error;
  if (!fs::exists(store) && (madeStore().empty() || !fs::copy_file(madeStore(), store, error))) {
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

// The same store with SQLite's statistics of ANALYZE in it: a schema not the game's, which the start repairs.
std::string madeStoreToRepair() {
  static const std::string path = [] {
    const std::string made = (scratch() / "made-analyzed.db").string();
    std::error_code error;
    if (madeStore().empty() || !fs::copy_file(madeStore(), made, fs::copy_options::overwrite_existing, error)) {
      return std::string();
    }
    sqlite3* db = nullptr;
    const bool analyzed = sqlite3_open(made.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return analyzed ? made : std::string();
  }();
  return path;
}

// The game started paced on `data`, its log written to `log`; its id, or -1.
pid_t startPaced(const std::string& data, const std::string& log) {
  const std::string script = (scratch() / "stay.txt").string();
  if (!fs::exists(script)) std::ofstream(script) << "waitfor menu 600\nwait 86400\nquit\n";
  std::vector<std::string> words{benchGame(), "--headless", "--realtime", "--device", "iphone5", "--no-cloud",
                                 "--player-id", "ann", "--bundle", bundle(), "--data-dir", data, "--script", script};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A start from the launch until the store's check is done (repaired where it needs it) and a second more, then a
// quit (SIGTERM); the longest main-thread frame of the run, as the game logs it.
void BM_StartFrames(benchmark::State& state) {
  if (!ready(state)) return;
  const bool repair = state.range(0) != 0;
  const std::string data = dataFolder(repair ? "frames-repair" : "frames-sound");
  const std::string master = repair ? madeStoreToRepair() : madeStore();
  if (master.empty()) {
    state.SkipWithError("the store cannot be made");
    return;
  }
  const std::string store = data + "/gameservice.db";
  const std::string log = (scratch() / (repair ? "frames-repair.log" : "frames-sound.log")).string();
  double longestMs = 0, checkSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy of the store, cold, and nothing a run before left of it.
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("gameservice.db", 0) == 0 || name == ".vardle-notices-owed") fs::remove(entry.path());
    }
    std::error_code error;
    if (!fs::copy_file(master, store, error) || !dropCached(store)) {
      state.SkipWithError("the store cannot be copied");
      break;
    }
    state.ResumeTiming();
    const auto began = std::chrono::steady_clock::now();
    const pid_t game = startPaced(data, log);
    if (game < 0) {
      state.SkipWithError("the game cannot be started");
      break;
    }
    const auto until = began + std::chrono::seconds(900);
    bool done = false;
    while (!(done = fileText(log).find("its check is done") != std::string::npos) &&
           std::chrono::steady_clock::now() < until && ::waitpid(game, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(game, SIGTERM);
    ::waitpid(game, nullptr, 0);
    const std::string text = fileText(log);
    const size_t at = text.find("the longest step took ");
    if (!done || at == std::string::npos) {
      state.SkipWithError(done ? "the game logged no longest step" : "the store's check did not end");
      break;
    }
    if (repair && text.find("repaired, the original kept as") == std::string::npos) {
      state.SkipWithError("the store was not repaired");
      break;
    }
    longestMs = std::max(longestMs, std::atof(text.c_str() + at + std::strlen("the longest step took ")));
  }
  state.counters["longest_frame_ms"] = longestMs;
  state.counters["check_s"] = checkSeconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["store_mb"] = static_cast<double>(fs::file_size(master)) / 1e6;
}

BENCHMARK(BM_LaunchSignedInNoStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaunchSignedInColdStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StartFrames)->ArgName("repair")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  setBenchEnvironment();
  // The games started log their longest step (BM_StartFrames).
  setenv("VARDLE_LOG_LONGEST_STEP", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(scratch(), error);
  return 0;
}
