// The match relay under a flood of matches: 300 addresses in 100 /24 networks (127.1.n.1 to 127.1.n.3) each make
// every match their rate lets them, in rounds (each search ends the match before, whose side goes without its
// facts, so that its place stays taken), minute after minute of the relay's clock (moved by hand; each minute over
// new links, the last ones refused for their rate). After each minute a pair from another /24 network (127.2.m.1 and
// 127.2.m.2) searches, and the time until both sides have their MATCHED is taken. Reported:
//   pair_ms_max     the longest such wait, over loopback (the flood's links not serviced meanwhile)
//   pairs_refused   pairs that were not matched (must be 0)
//   places          the places the flood's matches hold at the end
//   bytes_per_place the relay's heap bytes in use per match kept (glibc's count of bytes in use, taken once the
//                   flood's links are let go and this program's own hosts are gone), for docs/relay.md's bound of
//                   the table
//
//   build/bench/bench_relay_flood [--benchmark_filter=...]
// BM_RelayFlood/M: M minutes of flood. Loopback only; every wait is bounded.
//
// BM_RelayRefusedFlood: the relay (on the real clock, default options) under a flood of links that connect, say
// something malformed, are refused and are never heard again (their hosts gone: no acknowledgement of the ERROR, no
// goodbye), R new links a second for S seconds from 500 loopback addresses in turn (127.8.0-1.y), while small junk
// datagrams keep the relay's socket from ever being read empty (more wait at every pass than one pass reads). After
// the flood's links stop the junk goes on until the relay has let every refused link go. Halfway through, a pair
// from another address links and searches. Reported:
//   held_max     the most links the relay held at once (its slots taken; refused links count until let go)
//   letgo_s_max  the longest a refused link was held, from its refusal to its let-go (the relay's log)
//   let_go       the links let go without acknowledging their refusal
//   pair_ms      the pair's wait from its FINDs to both MATCHED, under the flood (negative: not matched)
//   heap_mb_max  this process's heap in use at the most (the relay, and this program's few hosts of the moment)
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

#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"

namespace {

using os::MatchMessage;
using os::MatchMessageType;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ceiling of every wait.
constexpr double kHungRun = 60;

// A host on the loopback address `from` and its link to the relay on 127.0.0.1:`port`.
void connectFrom(uint16_t port, const std::string& from, ENetHost*& host, ENetPeer*& peer) {
  ENetAddress source{};
  enet_address_set_host_ip(&source, from.c_str());
  host = enet_host_create(&source, 1, 1, 0, 0);
  ENetAddress relay{};
  enet_address_set_host_ip(&relay, "127.0.0.1");
  relay.port = port;
  if (host) peer = enet_host_connect(host, &relay, 1, 0);
}

// One game's link, from a loopback address of its own: it says HELLO once linked and keeps what comes back.
struct Link {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::string id;
  bool welcomed = false;
  size_t matched = 0, answers = 0;
  bool refused = false;

  Link(uint16_t port, const std::string& from, std::string helloAs) : id(std::move(helloAs)) {
    connectFrom(port, from, host, peer);
  }
  ~Link() {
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
        matched += m->type == MatchMessageType::Matched;
        answers += m->type == MatchMessageType::MatchState;
        refused |= m->type == MatchMessageType::Error;
      }
      enet_packet_destroy(event.packet);
    }
  }
};

struct Flood {
  os::FakeClock clock{1000};
  std::unique_ptr<os::MatchServer> relay;
  std::vector<std::unique_ptr<Link>> links;

