// The relay and its clients on 127.0.0.1: a server on an ephemeral port and its games, all pumped from one bounded
// loop in this thread.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/MatchProtocol.h"
#include "os/services/MatchServer.h"
#include "os/services/MatchService.h"

namespace {

using os::MatchMessage;
using os::MatchMessageType;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a game hears, as one line per event.
struct Events : os::MatchServiceDelegate {
  std::vector<std::string> lines;
  void matchServiceFound(const os::MatchPeer& peer, uint32_t group) override {
    lines.push_back("found " + peer.id + " " + peer.name + " " + std::to_string(group));
  }
  void matchServiceData(const uint8_t* bytes, size_t size) override {
    lines.push_back("data " + std::string(reinterpret_cast<const char*>(bytes), size));
  }
  void matchServicePeerLeft() override { lines.push_back("peer left"); }
  void matchServiceLinkLost() override { lines.push_back("link lost"); }
  void matchServiceCancelled() override { lines.push_back("cancelled"); }
  void matchServiceFailed(const std::string& reason) override { lines.push_back("failed " + reason); }
  void matchServiceUnreachable() override { lines.push_back("unreachable"); }
  void matchServiceInvited(const os::MatchPeer& inviter, uint32_t group) override {
    lines.push_back("invited " + inviter.id + " " + std::to_string(group));
  }
  void matchServiceInvitationWithdrawn(const std::string& id) override { lines.push_back("withdrawn " + id); }
  void matchServiceInvitationDeclined(const std::string& id) override { lines.push_back("declined by " + id); }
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
  std::vector<MatchMessage> received;

  explicit RawLink(uint16_t port) {
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer = enet_host_connect(host, &address, 1, 0);
  }
  ~RawLink() { enet_host_destroy(host); }
  void sendBytes(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void send(const MatchMessage& m) { sendBytes(os::encodeMatchMessage(m)); }
  void poll() {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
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
  std::string error() const {
    for (const MatchMessage& m : received)
      if (m.type == MatchMessageType::Error) return m.reason;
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
    os::EnetMatchService::Options options;
    options.port = port ? port : server_->port();
    options.peerTimeout = 1;
    options.connectTimeout = 1;
    auto g = std::make_unique<Game>();
    g->service = std::make_unique<os::EnetMatchService>(options);
    g->service->setDelegate(&g->events);
    g->service->signIn({id, "Name of " + id, {}});
    games_.push_back(std::move(g));
    return *games_.back();
  }
  RawLink& raw() {
    raws_.push_back(std::make_unique<RawLink>(server_->port()));
    return *raws_.back();
  }
  // A raw link, connected and welcomed as `id`.
  RawLink& signedIn(const std::string& id) {
    RawLink& r = raw();
    EXPECT_TRUE(pumpUntil([&] { return r.connected; }));
    r.send(os::matchHelloMessage(id, "Name of " + id));
    EXPECT_TRUE(pumpUntil([&] { return r.got(MatchMessageType::Welcome); }));
    return r;
  }
  void pump() {
    if (server_) server_->service(1);
    for (auto& g : games_) g->service->poll(1);
    for (auto& r : raws_) r->poll();
  }
  // Pumps until `done` or the time runs out; answers `done()`.
  bool pumpUntil(const std::function<bool()>& done, double limit = 4) {
    double end = seconds() + limit;
    while (!done() && seconds() < end) pump();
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

  std::unique_ptr<os::MatchServer> server_;
  std::vector<std::unique_ptr<Game>> games_;
  std::vector<std::unique_ptr<RawLink>> raws_;
  std::vector<std::string> log_;
  os::LogSink previousSink_;
};

TEST_F(MatchRelayTest, PairsOnlyEqualGroupsThenRelaysWithinThePair) {
  Game& ann = game("ann");
  Game& bob = game("bob");
  Game& cy = game("cy");
  ASSERT_TRUE(linked({&ann, &bob, &cy}));

  ann.service->find(5);
  bob.service->find(21);
  pumpFor(0.3);
  EXPECT_TRUE(ann.events.lines.empty());
  EXPECT_TRUE(bob.events.lines.empty());

  bob.service->cancel();
  bob.service->find(5);  // pairs with the first ann to ask
  ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
  EXPECT_EQ(ann.events.lines, (std::vector<std::string>{"found bob Name of bob 5"}));
  EXPECT_EQ(bob.events.lines, (std::vector<std::string>{"cancelled", "found ann Name of ann 5"}));
  EXPECT_TRUE(logged("paired"));

  const std::string one = "first", two = "second";
  EXPECT_TRUE(ann.service->send(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
  EXPECT_TRUE(ann.service->send(reinterpret_cast<const uint8_t*>(two.data()), two.size()));
  EXPECT_FALSE(cy.service->send(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
  // A signed-in link outside the pair sends DATA anyway: nobody gets it.
  RawLink& outsider = raw();
  ASSERT_TRUE(pumpUntil([&] { return outsider.connected; }));
  outsider.send(os::matchHelloMessage("eve", "Eve"));
  outsider.send(os::matchDataMessage(MatchMessageType::Data, {'x'}));
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.size() == 4; }));
  pumpFor(0.1);
  EXPECT_EQ(bob.events.lines[2], "data first");
  EXPECT_EQ(bob.events.lines[3], "data second");
  EXPECT_EQ(bob.events.lines.size(), 4u);
  EXPECT_EQ(ann.events.lines.size(), 1u);
  EXPECT_TRUE(cy.events.lines.empty());

  // Leaving: the partner hears it.
  ann.service->leave();
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("peer left"); }));
  EXPECT_FALSE(bob.service->inMatch());
}

TEST_F(MatchRelayTest, InvitationsAcceptedDeclinedRefusedAndWithdrawn) {
  Game& ann = game("ann");
  Game& bob = game("bob");
  ASSERT_TRUE(linked({&ann, &bob}));

  ann.service->invite("zed", 5);  // not connected
  ASSERT_TRUE(pumpUntil([&] { return !ann.events.lines.empty(); }));
  EXPECT_EQ(ann.events.lines.back(), "declined by zed");

  ann.service->invite("bob", 21);
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("invited ann 21"); }));
  bob.service->decline("ann");
  ASSERT_TRUE(pumpUntil([&] { return ann.events.lines.size() == 2; }));
  EXPECT_EQ(ann.events.lines.back(), "declined by bob");

  ann.service->invite("bob", 5);
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.size() == 2; }));
  ann.service->cancel();  // withdrawn before bob answers
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("withdrawn ann"); }));
  bob.service->accept("ann");
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.back() == "failed the invitation is gone"; }));

  ann.service->invite("bob", 5);
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.back() == "invited ann 5"; }));
  bob.service->accept("ann");
  ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
  EXPECT_EQ(ann.events.lines.back(), "found bob Name of bob 5");
  EXPECT_EQ(bob.events.lines.back(), "found ann Name of ann 5");
}

