// The relay and its clients on 127.0.0.1: a server on an ephemeral port and its games, all pumped from one bounded
// loop in this thread. The tests wait for states (what a game or the relay reports); the limit of every wait only
// ends a run that hangs, far above what a busy machine of two cores takes.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/MatchProtocol.h"
#include "os/services/MatchServer.h"
#include "os/services/MatchService.h"
#include "tests/support/CollidingStrings.h"

namespace {

using os::MatchMessage;
using os::MatchMessageType;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ceiling of every wait, in seconds.
constexpr double kHungRun = 60;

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
  void matchServicePartnerLeft(const os::MatchDeparture& d) override {
    departure = d;
    matchServicePeerLeft();
  }
  os::MatchDeparture departure;
  void matchServiceLinkLost() override { lines.push_back("link lost"); }
  void matchServiceCancelled() override { lines.push_back("cancelled"); }
  void matchServiceFailed(const std::string& reason) override { lines.push_back("failed " + reason); }
  void matchServiceUnreachable() override { lines.push_back("unreachable"); }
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
        enet_peer_timeout(peer, 0, 0, 0);  // ENet's own from now on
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
  os::FakeClock clock_{1000};  // the relay's, for the relays given it in their options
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
  ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 2; }));  // both wait: no pair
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
  outsider.send(os::matchMessage(MatchMessageType::Invite, "nobody", 1));  // its DECLINE: the DATA was handled
  ASSERT_TRUE(pumpUntil([&] { return outsider.got(MatchMessageType::Decline); }));
  // Whatever the relay sent Bob before, it sent before this.
  const std::string last = "last";
  EXPECT_TRUE(ann.service->send(reinterpret_cast<const uint8_t*>(last.data()), last.size()));
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("data last"); }));
  EXPECT_EQ(bob.events.lines, (std::vector<std::string>{"cancelled", "found ann Name of ann 5", "data first",
                                                        "data second", "data last"}));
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
  EXPECT_EQ(ann.events.lines.back(), "not available zed");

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

TEST_F(MatchRelayTest, APlayerNotThereIsToldAsANoticeThatOlderGamesReadAsADecline) {
  RawLink& ann = signedIn("ann");
  ann.send(os::matchMessage(MatchMessageType::Invite, "zed", 5));
  ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Decline); }));
  ASSERT_EQ(ann.received.size(), 3u);  // WELCOME, the notice, the DECLINE
  EXPECT_EQ(ann.received[1].type, MatchMessageType::Error);
  EXPECT_EQ(ann.received[1].reason, std::string(os::kPlayerUnavailableNotice) + "zed");
  EXPECT_EQ(ann.received[2].type, MatchMessageType::Decline);
  EXPECT_EQ(ann.received[2].id, "zed");
  // A game that knows only the expiry notice keeps its link for it (a notice, not a refusal), and since the notice
  // names no player it invited, it takes the DECLINE as a decline: its search ends as it always did.
  const std::string& reason = ann.received[1].reason;
  EXPECT_TRUE(reason.starts_with(os::kInvitationExpiredNotice));
  EXPECT_NE(reason.substr(std::string(os::kInvitationExpiredNotice).size()), "zed");
  // The link stays: the player can search at once.
  RawLink& bob = signedIn("bob");
  ann.send(os::matchGroupMessage(MatchMessageType::Find, 4));
  bob.send(os::matchGroupMessage(MatchMessageType::Find, 4));
  EXPECT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Matched) && bob.got(MatchMessageType::Matched); }));
  EXPECT_FALSE(ann.closed);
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
  // A notice, not a refusal: both links stay open (they are paired next), and nobody hears more.
  ann.service->find(3);
  bob.service->find(3);
  ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
  EXPECT_EQ(ann.events.lines, (std::vector<std::string>{"failed the invitation expired", "found bob Name of bob 3"}));
  EXPECT_EQ(bob.events.lines, (std::vector<std::string>{"invited ann 5", "invitation from ann expired",
                                                        "failed the invitation expired", "found ann Name of ann 3"}));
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
  // Withdrawn: Bob hears a DECLINE for each pending one, after every INVITED he was sent.
  inviter.send(os::matchMessage(MatchMessageType::Cancel));
  ASSERT_TRUE(pumpUntil([&] { return bob.count(MatchMessageType::Decline) >= 4; }));
  EXPECT_EQ(bob.count(MatchMessageType::Invited), 4u);
  EXPECT_EQ(bob.count(MatchMessageType::Decline), 4u);
  EXPECT_TRUE(logged("too many pending invitations"));
}

TEST_F(MatchRelayTest, PartnerThatVanishesIsReportedAfterTheTimeOut) {
  auto [annGame, bobGame] = pairedGames();
  Game& ann = *annGame;
  Game& bob = *bobGame;
  ann.service->abandon();  // no goodbye: only the time-out tells
  ASSERT_TRUE(pumpUntil([&] { return bob.events.has("peer left"); }));
  EXPECT_FALSE(bob.events.has("link lost"));
  EXPECT_TRUE(logged("(ann) went silent"));
}

