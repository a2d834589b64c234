// The relay's record at its bounds (kMatchFactsKept ended matches kept and as many ended with the relay, about 18 MB,
// written by this program as a relay would have): the relay's start on it, and a pair's data while the relay writes
// it whole.
//
//   BM_RelayRecordStart          start() in this process on such a record: `start_cpu_ms` the process's CPU time in
//                                start() (the read, the restore and the record written whole before it serves a
//                                link), `written_cpu_ms` the same (the rewrite is in place as it starts), `rss_MiB`
//                                what the process holds more after the start, `peak_MiB` its peak more (the kernel's
//                                mark reset before the start). The record's own size is `record_MiB`.
//   BM_RelayRecordStartProgram   the relay program (vardle-match-server, or VARDLE_BENCH_RELAY_SERVER=FILE) started on
//                                a copy of such a record, until it says its port: `start_cpu_ms`, `rss_MiB` and
//                                `peak_MiB` of the process then, `start_ms` the wall time, `rss_per_record` its
//                                memory then over the record's size. The relay built beside this program fails the
//                                run above its goals: kStartCpuGoalMs of CPU, kStartMemoryGoal times the record's
//                                size resident.
//   BM_RelayRecordRewriteStall/0 the relay (on its own thread) on such a record, 100 links making and ending matches
//                                (each a match every quarter second or so), one
//                                pair sending DATA every 20 ms; after a quiet second the relay is asked to write its
//                                record whole: `stall_ms_max` the longest a DATA took to arrive from then until a
//                                second after the rewrite was in place, `quiet_ms_max` the longest in the quiet second
//                                before, `rewrite_ms` the rewrite's time, `matches` those made meanwhile. The run fails
//                                above kStallBoundMs, or where the file in place then does not read.
//   BM_RelayRecordRewriteStall/1 the same with the rewrite all on the relay's loop (bytes built, sealed, written and
//                                flushed), as the relay did before its writer thread (with today's cheaper entries).
//
//   BM_RelayRecordChurn/1        the relay program (as above) with a record of its own, empty at its start, and 200
//                                links that leave each match as soon as it is made and search again (each as fast as
//                                the relay's 60 messages a second allow), until 10,000 matches were made:
//                                `cpu_us_per_match` the relay process's CPU time over those matches, each made and
//                                ended (two appends). /0 the same relay without a record: what the record costs is
//                                the difference. VARDLE_BENCH_RELAY_SERVER names another relay (an earlier release).
//
//   BM_RelayRecordMatchEntries   a match's two entries (made, ended) as the relay appends them; ...Before, the same as
//                                it wrote them before (each field in a vector of its own, the count undone from the
//                                id through the keyed rounds).
//
//   VARDLE_BENCH_RECORD_EARLIER=1 writes the record in an earlier release's form (FNV-1a checks), which the last release
//   reads too; VARDLE_BENCH_RECORD_IN_PLAY=N adds N matches in play as the relay went (made, never ended).
//
//   build/bench/bench_relay_record [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/protocol/MatchBytes.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerRecord.h"

extern char** environ;

