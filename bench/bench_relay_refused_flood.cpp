// The match relay (in this process, on its own clock: the real one, default options) under a flood of links that
// connect, say something malformed, are refused and are never heard again (their hosts gone: no acknowledgement of the
// ERROR, no goodbye), `rate` new links a second from 500 loopback addresses in turn (127.8.0-1.y), while a sender of small
// junk datagrams keeps the relay's socket from ever being read empty (more wait at every pass than one pass reads).
// After the flood's links stop, the junk goes on until the relay has let every refused link go. Meanwhile a pair from
// another address links and searches. Reported:
//   held_max     the most links the relay held at once (its slots taken; refused links count until let go)
//   letgo_s_max  the longest a refused link was held, from its refusal to its let-go (the relay's log)
//   pair_ms      the pair's wait from its FINDs to both MATCHED, under the flood (negative: not matched)
//   heap_mb_max  this process's heap in use at the most (the relay, and this program's few hosts of the moment)
//
//   build/bench/bench_relay_refused_flood [--benchmark_filter=...]
// BM_RelayRefusedFlood/R/S: R links a second for S seconds. Loopback only; every wait is bounded.
// A link of the flood whose connect or message the junk crowded out for 10 s is given up (its host goes unheard).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/MatchProtocol.h"
#include "os/services/MatchServer.h"

namespace {

using os::MatchMessage;
using os::MatchMessageType;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ceiling of every wait.
constexpr double kHungRun = 120;

ENetAddress loopback(const std::string& from, uint16_t port = 0) {
  ENetAddress address{};
  enet_address_set_host_ip(&address, from.c_str());
  address.port = port;
  return address;
}

// A game's link that says HELLO once linked, and keeps what comes back.
struct Game {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::string id;
  bool welcomed = false, matched = false, refused = false;
  Game(uint16_t port, const std::string& from, std::string helloAs) : id(std::move(helloAs)) {
    ENetAddress source = loopback(from);
    host = enet_host_create(&source, 1, 1, 0, 0);
    ENetAddress relay = loopback("127.0.0.1", port);
    if (host) peer = enet_host_connect(host, &relay, 1, 0);
  }
  ~Game() {
    if (host) enet_host_destroy(host);
  }
  void send(const MatchMessage& m) {
    std::vector<uint8_t> bytes = os::encodeMatchMessage(m);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void poll() {
    ENetEvent event;
    while (host && enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) send(os::matchHelloMessage(id, id));
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      if (auto m = os::decodeMatchMessage(event.packet->data, event.packet->dataLength)) {
        welcomed |= m->type == MatchMessageType::Welcome;
        matched |= m->type == MatchMessageType::Matched;
        refused |= m->type == MatchMessageType::Error;
      }
      enet_packet_destroy(event.packet);
    }
  }
};

// A link of the flood: connects, sends a malformed message, and goes without a word once the relay has it (its
// acknowledgement came; the ERROR that follows finds the link gone). One whose ERROR came with that acknowledgement
// acknowledges it: the relay lets it go at once, and it is no link of the flood's kind.
struct Knock {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  double startedAt = 0;
  bool sent = false;
  Knock(uint16_t port, const std::string& from) : startedAt(seconds()) {
    ENetAddress source = loopback(from);
    host = enet_host_create(&source, 1, 1, 0, 0);
    ENetAddress relay = loopback("127.0.0.1", port);
    if (host) peer = enet_host_connect(host, &relay, 1, 0);
  }
  ~Knock() {
    if (host) enet_host_destroy(host);
  }
  // Answers whether it is done with (the relay has its message, or it gave up: its host may go).
  bool poll() {
    if (!host || !peer) return true;
    if (sent && enet_list_empty(&peer->sentReliableCommands) && enet_list_empty(&peer->outgoingCommands)) return true;
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        const uint8_t junk = 0xff;
        enet_peer_send(peer, 0, enet_packet_create(&junk, 1, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
        sent = true;
      }
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) return true;
    }
    return seconds() - startedAt > 10;
  }
};