// Games killed in play, again and again: each time the relay itself sees the link fall silent (no datagram, not even
// the answers to ENet's pings) for `peerTimeout` and tells the partner, ahead of ENet's own time-outs, which look
// at a silent link only at its doubling resend times.
TEST_F(MatchRelayTest, ASilentLinkIsToldByTheRelaysOwnWatchEveryTime) {
  os::MatchServerOptions options;
  options.peerTimeout = 1;
  options.helloTimeout = 0.5;
  options.maxMessagesPerSecond = 40;
  options.logLinesPerAddress = 1000;  // every link's going logged, which tells how it went
  options.backstopTimeout = 10 * kHungRun;  // ENet itself gives up on no link within the wait: only the watch does
  restartServer(options);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    log_.clear();
    Game& ann = game("ann" + std::to_string(round));
    Game& bob = game("bob" + std::to_string(round));
    ASSERT_TRUE(linked({&ann, &bob}));
    ann.service->find(5);
    bob.service->find(5);
    ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
    const uint8_t record[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ann.service->send(record, sizeof record));  // in play: records go
    (round % 2 ? bob : ann).service->abandon();
    Game& partner = round % 2 ? ann : bob;
    ASSERT_TRUE(pumpUntil([&] { return partner.events.has("peer left"); }));
    EXPECT_TRUE(logged("went silent"));
    EXPECT_FALSE(logged(") closed"));
    ASSERT_TRUE(partner.events.departure.known);
    EXPECT_EQ(partner.events.departure.partner.way, os::MatchDepartureWay::Silent);
    EXPECT_GE(partner.events.departure.partner.heardMs, 1000u);
    EXPECT_EQ(partner.events.departure.match, partner.service->matchId());
  }
}

TEST_F(MatchRelayTest, OwnLinkLostWhenTheRelayDiesWithoutGoodbye) {
  auto [annGame, bobGame] = pairedGames();
  Game& ann = *annGame;
  Game& bob = *bobGame;
  server_->abandon();
  ASSERT_TRUE(pumpUntil([&] { return ann.events.has("link lost") && bob.events.has("link lost"); }));
  EXPECT_FALSE(ann.events.has("peer left"));
  EXPECT_FALSE(ann.service->isLinked());
}

TEST_F(MatchRelayTest, SearchWithNoRelayIsUnreachableThenFails) {
  uint16_t port = server_->port();
  server_.reset();
  Game& ann = game("ann", port);
  ann.service->find(5);
  ASSERT_TRUE(pumpUntil([&] { return ann.events.lines.size() == 2; }));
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
  RawLink& waiting = signedIn("waiting");
  waiting.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1; }));
  auto [ann, bob] = pairedGames();
  // The last to speak: when its link is cut, the others have been silent for longer.
  RawLink& idle = signedIn("idle");
  ASSERT_TRUE(pumpUntil([&] { return idle.closed; }));
  EXPECT_EQ(idle.error(), "idle too long");
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& l) { return l.ends_with("idle too long"); }),
            1);
  EXPECT_FALSE(waiting.closed);
  EXPECT_TRUE(ann->service->inMatch() && bob->service->inMatch());
}

TEST_F(MatchRelayTest, AnOpenInvitationKeepsBothPlayersPastTheIdleTimeAndAnExpiredOneDoesNot) {
  struct Case {
    const char* what;
    double invitationLife;
    bool open;  // still open when the idle time has passed
  };
  for (const Case& c : {Case{"open", 60, true}, Case{"expired", 0.05, false}}) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.idleTimeout = 0.3;
    options.invitationLife = c.invitationLife;
    restartServer(options);
    raws_.clear();
    log_.clear();
    RawLink& bob = signedIn("bob");
    RawLink& ann = signedIn("ann");
    ann.send(os::matchMessage(MatchMessageType::Invite, "bob", 5));
    ASSERT_TRUE(pumpUntil([&] { return bob.got(MatchMessageType::Invited); }));
    if (!c.open) {
      ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Decline); }));  // the expiry
    }
    // The last to speak: when its link is cut, Ann and Bob have been silent for longer.
    RawLink& witness = signedIn("witness");
    ASSERT_TRUE(pumpUntil([&] { return witness.closed; }));
    ASSERT_EQ(logged("(ann): idle too long"), !c.open);
    ASSERT_EQ(logged("(bob): idle too long"), !c.open);
    if (!c.open) continue;
    bob.send(os::matchMessage(MatchMessageType::Accept, "ann"));
    EXPECT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Matched) && bob.got(MatchMessageType::Matched); }));
  }
}

TEST_F(MatchRelayTest, ASearchAskedAsTheRelayCutsAnIdleLinkGoesOnOverTheNextLink) {
  struct Case {
    const char* what;
    bool cutHeard;  // the relay's ERROR has reached the game (its link not yet closed) before the player asks
    bool invite;    // an invitation in place of a search by group
  };
  const Case cases[] = {
      {"search, the cut on its way", false, false},
      {"search, the cut heard", true, false},
      {"invitation, the cut on its way", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.idleTimeout = 0.3;
    games_.clear();
    restartServer(options);
    log_.clear();
    Game& ann = game("ann");
    Game& bob = game("bob");
    ASSERT_TRUE(linked({&ann, &bob}));
    bob.service->find(c.invite ? 9 : 5);  // searching: never idle
    ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1; }));
    // The relay lets Ann's silent link go; her game has not heard of it yet, or has only heard the ERROR.
    ASSERT_TRUE(pumpUntil([&] { return logged("(ann): idle too long"); }, [&] {
      server_->service(1);
      bob.service->poll(1);
    }));
    if (c.cutHeard) {
      // The relay sends what it queued at its next turn; Ann's game hears the ERROR before it hears the link close.
      ASSERT_TRUE(pumpUntil([&] { return logged("refused us: idle too long"); }, [&] {
        server_->service(1);
        ann.service->poll(1);
      }));
    }
    c.invite ? ann.service->invite("bob", 5) : ann.service->find(5);
    ASSERT_TRUE(pumpUntil([&] { return !ann.events.lines.empty() || bob.events.has("invited ann 5"); }));
    if (ann.events.lines.empty()) bob.service->accept("ann");
    ASSERT_TRUE(pumpUntil([&] { return !ann.events.lines.empty(); }));
    ASSERT_EQ(ann.events.lines, std::vector<std::string>{"found bob Name of bob 5"})
        << ::testing::PrintToString(log_);
    EXPECT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
  }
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
  // Attempts a few times a second, so that Ann's game is in soon after the relay has let her old link go.
  gameOptions_.firstRetryPause = gameOptions_.maxRetryPause = 0.25;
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
  ASSERT_TRUE(pumpUntil([&] { return ann.service->isLinked(); }));
  EXPECT_TRUE(logged("(ann) went silent"));
  EXPECT_TRUE(bob.events.has("peer left"));
  ann.service->find(5);
  bob.service->find(5);
  EXPECT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
}