  void pump(const std::vector<Link*>& only = {}) {
    relay->service(0);
    if (only.empty())
      for (auto& link : links) link->poll();
    else
      for (Link* link : only) link->poll();
  }
  template <class Done>
  bool pumpUntil(Done done, const std::vector<Link*>& only = {}) {
    const double end = seconds() + kHungRun;
    while (!done() && seconds() < end) pump(only);
    return done();
  }
  Link& link(const std::string& from, const std::string& id) {
    links.push_back(std::make_unique<Link>(relay->port(), from, id));
    return *links.back();
  }
  // One minute of the flood: new links from its 300 addresses, rounds of a FIND each until every one is refused.
  void minute(int m) {
    std::vector<Link*> flood;
    for (int n = 0; n < 100; ++n)
      for (int a = 1; a <= 3; ++a) {
        const std::string address = "127.1." + std::to_string(n) + "." + std::to_string(a);
        flood.push_back(&link(address, "f" + std::to_string(m) + "-" + address));
      }
    pumpUntil([&] {
      for (Link* l : flood)
        if (!l->welcomed) return false;
      return true;
    }, flood);
    for (int round = 0; round < 200; ++round) {
      std::vector<size_t> answers;
      bool open = false;
      for (Link* l : flood) {
        answers.push_back(l->answers);
        if (l->refused) continue;
        open = true;
        l->send(os::matchGroupMessage(MatchMessageType::Find, 3));
        l->send(os::matchAskMessage(0));
      }
      if (!open) break;
      pumpUntil([&] {
        for (size_t i = 0; i < flood.size(); ++i)
          if (!flood[i]->refused && flood[i]->answers == answers[i]) return false;
        return true;
      }, flood);
    }
  }
  // A pair from another /24 network searches: the milliseconds until both are matched, or a negative number.
  double pair(int m) {
    const std::string network = "127.2." + std::to_string(m) + ".";
    Link& a = link(network + "1", "pair" + std::to_string(m) + "a");
    Link& b = link(network + "2", "pair" + std::to_string(m) + "b");
    const std::vector<Link*> two = {&a, &b};
    pumpUntil([&] { return a.welcomed && b.welcomed; }, two);
    const double start = seconds();
    a.send(os::matchGroupMessage(MatchMessageType::Find, 8));
    b.send(os::matchGroupMessage(MatchMessageType::Find, 8));
    const bool matched = pumpUntil([&] { return (a.matched && b.matched) || a.refused || b.refused; }, two) &&
                         a.matched && b.matched;
    return matched ? (seconds() - start) * 1000 : -1;
  }
};

void BM_RelayFlood(benchmark::State& state) {
  os::LogSink previous = os::setLogSink([](const std::string&) {});
  if (!os::initializeEnet()) {
    state.SkipWithError("ENet could not be initialised");
    return;
  }
  for (auto _ : state) {
    Flood flood;
    os::MatchServerOptions options;
    options.port = 0;
    options.clock = &flood.clock;
    options.peerTimeout = 30;
    options.idleTimeout = 10 * os::kMatchFactsKeptSeconds;
    options.backstopTimeout = 10 * kHungRun;
    flood.relay = std::make_unique<os::MatchServer>(options);
    if (!flood.relay->start()) {
      state.SkipWithError("the relay could not start");
      break;
    }
    const size_t before = mallinfo2().uordblks;
    double longest = 0;
    int refused = 0;
    for (int m = 0; m < state.range(0); ++m) {
      flood.minute(m);
      const double ms = flood.pair(m);
      if (ms < 0) ++refused;
      longest = std::max(longest, ms);
      flood.clock.advance(60);
    }
    // This program's hosts gone (the flood's links were let go by the relay as it refused them; the pairs' few
    // left are nothing beside the matches): what stays is the relay's matches.
    flood.links.clear();
    const size_t after = mallinfo2().uordblks;
    state.counters["pair_ms_max"] = longest;
    state.counters["pairs_refused"] = refused;
    state.counters["places"] = static_cast<double>(flood.relay->placeCount());
    state.counters["bytes_per_place"] =
        static_cast<double>(after - before) / static_cast<double>(std::max<size_t>(flood.relay->matchCount(), 1));
    flood.relay->abandon();
  }
  os::setLogSink(previous);
}
BENCHMARK(BM_RelayFlood)->Arg(1)->Arg(4)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

// A link of the flood: connects, sends a malformed message, and goes without a word once the relay has it (its
// acknowledgement came; the ERROR that follows finds the link gone). One whose ERROR came with that acknowledgement
// acknowledges it: the relay lets it go at once, and it is no link of the flood's kind.
struct Knock {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  double startedAt = 0;
  bool sent = false;
  Knock(uint16_t port, const std::string& from) : startedAt(seconds()) { connectFrom(port, from, host, peer); }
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
    std::unique_ptr<Link> a, b;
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
        a = std::make_unique<Link>(relay->port(), "127.9.0.1", "pair-a");
        b = std::make_unique<Link>(relay->port(), "127.9.0.2", "pair-b");
      }
      if (a) {
        a->poll();
        b->poll();
        if (a->welcomed && b->welcomed && pairStart == 0) {
          pairStart = seconds();
          a->send(os::matchGroupMessage(MatchMessageType::Find, 8));
          b->send(os::matchGroupMessage(MatchMessageType::Find, 8));
        }
        if (pairMs < 0 && a->matched > 0 && b->matched > 0) pairMs = (seconds() - pairStart) * 1000;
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
