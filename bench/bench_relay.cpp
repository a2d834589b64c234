// The match relay under load: 2,000 games on 127.0.0.1 as 1,000 pairs, each game sending its partner 20 records
// of 200 bytes a second for 30 s, through build/vardle-match-server and, as the baseline in the same run, through a
// bare ENet relay written here (it pairs two links by the group of their FIND and forwards every later packet
// unread). Each relay runs as a process of its own; its CPU time (user + system) is counted over the 30 s of
// records and its memory is its peak resident size. Every record must arrive and no game may be cut off; the
// relay's figures are reported beside the bare relay's, as ratios.
//
// The *SlowReaders runs add, beside the same honest pairs, pairs whose reader services its link only every 3 s while
// its sender sends 55 records of 1 KiB a second: what the relay holds for such readers shows in its peak memory
// (the match relay closes them as too slow; the bare relay keeps queueing). Their records are not counted.
//
//   build/bench/bench_relay
// VARDLE_BENCH_RELAY_GAMES=N (even) and VARDLE_BENCH_RELAY_SECONDS=S shrink the load for a quick look;
// VARDLE_BENCH_RELAY_SLOW_PAIRS=N sets the slow pairs of the *SlowReaders runs (100);
//
// BM_VardleRelayRefusedInvitations/N: N signed-in games each inviting a player who is not there, 25 times a second
// for 10 s, beside one honest pair: the relay's CPU time per INVITE (`cpu_us_per_invite`) and the bytes it logged.
// Every INVITE must be answered (DECLINE).
//
// VARDLE_BENCH_RELAY_LOG=DIR keeps the match relay's log of each run in DIR. VARDLE_BENCH_RELAY_SERVER=FILE names
// another relay program. Every game is its own ENet host (one socket each),
// so the open-file limit is raised to the hard limit; the relay is started with room for them all from one address.

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/foundation/Paths.h"
#include "os/services/protocol/MatchProtocol.h"

extern char** environ;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// ---- The bare relay (this program run with --bare-relay)

volatile std::sig_atomic_t bareStop = 0;

int runBareRelay() {
  struct sigaction action = {};
  action.sa_handler = [](int) { bareStop = 1; };
  sigaction(SIGTERM, &action, nullptr);
  if (enet_initialize() != 0) return 1;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, 1, 0, 0);
  if (!host) return 1;
  ENetAddress bound{};
  enet_socket_get_address(host->socket, &bound);
  std::printf("%u\n", static_cast<unsigned>(bound.port));
  std::fflush(stdout);
  std::unordered_map<uint32_t, ENetPeer*> waiting;  // by group
  const uint8_t matched = static_cast<uint8_t>(os::MatchMessageType::Matched);
  while (!bareStop) {
    ENetEvent event;
    int got = enet_host_service(host, &event, 100);
    while (got > 0) {
      ENetPeer* peer = event.peer;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* packet = event.packet;
        auto* partner = static_cast<ENetPeer*>(peer->data);
        if (partner) {
          if (enet_peer_send(partner, 0, packet) != 0) enet_packet_destroy(packet);
        } else {
          if (packet->dataLength == 5 && packet->data[0] == static_cast<uint8_t>(os::MatchMessageType::Find)) {
            uint32_t group = 0;
            for (int i = 0; i < 4; ++i) group |= uint32_t{packet->data[1 + i]} << (8 * i);
            auto it = waiting.find(group);
            if (it == waiting.end()) {
              waiting[group] = peer;
            } else {
              ENetPeer* other = it->second;
              waiting.erase(it);
              peer->data = other;
              other->data = peer;
              enet_peer_send(peer, 0, enet_packet_create(&matched, 1, ENET_PACKET_FLAG_RELIABLE));
              enet_peer_send(other, 0, enet_packet_create(&matched, 1, ENET_PACKET_FLAG_RELIABLE));
            }
          }
          enet_packet_destroy(packet);
        }
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (auto* partner = static_cast<ENetPeer*>(peer->data)) partner->data = nullptr;
        peer->data = nullptr;
        std::erase_if(waiting, [&](const auto& entry) { return entry.second == peer; });
      }
      got = enet_host_check_events(host, &event);
    }
    enet_host_flush(host);
  }
  enet_host_destroy(host);
  return 0;
}