TEST_F(MatchRelayTest, StopSaysGoodbye) {
  gameOptions_.peerTimeout = 2 * kHungRun;  // only the goodbye unlinks the game within the wait
  Game& ann = game("ann");
  ASSERT_TRUE(linked({&ann}));
  server_->stop();
  server_.reset();
  EXPECT_TRUE(pumpUntil([&] { return !ann.service->isLinked(); }));
}

TEST_F(MatchRelayTest, DataIsPassedOnWholeAndMalformedDataWithinAPairIsRefused) {
  auto [ann, bob] = rawPair("ann", "bob");
  std::vector<uint8_t> largest(os::kMaxMatchDataBytes);
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(i * 7);
  ann->send(os::matchDataMessage(MatchMessageType::Data, largest));
  ann->send(os::matchDataMessage(MatchMessageType::Data, {'x'}));
  ASSERT_TRUE(pumpUntil([&] { return bob->count(MatchMessageType::PeerData) == 2; }));
  std::vector<std::vector<uint8_t>> data;
  for (const MatchMessage& m : bob->received)
    if (m.type == MatchMessageType::PeerData) data.push_back(m.data);
  EXPECT_EQ(data, (std::vector<std::vector<uint8_t>>{largest, {'x'}}));
  EXPECT_FALSE(ann->got(MatchMessageType::PeerData));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> tooLong = {10, 0x01, 0x04};
  tooLong.resize(3 + os::kMaxMatchDataBytes + 1, 'y');
  const std::vector<Case> cases = {
      {"empty", {10, 0, 0}, "game data empty or too long"},
      {"too long", tooLong, "game data empty or too long"},
      {"cut short", {10, 3, 0, 'x', 'y'}, "message cut short"},
      {"byte left over", {10, 1, 0, 'x', 'y'}, "bytes after the message"},
      {"no length", {10, 1}, "message cut short"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    auto [sender, partner] = rawPair("s" + std::to_string(n), "p" + std::to_string(n));
    sender->sendBytes(c.bytes);
    ASSERT_TRUE(pumpUntil([&] { return sender->closed && partner->got(MatchMessageType::PeerLeft); }));
    EXPECT_NE(sender->error().find(c.reason), std::string::npos) << sender->error();
    EXPECT_FALSE(partner->got(MatchMessageType::PeerData));
  }
}

TEST_F(MatchRelayTest, AFaultALinkKeepsMakingIsLoggedOnceAMinutePerReason) {
  RawLink& ann = signedIn("ann");
  RawLink& bob = signedIn("bob");
  for (int i = 0; i < 12; ++i) {
    ann.send(os::matchMessage(MatchMessageType::Invite, "nobody" + std::to_string(i), 1));
    ann.send(os::matchMessage(MatchMessageType::Accept, "nobody"));
  }
  ann.send(os::matchMessage(MatchMessageType::Invite, "ann", 1));
  bob.send(os::matchMessage(MatchMessageType::Invite, "nobody", 1));
  // Every one is still answered.
  ASSERT_TRUE(pumpUntil([&] { return ann.count(MatchMessageType::Decline) == 25 && bob.got(MatchMessageType::Decline); }));
  EXPECT_FALSE(ann.closed);
  EXPECT_EQ(loggedCount("(ann) to nobody"), 1u);
  EXPECT_TRUE(logged("(ann) to nobody0: not connected"));
  EXPECT_EQ(loggedCount("(ann)'s acceptance: no invitation from nobody"), 1u);
  EXPECT_EQ(loggedCount("(ann) to ann: same player"), 1u);
  EXPECT_EQ(loggedCount("(bob) to nobody: not connected"), 1u);
}

TEST_F(MatchRelayTest, PairingAndLeavingALinkKeepsDoingAreLoggedOnceAMinuteAndAPartnerGoneAlways) {
  RawLink& ann = signedIn("ann");
  RawLink& bob = signedIn("bob");
  for (size_t round = 1; round <= 10; ++round) {
    ann.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1; }));
    bob.send(os::matchGroupMessage(MatchMessageType::Find, 3));  // bob makes the pair
    ASSERT_TRUE(pumpUntil([&] { return ann.count(MatchMessageType::Matched) == round; }));
    ann.send(os::matchMessage(MatchMessageType::Leave));
    ASSERT_TRUE(pumpUntil([&] { return bob.count(MatchMessageType::PeerLeft) == round; }));
  }
  EXPECT_EQ(loggedCount("paired"), 1u);
  EXPECT_EQ(loggedCount("(ann) left the pair"), 1u);
  // Each link has its own allowance.
  RawLink& cy = signedIn("cy");
  bob.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1; }));
  cy.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  ASSERT_TRUE(pumpUntil([&] { return cy.got(MatchMessageType::Matched); }));
  EXPECT_EQ(loggedCount("(cy) (group 3)"), 1u);
  // A pair that ends because a link went is told, however often that link's partner left before.
  enet_peer_disconnect(cy.peer, 0);
  ASSERT_TRUE(pumpUntil([&] { return bob.count(MatchMessageType::PeerLeft) == 11; }));
  EXPECT_TRUE(logged("(cy) left the pair with #2 (bob): its partner went away"));
  ann.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  bob.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  ASSERT_TRUE(pumpUntil([&] { return bob.count(MatchMessageType::Matched) == 12; }));
  enet_peer_disconnect(ann.peer, 0);
  ASSERT_TRUE(pumpUntil([&] { return bob.count(MatchMessageType::PeerLeft) == 12; }));
  EXPECT_EQ(loggedCount("(ann) left the pair"), 2u);
}

