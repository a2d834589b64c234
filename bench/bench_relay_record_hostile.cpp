// A record of the relay's that no relay wrote: a whole header, then megabytes of bytes made to cost its reader (the
// search past torn entries): the read and the relay's start on it.
//
//   BM_RelayRecordSpoiltRead/MiB/pattern    the reader (readKeptRecord) on such a record: `checked_per_byte` the bytes
//                                           whose checks it computed over the record's size.
//   BM_RelayRecordSpoiltStart/MiB/pattern   start() in this process on such a record, until it listens: `start_cpu_ms`
//                                           the process's CPU time in start(). The run fails above kStartCpuGoalMs.
// Patterns: 0, one byte (0x03) over and over; 1, heads of ended entries (a length the relay writes, a count and a time
// in range) every 19 bytes, each of an earlier release's form; 2, the same in the form written now.
//
//   build/bench/bench_relay_record_hostile [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerRecord.h"

namespace {

// The start on 16 MiB of such bytes: well under what a start on a record at its bounds takes.
constexpr double kStartCpuGoalMs = 250;

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::vector<uint8_t> spoiltRecord(size_t mib, int pattern) {
  std::vector<uint8_t> bytes = os::relayRecordHeader(77, 1);
  const size_t size = bytes.size() + (mib << 20);
  std::vector<uint8_t> unit{0x03};
  if (pattern > 0) {
    unit = {static_cast<uint8_t>(pattern == 1 ? 0x02 : 0x12), 0x00, 0x02, 1};
    unit.resize(19, 0);
  }
  while (bytes.size() < size) bytes.insert(bytes.end(), unit.begin(), unit.end());
  bytes.resize(size);
  return bytes;
}

void BM_RelayRecordSpoiltRead(benchmark::State& state) {
  const std::vector<uint8_t> bytes =
      spoiltRecord(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
  const uint64_t before = os::relayRecordBytesCheckedOnThisThread();
  for (auto _ : state) {
    std::optional<os::KeptRecord> read = os::readKeptRecord(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(read);
  }
  state.counters["checked_per_byte"] = static_cast<double>(os::relayRecordBytesCheckedOnThisThread() - before) /
                                       static_cast<double>(state.iterations()) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_RelayRecordSpoiltRead)
    ->ArgsProduct({{4, 16}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_RelayRecordSpoiltStart(benchmark::State& state) {
  os::initializeEnet();
  os::LogSink previous = os::setLogSink([](const std::string&) {});
  const std::vector<uint8_t> bytes =
      spoiltRecord(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string folder = std::filesystem::temp_directory_path().string() + "/vardle-bench-spoilt-" +
                             std::to_string(::getpid());
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    os::writeFileAtomically(folder + "/" + os::kRelayRecordName, bytes);
    os::MatchServerOptions options;
    options.port = 0;
    options.recordFolder = folder;
    auto relay = std::make_unique<os::MatchServer>(options);
    state.ResumeTiming();
    const double cpu = processCpuMs();
    if (!relay->start()) state.SkipWithError("the relay did not start");
    const double startCpu = processCpuMs() - cpu;
    state.PauseTiming();
    worst = std::max(worst, startCpu);
    state.counters["start_cpu_ms"] = startCpu;
    relay.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  os::setLogSink(previous);
  if (state.range(0) <= 16 && worst > kStartCpuGoalMs)
    state.SkipWithError(("the start took " + std::to_string(worst) + " ms of CPU: past its goal").c_str());
}
BENCHMARK(BM_RelayRecordSpoiltStart)
    ->ArgsProduct({{4, 16}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
