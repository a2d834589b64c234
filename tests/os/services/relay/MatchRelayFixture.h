#pragma once
// The relay and its clients on 127.0.0.1, for the relay's tests (MatchRelayTest.cpp, MatchRelayDeparturesTest.cpp): a
// server on an ephemeral port and its games, all pumped from one bounded loop in this thread. The tests wait for
// states (what a game or the relay reports); the limit of every wait only ends a run that hangs, far above what a busy
// machine of two cores takes.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/match/MatchService.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/support/TestEnvironment.h"

namespace match_relay_test {

using os::MatchMessage;
using os::MatchMessageType;

inline double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ceiling of every wait, in seconds: only a run that hangs reaches it, however loaded the machine.
inline constexpr double kHungRun = 300;

// Waits for the rewrite under way on the record's writer thread to end, at most the ceiling of a hung run; answers
// whether it ended.
inline bool rewriteEnded(os::MatchServerRecord& record) {
  const double end = seconds() + kHungRun;
  while (record.rewriting() && seconds() < end) std::this_thread::yield();
  return !record.rewriting();
}

// What a game hears, as one line per event.
struct Events : os::MatchServiceDelegate {
  std::vector<std::string> lines;
  void matchServiceFound(const os::MatchPeer& peer, uint32_t group) override {
    lines.push_back("found " + peer.id + " " + peer.name + " " + std::to_string(group));
    foundRelay = peer.relay;
  }
  std::string foundRelay;  // the relay that made the last match found, as the link tells it
  void matchServiceData(const uint8_t* bytes, size_t size) override {
    lines.push_back("data " + std::string(reinterpret_cast<const char*>(bytes), size));
  }
  void matchServicePeerLeft() override { lines.push_back("peer left"); }
  void matchServicePartnerLeft(const os::MatchDeparture& d) override {
    departure = d;
    matchServicePeerLeft();
  }
  os::MatchDeparture departure;
  void matchServiceLinkLost() override { lines.push_back("link lost"); }
  void matchServiceCancelled() override { lines.push_back("cancelled"); }
  void matchServiceFailed(const std::string& reason) override { lines.push_back("failed " + reason); }
  void matchServiceUnreachable() override { lines.push_back("unreachable"); }
  void matchServiceRefused(os::MatchRefusal refusal) override {
    lines.push_back(refusal == os::MatchRefusal::TooManyMatches ? "refused: too many matches" : "refused: no room");
  }
  void matchServiceInvited(const os::MatchPeer& inviter, uint32_t group) override {
    lines.push_back("invited " + inviter.id + " " + std::to_string(group));
  }
  void matchServiceInvitationWithdrawn(const std::string& id) override { lines.push_back("withdrawn " + id); }
  void matchServiceInvitationDeclined(const std::string& id) override { lines.push_back("declined by " + id); }
  void matchServiceInvitationUnavailable(const std::string& id) override { lines.push_back("not available " + id); }
  void matchServiceReceivedInvitationExpired(const std::string& id) override {
    lines.push_back("invitation from " + id + " expired");
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// A bare ENet link that sends whatever bytes a test wants and keeps what comes back.
struct RawLink {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool closed = false;
  bool paused = false;           // not serviced: nothing read, nothing acknowledged
  bool quietAfterError = false;  // stops being serviced once it has an ERROR (acknowledged, but no goodbye)
  std::string helloAs;           // says HELLO with this id once connected
  uint32_t timeoutMs = 0;        // ENet's time-out of the link (0: ENet's own)
  std::vector<MatchMessage> received;

  // `from`: the loopback address it sends from (127.0.0.x), or any.
  explicit RawLink(uint16_t port, const char* from = nullptr) {
    ENetAddress source{};
    if (from) enet_address_set_host(&source, from);
    host = enet_host_create(from ? &source : nullptr, 1, 1, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer = enet_host_connect(host, &address, 1, 0);
  }
  // Sends its connect once and gives up (closed) when nothing has answered it within the ceiling of a run: a connect
  // the relay dropped shows, where ENet would try again and again.
  void knockOnce() {
    enet_peer_timeout(peer, 1, 0, 0);
    peer->roundTripTime = static_cast<uint32_t>(kHungRun * 1000 / 4);
  }
  ~RawLink() { enet_host_destroy(host); }
  void sendBytes(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void send(const MatchMessage& m) { sendBytes(os::encodeMatchMessage(m)); }
  void poll() {
    ENetEvent event;
    while (!paused && !(quietAfterError && got(MatchMessageType::Error)) && enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        connected = true;
        enet_peer_timeout(peer, 0, timeoutMs, timeoutMs);  // no longer a single knock
        if (!helloAs.empty()) send(os::matchHelloMessage(helloAs, "Name of " + helloAs));
      }
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (auto m = os::decodeMatchMessage(event.packet->data, event.packet->dataLength)) received.push_back(*m);
        enet_packet_destroy(event.packet);
      }
    }
  }
  bool got(MatchMessageType type) const { return count(type) > 0; }
  size_t count(MatchMessageType type) const {
    return static_cast<size_t>(
        std::count_if(received.begin(), received.end(), [&](const MatchMessage& m) { return m.type == type; }));
  }
  // The last message of a type.
  const MatchMessage* last(MatchMessageType type) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  // The first ERROR that is not a notice (those leave the link open).
  std::string error() const {
    for (const MatchMessage& m : received)
      if (m.type == MatchMessageType::Error && !m.reason.starts_with(os::kInvitationExpiredNotice)) return m.reason;
    return {};
  }
};

class MatchRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::initializeEnet());
    previousSink_ = os::setLogSink([this](const std::string& line) { log_.push_back(line); });
    os::MatchServerOptions options;
    options.port = 0;
    options.peerTimeout = 1;
    options.helloTimeout = 0.5;
    options.maxMessagesPerSecond = 40;
    server_ = std::make_unique<os::MatchServer>(options);
    ASSERT_TRUE(server_->start());
    ASSERT_NE(server_->port(), 0);
  }
  // A relay of its own options in place of the fixture's (port 0).
  void restartServer(os::MatchServerOptions options) {
    server_.reset();
    options.port = 0;
    server_ = std::make_unique<os::MatchServer>(options);
    ASSERT_TRUE(server_->start());
  }
  void TearDown() override {
    games_.clear();
    raws_.clear();
    server_.reset();
    os::setLogSink(previousSink_);
  }