TEST_F(MatchRelayTest, AClientThatKeepsReconnectingWritesOnlyItsAddressAllowanceToTheLog) {
  // 40 rounds of 60 links from one address, each signing in, inviting a player who is not there and leaving: 2,400
  // links in 96 s of the relay's clock, four lines a link (connected, signed in, refused, left) before.
  constexpr int kRounds = 40;
  constexpr int kLinks = 60;
  constexpr size_t kLinesALink = 4;
  os::MatchServerOptions options;
  options.clock = &clock_;
  restartServer(options);
  raws_.clear();
  const size_t before = log_.size();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    if (round == 10) {
      // Another address, while the first has used up its minute's allowance.
      RawLink& other = raw("127.0.0.2");
      other.helloAs = "other";
      ASSERT_TRUE(pumpUntil([&] { return other.got(MatchMessageType::Welcome); }));
    }
    std::vector<RawLink*> links;
    for (int i = 0; i < kLinks; ++i) {
      links.push_back(&raw("127.0.0.1"));
      links.back()->helloAs = "p" + std::to_string(i);
    }
    auto all = [&](const std::function<bool(RawLink&)>& done) {
      return pumpUntil([&] { return std::all_of(links.begin(), links.end(), [&](RawLink* r) { return done(*r); }); });
    };
    ASSERT_TRUE(all([](RawLink& r) { return r.got(MatchMessageType::Welcome); }));
    for (RawLink* r : links) r->send(os::matchMessage(MatchMessageType::Invite, "nobody", 1));
    ASSERT_TRUE(all([](RawLink& r) { return r.got(MatchMessageType::Decline); }));
    for (RawLink* r : links) enet_peer_disconnect(r->peer, 0);
    ASSERT_TRUE(all([](RawLink& r) { return r.closed; }));
    ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == (round >= 10 ? 1u : 0u); }));  // the other's
    std::erase_if(raws_, [](const auto& r) { return r->closed; });
    clock_.advance(96.0 / kRounds);
  }
  EXPECT_TRUE(logged("from 127.0.0.2"));
  EXPECT_TRUE(logged("signed in as other"));
  // The minute under way ends.
  clock_.advance(60);
  ASSERT_TRUE(pumpUntil([&] { return server_->loggedAddressCount() == 0; }));
  size_t written = log_.size() - before;
  EXPECT_LT(written, 200u);
  // Every line held back is counted.
  size_t shown = 0, held = 0;
  for (size_t i = before; i < log_.size(); ++i) {
    const std::string& line = log_[i];
    size_t at = line.find(" line(s) from 127.0.0.1 held back in the last minute");
    if (at == std::string::npos) {
      shown += line.find("other") == std::string::npos && line.find("127.0.0.2") == std::string::npos;
      continue;
    }
    size_t start = line.rfind(' ', at - 1) + 1;
    held += std::stoul(line.substr(start, at - start));
  }
  EXPECT_EQ(loggedCount("from 127.0.0.1 held back"), 2u);
  EXPECT_EQ(shown + held, kRounds * kLinks * kLinesALink);
}

TEST_F(MatchRelayTest, TheAddressesCountedForTheLogAreCappedAndForgottenAfterTheirMinute) {
  // Links from more addresses than the relay counts, each connecting and leaving, in batches of a hundred.
  constexpr size_t kBeyond = 76;
  constexpr size_t kAddresses = os::kMatchServerLoggedAddresses + kBeyond;
  constexpr size_t kBatch = 100;
  os::MatchServerOptions options;
  options.clock = &clock_;
  restartServer(options);
  raws_.clear();
  for (size_t first = 0; first < kAddresses; first += kBatch) {
    for (size_t a = first; a < std::min(first + kBatch, kAddresses); ++a) {
      std::string address = "127.0." + std::to_string(1 + a / 250) + "." + std::to_string(1 + a % 250);
      raw(address.c_str());
    }
    ASSERT_TRUE(pumpUntil([&] {
      return std::all_of(raws_.begin(), raws_.end(), [](const auto& r) { return r->connected; });
    }));
    ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == raws_.size(); }));
    for (auto& r : raws_) enet_peer_disconnect(r->peer, 0);
    ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == 0; }));
    raws_.clear();
    EXPECT_LE(server_->loggedAddressCount(), os::kMatchServerLoggedAddresses + 1);
  }
  EXPECT_EQ(server_->loggedAddressCount(), os::kMatchServerLoggedAddresses + 1);
  // Each address within the table has its own allowance; those beyond share one: of their connections and
  // departures, ten of each are logged.
  EXPECT_TRUE(logged("from 127.0.1.1:"));
  EXPECT_TRUE(logged("from 127.0.5.24:"));  // the last in the table
  EXPECT_EQ(loggedCount("from 127.0.5."), 24u + 10u);
  clock_.advance(60);
  ASSERT_TRUE(pumpUntil([&] { return server_->loggedAddressCount() == 0; }));
  EXPECT_TRUE(logged(std::to_string(2 * (kBeyond - 10)) + " line(s) from other addresses held back"));
  EXPECT_FALSE(logged("from 127.0.1.1 held back"));
}

