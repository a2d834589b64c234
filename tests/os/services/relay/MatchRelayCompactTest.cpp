// An ended match whose facts both its sides have had takes the relay's compact form (MatchServerKept.h): its answers
// stay what they were (the sides' facts, a cut side's reason, both starts as the relay heard them), and, where the
// relay keeps a record, a relay started again on it answers the same facts.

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

// What a link's host drops of the datagrams it receives (set for one host at a time).
std::function<bool(const uint8_t*, size_t)> dropping;

int dropIntercepted(ENetHost* host, ENetEvent*) {
  return dropping && dropping(host->receivedData, host->receivedDataLength) ? 1 : 0;
}

class MatchRelayCompactTest : public MatchRelayRecordFixture {
 protected:
  void TearDown() override {
    dropping = nullptr;
    MatchRelayRecordFixture::TearDown();
  }
};

TEST_F(MatchRelayCompactTest, AnEndedMatchAnswersAsBeforeOnceBothSidesHaveItsFacts) {
  for (const bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "with a record" : "without a record");
    raws_.clear();
    os::MatchServerOptions options = recordOptions();
    if (!withRecord) options.recordFolder.clear();
    restartServer(options);
    auto [ann, bob] = rawPair("ann", "bob");
    const uint64_t match = ann->last(MatchMessageType::Matched)->match;
    // Records both ways, then starts: ann's play, bob's, and bob's next (the sides then in different plays).
    bob->send(os::matchDataMessage(MatchMessageType::Data, {1}));
    bob->send(os::matchDataMessage(MatchMessageType::Data, {2}));
    ann->send(os::matchDataMessage(MatchMessageType::Data, {3}));
    ASSERT_TRUE(pumpUntil([&] {
      return ann->count(MatchMessageType::PeerData) == 2 && bob->count(MatchMessageType::PeerData) == 1;
    }));
    ASSERT_EQ(answer(*ann, match)->answer, Answer::InPlay);
    ASSERT_EQ(answer(*bob, match)->answer, Answer::InPlay);
    ASSERT_EQ(answer(*bob, match)->answer, Answer::InPlay);
    // Ann is cut off (a malformed message): her side's reason is the relay's.
    ann->sendBytes({0xEE, 0x01});
    ASSERT_TRUE(pumpUntil([&] { return bob->got(MatchMessageType::PeerLeft); }));
    RawLink& annBack = signedIn("ann");
    const MatchMessage toBob = *answer(*bob, match);
    const MatchMessage toAnn = *answer(annBack, match);
    ASSERT_EQ(toBob.answer, Answer::PartnerWent);
    ASSERT_EQ(toAnn.answer, Answer::PartnerStayed);
    ASSERT_EQ(toBob.partnerFacts.way, os::MatchDepartureWay::Cut);
    ASSERT_NE(toBob.partnerFacts.reason.find("malformed"), std::string::npos) << toBob.partnerFacts.reason;
    ASSERT_EQ(toBob.partnerFacts.taken, 1u);
    ASSERT_EQ(toBob.partnerFacts.handed, 2u);
    ASSERT_TRUE(toBob.starts && toAnn.starts);
    ASSERT_NE(toBob.starts->mineMs, 0u);

    // Both sides have had its facts: the relay keeps it in its compact form from its next sweep.
    ASSERT_TRUE(pumpUntil([&] { return server_->compactMatchCount() == 1; }));
    EXPECT_EQ(server_->matchCount(), 1u);
    EXPECT_EQ(server_->placeCount(), 0u);
    for (auto [asker, before] : {std::pair{bob, toBob}, std::pair{&annBack, toAnn}}) {
      const MatchMessage after = *answer(*asker, match);
      EXPECT_EQ(after.answer, before.answer);
      EXPECT_EQ(after.facts, before.facts);
      EXPECT_EQ(after.partnerFacts, before.partnerFacts);
      EXPECT_EQ(after.starts, before.starts);
      EXPECT_GE(after.endedMs, before.endedMs);
      EXPECT_LT(after.endedMs, before.endedMs + 60000);
    }
    EXPECT_EQ(answer(signedIn("eve"), match)->answer, Answer::Unknown) << "nobody learns of a match it is not in";
    if (!withRecord) continue;

    // Written whole as the relay stops, and read back: the same facts, the cut side's reason among them.
    server_->stop(0);
    raws_.clear();
    restartServer(options);
    EXPECT_EQ(server_->compactMatchCount(), 1u);
    const MatchMessage* again = answer(signedIn("bob"), match);
    EXPECT_EQ(again->answer, Answer::PartnerWent);
    EXPECT_EQ(again->facts, toBob.facts);
    EXPECT_EQ(again->partnerFacts, toBob.partnerFacts);
  }
}

// A record handed to a side before the match ended and acknowledged after both sides had its facts still counts: the
// match keeps its full form until ENet has let go of every record it handed on.
TEST_F(MatchRelayCompactTest, ARecordAcknowledgedAfterBothSidesHadTheFactsStillCounts) {
  os::MatchServerOptions options;
  options.peerTimeout = 30;
  options.backstopTimeout = 10 * kHungRun;
  restartServer(options);
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t match = ann->last(MatchMessageType::Matched)->match;
  // Ann's host loses every datagram that carries bob's record until the test lets it through.
  const std::vector<uint8_t> record(40, 'Z');
  bool hold = true;
  size_t lost = 0;
  dropping = [&](const uint8_t* bytes, size_t size) {
    if (!hold || std::search(bytes, bytes + size, record.begin(), record.end()) == bytes + size) return false;
    ++lost;
    return true;
  };
  ann->host->intercept = dropIntercepted;
  bob->send(os::matchDataMessage(MatchMessageType::Data, record));
  ASSERT_TRUE(pumpUntil([&] { return lost > 0; }));
  // Bob leaves and has the facts; ann's link acknowledges her PEER_LEFT (held back from her behind the record).
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_EQ(answer(*bob, match)->answer, Answer::PartnerStayed);
  ASSERT_TRUE(pumpUntil([&] { return server_->placeCount() == 0; })) << "both sides have had the facts";
  pumpFor(0.5);  // sweeps
  EXPECT_EQ(server_->compactMatchCount(), 0u) << "a record it handed is still with ENet";
  EXPECT_EQ(answer(*bob, match)->partnerFacts.acknowledged, 0u);

  hold = false;
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerData) && ann->got(MatchMessageType::PeerLeft); }));
  ASSERT_TRUE(pumpUntil([&] { return server_->compactMatchCount() == 1; }));
  const MatchMessage after = *answer(*bob, match);
  EXPECT_EQ(after.answer, Answer::PartnerStayed);
  EXPECT_EQ(after.partnerFacts.handed, 1u);
  EXPECT_EQ(after.partnerFacts.acknowledged, 1u);
}

}  // namespace