TEST_F(MatchRelayTest, AnExpiredInvitationIsToldToBothPlayersAndToALateAcceptance) {
  os::MatchServerOptions options;
  options.port = 0;
  options.invitationLife = 0.2;
  server_ = std::make_unique<os::MatchServer>(options);
  ASSERT_TRUE(server_->start());
  Game& ann = game("ann");
  Game& bob = game("bob");
  ASSERT_TRUE(linked({&ann, &bob}));

  // (These games' delegates take the inviter's expiry as the default does: a search that failed for that reason.)
  ann.service->invite("bob", 5);
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("invited ann 5"); }));
  ASSERT_TRUE(pumpUntil([&] { return !ann.events.lines.empty(); }));
  EXPECT_EQ(ann.events.lines, std::vector<std::string>{"failed the invitation expired"});
  EXPECT_TRUE(logged("(ann) to bob expired"));
  // The invited player, who has not answered, hears it at the same time.
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.size() == 2; }));
  EXPECT_EQ(bob.events.lines.back(), "invitation from ann expired");

  bob.service->accept("ann");
  ASSERT_TRUE(pumpUntil([&] { return bob.events.lines.size() == 3; }));
  EXPECT_EQ(bob.events.lines.back(), "failed the invitation expired");
  // A notice, not a refusal: both links stay open, and nobody hears more.
  pumpFor(0.1);
  EXPECT_TRUE(ann.service->isLinked());
  EXPECT_TRUE(bob.service->isLinked());
  EXPECT_EQ(ann.events.lines.size(), 1u);
  EXPECT_EQ(bob.events.lines.size(), 3u);
}

TEST_F(MatchRelayTest, AtMostFourPendingInvitationsPerPlayer) {
  Game& ann = game("ann");
  RawLink& bob = raw();
  ASSERT_TRUE(linked({&ann}));
  ASSERT_TRUE(pumpUntil([&] { return bob.connected; }));
  bob.send(os::matchHelloMessage("bob", "Bob"));
  ASSERT_TRUE(pumpUntil([&] { return bob.got(MatchMessageType::Welcome); }));
  RawLink& inviter = raw();
  ASSERT_TRUE(pumpUntil([&] { return inviter.connected; }));
  inviter.send(os::matchHelloMessage("cy", "Cy"));
  for (int i = 0; i < 5; ++i) inviter.send(os::matchMessage(MatchMessageType::Invite, "bob", 5));
  ASSERT_TRUE(pumpUntil([&] { return inviter.got(MatchMessageType::Decline); }));
  pumpFor(0.1);
  EXPECT_EQ(std::count_if(bob.received.begin(), bob.received.end(),
                          [](const MatchMessage& m) { return m.type == MatchMessageType::Invited; }),
            4);
  EXPECT_TRUE(logged("too many pending invitations"));
}