TEST_F(MatchRelayTest, ACrowdBeyondCapacityIsAnsweredFromOneAddressOrMany) {
  // Many more links than there are places knock at once, each once: every one is welcomed or told why, whichever
  // addresses they come from.
  constexpr size_t kCrowd = 400;
  struct Case {
    const char* what;
    size_t addresses;
  };
  for (const Case& c : {Case{"one address", 1}, Case{"eight addresses", 8}}) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.maxPeers = 100;
    options.maxPeersPerAddress = kCrowd;
    restartServer(options);
    raws_.clear();
    std::vector<std::string> addresses;
    for (size_t a = 0; a < c.addresses; ++a) addresses.push_back("127.0.0." + std::to_string(a + 1));
    for (size_t i = 0; i < kCrowd; ++i) {
      RawLink& r = raw(addresses[i % addresses.size()].c_str());
      r.helloAs = "p" + std::to_string(i);
      r.knockOnce();
      r.poll();  // its connect goes out: all of them reach the relay before it reads any
    }
    // Each is either welcomed or told why; none dropped (a dropped one ends closed, told nothing).
    ASSERT_TRUE(pumpUntil([&] {
      return std::all_of(raws_.begin(), raws_.end(), [](const auto& r) {
        return r->got(MatchMessageType::Welcome) || r->got(MatchMessageType::Error) || r->closed;
      });
    }));
    size_t welcomed = 0, full = 0;
    for (auto& r : raws_) {
      welcomed += r->got(MatchMessageType::Welcome);
      full += r->error() == "server full";
    }
    EXPECT_EQ(welcomed, options.maxPeers);
    EXPECT_EQ(full, kCrowd - options.maxPeers);
  }
}

TEST_F(MatchRelayTest, AHelloWaitingUnreadWhenTheRelayFallsBehindIsNotTakenForSilence) {
  RawLink& late = raw();
  ASSERT_TRUE(pumpUntil([&] { return late.connected && server_->state().connections().size() == 1; }));
  double connected = seconds();
  // The relay stops reading for a while. More datagrams than it reads in one turn arrive first (stray ones, which
  // it drops), then the HELLO.
  ENetSocket stray = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ASSERT_NE(stray, ENET_SOCKET_NULL);
  ENetAddress relay{};
  enet_address_set_host(&relay, "127.0.0.1");
  relay.port = server_->port();
  const uint8_t junk = 0;
  ENetBuffer buffer{const_cast<uint8_t*>(&junk), 1};
  for (int i = 0; i < 400; ++i) ASSERT_EQ(enet_socket_send(stray, &relay, &buffer, 1), 1);
  enet_socket_destroy(stray);
  late.send(os::matchHelloMessage("late", "Late"));
  late.poll();
  // Its HELLO time passes while the relay is away; the relay's first turn back reads only part of what waits.
  ASSERT_TRUE(pumpUntil([&] { return seconds() > connected + 2 * 0.5; }, [] {}));
  server_->service(0);
  ASSERT_TRUE(pumpUntil([&] { return late.got(MatchMessageType::Welcome) || late.closed; }));
  EXPECT_TRUE(late.got(MatchMessageType::Welcome)) << late.error();
  EXPECT_FALSE(logged("no HELLO in time"));
}

TEST_F(MatchRelayTest, ALinkIsNotGivenUpForTheTimeTheRelayItselfWasAway) {
  auto [ann, bob] = rawPair("ann", "bob");
  // A record reaches Ann, who acknowledges it at once; then the relay is away for longer than the peer time-out
  // (1 s here) before it reads that acknowledgement.
  bob->send(os::matchDataMessage(MatchMessageType::Data, {'r'}));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerData); }, [&] {
    server_->service(0);
    bob->poll();
    ann->poll();
  }));
  double acknowledged = seconds();
  ASSERT_TRUE(pumpUntil([&] { return seconds() > acknowledged + 1.5; }, [] {}));
  bob->send(os::matchDataMessage(MatchMessageType::Data, {'s'}));
  ASSERT_TRUE(pumpUntil([&] { return ann->count(MatchMessageType::PeerData) == 2 || ann->closed || bob->closed ||
                                     bob->got(MatchMessageType::PeerLeft); }));
  EXPECT_EQ(ann->count(MatchMessageType::PeerData), 2u);
  EXPECT_FALSE(bob->got(MatchMessageType::PeerLeft));
  EXPECT_FALSE(logged("(ann) closed"));
}

TEST_F(MatchRelayTest, RefusedLinksGiveTheirSlotBackOnceTheyHaveTheirError) {
  os::MatchServerOptions options;
  options.maxPeers = 1;
  options.spareSlots = os::kMatchServerSpareSlots;
  options.logLinesPerAddress = 1000;  // every link's going logged, which tells how it went
  restartServer(options);
  signedIn("in");
  // More links than the spare slots, each going quiet once told, as a game that gives up would: none of them
  // answers a goodbye, and those beyond the spare slots are answered all the same.
  std::vector<RawLink*> refused;
  for (size_t i = 0; i < os::kMatchServerSpareSlots + 8; ++i) {
    refused.push_back(&raw());
    refused.back()->quietAfterError = true;
  }
  ASSERT_TRUE(pumpUntil([&] {
    return std::all_of(refused.begin(), refused.end(), [](RawLink* r) { return r->got(MatchMessageType::Error); });
  }));
  for (RawLink* r : refused) EXPECT_EQ(r->error(), "server full");
  // Each let go at once, none held until ENet gave up on it.
  ASSERT_TRUE(pumpUntil([&] { return loggedCount(" let go") + loggedCount(" closed") == refused.size(); }));
  EXPECT_EQ(loggedCount(" closed"), 0u);
  EXPECT_EQ(server_->connectionCount(), 1u);
}