// ---- A relay process

struct Relay {
  pid_t pid = 0;
  uint16_t port = 0;
  std::string logFile = "/dev/null";  // a log line per link

  bool start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (spawned == 0 && read(out[0], &c, 1) == 1 && c != '\n' && line.size() < 8) line += c;
    close(out[0]);
    port = static_cast<uint16_t>(std::atoi(line.c_str()));
    return spawned == 0 && port != 0;
  }
  // User and system time so far, in seconds.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command's name
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  double peakResidentMiB() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    pid = 0;
  }
};

// ---- The games

struct Game {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  uint32_t group = 0;
  bool matched = false;
  bool cut = false;
  uint64_t sent = 0;
  uint64_t received = 0;
  double nextSend = 0;
  ENetAddress relay{};
  double connectAt = 0;  // games come in over a few seconds, as players do, not in one burst
  bool slowReader = false;  // services its link every 3 s once paired
  bool slowSender = false;  // sends 1 KiB records, 55 a second, to a slow reader
  bool inviter = false;     // signs in, then invites a player who is not there; its records are INVITEs
  std::vector<uint8_t> invite;
  bool partnerLeft = false;
  bool told = false;  // an ERROR that cut the link
  bool cutEarly = false;  // before the records began
  double nextService = 0;
};

struct Load {
  int games = 2000;
  int inviters = 0;
  int slowPairs = 0;
  double seconds = 30;
  double interval = 1.0 / 20;
  size_t recordBytes = 200;
};
constexpr double kSlowReaderInterval = 3;
constexpr double kSlowSenderInterval = 1.0 / 55;
constexpr size_t kSlowRecordBytes = 1024;
constexpr double kInviteInterval = 1.0 / 25;

struct Outcome {
  uint64_t sent = 0, received = 0;
  int cut = 0, unmatched = 0;
  int told = 0;  // of the cut, those the relay told why (an ERROR); the others timed out or were dropped
  int cutEarly = 0;  // of the cut, those cut before the records began
  int slowPairsCut = 0;  // the reader told it is cut, or its sender that the reader has gone
  double cpuSeconds = 0, peakMiB = 0;
  std::string error;
};