TEST_F(MatchRelayTest, PartnerThatVanishesIsReportedAfterTheTimeOut) {
  auto [annGame, bobGame] = pairedGames();
  Game& ann = *annGame;
  Game& bob = *bobGame;
  ann.service->abandon();  // no goodbye: only the time-out tells
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("peer left"); }, 5));
  EXPECT_FALSE(bob.events.has("link lost"));
  EXPECT_TRUE(logged("(ann) closed"));
}

TEST_F(MatchRelayTest, OwnLinkLostWhenTheRelayDiesWithoutGoodbye) {
  auto [annGame, bobGame] = pairedGames();
  Game& ann = *annGame;
  Game& bob = *bobGame;
  server_->abandon();
  ASSERT_TRUE(pumpUntil([&] { return ann.events.has("link lost") && bob.events.has("link lost"); }, 5));
  EXPECT_FALSE(ann.events.has("peer left"));
  EXPECT_FALSE(ann.service->isLinked());
}

TEST_F(MatchRelayTest, SearchWithNoRelayIsUnreachableThenFails) {
  uint16_t port = server_->port();
  server_.reset();
  Game& ann = game("ann", port);
  ann.service->find(5);
  ASSERT_TRUE(pumpUntil([&] { return ann.events.lines.size() == 2; }, 5));
  EXPECT_EQ(ann.events.lines[0], "unreachable");
  EXPECT_EQ(ann.events.lines[1].rfind("failed", 0), 0u);
}

TEST_F(MatchRelayTest, BadSendersAreCutOffWhileThePairPlaysOn) {
  auto [annGame, bobGame] = pairedGames();
  Game& ann = *annGame;
  Game& bob = *bobGame;

  struct Case {
    const char* what;
    std::function<void(RawLink&)> act;
    const char* reason;
  };
  std::vector<uint8_t> tooLong = os::encodeMatchMessage(os::matchGroupMessage(MatchMessageType::Find, 5));
  tooLong.push_back(0);
  const std::vector<Case> cases = {
      {"silent", [](RawLink&) {}, "no HELLO in time"},
      {"FIND before HELLO", [](RawLink& r) { r.send(os::matchGroupMessage(MatchMessageType::Find, 5)); },
       "FIND before HELLO"},
      {"bad id", [](RawLink& r) { r.send(os::matchHelloMessage(".x", "X")); },
       "bad player id"},
      {"byte left over",
       [&](RawLink& r) {
         r.send(os::matchHelloMessage("x", "X"));
         r.sendBytes(tooLong);
       },
       "bytes after the message"},
      {"server's message", [](RawLink& r) {
         r.send(os::matchHelloMessage("x", "X"));
         r.send(os::matchMessage(MatchMessageType::PeerLeft));
       },
       "unexpected PEER_LEFT"},
      {"flood",
       [](RawLink& r) {
         r.send(os::matchHelloMessage("x", "X"));
         for (int i = 0; i < 100; ++i) r.send(os::matchGroupMessage(MatchMessageType::Find, 7));
       },
       "too many messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawLink& r = raw();
    ASSERT_TRUE(pumpUntil([&] { return r.connected; }));
    c.act(r);
    ASSERT_TRUE(pumpUntil([&] { return r.closed; }));
    ASSERT_TRUE(r.got(MatchMessageType::Error));
    EXPECT_EQ(r.received.back().type, MatchMessageType::Error);
    EXPECT_NE(r.received.back().reason.find(c.reason), std::string::npos) << r.received.back().reason;
  }
  const std::string still = "still here";
  ASSERT_TRUE(ann.service->send(reinterpret_cast<const uint8_t*>(still.data()), still.size()));
  EXPECT_TRUE(pumpUntil([&] { return bob.events.has("data still here"); }));
  EXPECT_TRUE(ann.service->inMatch());
}

TEST_F(MatchRelayTest, LinksBeyondCapacityHearWhyAndIdleLinksAreClosed) {
  struct Case {
    const char* what;
    size_t maxPeers, perAddress;
    const char* reason;
  };
  for (const Case& c : {Case{"capacity", 3, 64, "server full"}, Case{"one address", 8, 3, "too many links from"}}) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.maxPeers = c.maxPeers;
    options.maxPeersPerAddress = c.perAddress;
    restartServer(options);
    raws_.clear();
    std::vector<RawLink*> in = {&signedIn("a1"), &signedIn("a2"), &signedIn("a3")};
    EXPECT_EQ(server_->connectionCount(), 3u);
    RawLink& extra = raw();
    ASSERT_TRUE(pumpUntil([&] { return extra.closed; }));  // an answer, not a connect that times out
    EXPECT_NE(extra.error().find(c.reason), std::string::npos) << extra.error();
    // A place that frees is taken again.
    enet_peer_disconnect(in[0]->peer, 0);
    ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == 2; }));
    RawLink& later = signedIn("a4");
    EXPECT_FALSE(later.closed);
  }

  os::MatchServerOptions options;
  options.idleTimeout = 0.3;
  restartServer(options);
  raws_.clear();
  RawLink& idle = signedIn("idle");
  RawLink& waiting = signedIn("waiting");
  waiting.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  auto [ann, bob] = pairedGames();
  ASSERT_TRUE(pumpUntil([&] { return idle.closed; }));
  EXPECT_EQ(idle.error(), "idle too long");
  pumpFor(0.5);  // well past the limit for the others too
  EXPECT_FALSE(waiting.closed);
  EXPECT_TRUE(ann->service->inMatch() && bob->service->inMatch());
}

