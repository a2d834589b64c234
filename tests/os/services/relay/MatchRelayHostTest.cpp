// A relay hosted in a game: the link of its host's game (its HELLO says the token the game gave the relay) makes its
// player the host; a match he plays is marked in the record as it goes on, and a relay started again on that record
// answers it as his going at his latest mark, to both its players as any going is answered. A match in play that he
// does not play ended with the relay, for nobody; so does one whose side says another token. The relay away in play
// is his going too. The reader takes a host's mark only of a match made and in play.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/TestEnvironment.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

class MatchRelayHostTest : public MatchRelayRecordFixture {
 protected:
  static constexpr uint64_t kHostToken = 0x5eed5eed5eedULL;
  // Ann's game hosts the relay (its link tells it its port as it opens) and is matched with bob: her game, his link
  // and their match; nothing where they were not matched.
  struct Hosted {
    Game& ann;
    RawLink& bob;
    uint64_t match;
  };
  std::optional<Hosted> hostedMatch() {
    server_->setHostToken(kHostToken);
    gameOptions_.hostToken = kHostToken;
    Game& ann = game("ann");
    gameOptions_.hostToken = 0;
    RawLink& bob = signedIn("bob");
    if (!linked({&ann})) return std::nullopt;
    ann.service->find(9);
    bob.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    if (!pumpUntil([&] { return ann.service->inMatch() && bob.got(MatchMessageType::Matched); })) return std::nullopt;
    return Hosted{ann, bob, bob.last(MatchMessageType::Matched)->match};
  }
  // The match in play of the record on disk whose host is `host`, as its latest mark has it.
  std::optional<os::RelayRecord::Match> marked(const std::string& host) {
    std::vector<uint8_t> bytes;
    if (os::readFile(folder_.str() + "/relay/" + os::kRelayRecordName, bytes, os::kMaxRelayRecordBytes) !=
        os::ReadStatus::Read)
      return std::nullopt;
    std::optional<os::RelayRecord> record = os::readRelayRecord(bytes.data(), bytes.size());
    if (!record) return std::nullopt;
    for (const os::RelayRecord::Match& match : record->matches)
      if (!match.ended && match.host >= 0 && match.ids[match.host] == host) return match;
    return std::nullopt;
  }
};

// MATCHED tells each side who hosts the relay: the host that he does, his partner that the partner does; a match its
// host does not play (one side's HELLO says another token) says neither.
TEST_F(MatchRelayHostTest, MatchedSaysWhoHostsTheRelay) {
  constexpr uint8_t kHosts = os::kMatchedYouHost | os::kMatchedPartnerHosts;
  server_->setHostToken(kHostToken);
  RawLink& ann = signedIn("ann", nullptr, kHostToken);
  RawLink& bob = signedIn("bob");
  RawLink& cy = signedIn("cy", "127.0.0.2", kHostToken + 1);
  RawLink& dee = signedIn("dee");
  bob.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  ann.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Matched) && bob.got(MatchMessageType::Matched); }));
  EXPECT_EQ(ann.last(MatchMessageType::Matched)->matchedFlags & kHosts, os::kMatchedYouHost);
  EXPECT_EQ(bob.last(MatchMessageType::Matched)->matchedFlags & kHosts, os::kMatchedPartnerHosts);
  cy.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  dee.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  ASSERT_TRUE(pumpUntil([&] { return cy.got(MatchMessageType::Matched) && dee.got(MatchMessageType::Matched); }));
  EXPECT_EQ(cy.last(MatchMessageType::Matched)->matchedFlags & kHosts, 0);
  EXPECT_EQ(dee.last(MatchMessageType::Matched)->matchedFlags & kHosts, 0);
}

