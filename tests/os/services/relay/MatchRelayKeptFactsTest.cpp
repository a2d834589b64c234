// What the relay keeps of a match for its players: when it last heard each side on the match's own time, the
// records a side's link acknowledged (counted in order, and only once acknowledged), the facts of an ended match
// kept until both sides have had them or their time is up, whatever other matches are made, and how fast one address
// or one machine's addresses may ask for matches. On the relay's own clock, moved by hand (the fixture:
// MatchRelayFixture.h).

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

using namespace match_relay_test;
using Answer = os::MatchStateAnswer;
using Way = os::MatchDepartureWay;

// What a link's host drops of the datagrams it receives (set for one host at a time).
std::function<bool(const uint8_t*, size_t)> dropping;

int dropIntercepted(ENetHost* host, ENetEvent*) {
  return dropping && dropping(host->receivedData, host->receivedDataLength) ? 1 : 0;
}

bool holds(const uint8_t* bytes, size_t size, const std::vector<uint8_t>& part) {
  return std::search(bytes, bytes + size, part.begin(), part.end()) != bytes + size;
}

class MatchRelayFactsTest : public MatchRelayTest {
 protected:
  void TearDown() override {
    dropping = nullptr;
    MatchRelayTest::TearDown();
  }
  // A relay on the fixture's clock: a link goes silent only as the test steps it, and no link idles out.
  void startClockedRelay(size_t matchFactsKept = os::kMatchFactsKept) {
    os::MatchServerOptions options;
    options.clock = &clock_;
    options.peerTimeout = 30;
    options.idleTimeout = 10 * os::kMatchFactsKeptSeconds;
    options.backstopTimeout = 10 * kHungRun;
    options.matchFactsKept = matchFactsKept;
    restartServer(options);
  }
  // The relay's answer to `asker`'s question about `match`.
  MatchMessage answerTo(RawLink& asker, uint64_t match) {
    const size_t before = asker.count(MatchMessageType::MatchState);
    asker.send(os::matchAskMessage(match));
    EXPECT_TRUE(pumpUntil([&] { return asker.count(MatchMessageType::MatchState) > before; }));
    const MatchMessage* answer = asker.last(MatchMessageType::MatchState);
    return answer ? *answer : MatchMessage{};
  }
  // Steps the relay's clock a quarter second at a time, `heard` saying something each time, until `done`.
  bool stepUntil(RawLink& heard, const std::function<bool()>& done) {
    return pumpUntil(done, [&] {
      clock_.advance(0.25);
      heard.send(os::matchMessage(MatchMessageType::Cancel));
      pump();
    });
  }
  // Rounds of a FIND from `a` (which then waits), then one from `b` (which makes the pair), until one of them is
  // refused or `rounds` are done: the matches made, and the refusal.
  struct Flood {
    size_t matches = 0;
    std::string refusal;
  };
  Flood flood(RawLink& a, RawLink& b, size_t rounds = 1000, uint32_t group = 3) {
    Flood made;
    for (size_t round = 0; round < rounds; ++round) {
      const size_t waiting = server_->state().waiting().size();
      a.send(os::matchGroupMessage(MatchMessageType::Find, group));
      EXPECT_TRUE(pumpUntil([&] { return server_->state().waiting().size() > waiting || !a.error().empty(); }));
      if (!a.error().empty()) {
        made.refusal = a.error();
        return made;
      }
      const size_t before = b.count(MatchMessageType::Matched);
      b.send(os::matchGroupMessage(MatchMessageType::Find, group));
      EXPECT_TRUE(pumpUntil([&] { return b.count(MatchMessageType::Matched) > before || !b.error().empty(); }));
      if (!b.error().empty()) {
        made.refusal = b.error();
        return made;
      }
      ++made.matches;
    }
    return made;
  }
};

