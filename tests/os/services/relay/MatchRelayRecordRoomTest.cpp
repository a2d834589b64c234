// The relay's record on a disk that fills, and what its start finds: the end of a match whose making the record took
// is never the entry the disk refuses (the room of the ends in play is kept allocated to the file), so that a relay
// killed after telling an end answers it at its next start as it told it; a rewrite's temporary that a kill left
// beside the record is removed at the start; the start's rewrite is in place as the relay starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

class MatchRelayRecordRoomTest : public MatchRelayRecordFixture {
 protected:
  uint64_t newMatch(const std::string& a, const std::string& b) {
    return rawPair(a, b).first->last(MatchMessageType::Matched)->match;
  }
  std::string logText() const {
    std::string all;
    for (const std::string& line : log_) all += line + "\n";
    return all;
  }
};

// The disk fills with two matches in play: a second pair plays match after match on it until the record can take no
// more (a making, or an end, that it does not take). The first match then ends, and the relay is killed (after it told
// the end to the side that stayed): started again, it answers that match's end as it told it, to both sides, not that
// it ended with the relay for nobody, which the side that went would count as nothing while the other counted its
// escape.
TEST_F(MatchRelayRecordRoomTest, AnEndToldIsInTheRecordOfADiskThatFilled) {
  vardle::test::SmallDisk disk(folder_.str() + "/disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here: " << disk.why();
  os::MatchServerOptions options = recordOptions();
  options.recordFolder = disk.path() + "/relay";
  options.maxPeersPerAddress = 4000;
  options.matchRequestsPerAddress = 100000;
  options.maxMessagesPerSecond = 100000;
  restartServer(options);
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t first = ann->last(MatchMessageType::Matched)->match;
  auto [cy, dee] = rawPair("cy", "dee");
  ASSERT_TRUE(disk.fill());
  // Match after match, until an entry of them is not in the record (each new search ends the match before).
  bool full = false;
  for (int round = 0; round < 2000 && !full; ++round) {
    const size_t before = dee->count(MatchMessageType::Matched);
    cy->send(os::matchGroupMessage(MatchMessageType::Find, 9));
    dee->send(os::matchGroupMessage(MatchMessageType::Find, 9));
    ASSERT_TRUE(pumpUntil([&] { return dee->count(MatchMessageType::Matched) > before; }));
    full = logged("is not in it");
  }
  ASSERT_TRUE(full) << "the disk never filled";
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
  EXPECT_FALSE(logged("the end of match " + std::to_string(first) + " is not in it")) << logText();
  server_->abandon();
  restartServer(options);
  EXPECT_EQ(answer(signedIn("bob"), first)->answer, Answer::PartnerStayed) << logText();
  EXPECT_EQ(answer(signedIn("ann"), first)->answer, Answer::PartnerWent);
  raws_.clear();
  server_.reset();  // before its disk goes
}

// More matches in play than one step of the room made ahead holds, the disk filled once they are made: every end, each
// of the longest an end can be (both sides cut, with reasons of the most bytes), goes into the room kept for it, and
// the record read back holds each match ended.
TEST_F(MatchRelayRecordRoomTest, TheEndsOfMoreMatchesThanAStepHoldsGoIntoTheRoomKept) {
  vardle::test::SmallDisk disk(folder_.str() + "/disk", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here: " << disk.why();
  std::optional<os::RelayRecord> read;
  std::string error;
  std::unique_ptr<os::MatchServerRecord> record = os::MatchServerRecord::open(disk.path() + "/relay", read, error);
  ASSERT_TRUE(record) << error;
  std::vector<uint8_t> start = os::relayRecordHeader(9, 0);
  ASSERT_TRUE(record->rewrite(start));
  const size_t end = os::MatchServerRecord::endRoom();
  constexpr uint64_t kInPlay = 400;  // some 230 KB of ends: more than three steps of 64 KiB
  for (uint64_t count = 1; count <= kInPlay; ++count) {
    std::vector<uint8_t> entry;
    os::appendMadeEntry(entry, count, 1000, "p" + std::to_string(count), "q" + std::to_string(count));
    ASSERT_TRUE(record->append(entry, count, count * end)) << count;
  }
  ASSERT_TRUE(disk.fill());
  os::MatchSideFacts cut;
  cut.way = os::MatchDepartureWay::Cut;
  cut.reason.assign(255, 'r');
  for (uint64_t count = 1; count <= kInPlay; ++count) {
    std::vector<uint8_t> entry;
    os::appendEndedEntry(entry, count, 2000, 0, cut, cut);
    ASSERT_EQ(entry.size(), end);
    EXPECT_TRUE(record->append(entry, count, (kInPlay - count) * end, true)) << count << "\n" << logText();
  }
  record.reset();
  std::vector<uint8_t> bytes;
  ASSERT_EQ(os::readFile(disk.path() + "/relay/" + os::kRelayRecordName, bytes, os::kMaxRelayRecordBytes),
            os::ReadStatus::Read);
  read = os::readRelayRecord(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->matches.size(), kInPlay);
  for (const os::RelayRecord::Match& match : read->matches) EXPECT_TRUE(match.ended) << match.count;
}

// A rewrite's temporary that a kill left beside the record (the record's own, by its exact name) is removed as the
// relay starts; a temporary of another file's, or a copy of the record, stays.
TEST_F(MatchRelayRecordRoomTest, TheStartRemovesTheTemporaryARewriteCutOffLeft) {
  const std::string folder = folder_.str() + "/relay";
  std::filesystem::create_directories(folder);
  const std::string left = os::temporaryName(os::kRelayRecordName, "a1B2c3");
  const std::vector<std::string> kept = {os::temporaryName("other.record", "a1B2c3"),
                                         std::string(os::kRelayRecordName) + ".backup"};
  for (const std::string& name : kept) std::ofstream(folder + "/" + name) << "x";
  std::ofstream(folder + "/" + left) << "a half-written rewrite";
  restartServer(recordOptions());
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + left));
  EXPECT_TRUE(logged("left by a rewrite cut off")) << logText();
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
}

// Started on a record with more than it keeps (a match made twice over in appends, one ended long ago), the relay's
// rewrite at its start is in place as start() returns, before it has served a link: the file holds only what it keeps.
TEST_F(MatchRelayRecordRoomTest, TheStartsRewriteIsInPlaceAsItStarts) {
  const std::string folder = folder_.str() + "/relay";
  std::filesystem::create_directories(folder);
  std::vector<uint8_t> bytes = os::relayRecordHeader(9, 0);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob");
  os::appendEndedEntry(bytes, 1, 2000, 0, {}, {});
  os::appendMadeEntry(bytes, 2, os::MatchServerRecord::wallNow(), "cy", "dee");
  ASSERT_TRUE(os::writeFileAtomically(folder + "/" + os::kRelayRecordName, bytes));
  restartServer(recordOptions());
  EXPECT_EQ(server_->recordRewrites(), 1u);
  std::vector<uint8_t> there;
  ASSERT_EQ(os::readFile(folder + "/" + os::kRelayRecordName, there, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  std::string error;
  std::optional<os::RelayRecord> record = os::readRelayRecord(there.data(), there.size(), &error);
  ASSERT_TRUE(record) << error;
  // Ann's match, ended long ago, gone; cy's, in play as the relay went, ended with it.
  EXPECT_TRUE(record->matches.empty());
  ASSERT_EQ(record->relayEnded.size(), 1u);
  EXPECT_EQ(record->relayEnded[0].count, 2u);
}

}  // namespace
}  // namespace match_relay_test