TEST_F(MatchRelayHostTest, TheHostsMatchInPlayIsAnsweredAsHisGoingAndAnotherAsEndedWithTheRelay) {
  for (const char* how : {"killed", "stopped"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove_all(folder_.path() / "relay");
    games_.clear();
    raws_.clear();
    restartServer(recordOptions());
    const std::optional<Hosted> hosted = hostedMatch();
    ASSERT_TRUE(hosted);
    Game& ann = hosted->ann;
    RawLink& bob = hosted->bob;
    const uint64_t hosts = hosted->match;
    // Cy says another token: not the host's game. His match with dee is not the host's.
    RawLink& cy = signedIn("cy", "127.0.0.2", kHostToken + 1);
    RawLink& dee = signedIn("dee");
    cy.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    dee.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    ASSERT_TRUE(pumpUntil([&] { return cy.got(MatchMessageType::Matched) && dee.got(MatchMessageType::Matched); }));
    const uint64_t others = cy.last(MatchMessageType::Matched)->match;

    // Bob's record reaches ann's game; the relay marks that her link had it, and goes on marking as the match lasts.
    bob.send(os::matchDataMessage(MatchMessageType::Data, {'x'}));
    ASSERT_TRUE(pumpUntil([&] { return ann.events.has("data x"); }));
    ASSERT_TRUE(pumpUntil([&] {
      std::optional<os::RelayRecord::Match> mark = marked("ann");
      return mark && mark->facts[mark->host].acknowledged == 1 && mark->markedMs >= 500;
    }));
    EXPECT_FALSE(marked("cy") || marked("dee"));
    if (std::string(how) == "killed") {
      server_->abandon();
    } else {
      server_->stop(0);
    }
    games_.clear();

    // Started again on its record, twice (the second on the record the first wrote whole): the same word.
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      raws_.clear();
      restartServer(recordOptions());
      EXPECT_EQ(server_->hostGoneCount(), 1u);
      EXPECT_EQ(server_->relayEndedCount(), 1u);
      RawLink& annAgain = signedIn("ann");
      RawLink& bobAgain = signedIn("bob");
      const MatchMessage asAnn = *answer(annAgain, hosts);
      EXPECT_EQ(asAnn.answer, Answer::PartnerStayed);
      EXPECT_EQ(asAnn.facts.way, os::MatchDepartureWay::Silent);
      EXPECT_EQ(asAnn.facts.heardMs, 0u) << "heard as late as the relay proves it ran";
      EXPECT_GE(asAnn.facts.heardAtMs, 500u);
      EXPECT_EQ(asAnn.facts.handed, 1u);
      EXPECT_EQ(asAnn.facts.acknowledged, 1u);
      EXPECT_EQ(asAnn.partnerFacts.way, os::MatchDepartureWay::Stayed);
      EXPECT_EQ(asAnn.partnerFacts.taken, 1u);
      EXPECT_LT(asAnn.endedMs, kHungRun * 1000);
      const MatchMessage* asBob = answer(bobAgain, hosts);
      EXPECT_EQ(asBob->answer, Answer::PartnerWent);
      EXPECT_EQ(asBob->partnerFacts, asAnn.facts) << "one word of her going, to both sides";
      EXPECT_EQ(asBob->facts, asAnn.partnerFacts);
      RawLink& cyAgain = signedIn("cy");
      RawLink& deeAgain = signedIn("dee");
      EXPECT_EQ(answer(cyAgain, others)->answer, Answer::RelayEnded);
      EXPECT_EQ(answer(deeAgain, others)->answer, Answer::RelayEnded);
      RawLink& eve = signedIn("eve");
      EXPECT_EQ(answer(eve, hosts)->answer, Answer::Unknown) << "nobody learns of a match it is not in";
      server_->abandon();
    }
  }
}

// The record written whole on its writer's thread while the host's match is in play (its threshold at nothing, so at
// every sweep that follows an append): each new file holds his match's making and latest mark, and a relay started
// again on it answers his going.
TEST_F(MatchRelayHostTest, TheHostsMarksOutliveTheRecordWrittenWholeWhileHisMatchIsInPlay) {
  os::MatchServerOptions options = recordOptions();
  options.recordRewriteBytes = 0;
  restartServer(options);
  const std::optional<Hosted> hosted = hostedMatch();
  ASSERT_TRUE(hosted);
  const uint64_t hosts = hosted->match;
  const size_t rewrites = server_->recordRewrites();
  ASSERT_TRUE(pumpUntil([&] {
    std::optional<os::RelayRecord::Match> mark = marked("ann");
    return server_->recordRewrites() >= rewrites + 3 && mark && mark->markedMs >= 500;
  }));
  server_->abandon();
  games_.clear();
  raws_.clear();
  restartServer(recordOptions());
  EXPECT_EQ(server_->hostGoneCount(), 1u);
  RawLink& annAgain = signedIn("ann");
  RawLink& bobAgain = signedIn("bob");
  EXPECT_EQ(answer(annAgain, hosts)->answer, Answer::PartnerStayed);
  EXPECT_EQ(answer(bobAgain, hosts)->answer, Answer::PartnerWent);
}