// One thread's share of the games, serviced in turn until `done`.
void serviceGames(std::vector<Game>& games, size_t first, size_t step, const Load& load,
                  const std::atomic<double>& sendFrom, const std::atomic<double>& sendUntil,
                  const std::atomic<bool>& done) {
  const std::vector<uint8_t> record = os::encodeMatchMessage(
      os::matchDataMessage(os::MatchMessageType::Data, std::vector<uint8_t>(load.recordBytes, 'r')));
  const std::vector<uint8_t> slowRecord = os::encodeMatchMessage(
      os::matchDataMessage(os::MatchMessageType::Data, std::vector<uint8_t>(kSlowRecordBytes, 's')));
  while (!done) {
    double t = now();
    for (size_t i = first; i < games.size(); i += step) {
      Game& g = games[i];
      if (g.slowReader && g.matched) {
        if (t < g.nextService) continue;
        g.nextService = t + kSlowReaderInterval;
      }
      if (!g.peer) {
        if (t < g.connectAt) continue;
        g.peer = enet_host_connect(g.host, &g.relay, 1, 0);
        if (!g.peer) {
          g.cut = true;
          continue;
        }
        enet_peer_timeout(g.peer, 0, 10000, 10000);
      }
      ENetEvent event;
      while (enet_host_service(g.host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
          auto send = [&](const os::MatchMessage& m) {
            std::vector<uint8_t> bytes = os::encodeMatchMessage(m);
            enet_peer_send(g.peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
          };
          send(os::matchHelloMessage("g" + std::to_string(i), "Game " + std::to_string(i)));
          if (!g.inviter) send(os::matchGroupMessage(os::MatchMessageType::Find, g.group));
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          auto type = static_cast<os::MatchMessageType>(event.packet->dataLength ? event.packet->data[0] : 0);
          if (type == (g.inviter ? os::MatchMessageType::Welcome : os::MatchMessageType::Matched)) g.matched = true;
          if (g.inviter && type == os::MatchMessageType::Decline) ++g.received;
          if (type == os::MatchMessageType::Data || type == os::MatchMessageType::PeerData) ++g.received;
          if (type == os::MatchMessageType::Error) {
            // A notice (the invited player is not there) leaves the link open; any other ERROR cuts it.
            auto m = os::decodeMatchMessage(event.packet->data, event.packet->dataLength);
            if (!m || !m->reason.starts_with(os::kInvitationExpiredNotice)) g.cut = g.told = true;
          }
          if (type == os::MatchMessageType::PeerLeft) g.partnerLeft = true;
          enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
          g.cut = true;
        }
      }
      double from = sendFrom, until = sendUntil;
      if (g.cut && !g.cutEarly && g.sent == 0 && (from == 0 || t < from)) g.cutEarly = true;
      if (g.slowReader || (g.slowSender && g.partnerLeft)) continue;
      if (g.matched && !g.cut && from > 0 && t >= from && t < until) {
        const std::vector<uint8_t>& r = g.inviter ? g.invite : g.slowSender ? slowRecord : record;
        double interval = g.inviter ? kInviteInterval : g.slowSender ? kSlowSenderInterval : load.interval;
        if (g.nextSend == 0) g.nextSend = from + interval * static_cast<double>(i % 50) / 50;
        while (g.nextSend <= t && g.nextSend < until) {
          enet_peer_send(g.peer, 0, enet_packet_create(r.data(), r.size(), ENET_PACKET_FLAG_RELIABLE));
          ++g.sent;
          g.nextSend += interval;
        }
        enet_host_flush(g.host);
      }
    }
    usleep(500);
  }
}

// The time between two games' connections: 2,000 games come in over 4 s.
constexpr double kConnectSpacing = 0.002;

Outcome runLoad(Relay& relay, const Load& load) {
  Outcome outcome;
  // The honest pairs, the inviters (both counted), then the slow pairs.
  const size_t honest = static_cast<size_t>(load.games);
  const size_t counted = honest + static_cast<size_t>(load.inviters);
  std::vector<Game> games(counted + 2 * static_cast<size_t>(load.slowPairs));
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = relay.port;
  for (size_t i = 0; i < games.size(); ++i) {
    Game& g = games[i];
    g.group = static_cast<uint32_t>(i < honest ? i / 2 + 1 : honest + (i - counted) / 2 + 1);
    g.inviter = i >= honest && i < counted;
    g.slowSender = i >= counted && (i - counted) % 2 == 0;
    g.slowReader = i >= counted && (i - counted) % 2 == 1;
    if (g.inviter)
      g.invite = os::encodeMatchMessage(os::matchMessage(os::MatchMessageType::Invite, "absent" + std::to_string(i), 1));
    g.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!g.host) {
      outcome.error = "no ENet host for game " + std::to_string(i);
      break;
    }
    g.relay = address;
    g.connectAt = now() + static_cast<double>(i) * kConnectSpacing;
  }
  std::atomic<double> sendFrom{0}, sendUntil{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  const size_t threadCount = 8;
  if (outcome.error.empty())
    for (size_t t = 0; t < threadCount; ++t)
      threads.emplace_back(serviceGames, std::ref(games), t, threadCount, std::cref(load), std::cref(sendFrom),
                           std::cref(sendUntil), std::cref(done));

  auto count = [&](auto field) {  // over the honest games and the inviters
    uint64_t n = 0;
    for (size_t i = 0; i < counted; ++i) n += field(games[i]);
    return n;
  };
  // Everyone paired (at most a minute), then the records, then what is still on the way (at most 10 s). A game
  // whose partner was cut off before they were paired can pair no more: it is not waited for.
  auto partnerCut = [&](size_t i) {
    if (games[i].inviter) return false;
    size_t first = i < honest ? 0 : counted;
    return games[first + ((i - first) ^ 1)].cut;
  };
  auto settled = [&] {
    size_t n = 0;
    for (size_t i = 0; i < games.size(); ++i) n += games[i].matched || games[i].cut || partnerCut(i);
    return n == games.size();
  };
  double deadline = now() + 60;
  while (outcome.error.empty() && now() < deadline && !settled()) usleep(20000);
  double cpuBefore = relay.cpuSeconds();
  double start = now() + 0.1;
  sendUntil = start + load.seconds;
  sendFrom = start;
  while (now() < sendUntil) usleep(20000);
  outcome.cpuSeconds = relay.cpuSeconds() - cpuBefore;
  outcome.peakMiB = relay.peakResidentMiB();
  deadline = now() + 10;
  while (now() < deadline && count([](const Game& g) { return g.received; }) <
                                 count([](const Game& g) { return g.sent; }))
    usleep(20000);
  done = true;
  for (std::thread& t : threads) t.join();

  outcome.sent = count([](const Game& g) { return g.sent; });
  outcome.received = count([](const Game& g) { return g.received; });
  for (size_t i = 0; i < games.size(); ++i) {
    const Game& g = games[i];
    if (i < counted) {
      outcome.cut += g.cut;
      outcome.told += g.told;
      outcome.cutEarly += g.cutEarly;
      outcome.unmatched += !g.matched;
    } else if (g.slowReader) {
      outcome.slowPairsCut += g.cut || games[i - 1].partnerLeft;
    }
    if (g.peer) enet_peer_disconnect_now(g.peer, 0);
    if (g.host) enet_host_destroy(g.host);
  }
  return outcome;
}

enum class Extra { None, SlowReaders, Inviters };

Load loadFromSettings(Extra extra, int inviters) {
  Load load;
  load.games = setting("VARDLE_BENCH_RELAY_GAMES", 2000) / 2 * 2;
  load.seconds = setting("VARDLE_BENCH_RELAY_SECONDS", 30);
  if (extra == Extra::SlowReaders) load.slowPairs = setting("VARDLE_BENCH_RELAY_SLOW_PAIRS", 100);
  if (extra == Extra::Inviters) {
    load.games = 2;
    load.inviters = inviters;
    load.seconds = 10;
  }
  return load;
}

std::string relayProgram() {
  const char* chosen = std::getenv("VARDLE_BENCH_RELAY_SERVER");
  return chosen ? chosen : os::executableDirectory() + "/../vardle-match-server";
}

Outcome bare[2];  // the baselines for the ratios, without and with slow readers

void report(benchmark::State& state, const Outcome& o, const Load& load, const char* relayName) {
  // Whole, also when the run fails (a failed run shows no counters).
  std::fprintf(stderr,
               "%s: %d games, %d unmatched, %d cut (%d told why, %d before the records), %llu of %llu records "
               "delivered, cpu_s %.2f, cpu_us_per_delivered_record %.2f, peak_MiB %.1f\n",
               relayName, load.games + load.inviters, o.unmatched, o.cut, o.told, o.cutEarly,
               static_cast<unsigned long long>(o.received), static_cast<unsigned long long>(o.sent), o.cpuSeconds,
               o.received ? o.cpuSeconds * 1e6 / static_cast<double>(o.received) : 0.0, o.peakMiB);
  state.counters["games"] = load.games + load.inviters;
  state.counters["records_sent"] = static_cast<double>(o.sent);
  state.counters["records_lost"] = static_cast<double>(o.sent - std::min(o.sent, o.received));
  state.counters["records_delivered"] = static_cast<double>(o.received);
  state.counters["cut"] = o.cut;
  state.counters["cut_told"] = o.told;
  state.counters["unmatched"] = o.unmatched;
  state.counters["cpu_s"] = o.cpuSeconds;
  if (o.received) state.counters["cpu_us_per_record"] = o.cpuSeconds * 1e6 / static_cast<double>(o.received);
  state.counters["peak_MiB"] = o.peakMiB;
  if (load.slowPairs) {
    state.counters["slow_pairs"] = load.slowPairs;
    state.counters["slow_pairs_cut"] = o.slowPairsCut;
  }
  if (!o.error.empty()) state.SkipWithError(o.error.c_str());
  else if (o.unmatched || o.cut || o.received != o.sent) {
    std::string why = "records lost or games cut off: " + std::to_string(o.unmatched) + " unmatched, " +
                      std::to_string(o.cut) + " cut, " + std::to_string(o.received) + " of " +
                      std::to_string(o.sent) + " records received; the relay's peak " +
                      std::to_string(static_cast<int>(o.peakMiB + 0.5)) + " MiB" +
                      (load.slowPairs ? ", " + std::to_string(o.slowPairsCut) + " slow pairs cut" : std::string());
    state.SkipWithError(why.c_str());
  }
}

void runRelay(benchmark::State& state, bool vardle, Extra extra) {
  Load load = loadFromSettings(extra, extra == Extra::Inviters ? static_cast<int>(state.range(0)) : 0);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  const int games = load.games + load.inviters + 2 * load.slowPairs;
  if (files.rlim_cur < static_cast<rlim_t>(games) + 64) {
    state.SkipWithError("the open-file limit is below one socket a game");
    return;
  }
  for (auto _ : state) {
    Relay relay;
    if (extra == Extra::Inviters) relay.logFile = "/tmp/bench_relay_log_" + std::to_string(getpid());
    // VARDLE_BENCH_RELAY_LOG=DIR keeps the match relay's log of each run there.
    const char* logDir = std::getenv("VARDLE_BENCH_RELAY_LOG");
    if (vardle && logDir && extra != Extra::Inviters)
      relay.logFile = std::string(logDir) + "/relay-" + std::to_string(getpid()) +
                     (extra == Extra::SlowReaders ? "-slow.log" : ".log");
    std::string count = std::to_string(std::max(games, 1));
    std::vector<std::string> args =
        vardle ? std::vector<std::string>{relayProgram(), "--listen", "127.0.0.1:0", "--print-port", "--max-peers",
                                          count, "--max-per-address", count, "--match-requests", count}
               : std::vector<std::string>{os::executableDirectory() + "/bench_relay", "--bare-relay"};
    if (!relay.start(args)) {
      state.SkipWithError("the relay did not start");
      return;
    }
    Outcome o = runLoad(relay, load);
    relay.stop();
    report(state, o, load, vardle ? "match relay" : "bare relay");
    if (extra == Extra::Inviters) {
      struct stat logged {};
      if (stat(relay.logFile.c_str(), &logged) == 0) state.counters["log_KiB"] = static_cast<double>(logged.st_size) / 1024;
      unlink(relay.logFile.c_str());
      if (o.sent) state.counters["cpu_us_per_invite"] = o.cpuSeconds * 1e6 / static_cast<double>(o.sent);
      continue;
    }
    Outcome& baseline = bare[extra == Extra::SlowReaders];
    if (!vardle) baseline = o;
    if (vardle && baseline.cpuSeconds > 0) {
      state.counters["cpu_ratio"] = o.cpuSeconds / baseline.cpuSeconds;
      state.counters["peak_ratio"] = o.peakMiB / baseline.peakMiB;
    }
  }
}

void BM_BareRelay(benchmark::State& state) { runRelay(state, false, Extra::None); }
void BM_VardleRelay(benchmark::State& state) { runRelay(state, true, Extra::None); }
void BM_BareRelaySlowReaders(benchmark::State& state) { runRelay(state, false, Extra::SlowReaders); }
void BM_VardleRelaySlowReaders(benchmark::State& state) { runRelay(state, true, Extra::SlowReaders); }
void BM_VardleRelayRefusedInvitations(benchmark::State& state) { runRelay(state, true, Extra::Inviters); }

BENCHMARK(BM_BareRelay)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VardleRelay)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareRelaySlowReaders)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VardleRelaySlowReaders)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VardleRelayRefusedInvitations)->Arg(300)->Arg(1500)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-relay") return runBareRelay();
  if (enet_initialize() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  enet_deinitialize();
  return 0;
}
