// One frame of the puzzle list against one frame of the play scene at rest, in the same process and run: the game
// launched headless in-process on the default phone (iphone5, 640 x 1136 pixels), driven through the headless
// runner's own commands to the challenge mode's first puzzle set, then to a puzzle.
//   - BM_PuzzleListStill: the list shown, nothing moving (the director paused under it);
//   - BM_PuzzleListDragged: a finger on the list moving 6 points a frame, up then down;
//   - BM_PuzzleListCoasting: the list sliding on after a fling (flung again, untimed, whenever it stops);
//   - BM_PlaySceneAtRest: the baseline, the play scene on its puzzle with nothing touched;
//   - BM_PlaySceneStartedDirectly: the second baseline, the same play scene at rest in a game started straight
//     into it (--start-scene play), which never built the menus or the lists. A game launches once per process, so
//     this one runs in a child of the benchmark (the same program with --direct-play-scene and the same benchmark
//     options), after the others; its lines follow theirs.
// A frame is one step of the runner (the clock's 1/60 s, the display refresh with the director's and the view
// layer's links, timers, the main queue) and a glFinish, so that the software renderer's threads have drawn it;
// the time is wall time, the CPU time the whole process's (the main thread and the software renderer's threads).
// Counters: engine_frames, the director's frames per step (its scene drawn again); main_thread_ms, the main
// thread's own CPU time per step (layout, painting rows, uploads, GL calls; not the rasterising).
//
//   build/bench/bench_list_frames --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The first launch (which makes the data folder) runs the built game as a child; VARDLE_BENCH_GAME=FILE names
// another game binary.

#include <benchmark/benchmark.h>

#include <GLES/gl.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStart.h"
#include "Classes/App/AppController.h"
#include "bench/ChildProcess.h"
#include "Classes/App/ScriptCommands.h"
#include "Classes/Play/Game.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/ui/UIScrollView.h"
#include "os/ui/UIWindow.h"


namespace {

namespace fs = std::filesystem;

constexpr int64_t kPointer = 7;

os::HeadlessRunner* runner = nullptr;
enum class Screen { Launched, List, Play } screen = Screen::Launched;
bool lost = false;
// This process is the child that measures the play scene of a game started straight into it.
bool directPlay = false;
constexpr const char* kDirectPlayOption = "--direct-play-scene";

bool script(const std::string& text) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  if (!os::HeadlessRunner::parseScript(text, commands, error)) return false;
  for (const os::ScriptCommand& c : commands)
    if (!runner->execute(c)) return false;
  return true;
}

// Brings the game to the screen, forward only: the launch, the puzzle list, the play scene.
bool reach(Screen wanted) {
  if (lost) return false;
  if (directPlay) {
    if (screen == Screen::Launched) lost = !script("waitfor playing 10\nwait 1");
    screen = Screen::Play;
    return !lost && wanted == Screen::Play;
  }
  if (screen == Screen::Launched && wanted >= Screen::List) {
    // As scripts/screenshots goes: puzzles, challenge, the first pack, its first set.
    lost = !script("wait 2\ntap 160 310\nwait 1.5\ntap 160 191\nwait 1.5\ntap 160 66\nwait 1.5\ntap 160 88\nwait 1.5");
    lost = lost || !UIWindow::keyWindow() || !UIWindow::keyWindow()->hasOverlays();
    screen = Screen::List;
  }
  if (screen == Screen::List && wanted == Screen::Play) {
    lost = !script("tap 160 200\nwaitfor playing 10\nwait 1");
    screen = Screen::Play;
  }
  return !lost && screen == wanted;
}

uint64_t engineFrames() { return CCDirector::sharedDirector()->totalFrames(); }

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The main thread's CPU time in the timed frames of the running benchmark.
double mainThreadSeconds = 0;

void frame() {
  double start = threadSeconds();
  runner->step();
  glFinish();
  mainThreadSeconds += threadSeconds() - start;
}

