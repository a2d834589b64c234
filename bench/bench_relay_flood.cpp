// The match relay under a flood of matches: 300 addresses in 100 /24 networks (127.1.n.1 to 127.1.n.3) each make
// every match their rate lets them, in rounds (each search ends the match before, whose side goes without its
// facts, so that its place stays taken), minute after minute of the relay's clock (moved by hand; each minute over
// new links, the last ones refused for their rate). After each minute a pair from another /24 network (127.2.m.1 and
// 127.2.m.2) searches, and the time until both sides have their MATCHED is taken. Reported:
//   pair_ms_max     the longest such wait, over loopback (the flood's links not serviced meanwhile)
//   pairs_refused   pairs that were not matched (must be 0)
//   places          the places the flood's matches hold at the end
//   bytes_per_place the relay's heap bytes in use per match kept (glibc's count of bytes in use, taken once the
//                   flood's links are let go and this program's own hosts are gone), for the README's bound of the
//                   table
//
//   build/bench/bench_relay_flood [--benchmark_filter=...]
// BM_RelayFlood/M: M minutes of flood. Loopback only; every wait is bounded.

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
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
constexpr double kHungRun = 60;

// One game's link, from a loopback address of its own: it says HELLO once linked and keeps what comes back.
struct Link {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::string id;
  bool welcomed = false;
  size_t matched = 0, answers = 0;
  bool refused = false;

  Link(uint16_t port, const std::string& from, std::string helloAs) : id(std::move(helloAs)) {
    ENetAddress source{};
    enet_address_set_host(&source, from.c_str());
    host = enet_host_create(&source, 1, 1, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    if (host) peer = enet_host_connect(host, &address, 1, 0);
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

}  // namespace

BENCHMARK_MAIN();
