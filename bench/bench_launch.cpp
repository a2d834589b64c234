// Launch to menu, whole process: the game started headless with a script, from the fork to its exit. The boot
// runs in the first frame (window, GL view, splash, both sprite sheets, databases, profiles, packs, statistics,
// sealed files, sounds, language) and the fade to the menu is named there; "frames 1, quit" therefore measures the
// launch without the fade, ended as the platform would end it. Headless runs step a fake clock, so the fade's
// second costs only the drawing of its 60 frames, measured apart.
//
// Baselines in the same run: the same program refusing a bad command line (process start and dynamic linking), and
// bench/minimal_gl, the least a drawing program costs (an EGL context, one textured quad, one pixel read back).
//
//   build/bench/bench_launch --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// The bundle is the build's; VARDLE_BENCH_BUNDLE=DIR names another, VARDLE_BENCH_GAME=FILE another game binary.
// Each run also counts the child's CPU time (user + system) and its page faults, per launch.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStart.h"
#include "bench/ChildProcess.h"
#include "os/foundation/Paths.h"

namespace {

namespace fs = std::filesystem;

std::string game() { return benchGame(); }

// What the children used, summed over a benchmark's runs.
struct ChildUsage {
  double cpuSeconds = 0;
  double pageFaults = 0;
  int runs = 0;
};
ChildUsage usage;

void reportUsage(benchmark::State& state) {
  if (usage.runs == 0) return;
  state.counters["cpu_ms"] = usage.cpuSeconds * 1000 / usage.runs;
  state.counters["page_faults"] = usage.pageFaults / usage.runs;
  usage = ChildUsage{};
}

std::string bundle() {
  const char* chosen = std::getenv("VARDLE_BENCH_BUNDLE");
  return chosen ? chosen : VARDLE_BUNDLE_DIR;
}

fs::path scratch() {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "vardle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

std::string script(const std::string& name, const std::string& text) {
  fs::path file = scratch() / name;
  std::ofstream(file) << text;
  return file.string();
}

std::string minimalGL() { return os::executableDirectory() + "/minimal_gl"; }

// Runs a program with these arguments, its output thrown away, and counts what it used; answers its exit status.
int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  rusage used{};
  std::optional<int> status = runChild(program, arguments, &used);
  if (!status) return -1;
  usage.cpuSeconds += static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                      static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  usage.pageFaults += static_cast<double>(used.ru_minflt + used.ru_majflt);
  ++usage.runs;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

int runGame(const std::vector<std::string>& arguments) { return runProgram(game(), arguments); }

std::vector<std::string> headless(const std::string& dataDir, const std::string& scriptFile) {
  return {"--headless", "--device", "iphone5", "--bundle", bundle(), "--data-dir", dataDir, "--script", scriptFile};
}

bool ready(benchmark::State& state) {
  if (!fs::exists(game())) {
    state.SkipWithError("build the game first (build/vardle)");
    return false;
  }
  if (!fs::exists(bundle() + "/puzzles.db")) {
    state.SkipWithError("the bundle has no puzzle database; set VARDLE_BENCH_BUNDLE to one that has");
    return false;
  }
  return true;
}

void BM_ProcessBaseline(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    if (runGame({"--no-such-option"}) != 2) state.SkipWithError("unexpected exit status");
  }
  reportUsage(state);
}

void BM_MinimalGLProgram(benchmark::State& state) {
  if (!ready(state)) return;
  if (!fs::exists(minimalGL())) {
    state.SkipWithError("build bench/minimal_gl first");
    return;
  }
  for (auto _ : state) {
    if (runProgram(minimalGL(), {}) != 0) state.SkipWithError("minimal_gl failed");
  }
  reportUsage(state);
}

// A fresh data folder each time: the user database is copied from its template and the sealed files are made.
void BM_LaunchFirstStart(benchmark::State& state) {
  if (!ready(state)) return;
  std::string quit = script("quit.txt", "frames 1\nquit\n");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string data = (scratch() / ("first-" + std::to_string(round++))).string();
    state.ResumeTiming();
    if (runGame(headless(data, quit)) != 0) state.SkipWithError("the game failed");
    state.PauseTiming();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  reportUsage(state);
}

// The data folder of an earlier start.
void BM_LaunchSecondStart(benchmark::State& state) {
  if (!ready(state)) return;
  std::string quit = script("quit.txt", "frames 1\nquit\n");
  std::string data = (scratch() / "second").string();
  runGame(headless(data, quit));
  usage = ChildUsage{};
  for (auto _ : state) {
    if (runGame(headless(data, quit)) != 0) state.SkipWithError("the game failed");
  }
  reportUsage(state);
}

// The same with the fade's frames drawn until the menu runs (the fake clock makes its second free).
void BM_LaunchSecondStartThroughFade(benchmark::State& state) {
  if (!ready(state)) return;
  std::string fade = script("fade.txt", "wait 1.05\nquit\n");
  std::string data = (scratch() / "fade").string();
  runGame(headless(data, fade));
  usage = ChildUsage{};
  for (auto _ : state) {
    if (runGame(headless(data, fade)) != 0) state.SkipWithError("the game failed");
  }
  reportUsage(state);
}

BENCHMARK(BM_ProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_MinimalGLProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaunchFirstStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaunchSecondStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaunchSecondStartThroughFade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // The games it starts inherit it.
  setBenchEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(scratch(), error);
  return 0;
}