// Each way a side can go reaches its partner as PEER_LEFT with what the relay saw of it: how it went, how long
// before the relay last heard its link, the records it took from it and handed to it (and of those, how many its
// link acknowledged). On the relay's own clock, moved by hand: a link goes silent only as the test steps the clock.
TEST_F(MatchRelayTest, PeerLeftTellsHowTheOtherWentWhenItWasLastHeardAndTheRecordsEachWay) {
  using Way = os::MatchDepartureWay;
  struct Case {
    const char* what;
    Way way;
    const char* reason;
    uint32_t minHeardMs, maxHeardMs;
  };
  const std::vector<Case> cases = {
      {"LEAVE", Way::Left, "", 0, 999},
      {"link closed", Way::Closed, "", 0, 999},
      {"silent", Way::Silent, "", 30000, 40000},
      {"too slow", Way::Cut, "too slow", 1000, 29999},
      {"over its allowance", Way::Cut, "over its allowance", 0, 999},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.clock = &clock_;
    options.peerTimeout = 30;
    options.backstopTimeout = 10 * kHungRun;
    options.maxMessagesPerSecond = 40;
    options.maximumQueuedBytes = 8 * 1024;  // a sender's allowance: 4 KB at once, 2 KB a second
    restartServer(options);
    raws_.clear();
    ++n;
    auto [stayer, leaver] = rawPair("stayer" + std::to_string(n), "leaver" + std::to_string(n));
    const uint64_t match = stayer->last(MatchMessageType::Matched)->match;
    ASSERT_NE(match, 0u);
    EXPECT_EQ(leaver->last(MatchMessageType::Matched)->match, match);
    // Two records from the stayer, three from the leaver, each taken in; the relay has the acknowledgements once
    // the stayer's question in play says so.
    for (int i = 0; i < 2; ++i) stayer->send(os::matchDataMessage(MatchMessageType::Data, {'s'}));
    for (int i = 0; i < 3; ++i) leaver->send(os::matchDataMessage(MatchMessageType::Data, {'l'}));
    size_t asked = 0;
    ASSERT_TRUE(pumpUntil([&] {
      if (stayer->count(MatchMessageType::MatchState) < asked) return false;
      const MatchMessage* state = stayer->last(MatchMessageType::MatchState);
      if (state && state->answer == os::MatchStateAnswer::InPlay && state->facts.acknowledged == 3 &&
          state->partnerFacts.acknowledged == 2)
        return true;
      stayer->send(os::matchAskMessage(match));
      ++asked;
      return false;
    }));
    const MatchMessage* inPlay = stayer->last(MatchMessageType::MatchState);
    EXPECT_EQ(inPlay->facts.taken, 2u);
    EXPECT_EQ(inPlay->partnerFacts.taken, 3u);
    EXPECT_EQ(inPlay->partnerFacts.way, Way::Stayed);

    uint32_t handed = 2, taken = 3;
    const MatchMessage big = os::matchDataMessage(MatchMessageType::Data, std::vector<uint8_t>(1000, 'b'));
    const MatchMessage half = os::matchDataMessage(MatchMessageType::Data, std::vector<uint8_t>(500, 'h'));
    // The relay's clock steps a quarter second; the stayer keeps its link heard.
    int step = 0;
    auto tick = [&] {
      clock_.advance(0.25);
      stayer->send(os::matchAskMessage(match));  // heard (ENet's pings come by the real clock)
      ++asked;
      if (c.reason == std::string("too slow") && ++step % 2 == 0) {
        stayer->send(half);  // 1 KB a second, within its allowance: the reader falls behind over time
        ++handed;
      }
      pump();
    };
    std::function<void()> steps;
    switch (c.way) {
      case Way::Left: leaver->send(os::matchMessage(MatchMessageType::Leave)); break;
      case Way::Closed: enet_peer_disconnect(leaver->peer, 0); break;
      case Way::Silent: leaver->paused = true; steps = tick; break;
      case Way::Cut:
        if (c.reason == std::string("too slow")) {
          leaver->paused = true;
          steps = tick;
        } else {
          for (int i = 0; i < 6; ++i) leaver->send(big);  // four fit at once
          taken += 4;
        }
        break;
      case Way::Stayed: break;
    }
    ASSERT_TRUE(pumpUntil([&] { return stayer->got(MatchMessageType::PeerLeft); }, steps));
    const MatchMessage& left = *stayer->last(MatchMessageType::PeerLeft);
    ASSERT_TRUE(left.hasFacts);
    EXPECT_EQ(left.match, match);
    EXPECT_EQ(left.facts.way, c.way);
    EXPECT_EQ(left.facts.reason, c.reason);
    EXPECT_GE(left.facts.heardMs, c.minHeardMs);
    EXPECT_LE(left.facts.heardMs, c.maxHeardMs);
    EXPECT_EQ(left.facts.taken, taken);
    if (steps) {
      // Records the stayer sent while the relay had the reader's going on its way are not handed.
      EXPECT_LE(left.facts.handed, handed);
      EXPECT_GE(left.facts.handed + 1, handed);
    } else {
      EXPECT_EQ(left.facts.handed, handed);
    }
    EXPECT_EQ(left.facts.acknowledged, 2u);
    EXPECT_FALSE(stayer->closed);
    EXPECT_TRUE(stayer->error().empty()) << stayer->error();
    leaver->paused = false;
    if (c.way == Way::Cut) {
      ASSERT_TRUE(pumpUntil([&] { return leaver->closed; }));
      EXPECT_EQ(leaver->error(), c.reason);
    }
    // The stayer's question now: its partner went first, with the same facts.
    stayer->send(os::matchAskMessage(match));
    ++asked;
    ASSERT_TRUE(pumpUntil([&] { return stayer->count(MatchMessageType::MatchState) == asked; }));
    const MatchMessage& after = *stayer->last(MatchMessageType::MatchState);
    EXPECT_EQ(after.answer, os::MatchStateAnswer::PartnerWent);
    EXPECT_EQ(after.partnerFacts.way, c.way);
    EXPECT_EQ(after.partnerFacts.taken, taken);
    EXPECT_EQ(after.facts.way, Way::Stayed);
  }
}

