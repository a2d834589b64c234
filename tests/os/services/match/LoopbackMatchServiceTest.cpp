// The in-memory pair tells what a relay would have seen: the facts of the side that went, and the answers to the
// question after the fact.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/services/match/MatchService.h"

namespace {

using Outcome = os::MatchStatus::Outcome;

struct Heard : os::MatchServiceDelegate {
  std::optional<os::MatchDeparture> departure;
  uint64_t foundMatch = 0;
  bool linkLost = false;
  void matchServiceFound(const os::MatchPeer& peer, uint32_t) override { foundMatch = peer.match; }
  void matchServiceData(const uint8_t*, size_t) override {}
  void matchServicePeerLeft() override {}
  void matchServicePartnerLeft(const os::MatchDeparture& d) override { departure = d; }
  void matchServiceLinkLost() override { linkLost = true; }
  void matchServiceCancelled() override {}
  void matchServiceFailed(const std::string&) override {}
  void matchServiceInvited(const os::MatchPeer&, uint32_t) override {}
};

std::optional<os::MatchStatus> ask(os::MatchService& service, uint64_t match, double within = os::kMatchAskSeconds) {
  std::optional<os::MatchStatus> status;
  service.askMatch(match, [&](const os::MatchStatus& s) { status = s; }, within);
  os::MainQueue::shared().drain();
  return status;
}

// The pair's time, moved by hand: what it stamps is the time the test let pass, however fast the machine runs.
class LoopbackMatchServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { os::setMainClock(&clock_); }
  void TearDown() override { os::setMainClock(nullptr); }
  os::FakeClock clock_{500};
};

TEST_F(LoopbackMatchServiceTest, TellsTheFactsOfTheSideThatWentAndAnswersAsTheRelayWould) {
  auto [ann, bob] = os::LoopbackMatchService::makePair();
  Heard annHeard, bobHeard;
  ann->setDelegate(&annHeard);
  bob->setDelegate(&bobHeard);
  ann->signIn({"ann", "Ann", {}});
  bob->signIn({"bob", "Bob", {}});
  ann->find(1);
  bob->find(1);
  os::MainQueue::shared().drain();
  const uint64_t match = ann->matchId();
  ASSERT_NE(match, 0u);
  EXPECT_EQ(annHeard.foundMatch, match);
  EXPECT_EQ(bobHeard.foundMatch, match);
  const uint8_t record[] = {1};
  for (int i = 0; i < 2; ++i) ann->send(record, 1);
  for (int i = 0; i < 3; ++i) bob->send(record, 1);
  os::MainQueue::shared().drain();
  EXPECT_EQ(ask(*ann, match)->outcome, Outcome::InPlay);

  // Ann's link goes 2.5 s into the match: both sides were last heard then, on the match's own time.
  clock_.advance(2.5);
  ann->injectLinkLoss();
  os::MainQueue::shared().drain();
  EXPECT_TRUE(annHeard.linkLost);
  ASSERT_TRUE(bobHeard.departure);
  EXPECT_TRUE(bobHeard.departure->known);
  EXPECT_EQ(bobHeard.departure->match, match);
  EXPECT_EQ(bobHeard.departure->partner,
            (os::MatchSideFacts{os::MatchDepartureWay::Silent, 0, 2500, 2, 3, 3, {}}));

  auto annStatus = ask(*ann, match);
  ASSERT_TRUE(annStatus);
  EXPECT_EQ(annStatus->outcome, Outcome::PartnerStayed);
  EXPECT_EQ(annStatus->mine.way, os::MatchDepartureWay::Silent);
  EXPECT_EQ(annStatus->partner.acknowledged, 2u);
  EXPECT_EQ(annStatus->partner.heardAtMs, 2500u);
  EXPECT_EQ(ask(*bob, match)->outcome, Outcome::PartnerWent);
  EXPECT_EQ(ask(*bob, match + 1)->outcome, Outcome::Unknown);
  ann->answerAsksWith(Outcome::Unknown);
  EXPECT_EQ(ask(*ann, match)->outcome, Outcome::Unknown);
  ann->answerAsksWith(Outcome::NoAnswer);
  EXPECT_EQ(ask(*ann, match, 0)->outcome, Outcome::NoAnswer);
}

}  // namespace
