// The relay: pairing, invitations, capacity, idle links, rates of messages, the log and its tables (the fixture:
// MatchRelayFixture.h).

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/services/match/MatchService.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/CollidingStrings.h"

namespace {

using namespace match_relay_test;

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

TEST_F(MatchRelayTest, SearchWithNoRelayIsUnreachableThenFails) {
  uint16_t port = server_->port();
  server_.reset();
  Game& ann = game("ann", port);
  ann.service->find(5);
  ASSERT_TRUE(pumpUntil([&] { return ann.events.lines.size() == 2; }));
  EXPECT_EQ(ann.events.lines[0], "unreachable");
  EXPECT_EQ(ann.events.lines[1].rfind("failed", 0), 0u);
}

// A search the relay refuses for its rate or its room ends as refused, with the kind of refusal and nothing of the
// relay's text, and the game links again by itself.
TEST_F(MatchRelayTest, ASearchRefusedForTheRelaysRateOrRoomEndsSayingWhichAndTheLinkComesBack) {
  struct Case {
    const char* what;
    bool room;  // the relay has room for one match only, and Bob and Cy play it; else one request a minute (Bob's)
    std::function<void(Game& asker)> ask;
    std::string heard;
  };
  const Case cases[] = {
      {"a search past the address's rate", false, [](Game& g) { g.service->find(5); }, "refused: too many matches"},
      {"an invitation past the address's rate", false, [](Game& g) { g.service->invite("bob", 5); },
       "refused: too many matches"},
      {"a search that finds a partner with no room for the match", true, [](Game& g) { g.service->find(7); },
       "refused: no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::MatchServerOptions options;
    options.matchRequestsPerAddress = c.room ? 100 : 1;
    options.matchFactsKept = c.room ? 1 : os::kMatchFactsKept;
    games_.clear();
    restartServer(options);
    Game& ann = game("ann");
    Game& bob = game("bob");
    Game& cy = game("cy");
    Game& dan = game("dan");
    ASSERT_TRUE(linked({&ann, &bob, &cy, &dan}));
    bob.service->find(5);
    if (c.room) {
      cy.service->find(5);
      ASSERT_TRUE(pumpUntil([&] { return bob.service->inMatch() && cy.service->inMatch(); }));
      dan.service->find(7);  // waits for Ann
    }
    ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1; }));
    c.ask(ann);
    ASSERT_TRUE(pumpUntil([&] { return !ann.events.lines.empty(); }));
    EXPECT_EQ(ann.events.lines, std::vector<std::string>{c.heard});
    EXPECT_TRUE(pumpUntil([&] { return ann.service->isLinked(); }));
    EXPECT_EQ(ann.events.lines.size(), 1u);
    EXPECT_EQ(server_->state().waiting().size(), 1u);  // the one who waited waits on
  }
}

TEST(MatchRefusals, OnlyTheRelaysKnownReasonsAreReadAsRefusals) {
  using os::MatchRefusal;
  struct Case {
    std::string reason;
    std::optional<MatchRefusal> refusal;
  } cases[] = {
      {os::kTooManyMatchesReason, MatchRefusal::TooManyMatches},
      {os::kTooManyNetworkMatchesReason, MatchRefusal::TooManyMatches},
      {os::kNoRoomForMatchesReason, MatchRefusal::NoRoom},
      {"", std::nullopt},
      {"too many matches", std::nullopt},
      {std::string(os::kTooManyMatchesReason) + " ", std::nullopt},
      {"Too many matches from this address", std::nullopt},
      {std::string(os::kNoRoomForMatchesReason) + std::string(1, '\0'), std::nullopt},
      {"no room for another match; play elsewhere: http://example.org", std::nullopt},
      {os::kIdleLinkReason, std::nullopt},
      {"server full", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(os::matchRefusalOf(c.reason), c.refusal);
  }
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
         for (int i = 0; i < 100; ++i) r.send(os::matchMessage(MatchMessageType::Cancel));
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

// The link tells when it last heard the relay, on the elapsed clock: while the relay answers, every pass hears it (its
// acknowledgements of the link's pings and records); once it has fallen silent the time stays where the link last
// heard it, through the link's loss.
TEST_F(MatchRelayTest, TheLinkTellsWhenItLastHeardTheRelay) {
  os::FakeClock elapsed(500);
  os::setMainClock(&elapsed);
  struct Restore {
    ~Restore() { os::setMainClock(nullptr); }
  } restore;
  Game& ann = game("ann");
  EXPECT_FALSE(ann.service->relayHeardAt()) << "nothing heard before the link";
  ASSERT_TRUE(linked({&ann}));
  elapsed.set(600);
  EXPECT_TRUE(pumpUntil([&] { return ann.service->relayHeardAt() == 600.0; }));
  // The relay falls silent: no longer serviced, it hears and answers nothing, and the link goes.
  elapsed.set(700);
  EXPECT_TRUE(pumpUntil([&] { return !ann.service->isLinked(); }, [&] { ann.service->poll(1); }));
  EXPECT_EQ(ann.service->relayHeardAt(), 600.0);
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