// On the match's own time: from MATCHED, on the relay's clock, whatever that clock read when the match began and
// however long ago it ended; heard at plus heard is where the match stood when it ended (or was asked about).
TEST_F(MatchRelayFactsTest, EachSideIsLastHeardOnTheMatchsOwnTime) {
  startClockedRelay();
  clock_.advance(1234);  // the relay has run a while before the match
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  // Real time passes as well (a busy machine): what ENet stamped a little before the relay read it counts as heard
  // that much earlier.
  constexpr uint32_t kSlackMs = 1000;
  auto expectHeardAt = [&](const os::MatchSideFacts& facts, uint32_t atMs) {
    EXPECT_LE(facts.heardAtMs, atMs);
    EXPECT_GE(facts.heardAtMs + kSlackMs, atMs);
  };

  // Ann is last heard 5 s into the match (her question, and nothing after it); Bob asks then and at 8 s.
  clock_.advance(5);
  ann->send(os::matchAskMessage(match));
  enet_host_flush(ann->host);
  ann->paused = true;
  MatchMessage bobAt5 = answerTo(*bob, match);  // the relay reads Ann's question first
  ASSERT_EQ(bobAt5.answer, Answer::InPlay);
  expectHeardAt(bobAt5.partnerFacts, 5000);
  EXPECT_LE(bobAt5.partnerFacts.heardMs, kSlackMs);
  clock_.advance(3);
  MatchMessage bobInPlay = answerTo(*bob, match);
  ASSERT_EQ(bobInPlay.answer, Answer::InPlay);
  expectHeardAt(bobInPlay.facts, 8000);
  expectHeardAt(bobInPlay.partnerFacts, 5000);
  EXPECT_NEAR(bobInPlay.partnerFacts.heardAtMs + bobInPlay.partnerFacts.heardMs, 8000u, 1);

  // Ann's link is silent until the relay lets it go (the clock stops there): PEER_LEFT says when it was last heard,
  // 5 s into the match.
  ASSERT_TRUE(stepUntil(*bob, [&] { return logged("(ann) went silent"); }));
  ASSERT_TRUE(pumpUntil([&] { return bob->got(MatchMessageType::PeerLeft); }));
  const MatchMessage left = *bob->last(MatchMessageType::PeerLeft);
  EXPECT_EQ(left.facts.way, Way::Silent);
  expectHeardAt(left.facts, 5000);
  const uint32_t endedAtMs = left.facts.heardAtMs + left.facts.heardMs;
  EXPECT_GE(endedAtMs, 5000u + 30000u);

  // Asked long after, by Ann over a new link: the same time for her, and Bob heard when the match ended.
  clock_.advance(100);
  RawLink& annBack = signedIn("ann");
  MatchMessage after = answerTo(annBack, match);
  ASSERT_EQ(after.answer, Answer::PartnerStayed);
  EXPECT_EQ(after.facts.heardAtMs, left.facts.heardAtMs);
  EXPECT_EQ(after.facts.heardMs, left.facts.heardMs);
  expectHeardAt(after.partnerFacts, endedAtMs);
  EXPECT_NEAR(after.partnerFacts.heardAtMs + after.partnerFacts.heardMs, endedAtMs, 1);
  EXPECT_EQ(after.endedMs, 100000u);
}