// A sender's burst that is within its rate of messages but more than its partner's queue holds: the sender is the
// one cut, and its partner, which reads as fast as it can, is told who went and why.
TEST_F(MatchRelayTest, ABurstPastTheReadersQueueCutsTheSenderNotTheReader) {
  restartServer(os::MatchServerOptions{});  // the relay's own allowances: 60 a second, 10 s of them at once
  auto [sender, reader] = rawPair("sender", "reader");
  const MatchMessage record = os::matchDataMessage(MatchMessageType::Data, std::vector<uint8_t>(1020, 'r'));
  for (int i = 0; i < 590; ++i) sender->send(record);
  ASSERT_TRUE(pumpUntil([&] { return reader->got(MatchMessageType::PeerLeft) || !reader->error().empty(); }));
  EXPECT_FALSE(reader->closed);
  EXPECT_TRUE(reader->error().empty()) << reader->error();
  ASSERT_TRUE(pumpUntil([&] { return sender->closed; }));
  EXPECT_EQ(sender->error(), "over its allowance");
  const MatchMessage& left = *reader->last(MatchMessageType::PeerLeft);
  ASSERT_TRUE(left.hasFacts);
  EXPECT_EQ(left.facts.way, os::MatchDepartureWay::Cut);
  EXPECT_EQ(left.facts.reason, "over its allowance");
  EXPECT_LT(left.facts.taken, 590u);
  // Everything taken reaches the reader, whose link plays on.
  ASSERT_TRUE(pumpUntil([&] { return reader->count(MatchMessageType::PeerData) == left.facts.taken; }));
  EXPECT_TRUE(logged("(sender): over its allowance"));
  EXPECT_FALSE(logged("too slow"));
  reader->send(os::matchGroupMessage(MatchMessageType::Find, 1));
  pumpFor(0.2);
  EXPECT_FALSE(reader->closed);
}

// A relay descheduled now and then: each time it is away 0.7 s of its clock, then sweeps three times 0.1 s apart. A
// dead link's silence grows by what the relay listened, and it is let go all the same; the live one is not.
TEST_F(MatchRelayTest, TheWatchLetsADeadLinkGoOnARelayThatIsAwayNowAndThen) {
  os::MatchServerOptions options;
  options.clock = &clock_;
  options.peerTimeout = 1;
  options.backstopTimeout = 10 * kHungRun;
  restartServer(options);
  auto [ann, bob] = rawPair("ann", "bob");
  ann->paused = true;  // dead: nothing read, nothing answered
  for (int cycle = 0; cycle < 20 && !bob->got(MatchMessageType::PeerLeft); ++cycle) {
    for (double step : {0.7, 0.1, 0.1, 0.1}) {
      clock_.advance(step);
      bob->send(os::matchAskMessage(1));  // heard (ENet's pings come by the real clock)
      enet_host_flush(bob->host);
      server_->service(0);
      bob->poll();
    }
  }
  ASSERT_TRUE(bob->got(MatchMessageType::PeerLeft));
  EXPECT_EQ(bob->last(MatchMessageType::PeerLeft)->facts.way, os::MatchDepartureWay::Silent);
  EXPECT_TRUE(logged("(ann) went silent"));
  EXPECT_FALSE(logged("(bob) went silent"));
}

