// The relay starts each play of a pair: MATCHED says so, both sides say READY, and the relay sends START to both at
// once with one moment of its match clock, which every answer about the match tells as both sides' starts. When a
// side asks about the match no longer moves its start. A READY that makes no sense is ignored, never a link cut. On
// the relay's own clock, moved by hand (the fixture: MatchRelayFixture.h).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

using namespace match_relay_test;
using Answer = os::MatchStateAnswer;

class MatchRelayStartsTest : public MatchRelayTest {
 protected:
  void SetUp() override {
    MatchRelayTest::SetUp();
    os::MatchServerOptions options;
    options.clock = &clock_;
    options.peerTimeout = 30;
    options.idleTimeout = 10 * os::kMatchFactsKeptSeconds;
    options.backstopTimeout = 10 * kHungRun;
    restartServer(options);
  }
  // The relay's answer to `asker`'s question about `match`: once it comes, all `asker` sent before is handled.
  MatchMessage answerTo(RawLink& asker, uint64_t match) {
    const size_t before = asker.count(MatchMessageType::MatchState);
    asker.send(os::matchAskMessage(match));
    EXPECT_TRUE(pumpUntil([&] { return asker.count(MatchMessageType::MatchState) > before || !asker.error().empty(); }));
    const MatchMessage* answer = asker.last(MatchMessageType::MatchState);
    return answer ? *answer : MatchMessage{};
  }
  static void expectStarts(const MatchMessage& answer, uint32_t start) {
    ASSERT_TRUE(answer.starts);
    EXPECT_EQ(*answer.starts, (os::MatchStarts{start, start, true, true}));
  }
  // Both say READY at the relay's present moment: both get START, with that moment.
  uint32_t started(RawLink& a, RawLink& b, uint64_t match) {
    const size_t before = a.count(MatchMessageType::Start);
    a.send(os::matchReadyMessage(match));
    b.send(os::matchReadyMessage(match));
    EXPECT_TRUE(pumpUntil([&] {
      return (a.count(MatchMessageType::Start) > before && b.count(MatchMessageType::Start) > before) ||
             !a.error().empty() || !b.error().empty();
    }));
    const MatchMessage* toA = a.last(MatchMessageType::Start);
    const MatchMessage* toB = b.last(MatchMessageType::Start);
    if (!toA || !toB) return 0;
    EXPECT_EQ(toA->match, match);
    EXPECT_EQ(toA->startMs, toB->startMs) << "one moment for both";
    return toA->startMs;
  }
};

// Ann asks as her play starts; bob asks 5 s late, then never again in the next play: neither moves a start. The
// answers in play, after the end, and once the ended match is kept in its compact form all say the relay's START.
TEST_F(MatchRelayStartsTest, ASideAskingLateOrNeverDoesNotMoveItsStart) {
  auto [ann, bob] = rawPair("ann", "bob");
  const MatchMessage* matched = ann->last(MatchMessageType::Matched);
  ASSERT_TRUE(matched);
  ASSERT_TRUE(matched->matchedFlags & os::kMatchedRelayStarts);
  ASSERT_TRUE(bob->last(MatchMessageType::Matched)->matchedFlags & os::kMatchedRelayStarts);
  const uint64_t match = matched->match;
  clock_.advance(2);
  const uint32_t first = started(*ann, *bob, match);
  EXPECT_EQ(first, 2000u);
  expectStarts(answerTo(*ann, match), first);
  clock_.advance(5);
  expectStarts(answerTo(*bob, match), first);  // 5 s late: his start stays the relay's
  expectStarts(answerTo(*ann, match), first);
  // A rematch is the next play; bob never asks in it.
  clock_.advance(60);
  const uint32_t second = started(*bob, *ann, match);
  EXPECT_EQ(second, 67000u);
  clock_.advance(4);
  expectStarts(answerTo(*ann, match), second);
  // Bob leaves: the answers after the end, and those of the match kept compact once both had its facts, say the same.
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "ended" : "kept compact");
    const MatchMessage toAnn = answerTo(*ann, match);
    EXPECT_EQ(toAnn.answer, Answer::PartnerWent);
    expectStarts(toAnn, second);
    const MatchMessage toBob = answerTo(*bob, match);
    EXPECT_EQ(toBob.answer, Answer::PartnerStayed);
    expectStarts(toBob, second);
    clock_.advance(1);
    pump();
  }
  EXPECT_EQ(server_->compactMatchCount(), 1u);
}

// READYs that start nothing: each is ignored with a line in the log, its link kept, and no START goes to anyone. A
// side ready again before the other is still ready once: the other's READY starts one play.
TEST_F(MatchRelayStartsTest, AReadyThatMakesNoSenseIsIgnored) {
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  struct Case {
    const char* what;
    std::function<std::pair<RawLink*, uint64_t>()> ready;  // who says READY, for which match
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"not a player of the match",
       [&]() -> std::pair<RawLink*, uint64_t> {
         auto [cy, dan] = rawPair("cy", "dan");
         (void)dan;
         return {cy, match};
       },
       "not the match it plays"},
      {"a player of no match", [&]() -> std::pair<RawLink*, uint64_t> { return {&signedIn("eve"), match}; },
       "it plays no match"},
      {"a match unknown", [&]() -> std::pair<RawLink*, uint64_t> { return {ann, match ^ 0x5a5a}; },
       "not the match it plays"},
      {"a match ended",
       [&]() -> std::pair<RawLink*, uint64_t> {
         auto [fay, gus] = rawPair("fay", "gus");
         const uint64_t ended = fay->last(MatchMessageType::Matched)->match;
         fay->send(os::matchMessage(MatchMessageType::Leave));
         EXPECT_TRUE(pumpUntil([&, gus = gus] { return gus->got(MatchMessageType::PeerLeft); }));
         return {gus, ended};
       },
       "it plays no match"},
      {"ready again, the other not yet", [&]() -> std::pair<RawLink*, uint64_t> {
         ann->send(os::matchReadyMessage(match));
         return {ann, match};
       },
       "ready already, the other not yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = loggedCount(c.logged);
    auto [link, id] = c.ready();
    link->send(os::matchReadyMessage(id));
    // Answered after it: the READY was handled, and the link stays.
    EXPECT_NE(answerTo(*link, id).type, MatchMessageType::Welcome);
    EXPECT_EQ(loggedCount(c.logged), before + 1);
    EXPECT_TRUE(link->error().empty()) << link->error();
    EXPECT_FALSE(link->closed);
    for (const auto& raw : raws_) EXPECT_FALSE(raw->got(MatchMessageType::Start));
  }
  // Ann said READY twice; bob's one READY starts one play, told once to each.
  clock_.advance(3);
  bob->send(os::matchReadyMessage(match));
  ASSERT_TRUE(pumpUntil([&] {
    return (ann->got(MatchMessageType::Start) && bob->got(MatchMessageType::Start)) || !bob->error().empty();
  }));
  expectStarts(answerTo(*bob, match), 3000);
  expectStarts(answerTo(*ann, match), 3000);
  EXPECT_EQ(ann->count(MatchMessageType::Start), 1u);
  EXPECT_EQ(bob->count(MatchMessageType::Start), 1u);
}

}  // namespace