// A record handed to a side counts as acknowledged once its link acknowledged it and every record before it (as
// ENet hands a reliable stream to the game), never for a packet that went with a link that was let go.
TEST_F(MatchRelayFactsTest, RecordsCountAsAcknowledgedOnlyInOrderAndOnlyOnceAcknowledged) {
  startClockedRelay();
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  const std::vector<uint8_t> first(40, 'A'), second(40, 'B');
  // Ann's host loses every datagram that carries the first record until the test lets it through.
  bool holdFirst = true, secondCame = false;
  size_t firstLost = 0;
  dropping = [&](const uint8_t* bytes, size_t size) {
    const bool hasFirst = holds(bytes, size, first);
    if (holds(bytes, size, second) && !hasFirst) secondCame = true;
    if (!holdFirst || !hasFirst) return false;
    ++firstLost;
    return true;
  };
  ann->host->intercept = dropIntercepted;
  bob->send(os::matchDataMessage(MatchMessageType::Data, first));
  ASSERT_TRUE(pumpUntil([&] { return firstLost > 0; }));
  bob->send(os::matchDataMessage(MatchMessageType::Data, second));
  ASSERT_TRUE(pumpUntil([&] { return secondCame; }));
  // Ann's link acknowledges the second record (ENet holds it back from her) before Bob asks.
  enet_host_flush(ann->host);
  MatchMessage held = answerTo(*bob, match);
  ASSERT_EQ(held.answer, Answer::InPlay);
  EXPECT_EQ(held.partnerFacts.handed, 2u);
  ASSERT_EQ(held.partnerFacts.acknowledged, 0u);
  EXPECT_EQ(ann->count(MatchMessageType::PeerData), 0u);

  holdFirst = false;
  ASSERT_TRUE(pumpUntil([&] { return answerTo(*bob, match).partnerFacts.acknowledged == 2; }, [] {}));
  ASSERT_TRUE(pumpUntil([&] { return ann->count(MatchMessageType::PeerData) == 2; }));

  // Two more that Ann's link never acknowledges: they go with it when the relay lets it go.
  ann->paused = true;
  bob->send(os::matchDataMessage(MatchMessageType::Data, {'c'}));
  bob->send(os::matchDataMessage(MatchMessageType::Data, {'d'}));
  ASSERT_TRUE(stepUntil(*bob, [&] { return bob->got(MatchMessageType::PeerLeft); }));
  const MatchMessage left = *bob->last(MatchMessageType::PeerLeft);
  EXPECT_EQ(left.facts.handed, 4u);
  EXPECT_EQ(left.facts.acknowledged, 2u);
  MatchMessage after = answerTo(*bob, match);
  ASSERT_EQ(after.answer, Answer::PartnerWent);
  EXPECT_EQ(after.partnerFacts.handed, 4u);
  EXPECT_EQ(after.partnerFacts.acknowledged, 2u);
}

// A client that makes match after match, from one address or from several of one machine, is held to its rate: so
// many at once, then one every so many seconds; a refused request closes its link with the reason. Another network
// is not held back by it.
TEST_F(MatchRelayFactsTest, MatchesAskedForFromOneAddressOrOneMachinesAddressesAreSlowedToTheirRate) {
  // The relay's own rates: so many at once, and as many a minute.
  const size_t perAddress = os::kMatchRequestsPerAddress;
  const size_t perNetwork = os::kMatchRequestsPerAddress * os::kMatchRequestsNetworkShare;
  startClockedRelay();
  {
    SCOPED_TRACE("one address");
    RawLink& a = signedIn("a", "127.0.0.1");
    RawLink& b = signedIn("b", "127.0.0.1");
    Flood made = flood(a, b);
    EXPECT_EQ(made.matches, perAddress / 2);  // a FIND from each side a match
    EXPECT_EQ(made.refusal, os::kTooManyMatchesReason);
    ASSERT_TRUE(pumpUntil([&] { return a.closed; }));
    // One request every so many seconds.
    const double seconds = 60.0 / static_cast<double>(perAddress);
    clock_.advance(seconds);
    b.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return server_->state().waiting().size() == 1 || !b.error().empty(); }));
    EXPECT_EQ(b.error(), "");
    RawLink& c = signedIn("c", "127.0.0.1");
    c.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return c.closed; }));
    EXPECT_EQ(c.error(), os::kTooManyMatchesReason);
    clock_.advance(seconds);
    RawLink& d = signedIn("d", "127.0.0.1");
    d.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return d.got(MatchMessageType::Matched) || d.closed; }));
    EXPECT_TRUE(b.got(MatchMessageType::Matched));
  }
  {
    SCOPED_TRACE("one machine's addresses");
    startClockedRelay();
    raws_.clear();
    std::vector<std::pair<RawLink*, RawLink*>> pairs;
    for (int p = 0; p < 3; ++p) {
      const std::string a = "127.0.0." + std::to_string(2 + 2 * p), b = "127.0.0." + std::to_string(3 + 2 * p);
      pairs.emplace_back(&signedIn("m" + a, a.c_str()), &signedIn("m" + b, b.c_str()));
    }
    size_t matches = 0;
    std::string refusal;
    for (size_t round = 0; refusal.empty() && round < 1000; ++round) {
      auto [a, b] = pairs[round % pairs.size()];
      Flood made = flood(*a, *b, 1);
      matches += made.matches;
      refusal = made.refusal;
    }
    EXPECT_EQ(matches, perNetwork / 2);  // each address far from its own bucket's end
    EXPECT_EQ(refusal, os::kTooManyNetworkMatchesReason);
    // Another network goes on.
    Flood elsewhere = flood(signedIn("n1", "127.0.1.2"), signedIn("n2", "127.0.1.3"), 3, 4);
    EXPECT_EQ(elsewhere.matches, 3u);
    EXPECT_EQ(elsewhere.refusal, "");
    // The machine's addresses, in the time of two and a half requests: a match; the next request is refused.
    clock_.advance(2.5 * 60.0 / static_cast<double>(perNetwork));
    Flood later = flood(signedIn("m8", "127.0.0.8"), signedIn("m9", "127.0.0.9"), 1000, 5);
    EXPECT_EQ(later.matches, 1u);
    EXPECT_EQ(later.refusal, os::kTooManyNetworkMatchesReason);
  }
}

