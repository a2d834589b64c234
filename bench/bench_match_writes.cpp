// The frames of a match and the disk: a match's notes and questions written as the play scene writes them, ahead
// (handed to the match files' writer thread: MatchManager::WritesAhead, as the scene writes them in play) or at once
// (the frame waits for the writer, as every write of a match once did on the main thread), with the disk idle or
// busy (a thread of this process writing 8 MiB files and fsyncing each, on the same file system, all along).
//
// A match here is 1,200 frames of 2 ms of work each (at 60 a second, 20 s of play), with the writes of a real match
// of the side that solves nothing: its question written 14 times (the other's records as they come) and its note 5
// times, each of its real size (the sealed question of one entry, the sealed note). Measured per match:
//   - longest_frame_ms: the longest frame, its work and the writes it made;
//   - main_write_ms: the time the main thread spent in the writes (handing them, or waiting for them);
//   - main_blocks: the main thread's voluntary context switches within the writes (a wait for the disk, fsync above
//     all, is one; handing a write is none).
// Args: {ahead 1 / at once 0, busy disk 1 / idle 0}.
//
//   build/bench/bench_match_writes --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchQuestionFile.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 1200;
constexpr auto kFrameWork = std::chrono::milliseconds(2);
constexpr int kQuestionWrites = 14, kNoteWrites = 5;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// The folder of the run, as the game's documents.
const std::string& folder() {
  static const std::string made = [] {
    os::setLogSink([](const std::string&) {});
    std::string pattern = (fs::temp_directory_path() / "vardle-bench-match-writes-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    os::setDocumentsDirectory(pattern);
    return pattern;
  }();
  return made;
}

// A disk kept busy by a thread that writes and fsyncs 8 MiB files while it lives.
class BusyDisk {
 public:
  explicit BusyDisk(bool busy) {
    if (!busy) return;
    thread_ = std::thread([this] {
      const std::vector<char> chunk(8 << 20, 'x');
      const std::string path = folder() + "/busy.bin";
      while (!stop_) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (::write(fd, chunk.data(), chunk.size()) < 0) {
          ::close(fd);
          return;
        }
        ::fsync(fd);
        ::close(fd);
      }
      ::unlink(path.c_str());
    });
  }
  ~BusyDisk() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_MatchWrites(benchmark::State& state) {
  const bool ahead = state.range(0) != 0;
  BusyDisk disk(state.range(1) != 0);
  folder();
  MatchManager* manager = MatchManager::managerWithServices(MatchManagerServices{});
  // The question of one entry, and a note of its size, as a match writes them.
  match_question_file::Entry entry;
  entry.question.match = 7;
  entry.question.bet = 2;
  entry.question.puzzleCount = 5;
  entry.question.time = 300;
  const std::string notePath = os::documentsPath(MatchResultSettlement::kPendingFileName);
  const std::vector<uint8_t> note = StorageSecure::encodeWithData(std::vector<uint8_t>(96, 1));
  double longest = 0, writing = 0;
  long blocks = 0;
  for (auto _ : state) {
    longest = writing = 0;
    blocks = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      const Clock::time_point start = Clock::now();
      while (Clock::now() - start < kFrameWork) {
      }
      const bool question = frame % (kFrames / kQuestionWrites) == kFrames / kQuestionWrites / 2;
      const bool noteDue = frame % (kFrames / kNoteWrites) == 1;
      if (question || noteDue) {
        const Clock::time_point writeStart = Clock::now();
        const long switches = voluntarySwitches();
        {
          std::optional<MatchManager::WritesAhead> scope;
          if (ahead) scope.emplace(*manager);
          if (question) {
            entry.question.side.othersTaken = static_cast<uint32_t>(frame);
            match_question_file::write({entry});
          }
          if (noteDue) MatchManager::writeMatchFile(notePath, note);
        }
        blocks += voluntarySwitches() - switches;
        writing += msSince(writeStart);
      }
      // The main queue's turn: what the writer tells of its writes.
      os::MainQueue::shared().runPending();
      longest = std::max(longest, msSince(start));
    }
    state.PauseTiming();
    MatchManager::matchFileWriter().waitFor(MatchManager::matchFileWriter().lastHanded());
    os::MainQueue::shared().drain();
    state.ResumeTiming();
  }
  manager->release();
  state.counters["longest_frame_ms"] = longest;
  state.counters["main_write_ms"] = writing;
  state.counters["main_blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_MatchWrites)
    ->ArgNames({"ahead", "busy"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
