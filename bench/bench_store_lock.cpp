// The longest frame while another program holds gameservice.db (BEGIN EXCLUSIVE): what the game service does on the
// main thread for three relax solves, a solve a second, at 60 frames a second on a fake clock. Each solve reads an
// achievement's progress, reports three achievements and a score and reads the board, as a solve and its result
// screen do; every frame pumps the main queue (the write queue's tries of the held store). Cases: the lock taken
// before the store is opened, the lock taken once it is open, and the baseline, the same run without a lock.
// Counters: the longest frame (ms) of all the runs, that of the run whose longest frame was the shortest, and the
// reports still kept at the end of a run; a lock that lets go at the end must let every report through. A run whose
// longest frame passes kLongestFrameMs fails (SkipWithError), and so does a lock under which even the best of the
// runs has a frame past kHeldFrameMs: under a lock nothing of the store is waited for nor synced on the main thread,
// so a frame past it comes of the machine's load, which spares one run of the five; a wait for the lock on a read,
// an open or a try of the reports comes back in every run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"

namespace {

// The bound of the longest frame under a lock: the write queue's moment, twice (a check and a write), with room for
// the synced writes of the store and of the file of the reports that wait, on a loaded machine (the run without a
// lock stays under it too). A wait for the lock (two seconds, for each of the open, the check, a read) passes it.
constexpr double kLongestFrameMs = 400;
// The bound of the best run's longest frame under a lock: half the store's former moment of 20 ms, far beyond what
// the calls cost from memory (well under a millisecond).
constexpr double kHeldFrameMs = 10;
constexpr int kRuns = 5;
constexpr int kSolves = 3;
constexpr int kFramesPerSolve = 60;

enum class Lock { None, BeforeOpen, AfterOpen };

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/vardle-bench-store-XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_FramesUnderAStoreLock(benchmark::State& state) {
  const Lock lock = static_cast<Lock>(state.range(0));
  os::GameService& service = os::GameService::shared();
  double longestMs = 0, bestRunMs = 1e9;
  size_t keptAtTheEnd = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    os::FakeClock clock(1000);
    os::setMainClock(&clock);
    os::setDocumentsDirectory(folder.path());
    service.closeStore();
    service.setIdentity("ann", "Ann", "");
    service.reportScore("relax", 1);  // the store made
    service.closeStore();
    sqlite3* other = nullptr;
    sqlite3_open((folder.path() + "/" + os::GameService::kStoreFileName).c_str(), &other);
    if (lock == Lock::AfterOpen) service.achievementProgress("open");
    if (lock != Lock::None) {
      sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE scores SET score=score", nullptr, nullptr, nullptr);
    }
    state.ResumeTiming();

    double runMs = 0;
    for (int frame = 0; frame < kSolves * kFramesPerSolve; ++frame) {
      auto begins = std::chrono::steady_clock::now();
      clock.advance(1.0 / 60);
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
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begins).count();
      runMs = std::max(runMs, ms);
    }
    longestMs = std::max(longestMs, runMs);
    bestRunMs = std::min(bestRunMs, runMs);

    state.PauseTiming();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the lock ends, the queue's tries let every report through.
    for (int frame = 0; frame < 600 && service.keptReportCount() > 0; ++frame) {
      clock.advance(1.0 / 60);
      os::MainQueue::shared().runPending();
    }
    keptAtTheEnd = std::max(keptAtTheEnd, service.keptReportCount());
    service.closeStore();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
    os::setDocumentsDirectory("");
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = longestMs;
  state.counters["best_run_ms"] = bestRunMs;
  state.counters["kept_at_end"] = static_cast<double>(keptAtTheEnd);
  if (longestMs > kLongestFrameMs) state.SkipWithError("a frame froze on the store's lock");
  if (lock != Lock::None && bestRunMs > kHeldFrameMs) {
    state.SkipWithError("a frame waited on the store's lock in every run");
  }
  if (keptAtTheEnd > 0) state.SkipWithError("reports were still kept after the lock ended");
}
BENCHMARK(BM_FramesUnderAStoreLock)
    ->ArgName("lock")
    ->Arg(static_cast<int>(Lock::None))
    ->Arg(static_cast<int>(Lock::BeforeOpen))
    ->Arg(static_cast<int>(Lock::AfterOpen))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRuns);

}  // namespace

BENCHMARK_MAIN();