// The reported flood: a side's link is cut, then another client makes match after match. The cut side's facts stay
// until it has had them (or their time is up): the flood is refused once the matches in play and those a side has
// yet to have fill the relay's places. Had by both, they make room for others before their time.
TEST_F(MatchRelayFactsTest, NoFloodOfMatchesPushesOutFactsASideHasYetToHave) {
  constexpr size_t kPlaces = 6;
  startClockedRelay(kPlaces);
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  ann->paused = true;
  ASSERT_TRUE(stepUntil(*bob, [&] { return bob->got(MatchMessageType::PeerLeft); }));

  // From two addresses of another machine: each match ends as the next begins, one side told, the other not.
  RawLink& x = signedIn("x", "127.0.0.2");
  RawLink& y = signedIn("y", "127.0.0.3");
  Flood made = flood(x, y);
  EXPECT_EQ(made.matches, kPlaces - 1);
  EXPECT_EQ(made.refusal, os::kNoRoomForMatchesReason);
  clock_.advance(1);
  pump();
  RawLink& annBack = signedIn("ann");
  MatchMessage kept = answerTo(annBack, match);
  ASSERT_EQ(kept.answer, Answer::PartnerStayed);
  EXPECT_EQ(kept.facts.way, Way::Silent);
  EXPECT_EQ(kept.partnerFacts.way, Way::Stayed);

  // Both sides have had them now: the next match's end needs the room, and they go.
  RawLink& z = signedIn("z", "127.0.0.4");
  RawLink& w = signedIn("w", "127.0.0.5");
  Flood more = flood(z, w, 1000, 4);  // x still waits in group 3
  EXPECT_EQ(more.matches, 1u);
  EXPECT_EQ(more.refusal, os::kNoRoomForMatchesReason);
  clock_.advance(1);
  pump();
  EXPECT_EQ(answerTo(annBack, match).answer, Answer::Forgotten);

  // Their time up, the facts nobody had go as well, and there is room again.
  clock_.advance(os::kMatchFactsKeptSeconds);
  ASSERT_TRUE(pumpUntil([&] { return server_->matchCount() == 0; }));
  Flood again = flood(signedIn("v", "127.0.0.6"), signedIn("u", "127.0.0.7"), 2, 5);
  EXPECT_EQ(again.matches, 2u);
}

// Beyond the number of ended matches it keeps, the relay lets go of the oldest that both sides have had, passing over an
// older one a side has yet to have: whatever the order they ended in, no match owed to a side makes room.
class MatchRelayForgetsTest : public MatchRelayFactsTest {
 protected:
  // A pair matched and ended, its facts had by both: `a` silent until the relay lets it go (its partner told), then
  // back and asking.
  uint64_t endedAndHadByBoth(const std::string& a, const std::string& b) {
    auto [first, second] = rawPair(a, b);
    const uint64_t match = first->last(MatchMessageType::Matched)->match;
    first->paused = true;
    EXPECT_TRUE(stepUntil(*second, [&] { return second->got(MatchMessageType::PeerLeft); }));
    RawLink& back = signedIn(a);
    EXPECT_EQ(answerTo(back, match).answer, Answer::PartnerStayed);
    clock_.advance(1);
    pump();
    return match;
  }
};