// A record of an earlier release has no host's marks: its matches in play ended with the relay, as they did.
TEST_F(MatchRelayHostTest, AMatchInPlayOfARecordWithoutMarksEndedWithTheRelay) {
  std::vector<uint8_t> bytes = os::relayRecordHeader(77, 1);
  os::appendMadeEntry(bytes, 1, os::MatchServerRecord::wallNow() - 60000, "ann", "bob");
  std::filesystem::create_directories(folder_.path() / "relay");
  ASSERT_TRUE(os::writeFileAtomically(folder_.str() + "/relay/" + os::kRelayRecordName, bytes));
  restartServer(recordOptions());
  EXPECT_EQ(server_->hostGoneCount(), 0u);
  RawLink& ann = signedIn("ann");
  EXPECT_EQ(answer(ann, os::MatchServer::matchIdUnder(77, 1))->answer, Answer::RelayEnded);
}

TEST(MatchServerRecordReader, TakesAHostsMarkOnlyOfAMatchMadeAndInPlay) {
  os::MatchSideFacts host, other;
  host.way = os::MatchDepartureWay::Silent;
  host.heardAtMs = 65000;
  other.handed = 3;
  other.acknowledged = 2;
  std::vector<uint8_t> good = os::relayRecordHeader(5, 2);
  os::appendMadeEntry(good, 1, 1000, "ann", "bob");
  os::appendHostMarkEntry(good, 1, 1500, 1, 500, other, {});
  os::appendHostMarkEntry(good, 1, 66000, 1, 65000, other, host);
  os::appendMadeEntry(good, 2, 1000, "cy", "dee");
  os::appendHostMarkEntry(good, 2, 2000, 0, 1000, {}, {});
  os::appendEndedEntry(good, 2, 3000, 1, {}, {});
  std::string error;
  std::optional<os::RelayRecord> read = os::readRelayRecord(good.data(), good.size(), &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->matches.size(), 2u);
  const os::RelayRecord::Match& hosts = read->matches[0];
  EXPECT_FALSE(hosts.ended);
  EXPECT_EQ(hosts.host, 1);
  EXPECT_EQ(hosts.markedAt, 66000);
  EXPECT_EQ(hosts.markedMs, 65000u);
  EXPECT_EQ(hosts.facts[0], other) << "the latest mark";
  EXPECT_EQ(hosts.facts[1], host);
  EXPECT_TRUE(read->matches[1].ended) << "ended after its marks: as it ended";
  EXPECT_EQ(read->matches[1].firstGone, 1);

  const auto withEntries = [](const std::function<void(std::vector<uint8_t>&)>& add) {
    std::vector<uint8_t> bytes = os::relayRecordHeader(5, 3);
    os::appendMadeEntry(bytes, 1, 1000, "ann", "bob");
    add(bytes);
    return bytes;
  };
  os::MatchSideFacts tooManyAcknowledged;
  tooManyAcknowledged.acknowledged = 1;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"a mark of an ended match", withEntries([](auto& out) {
         os::appendEndedEntry(out, 1, 2000, 0, {}, {});
         os::appendHostMarkEntry(out, 1, 3000, 0, 0, {}, {});
       })},
      {"a host's side out of range",
       withEntries([](auto& out) { os::appendHostMarkEntry(out, 1, 2000, 2, 0, {}, {}); })},
      {"a mark of the other side", withEntries([](auto& out) {
         os::appendHostMarkEntry(out, 1, 2000, 0, 0, {}, {});
         os::appendHostMarkEntry(out, 1, 3000, 1, 0, {}, {});
       })},
      {"facts out of range",
       withEntries([&](auto& out) { os::appendHostMarkEntry(out, 1, 2000, 0, 0, {}, tooManyAcknowledged); })},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    error.clear();
    EXPECT_FALSE(os::readRelayRecord(c.bytes.data(), c.bytes.size(), &error));
    EXPECT_FALSE(error.empty());
  }

  // A mark of a match whose making is not in the file (its append failed and was cut back): that match's word is
  // lost, as for its end, and its count is the relay's; the rest reads.
  const std::vector<uint8_t> makingLost =
      withEntries([](auto& out) { os::appendHostMarkEntry(out, 7, 2000, 0, 0, {}, {}); });
  read = os::readRelayRecord(makingLost.data(), makingLost.size(), &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->matches.size(), 1u);
  EXPECT_EQ(read->matches[0].host, -1);
  EXPECT_EQ(read->counter, 7u);
}

}  // namespace
}  // namespace match_relay_test