double perIteration(const benchmark::State& state, double total) {
  return total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void report(benchmark::State& state, uint64_t framesBefore) {
  state.counters["engine_frames"] = perIteration(state, static_cast<double>(engineFrames() - framesBefore));
  state.counters["main_thread_ms"] = perIteration(state, mainThreadSeconds * 1000);
}

void BM_PuzzleListStill(benchmark::State& state) {
  if (!reach(Screen::List)) return state.SkipWithError("the puzzle list was not reached");
  runner->steps(30);
  uint64_t before = engineFrames();
  mainThreadSeconds = 0;
  for (auto _ : state) frame();
  report(state, before);
}

void BM_PuzzleListDragged(benchmark::State& state) {
  if (!reach(Screen::List)) return state.SkipWithError("the puzzle list was not reached");
  os::App& app = os::App::shared();
  double y = 450, dy = -6;
  app.touchDown(kPointer, CGPointMake(160, y));
  runner->step();
  // Past the scroll threshold before the timing starts: from there on the list follows the finger.
  for (int i = 0; i < 4; ++i) {
    y += dy;
    app.touchMove(kPointer, CGPointMake(160, y));
    runner->step();
  }
  uint64_t before = engineFrames();
  mainThreadSeconds = 0;
  for (auto _ : state) {
    y += dy;
    if (y < 130 || y > 450) dy = -dy;
    app.touchMove(kPointer, CGPointMake(160, y));
    frame();
  }
  report(state, before);
  // Taken away without a fling or a tap on a row.
  app.touchCancel(kPointer);
  runner->stepUntil([] { return !UIScrollView::anyMoving(); }, 10);
  runner->steps(2);
}

void BM_PuzzleListCoasting(benchmark::State& state) {
  if (!reach(Screen::List)) return state.SkipWithError("the puzzle list was not reached");
  bool up = true;
  auto fling = [&] {
    if (up) {
      script("drag 160 450 160 120 0.08");
    } else {
      script("drag 160 120 160 450 0.08");
    }
    up = !up;
  };
  fling();
  uint64_t before = engineFrames();
  uint64_t pausedFrames = 0;
  mainThreadSeconds = 0;
  for (auto _ : state) {
    if (!UIScrollView::anyMoving()) {
      state.PauseTiming();
      uint64_t mark = engineFrames();
      fling();
      pausedFrames += engineFrames() - mark;
      state.ResumeTiming();
    }
    frame();
  }
  state.counters["engine_frames"] = perIteration(state, static_cast<double>(engineFrames() - before - pausedFrames));
  state.counters["main_thread_ms"] = perIteration(state, mainThreadSeconds * 1000);
  runner->stepUntil([] { return !UIScrollView::anyMoving(); }, 10);
  runner->steps(2);
}

void BM_PlaySceneAtRest(benchmark::State& state) {
  if (!reach(Screen::Play)) return state.SkipWithError("the play scene was not reached");
  runner->steps(30);
  uint64_t before = engineFrames();
  mainThreadSeconds = 0;
  for (auto _ : state) frame();
  report(state, before);
}

// In the order the game reaches them.
void registerBenchmarks() {
  using Benchmarks = std::vector<std::pair<const char*, void (*)(benchmark::State&)>>;
  Benchmarks list{{"BM_PuzzleListStill", BM_PuzzleListStill},
                  {"BM_PuzzleListDragged", BM_PuzzleListDragged},
                  {"BM_PuzzleListCoasting", BM_PuzzleListCoasting},
                  {"BM_PlaySceneAtRest", BM_PlaySceneAtRest}};
  Benchmarks direct{{"BM_PlaySceneStartedDirectly", BM_PlaySceneAtRest}};
  for (auto [name, function] : directPlay ? direct : list) {
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->MinTime(2.0);
  }
}

std::string game() { return benchGame(); }

// Runs the game with these arguments, its output thrown away; answers whether it exited with 0.
bool runGame(const std::vector<std::string>& arguments) {
  std::optional<int> status = runChild(game(), arguments);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark options as given, for the child; this program's own option taken out.
  std::vector<std::string> passOn;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == kDirectPlayOption) {
      directPlay = true;
      continue;
    }
    passOn.emplace_back(argv[i]);
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setBenchEnvironment();
  std::string pattern = (fs::temp_directory_path() / "vardle-bench-frames-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path work(pattern);
  std::string docs = (work / "docs").string(), cloud = (work / "cloud").string();
  std::vector<std::string> options{"--headless", "--device", "iphone5",    "--data-dir", docs,
                                   "--bundle",   VARDLE_BUNDLE_DIR, "--cloud-dir", cloud, "--no-cloud"};
  std::vector<std::string> launch = options;
  if (directPlay) launch.insert(launch.end(), {"--start-scene", "play"});
  // A data folder that has seen one launch, as the screenshots take them.
  std::ofstream(work / "first") << "wait 3\nquit\n";
  std::vector<std::string> first = options;
  first.insert(first.end(), {"--script", (work / "first").string()});
  if (!runGame(first)) {
    std::fprintf(stderr, "bench_list_frames: the first launch of %s failed\n", game().c_str());
    return 1;
  }

  registerScriptCommands();
  os::HeadlessRunner::registerCommand(
      {"benchmarks", "benchmarks", "runs the benchmarks",
       [](const std::vector<std::string>&, os::ScriptCommand&) { return std::string(); },
       [](os::HeadlessRunner& r, const os::ScriptCommand&) {
         runner = &r;
         registerBenchmarks();
         benchmark::RunSpecifiedBenchmarks();
         runner = nullptr;
         return !lost;
       }});
  std::ofstream(work / "script") << "benchmarks\nquit\n";
  std::vector<std::string> words{"bench_list_frames"};
  words.insert(words.end(), launch.begin(), launch.end());
  words.insert(words.end(), {"--script", (work / "script").string()});
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  int status = os::App::main(static_cast<int>(words.size()), args.data(), [] { return new AppController(); });
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(work, error);
  if (lost) std::fprintf(stderr, "bench_list_frames: a screen was not reached\n");
  if (!directPlay) {
    std::fflush(stdout);
    std::fflush(stderr);
    passOn.emplace_back(kDirectPlayOption);
    std::optional<int> child = runChild(os::executableDirectory() + "/bench_list_frames", passOn, nullptr, true);
    if (!child || !WIFEXITED(*child) || WEXITSTATUS(*child) != 0) {
      std::fprintf(stderr, "bench_list_frames: the run of the play scene started directly failed\n");
      if (status == 0) status = 1;
    }
  }
  return status;
}