TEST_F(MatchRelayForgetsTest, TheMatchesHadByBothGoFirstWhateverTheirAge) {
  startClockedRelay(3);
  RawLink& x = signedIn("x", "127.0.0.2");
  RawLink& y = signedIn("y", "127.0.0.3");
  ASSERT_EQ(flood(x, y, 1).matches, 1u);
  const uint64_t owed = y.last(MatchMessageType::Matched)->match;
  // It ends as the next begins, one side told: the oldest ended match, owed to a side.
  ASSERT_EQ(flood(x, y, 1).matches, 1u);
  const uint64_t had = endedAndHadByBoth("a", "b");
  endedAndHadByBoth("c", "d");
  // One more ended than the relay keeps: the oldest had by both goes, the older one owed stays.
  endedAndHadByBoth("e", "f");
  RawLink& asker = signedIn("a");
  EXPECT_EQ(answerTo(asker, had).answer, Answer::Forgotten);
  // y, silent meanwhile, was let go: back on a new link, it is told.
  RawLink& yBack = signedIn("y", "127.0.0.3");
  const Answer kept = answerTo(yBack, owed).answer;
  EXPECT_TRUE(kept == Answer::PartnerStayed || kept == Answer::PartnerWent) << static_cast<int>(kept);
}

// Each side's start, on the relay's own clock, is its question as its play begins, heard by the relay: a question
// again within the play (the other's start not heard yet) keeps it, a rematch's begins the next play, and the other's
// start of an earlier play is never told as this one's. Each answer says whom the relay told both starts of the play:
// the side that went reads its going against them only where the side that stayed had them.
TEST_F(MatchRelayFactsTest, TheRelayTellsBothStartsAsItHeardThemAndWhomItToldThem) {
  startClockedRelay();
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  // What the relay read of a real clock between a datagram's coming and its reading counts as well.
  auto expectStarts = [](const MatchMessage& answer, uint32_t mine, uint32_t partner, bool mineTold, bool partnerTold) {
    ASSERT_TRUE(answer.starts);
    EXPECT_NEAR(answer.starts->mineMs, mine, mine ? 1000 : 0);
    EXPECT_NEAR(answer.starts->partnerMs, partner, partner ? 1000 : 0);
    EXPECT_EQ(answer.starts->mineTold, mineTold);
    EXPECT_EQ(answer.starts->partnerTold, partnerTold);
  };
  clock_.advance(6);
  expectStarts(answerTo(*ann, match), 6000, 0, false, false);
  clock_.advance(2);
  expectStarts(answerTo(*bob, match), 8000, 6000, true, false);
  clock_.advance(2.5);
  expectStarts(answerTo(*ann, match), 6000, 8000, true, true);  // asked again: her start kept
  // A rematch: bob begins the next play first; ann's start of the last is not his partner's of this one.
  clock_.advance(50);
  expectStarts(answerTo(*bob, match), 60500, 0, false, false);
  clock_.advance(1);
  expectStarts(answerTo(*ann, match), 61500, 60500, true, false);
  // Ann leaves: the answers after the end say the same starts, and that only she was told both.
  ann->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return bob->got(MatchMessageType::PeerLeft); }));
  const MatchMessage toBob = answerTo(*bob, match);
  ASSERT_EQ(toBob.answer, Answer::PartnerWent);
  expectStarts(toBob, 60500, 61500, false, true);
  const MatchMessage toAnn = answerTo(*ann, match);
  ASSERT_EQ(toAnn.answer, Answer::PartnerStayed);
  expectStarts(toAnn, 61500, 60500, true, false);
}

}  // namespace
