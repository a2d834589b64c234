// The relay's word of how a pair ended: a link that went silent or closed, a sender cut, what PEER_LEFT tells of the
// side that went, and what a side whose own link went is told when it asks about the match (the fixture:
// MatchRelayFixture.h).

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/services/match/MatchService.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

using namespace match_relay_test;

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

// An ended match asked about once its facts are forgotten (kMatchFactsKeptSeconds after its end): the relay tells it
// from a match it never made, one of another relay's or made up, which it does not know. On the relay's own clock.
TEST_F(MatchRelayTest, AMatchTheRelayMadeAndForgotIsToldApartFromOneItNeverMade) {
  os::MatchServerOptions options;
  options.clock = &clock_;
  options.peerTimeout = 30;
  options.idleTimeout = 10 * os::kMatchFactsKeptSeconds;
  options.backstopTimeout = 10 * kHungRun;
  restartServer(options);
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  // Another match after it, still in play when the first is forgotten.
  auto [cy, dee] = rawPair("cy", "dee");
  const uint64_t later = cy->last(MatchMessageType::Matched)->match;
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
  auto answer = [&](RawLink& asker, uint64_t id) {
    size_t before = asker.count(MatchMessageType::MatchState);
    asker.send(os::matchAskMessage(id));
    EXPECT_TRUE(pumpUntil([&] { return asker.count(MatchMessageType::MatchState) > before; }));
    const MatchMessage* state = asker.last(MatchMessageType::MatchState);
    EXPECT_EQ(state->match, id);
    return state->answer;
  };
  using Answer = os::MatchStateAnswer;
  clock_.advance(os::kMatchFactsKeptSeconds - 1);
  pump();
  EXPECT_EQ(answer(*bob, match), Answer::PartnerStayed);
  clock_.advance(2);
  ASSERT_TRUE(pumpUntil([&] { return server_->matchCount() == 1; }));
  struct Ask {
    const char* what;
    RawLink* asker;
    uint64_t id;
    Answer answer;
  };
  for (const Ask& ask : std::vector<Ask>{
           {"forgotten, asked by its leaver", bob, match, Answer::Forgotten},
           {"forgotten, asked by its stayer", ann, match, Answer::Forgotten},
           {"in play", cy, later, Answer::InPlay},
           {"never made: the next id but one", bob, match + 1, Answer::Unknown},
           {"never made: a bit changed", bob, match ^ (uint64_t{1} << 40), Answer::Unknown},
           {"never made: every bit changed", bob, ~match, Answer::Unknown},
           {"never made: the largest", bob, ~uint64_t{0}, Answer::Unknown},
       }) {
    SCOPED_TRACE(ask.what);
    EXPECT_EQ(answer(*ask.asker, ask.id), ask.answer);
  }
  // A relay started again made neither match.
  restartServer(options);
  raws_.clear();
  RawLink& back = signedIn("bob");
  EXPECT_EQ(answer(back, match), Answer::Unknown);
  EXPECT_EQ(answer(back, later), Answer::Unknown);
}

}  // namespace