  struct Game {
    std::unique_ptr<os::EnetMatchService> service;
    Events events;
  };
  Game& game(const std::string& id, uint16_t port = 0) {
    os::EnetMatchService::Options options = gameOptions_;
    options.port = port ? port : server_->port();
    auto g = std::make_unique<Game>();
    g->service = std::make_unique<os::EnetMatchService>(options);
    g->service->setDelegate(&g->events);
    g->service->signIn({id, "Name of " + id, {}});
    games_.push_back(std::move(g));
    return *games_.back();
  }
  RawLink& raw(const char* from = nullptr) {
    raws_.push_back(std::make_unique<RawLink>(server_->port(), from));
    RawLink& link = *raws_.back();
    link.timeoutMs = rawTimeoutMs_;
    if (rawTimeoutMs_) enet_peer_timeout(link.peer, 0, rawTimeoutMs_, rawTimeoutMs_);
    return link;
  }
  // A raw link, connected and welcomed as `id` (from the loopback address `from`, or any).
  RawLink& signedIn(const std::string& id, const char* from = nullptr, uint64_t hostToken = 0) {
    RawLink& r = raw(from);
    EXPECT_TRUE(pumpUntil([&] { return r.connected; }));
    r.send(os::matchHelloMessage(id, "Name of " + id, {}, hostToken));
    EXPECT_TRUE(pumpUntil([&] { return r.got(MatchMessageType::Welcome); }));
    return r;
  }
  void pump() {
    if (server_) server_->service(1);
    for (auto& g : games_) g->service->poll(1);
    for (auto& r : raws_) r->poll();
  }
  // Two raw links signed in as `a` and `b` and paired.
  std::pair<RawLink*, RawLink*> rawPair(const std::string& a, const std::string& b) {
    RawLink& first = signedIn(a);
    RawLink& second = signedIn(b);
    first.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    second.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    EXPECT_TRUE(pumpUntil([&] { return first.got(MatchMessageType::Matched) && second.got(MatchMessageType::Matched); }));
    return {&first, &second};
  }
  size_t loggedCount(const std::string& part) const {
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
  }
  // Pumps everything (or does `step`) until `done`, or the ceiling for a hung run; answers `done()`.
  bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {}) {
    double end = seconds() + kHungRun;
    while (!done() && seconds() < end) step ? step() : pump();
    return done();
  }
  void pumpFor(double duration) {
    double end = seconds() + duration;
    while (seconds() < end) pump();
  }
  bool linked(std::initializer_list<Game*> gs) {
    return pumpUntil([&] {
      return std::all_of(gs.begin(), gs.end(), [](Game* g) { return g->service->isLinked(); });
    });
  }
  // Ann and Bob, linked and paired.
  std::pair<Game*, Game*> pairedGames() {
    Game& ann = game("ann");
    Game& bob = game("bob");
    EXPECT_TRUE(linked({&ann, &bob}));
    ann.service->find(5);
    bob.service->find(5);
    EXPECT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
    return {&ann, &bob};
  }
  bool logged(const std::string& part) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }

  // The options of the games made from now on: a lost link is noticed soon.
  os::EnetMatchService::Options gameOptions_ = [] {
    os::EnetMatchService::Options options;
    options.peerTimeout = 1;
    options.connectTimeout = 1;
    return options;
  }();
  // ENet's time-out of the raw links made from now on (0: ENet's own, which gives up on a link whose datagrams go
  // unanswered for 5 to 30 s: a relay starved of CPU in a test that pumps hundreds of links can take that long).
  uint32_t rawTimeoutMs_ = 0;
  os::FakeClock clock_{1000};  // the relay's, for the relays given it in their options
  std::unique_ptr<os::MatchServer> server_;
  std::vector<std::unique_ptr<Game>> games_;
  std::vector<std::unique_ptr<RawLink>> raws_;
  std::vector<std::string> log_;
  os::LogSink previousSink_;
};

// A relay that keeps its record in a folder of the test's own.
class MatchRelayRecordFixture : public MatchRelayTest {
 protected:
  os::MatchServerOptions recordOptions() {
    os::MatchServerOptions options;
    options.peerTimeout = 1;
    options.helloTimeout = 0.5;
    options.recordFolder = folder_.str() + "/relay";
    return options;
  }
  // The relay's answer to `asker` about match `id`.
  const MatchMessage* answer(RawLink& asker, uint64_t id) {
    size_t before = asker.count(MatchMessageType::MatchState);
    asker.send(os::matchAskMessage(id));
    EXPECT_TRUE(pumpUntil([&] { return asker.count(MatchMessageType::MatchState) > before; }));
    const MatchMessage* state = asker.last(MatchMessageType::MatchState);
    EXPECT_EQ(state->match, id);
    return state;
  }
  vardle::test::TempDir folder_;
};

}  // namespace match_relay_test