TEST_F(MatchRelayTest, BurstsWithinTheAverageRatePassAndSteadyFloodsAreCut) {
  os::MatchServerOptions options;
  options.maxMessagesPerSecond = 10;
  options.peerTimeout = 3;  // a bunch of up to 30 messages at once
  restartServer(options);
  // Each INVITE of a player who is not there is answered by a DECLINE: the count shows what the relay handled.
  const MatchMessage invite = os::matchMessage(MatchMessageType::Invite, "nobody", 1);

  RawLink& bursty = signedIn("bursty");
  pumpFor(0.2);
  for (int i = 0; i < 25; ++i) bursty.send(invite);  // held-back datagrams, handed over at once
  ASSERT_TRUE(pumpUntil([&] { return bursty.count(MatchMessageType::Decline) == 25 || bursty.closed; }));
  for (int round = 0; round < 4; ++round) {  // then 8 a second, under the average
    pumpFor(0.5);
    for (int i = 0; i < 4; ++i) bursty.send(invite);
  }
  ASSERT_TRUE(pumpUntil([&] { return bursty.count(MatchMessageType::Decline) == 41 || bursty.closed; }));
  EXPECT_FALSE(bursty.closed) << bursty.error();

  RawLink& flood = signedIn("flood");
  for (int round = 0; round < 60 && !flood.closed; ++round) {  // 50 a second, five times the average
    for (int i = 0; i < 5; ++i) flood.send(invite);
    pumpFor(0.1);
  }
  ASSERT_TRUE(pumpUntil([&] { return flood.closed; }));
  EXPECT_EQ(flood.error(), "too many messages");
}

TEST_F(MatchRelayTest, AnIdInUseIsRefusedUntilItsLinkHasGone) {
  Game& ann = game("ann");
  Game& bob = game("bob");
  ASSERT_TRUE(linked({&ann, &bob}));
  RawLink& impostor = raw();
  ASSERT_TRUE(pumpUntil([&] { return impostor.connected; }));
  impostor.send(os::matchHelloMessage("ann", "Not Ann"));
  ASSERT_TRUE(pumpUntil([&] { return impostor.closed; }));
  EXPECT_EQ(impostor.error(), "id in use");
  EXPECT_FALSE(impostor.got(MatchMessageType::Welcome));

  // Invitations reach the one link of that player, which alone can accept them.
  bob.service->invite("ann", 5);
  ASSERT_TRUE(pumpUntil([&] { return ann.events.has("invited bob 5"); }));
  ann.service->accept("bob");
  ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));

  // Ann's game loses its link without a word and links again at once, before the relay has noticed: refused at
  // first, its reconnect loop gets it in once the relay has let the old link go.
  ann.service->abandon();
  ASSERT_TRUE(pumpUntil([&] { return logged("the relay refused us: id in use"); }));
  ASSERT_TRUE(pumpUntil([&] { return ann.service->isLinked(); }, 8));
  EXPECT_TRUE(logged("(ann) closed"));
  EXPECT_TRUE(bob.events.has("peer left"));
  ann.service->find(5);
  bob.service->find(5);
  EXPECT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
}

TEST_F(MatchRelayTest, StopSaysGoodbye) {
  Game& ann = game("ann");
  ASSERT_TRUE(linked({&ann}));
  server_->stop();
  server_.reset();
  EXPECT_TRUE(pumpUntil([&] { return !ann.service->isLinked(); }, 1));
}

}  // namespace