void BM_RelayRefusedFlood(benchmark::State& state) {
  if (!os::initializeEnet()) {
    state.SkipWithError("ENet could not be initialised");
    return;
  }
  const double rate = static_cast<double>(state.range(0));
  const double floodSeconds = static_cast<double>(state.range(1));
  for (auto _ : state) {
    // The relay's log: when each refused link was refused and let go.
    std::map<std::string, double> refusedAt;
    double letGoMax = 0;
    size_t letGo = 0;
    os::LogSink previous = os::setLogSink([&](const std::string& line) {
      const size_t hash = line.find('#');
      if (hash == std::string::npos) return;
      const std::string link = line.substr(hash, line.find_first_of(" :", hash) - hash);
      if (line.find("malformed message") != std::string::npos) refusedAt[link] = seconds();
      if (line.find("let go without acknowledging its refusal") != std::string::npos) {
        auto it = refusedAt.find(link);
        if (it != refusedAt.end()) letGoMax = std::max(letGoMax, seconds() - it->second);
        ++letGo;
      }
    });
    os::MatchServerOptions options;
    options.port = 0;
    options.logLinesPerAddress = 1000;
    auto relay = std::make_unique<os::MatchServer>(options);
    if (!relay->start()) {
      state.SkipWithError("the relay could not start");
      os::setLogSink(previous);
      break;
    }
    const int junk = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(relay->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char datagram[8] = {0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f};

    std::vector<std::unique_ptr<Knock>> knocks;
    std::unique_ptr<Game> a, b;
    size_t heldMax = 0, heapMax = 0, knocked = 0;
    double pairStart = 0, pairMs = -1;
    const double start = seconds();
    while (seconds() - start < kHungRun) {
      const double t = seconds() - start;
      const bool flooding = t < floodSeconds;
      if (!flooding && relay->connectionCount() <= (a ? 2u : 0u) && knocks.empty() && pairMs >= 0) break;
      for (int i = 0; i < 320; ++i)
        sendto(junk, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      relay->service(0);
      // The flood's new links, at its rate.
      while (flooding && knocked < static_cast<size_t>(t * rate)) {
        const std::string from =
            "127.8." + std::to_string(knocked / 250 % 2) + "." + std::to_string(knocked % 250 + 1);
        knocks.push_back(std::make_unique<Knock>(relay->port(), from));
        ++knocked;
      }
      std::erase_if(knocks, [](const std::unique_ptr<Knock>& k) { return k->poll(); });
      // Halfway through the flood, the pair.
      if (!a && t >= floodSeconds / 2) {
        a = std::make_unique<Game>(relay->port(), "127.9.0.1", "pair-a");
        b = std::make_unique<Game>(relay->port(), "127.9.0.2", "pair-b");
      }
      if (a) {
        a->poll();
        b->poll();
        if (a->welcomed && b->welcomed && pairStart == 0) {
          pairStart = seconds();
          a->send(os::matchGroupMessage(MatchMessageType::Find, 8));
          b->send(os::matchGroupMessage(MatchMessageType::Find, 8));
        }
        if (pairMs < 0 && a->matched && b->matched) pairMs = (seconds() - pairStart) * 1000;
        if (a->refused || b->refused) pairMs = -2;
      }
      heldMax = std::max(heldMax, relay->connectionCount());
      heapMax = std::max(heapMax, mallinfo2().uordblks);
    }
    state.counters["held_max"] = static_cast<double>(heldMax);
    state.counters["letgo_s_max"] = letGoMax;
    state.counters["let_go"] = static_cast<double>(letGo);
    state.counters["knocked"] = static_cast<double>(knocked);
    state.counters["pair_ms"] = pairMs;
    state.counters["heap_mb_max"] = static_cast<double>(heapMax) / (1024.0 * 1024.0);
    close(junk);
    knocks.clear();
    a.reset();
    b.reset();
    relay.reset();
    os::setLogSink(previous);
  }
}
BENCHMARK(BM_RelayRefusedFlood)->Args({100, 10})->Args({400, 10})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