// A side whose own link went asks the relay, over its next link, what became of the match; so does one whose
// partner went while its own link was going. A relay started again does not know the match; one that is gone does
// not answer; nobody learns of a match it is not in.
TEST_F(MatchRelayTest, ASideWhoseLinkWentAsksTheRelayWhatBecameOfTheMatch) {
  using Outcome = os::MatchStatus::Outcome;
  gameOptions_.firstRetryPause = gameOptions_.maxRetryPause = 0.25;
  enum class Shape { OwnLinkWent, PartnerLeftAsOwnLinkWent, RelayRestarted, RelayGone };
  struct Case {
    const char* what;
    Shape shape;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"own link went", Shape::OwnLinkWent, Outcome::PartnerStayed},
      {"partner left as the own link went", Shape::PartnerLeftAsOwnLinkWent, Outcome::PartnerWent},
      {"relay restarted", Shape::RelayRestarted, Outcome::Unknown},
      {"relay gone", Shape::RelayGone, Outcome::NoAnswer},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    games_.clear();
    raws_.clear();
    if (!server_) restartServer(os::MatchServerOptions{.peerTimeout = 1, .helloTimeout = 0.5});
    Game& ann = game("ann" + std::to_string(n));
    Game& bob = game("bob" + std::to_string(n));
    ASSERT_TRUE(linked({&ann, &bob}));
    ann.service->find(5);
    bob.service->find(5);
    ASSERT_TRUE(pumpUntil([&] { return ann.service->inMatch() && bob.service->inMatch(); }));
    const uint64_t match = ann.service->matchId();
    ASSERT_NE(match, 0u);
    EXPECT_EQ(bob.service->matchId(), match);
    const uint8_t record[] = {7};
    for (int i = 0; i < 2; ++i) ann.service->send(record, 1);
    for (int i = 0; i < 3; ++i) bob.service->send(record, 1);
    ASSERT_TRUE(pumpUntil([&] { return ann.events.lines.size() == 4 && bob.events.lines.size() == 3; }));

    // Nobody else learns of the match.
    RawLink& eve = signedIn("eve" + std::to_string(n));
    eve.send(os::matchAskMessage(match));
    ASSERT_TRUE(pumpUntil([&] { return eve.got(MatchMessageType::MatchState); }));
    EXPECT_EQ(eve.last(MatchMessageType::MatchState)->answer, os::MatchStateAnswer::Unknown);

    // In play, once the relay has every acknowledgement.
    std::optional<os::MatchStatus> status;
    auto ask = [&](double within = os::kMatchAskSeconds) {
      status.reset();
      ann.service->askMatch(match, [&](const os::MatchStatus& s) { status = s; }, within);
      return pumpUntil([&] { return status.has_value(); });
    };
    ASSERT_TRUE(pumpUntil([&] {
      return ask() && status->outcome == Outcome::InPlay && status->mine.acknowledged == 3 &&
             status->partner.acknowledged == 2;
    }, [] {}));

    switch (c.shape) {
      case Shape::OwnLinkWent: ann.service->abandon(); break;
      case Shape::PartnerLeftAsOwnLinkWent:
        bob.service->leave();
        ann.service->abandon();
        break;
      case Shape::RelayRestarted: {
        uint16_t port = server_->port();
        server_->abandon();
        os::MatchServerOptions options{.port = port, .peerTimeout = 1, .helloTimeout = 0.5};
        server_ = std::make_unique<os::MatchServer>(options);
        ASSERT_TRUE(server_->start());
        ann.service->abandon();
        break;
      }
      case Shape::RelayGone:
        server_->abandon();
        server_.reset();
        ann.service->abandon();
        break;
    }
    ASSERT_TRUE(ask(c.shape == Shape::RelayGone ? 1.0 : os::kMatchAskSeconds));
    EXPECT_EQ(status->outcome, c.outcome);
    EXPECT_EQ(status->match, match);
    if (c.outcome == Outcome::PartnerStayed || c.outcome == Outcome::PartnerWent) {
      bool mineFirst = c.outcome == Outcome::PartnerStayed;
      EXPECT_EQ(status->mine.way, mineFirst ? os::MatchDepartureWay::Silent : os::MatchDepartureWay::Stayed);
      EXPECT_EQ(status->partner.way, mineFirst ? os::MatchDepartureWay::Stayed : os::MatchDepartureWay::Left);
      EXPECT_EQ(status->mine.taken, 2u);
      EXPECT_EQ(status->mine.handed, 3u);
      EXPECT_EQ(status->mine.acknowledged, 3u);
      EXPECT_EQ(status->partner.taken, 3u);
      EXPECT_EQ(status->partner.acknowledged, 2u);
      if (mineFirst) {
        // Bob was told the same of Ann.
        ASSERT_TRUE(bob.events.has("peer left"));
        EXPECT_EQ(bob.events.departure.partner.way, os::MatchDepartureWay::Silent);
        EXPECT_EQ(bob.events.departure.partner.handed, 3u);
        EXPECT_EQ(bob.events.departure.partner.acknowledged, 3u);
      }
    }
  }
}

// The relay's tables keyed by what peers choose: player ids (signed in, invited) and the addresses links come from.
TEST_F(MatchRelayTest, TheRelaysTablesSpreadIdsAndAddressesChosenToCollide) {
  const std::vector<std::string> ids = vardle::test::stringsOfOneStdHash(20000, "", 24);
  std::unique_ptr<os::MatchServerState> state = os::makeMemoryMatchServerState();
  for (uint32_t c = 0; c < ids.size(); ++c) {
    state->addConnection(c + 1, 0);
    state->signIn(c + 1, ids[c]);
    state->addInvitation({c + 1, ids[(c + 1) % ids.size()], 0, 1000.0 + c});
  }
  EXPECT_LE(state->longestBucket(), 16u);

  // Under std::hash an address is its own hash: addresses a table's bucket count apart share a bucket. Links from
  // 127.x.y.2 so spaced for the tables' size once all are in.
  constexpr uint32_t kLinks = 64;
  std::unordered_map<uint32_t, int> probe;
  for (uint32_t i = 0; i < kLinks; ++i) probe.emplace(i, 0);
  const uint32_t buckets = static_cast<uint32_t>(probe.bucket_count());
  restartServer(os::MatchServerOptions{});
  ENetAddress first{};
  enet_address_set_host(&first, "127.0.0.2");
  for (uint32_t i = 0; i < kLinks; ++i) {
    ENetAddress from{};
    from.host = first.host + i * 256 * buckets;
    char text[64];
    ASSERT_EQ(enet_address_get_host_ip(&from, text, sizeof text), 0);
    raw(text);
  }
  ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == kLinks; }));
  EXPECT_LE(server_->longestBucket(), 16u);
}

}  // namespace