namespace {

using os::MatchMessage;
using os::MatchMessageType;

constexpr double kStallBoundMs = 100;
// The start on a record at its bounds, its record written whole before it serves a link: a second and a half of CPU
// on a loaded machine at most, memory near the record's own size.
constexpr double kStartCpuGoalMs = 1500;
constexpr double kStartMemoryGoal = 2;
constexpr double kHungRun = 120;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A field of /proc/PID/status in MiB (VmRSS, VmHWM).
double statusMiB(const std::string& pid, const std::string& field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  return 0;
}

// Entries turned into the form of an earlier release's (FNV-1a checks, no form in the kind's high bits), which a relay
// of that release reads too: a record to start both on (VARDLE_BENCH_RECORD_EARLIER=1).
void toEarlierForm(std::vector<uint8_t>& bytes) {
  for (size_t at = os::kRelayRecordHeaderBytes; at + 3 <= bytes.size();) {
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    bytes[at] &= 0x0F;
    uint32_t hash = 2166136261u;
    for (size_t i = at; i < at + 3 + length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    for (int i = 0; i < 4; ++i) bytes[at + 3 + length + i] = static_cast<uint8_t>(hash >> (8 * i));
    at += 3 + length + 4;
  }
}

// A record at its bounds, as a relay with key 77 would have written it: the matches ended within their time, and
// as many ended with an earlier relay within theirs; ids of a dozen characters.
std::string recordFolder() {
  static const std::string folder = [] {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/vardle-bench-record-" +
                            std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const int64_t now = os::MatchServerRecord::wallNow();
    const uint64_t kept = os::kMatchFactsKept;
    std::vector<uint8_t> bytes = os::relayRecordHeader(77, 2 * kept);
    os::MatchSideFacts went, stayed;
    went.way = os::MatchDepartureWay::Silent;
    went.heardMs = 9000;
    went.heardAtMs = 61000;
    stayed.taken = stayed.handed = stayed.acknowledged = 300;
    for (uint64_t count = 1; count <= kept; ++count) os::appendRelayEndedEntry(bytes, count, now - 86400000);
    for (uint64_t count = kept + 1; count <= 2 * kept; ++count) {
      os::appendMadeEntry(bytes, count, now - 120000, "player" + std::to_string(count),
                          "other" + std::to_string(count));
      os::appendEndedEntry(bytes, count, now - 60000, 1, stayed, went);
    }
    // VARDLE_BENCH_RECORD_IN_PLAY=N: as many more in play as the relay went (made, never ended).
    const char* inPlay = std::getenv("VARDLE_BENCH_RECORD_IN_PLAY");
    const uint64_t more = inPlay ? std::strtoull(inPlay, nullptr, 10) : 0;
    for (uint64_t count = 2 * kept + 1; count <= 2 * kept + more; ++count)
      os::appendMadeEntry(bytes, count, now - 30000, "player" + std::to_string(count), "other" + std::to_string(count));
    if (const char* earlier = std::getenv("VARDLE_BENCH_RECORD_EARLIER"); earlier && *earlier == '1')
      toEarlierForm(bytes);
    os::writeFileAtomically(dir + "/" + os::kRelayRecordName, bytes);
    // The record and its copies go with the program.
    std::atexit([] {
      for (const char* copy : {"", "-start", "-program", "-stall"})
        std::filesystem::remove_all(recordFolder() + copy);
    });
    return dir;
  }();
  return folder;
}

std::string freshCopy(const std::string& name) {
  const std::string dir = recordFolder() + "-" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(recordFolder() + "/" + os::kRelayRecordName, dir + "/" + os::kRelayRecordName);
  return dir;
}

double recordMiB() {
  return static_cast<double>(std::filesystem::file_size(recordFolder() + "/" + os::kRelayRecordName)) / (1 << 20);
}

void BM_RelayRecordStart(benchmark::State& state) {
  os::initializeEnet();
  os::LogSink previous = os::setLogSink([](const std::string&) {});
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = freshCopy("start");
    os::MatchServerOptions options;
    options.port = 0;
    options.recordFolder = folder;
    auto relay = std::make_unique<os::MatchServer>(options);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double rssBefore = statusMiB("self", "VmRSS");
    state.ResumeTiming();
    const double cpu = processCpuMs();
    if (!relay->start()) state.SkipWithError("the relay did not start");
    const double startCpu = processCpuMs() - cpu;
    state.PauseTiming();
    const double rss = statusMiB("self", "VmRSS") - rssBefore;
    while (relay->recordRewrites() == 0) relay->service(1);  // in place at the start
    state.counters["start_cpu_ms"] = startCpu;
    state.counters["written_cpu_ms"] = processCpuMs() - cpu;
    state.counters["rss_MiB"] = rss;
    state.counters["peak_MiB"] = statusMiB("self", "VmHWM") - rssBefore;
    state.counters["kept"] = static_cast<double>(relay->matchCount() + relay->relayEndedCount());
    state.counters["compact"] = static_cast<double>(relay->compactMatchCount());
    relay.reset();
    state.ResumeTiming();
  }
  state.counters["record_MiB"] = recordMiB();
  os::setLogSink(previous);
}
BENCHMARK(BM_RelayRecordStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string relayProgram() {
  const char* chosen = std::getenv("VARDLE_BENCH_RELAY_SERVER");
  return chosen ? chosen : os::executableDirectory() + "/../vardle-match-server";
}

void BM_RelayRecordStartProgram(benchmark::State& state) {
  const bool ours = std::getenv("VARDLE_BENCH_RELAY_SERVER") == nullptr;
  double worstCpu = 0, worstRss = 0;
  for (auto _ : state) {
    const std::string folder = freshCopy("program");
    int out[2];
    if (::pipe(out) != 0) state.SkipWithError("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = relayProgram();
    std::vector<std::string> words{program, "--listen", "127.0.0.1:0", "--print-port", "--state-dir", folder};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double began = seconds();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError(("cannot run " + program).c_str());
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[32] = {};
    const ssize_t got = ::read(out[0], line, sizeof line - 1);  // the port, once it listens
    const double wall = seconds() - began;
    ::close(out[0]);
    const std::string id = std::to_string(pid);
    std::ifstream stat("/proc/" + id + "/stat");
    std::string field;
    for (int i = 0; i < 13 && stat >> field;) i += 1;  // up to utime
    unsigned long long utime = 0, stime = 0;
    stat >> utime >> stime;
    state.counters["start_cpu_ms"] = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["start_ms"] = wall * 1000;
    state.counters["rss_MiB"] = statusMiB(id, "VmRSS");
    state.counters["peak_MiB"] = statusMiB(id, "VmHWM");
    worstCpu = std::max<double>(worstCpu, state.counters["start_cpu_ms"]);
    worstRss = std::max<double>(worstRss, state.counters["rss_MiB"]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got <= 0) state.SkipWithError("the relay said no port");
  }
  state.counters["record_MiB"] = recordMiB();
  state.counters["rss_per_record"] = worstRss / recordMiB();
  if (ours && (worstCpu > kStartCpuGoalMs || worstRss > kStartMemoryGoal * recordMiB()))
    state.SkipWithError(("the start took " + std::to_string(worstCpu) + " ms of CPU and held " +
                         std::to_string(worstRss) + " MiB: past its goals")
                            .c_str());
}
BENCHMARK(BM_RelayRecordStartProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One game's link to the relay: HELLO once linked; what comes back counted, the PEER_DATA's delay kept.
struct Link {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::string id;
  bool welcomed = false;
  size_t matched = 0, left = 0;
  std::string refused;  // an ERROR's reason
  std::vector<std::pair<double, double>> delays;  // (arrived, ms on the way)

  Link(uint16_t port, std::string as) : id(std::move(as)) {
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress relay{};
    enet_address_set_host_ip(&relay, "127.0.0.1");
    relay.port = port;
    peer = enet_host_connect(host, &relay, 1, 0);
  }
  ~Link() { enet_host_destroy(host); }
  void send(const MatchMessage& m) {
    std::vector<uint8_t> bytes = os::encodeMatchMessage(m);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void poll() {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) send(os::matchHelloMessage(id, id));
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      if (auto m = os::decodeMatchMessage(event.packet->data, event.packet->dataLength)) {
        welcomed |= m->type == MatchMessageType::Welcome;
        matched += m->type == MatchMessageType::Matched;
        left += m->type == MatchMessageType::PeerLeft;
        if (m->type == MatchMessageType::Error) refused = m->reason;
        if (m->type == MatchMessageType::PeerData && m->data.size() == sizeof(double)) {
          double sent = 0;
          std::memcpy(&sent, m->data.data(), sizeof sent);
          const double t = seconds();
          delays.emplace_back(t, (t - sent) * 1000);
        }
      }
      enet_packet_destroy(event.packet);
    }
  }
};

void BM_RelayRecordRewriteStall(benchmark::State& state) {
  const bool onLoop = state.range(0) == 1;
  os::initializeEnet();
  os::LogSink previous = os::setLogSink([](const std::string&) {});
  for (auto _ : state) {
    const std::string folder = freshCopy("stall");
    os::MatchServerOptions options;
    options.port = 0;
    options.recordFolder = folder;
    options.matchRequestsPerAddress = 1000000;
    options.maxPeersPerAddress = 4000;
    os::MatchServer relay(options);
    if (!relay.start()) {
      state.SkipWithError("the relay did not start");
      break;
    }
    relay.runOnThread();
    // The pair whose DATA is timed, and pairs of links that make matches and end them, again and again.
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < 2 + 2 * 50; ++i) links.push_back(std::make_unique<Link>(relay.port(), "l" + std::to_string(i)));
    auto pollAll = [&] {
      for (auto& l : links) l->poll();
    };
    auto until = [&](auto done) {
      const double end = seconds() + kHungRun;
      while (!done() && seconds() < end) pollAll();
      return done();
    };
    bool ok = until([&] {
      for (auto& l : links)
        if (!l->welcomed) return false;
      return relay.recordRewrites() >= 1;
    });
    Link& sender = *links[0];
    Link& reader = *links[1];
    sender.send(os::matchGroupMessage(MatchMessageType::Find, 1));
    reader.send(os::matchGroupMessage(MatchMessageType::Find, 1));
    ok = ok && until([&] { return sender.matched && reader.matched; });
    for (size_t i = 2; i < links.size(); ++i) links[i]->send(os::matchGroupMessage(MatchMessageType::Find, 2));
    // Each churning link: once matched, it leaves and searches again.
    std::vector<size_t> seen(links.size(), 0);
    std::vector<double> again(links.size(), 0);  // when it leaves and searches again: 4 matches a second a link
    size_t matches = 0;
    double nextData = 0;
    auto step = [&] {
      pollAll();
      const double t = seconds();
      if (t >= nextData) {
        nextData = t + 0.02;
        std::vector<uint8_t> stamp(sizeof(double));
        std::memcpy(stamp.data(), &t, sizeof t);
        sender.send(os::matchDataMessage(MatchMessageType::Data, stamp));
      }
      for (size_t i = 2; i < links.size(); ++i) {
        Link& l = *links[i];
        if (l.matched > seen[i]) {
          seen[i] = l.matched;
          ++matches;  // each match twice, once by each side
          again[i] = t + 0.25;
        }
        if (again[i] && t >= again[i]) {
          again[i] = 0;
          l.send(os::matchMessage(MatchMessageType::Leave));
          l.send(os::matchGroupMessage(MatchMessageType::Find, 2));
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    const double quietFrom = seconds();
    while (ok && seconds() < quietFrom + 1) step();
    const double asked = seconds();
    const size_t before = relay.recordRewrites();
    const size_t matchesBefore = matches;
    relay.rewriteRecordSoon(onLoop);
    ok = ok && until([&] {
      step();
      return relay.recordRewrites() > before;
    });
    const double placed = seconds();
    while (ok && seconds() < placed + 1) step();
    // The file in place as the relay runs on (an entry being appended may be cut short at its end): whole, every
    // match's end after its making, each once, and the matches made meanwhile there.
    std::vector<uint8_t> bytes;
    os::readFile(folder + "/" + os::kRelayRecordName, bytes, os::kMaxRelayRecordBytes);
    std::string error;
    std::optional<os::RelayRecord> read = os::readRelayRecord(bytes.data(), bytes.size(), &error);
    relay.stopThread();
    double quiet = 0, stall = 0;
    for (const auto& [at, ms] : reader.delays) {
      if (at >= quietFrom && at < asked) quiet = std::max(quiet, ms);
      if (at >= asked) stall = std::max(stall, ms);
    }
    state.counters["quiet_ms_max"] = quiet;
    state.counters["stall_ms_max"] = stall;
    state.counters["rewrite_ms"] = (placed - asked) * 1000;
    state.counters["matches"] = static_cast<double>(matches - matchesBefore) / 2;
    state.counters["data"] = static_cast<double>(reader.delays.size());
    for (auto& l : links)
      if (!l->refused.empty()) std::fprintf(stderr, "%s refused: %s\n", l->id.c_str(), l->refused.c_str());
    if (read) state.counters["record_matches"] = static_cast<double>(read->matches.size());
    if (!ok) state.SkipWithError("the pairs did not get going");
    else if (!read) state.SkipWithError(("the record in place does not read: " + error).c_str());
    else if (!onLoop && stall > kStallBoundMs)
      state.SkipWithError(("a pair's data waited " + std::to_string(stall) + " ms during the rewrite").c_str());
  }
  os::setLogSink(previous);
}
BENCHMARK(BM_RelayRecordRewriteStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The CPU time of process `pid` so far, in ms.
double processCpuMsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 13 && stat >> field;) i += 1;  // up to utime
  unsigned long long utime = 0, stime = 0;
  stat >> utime >> stime;
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_RelayRecordChurn(benchmark::State& state) {
  const bool keepsRecord = state.range(0) == 1;
  constexpr size_t kLinks = 200;
  constexpr size_t kMatches = 10000;
  os::initializeEnet();
  for (auto _ : state) {
    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/vardle-bench-churn-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    int out[2];
    if (::pipe(out) != 0) state.SkipWithError("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = relayProgram();
    std::vector<std::string> words{program,         "--listen",       "127.0.0.1:0", "--print-port",
                                   "--match-requests", "1000000",     "--max-per-address", "4000"};
    if (keepsRecord) words.insert(words.end(), {"--state-dir", folder});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError(("cannot run " + program).c_str());
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[32] = {};
    const ssize_t got = ::read(out[0], line, sizeof line - 1);  // the port, once it listens
    ::close(out[0]);
    const auto port = static_cast<uint16_t>(got > 0 ? std::atoi(line) : 0);
    std::vector<std::unique_ptr<Link>> links;
    for (size_t i = 0; i < kLinks; ++i) links.push_back(std::make_unique<Link>(port, "c" + std::to_string(i)));
    auto pollAll = [&] {
      for (auto& l : links) l->poll();
    };
    const double ready = seconds() + kHungRun;
    auto allWelcomed = [&] {
      return std::all_of(links.begin(), links.end(), [](const auto& l) { return l->welcomed; });
    };
    while (port && !allWelcomed() && seconds() < ready) pollAll();
    bool ok = port && allWelcomed();
    const double cpuBefore = processCpuMsOf(pid);
    for (auto& l : links) l->send(os::matchGroupMessage(MatchMessageType::Find, 3));
    // Each link: once matched, it leaves and searches again, within its 60 messages a second.
    std::vector<size_t> seen(links.size(), 0);
    std::vector<double> sentAt(links.size(), 0);
    size_t sides = 0;
    const double end = seconds() + kHungRun;
    while (ok && sides < 2 * kMatches && seconds() < end) {
      pollAll();
      const double t = seconds();
      for (size_t i = 0; i < links.size(); ++i) {
        Link& l = *links[i];
        if (!l.refused.empty()) ok = false;
        if (l.matched > seen[i] && t - sentAt[i] >= 0.04) {
          sides += l.matched - seen[i];
          seen[i] = l.matched;
          sentAt[i] = t;
          l.send(os::matchMessage(MatchMessageType::Leave));
          l.send(os::matchGroupMessage(MatchMessageType::Find, 3));
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double cpu = processCpuMsOf(pid) - cpuBefore;
    for (auto& l : links)
      if (!l->refused.empty()) std::fprintf(stderr, "%s refused: %s\n", l->id.c_str(), l->refused.c_str());
    links.clear();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(folder);
    state.counters["matches"] = static_cast<double>(sides) / 2;
    state.counters["cpu_us_per_match"] = sides ? cpu * 1000 / (static_cast<double>(sides) / 2) : 0;
    if (!ok || sides < 2 * kMatches) state.SkipWithError("the links did not make their matches");
  }
}
BENCHMARK(BM_RelayRecordChurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A match's two entries as the relay appends them (made, then ended), each with its check.
void BM_RelayRecordMatchEntries(benchmark::State& state) {
  os::MatchSideFacts went, stayed;
  went.way = os::MatchDepartureWay::Silent;
  went.heardMs = 9000;
  stayed.taken = stayed.handed = stayed.acknowledged = 300;
  const std::string a = "player123456", b = "other1234567";
  uint64_t count = 1;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> made, ended;
    os::appendMadeEntry(made, count, 1700000000000, a, b);
    os::appendEndedEntry(ended, count, 1700000060000, 1, stayed, went);
    bytes = made.size() + ended.size();
    benchmark::DoNotOptimize(made.data());
    benchmark::DoNotOptimize(ended.data());
    ++count;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RelayRecordMatchEntries);

// The baseline: the same two entries as the relay wrote them before, each field pushed into a vector of its own and
// the entry's parts copied together, and the match's count undone from its id through the keyed rounds (here the
// same rounds done forwards, at the same cost).
void oldEntry(std::vector<uint8_t>& out, uint8_t kind, os::match_bytes::Writer& payload) {
  std::vector<uint8_t> body = payload.take();
  const size_t start = out.size();
  os::match_bytes::Writer head;
  head.u8(kind);
  head.u16(static_cast<uint16_t>(body.size()));
  std::vector<uint8_t> h = head.take();
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), body.begin(), body.end());
  uint32_t hash = 2166136261u;
  for (size_t i = start; i < out.size(); ++i) hash = (hash ^ out[i]) * 16777619u;
  os::match_bytes::Writer tail;
  tail.u32(hash);
  std::vector<uint8_t> t = tail.take();
  out.insert(out.end(), t.begin(), t.end());
}

void BM_RelayRecordMatchEntriesBefore(benchmark::State& state) {
  os::MatchSideFacts went, stayed;
  went.way = os::MatchDepartureWay::Silent;
  went.heardMs = 9000;
  stayed.taken = stayed.handed = stayed.acknowledged = 300;
  const std::string a = "player123456", b = "other1234567";
  uint64_t count = 1;
  for (auto _ : state) {
    std::vector<uint8_t> made, ended;
    os::match_bytes::Writer m;
    m.u64(count);
    m.u64(1700000000000);
    m.str8(a);
    m.str8(b);
    oldEntry(made, 1, m);
    const uint64_t undone = os::MatchServer::matchIdUnder(77, count);
    os::match_bytes::Writer e;
    e.u64(undone);
    e.u64(1700000060000);
    e.u8(1);
    e.facts(stayed);
    e.facts(went);
    oldEntry(ended, 2, e);
    benchmark::DoNotOptimize(made.data());
    benchmark::DoNotOptimize(ended.data());
    ++count;
  }
}
BENCHMARK(BM_RelayRecordMatchEntriesBefore);

}  // namespace

BENCHMARK_MAIN();
