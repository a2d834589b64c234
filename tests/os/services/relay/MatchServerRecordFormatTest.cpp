// The bytes of the relay's record (os/services/relay/MatchServerRecordFormat.h): entries checked by zlib's CRC-32 as
// the relay writes them, a record of an earlier release (its entries checked by FNV-1a) read still, alone or appended
// to; bytes spoilt at will cost the reader a few times their size, never a check at every byte; a record as large as
// the relay may write reads back, and one larger reads from its newest entries.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/services/relay/MatchServerRecordFormat.h"

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A record as an earlier release wrote it, key 77: match 1 of ann and bob made and ended (side 1 went first, cut as
// "too slow"), match 2 ended with a relay, match 3 of cy and dee made and marked by its host, side 0.
const std::vector<uint8_t> kEarlierRecord = fromHex(
    "5652444c524c59314d0000000000000003000000000000000118000100000000000000e80300000000000003616e6e03"
    "626f62b82899df0245000100000000000000d00700000000000001000000000000000000050000000900000007000000"
    "0004280000000000000000000000000000000000000008746f6f20736c6f7779c464110310000200000000000000b80b"
    "000000000000e1e24fcf0117000300000000000000a00f00000000000002637903646565249b9f6f0441000300000000"
    "000000941100000000000000f40100000000000000000000000000000002000000000000000000000000000000000000"
    "000000000000000000000000cfed8d2a");

// What a record says, in one line: its key and count, each match (count, players, ended or marked and when), and
// each ended with a relay.
std::string said(const os::RelayRecord& record) {
  std::string text = "key " + std::to_string(record.key) + " count " + std::to_string(record.counter) + ":";
  for (const os::RelayRecord::Match& m : record.matches) {
    text += " " + std::to_string(m.count) + " " + m.ids[0] + "/" + m.ids[1] + " at " + std::to_string(m.madeAt);
    if (m.ended)
      text += " ended " + std::to_string(m.endedAt) + " by " + std::to_string(m.firstGone) + " (" +
              m.facts[1].reason + ")";
    else if (m.host >= 0) text += " marked by " + std::to_string(m.host) + " at " + std::to_string(m.markedAt);
  }
  for (const os::RelayRecord::RelayEnded& e : record.relayEnded)
    text += " relay ended " + std::to_string(e.count) + " at " + std::to_string(e.at);
  return text;
}

// The same matches, written as the relay writes them now.
std::vector<uint8_t> laterEntries() {
  std::vector<uint8_t> bytes;
  os::appendMadeEntry(bytes, 4, 5000, "eve", "fay");
  os::MatchSideFacts cut;
  cut.way = os::MatchDepartureWay::Cut;
  cut.reason = "over its allowance";
  os::appendEndedEntry(bytes, 3, 6000, 0, {}, cut);
  return bytes;
}

TEST(MatchServerRecordFormat, ReadsARecordOfAnEarlierReleaseAloneAndAppendedTo) {
  const std::string earlier =
      "key 77 count 3: 1 ann/bob at 1000 ended 2000 by 1 (too slow) 3 cy/dee at 4000 marked by 0 at 4500 relay ended "
      "2 at 3000";
  std::string error;
  std::optional<os::RelayRecord> read = os::readRelayRecord(kEarlierRecord.data(), kEarlierRecord.size(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(said(*read), earlier);
  // Appended to by this release (the start's rewrite under way, or failed): both forms in one file.
  std::vector<uint8_t> both = kEarlierRecord;
  const std::vector<uint8_t> later = laterEntries();
  both.insert(both.end(), later.begin(), later.end());
  read = os::readRelayRecord(both.data(), both.size(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(said(*read),
            "key 77 count 4: 1 ann/bob at 1000 ended 2000 by 1 (too slow) 3 cy/dee at 4000 ended 6000 by 0 (over its "
            "allowance) 4 eve/fay at 5000 relay ended 2 at 3000");
  // An entry of either form torn is passed over to the next whole one, of either form.
  for (const size_t spoilt : {size_t{60}, kEarlierRecord.size() + 10}) {
    SCOPED_TRACE("spoilt at " + std::to_string(spoilt));
    std::vector<uint8_t> torn = both;
    torn[spoilt] ^= 0x40;
    bool cut = true;
    std::vector<size_t> where;
    ASSERT_TRUE(os::readRelayRecord(torn.data(), torn.size(), &error, &cut, &where)) << error;
    EXPECT_FALSE(cut);
    EXPECT_EQ(where.size(), 1u);
  }
  // Each entry written now checked by zlib's CRC-32 of its kind, length and payload.
  ASSERT_EQ(later[0] & 0xF0, 0x10);
  const size_t length = later[1] | (size_t{later[2]} << 8);
  const uint32_t check = later[3 + length] | (uint32_t{later[4 + length]} << 8) |
                         (uint32_t{later[5 + length]} << 16) | (uint32_t{later[6 + length]} << 24);
  EXPECT_EQ(check, static_cast<uint32_t>(::crc32(0, later.data(), static_cast<uInt>(3 + length))));
}

// Bytes no relay wrote, after a whole header: the reader checks at most a few times their size, however they are
// made to look like entries (heads of a length the relay writes, a count and a time in range at each).
TEST(MatchServerRecordFormat, SpoiltBytesCostTheReaderAFewTimesTheirSize) {
  const struct {
    const char* what;
    std::vector<uint8_t> pattern;
  } cases[] = {
      {"one byte over and over", {0x03}},
      {"heads of an earlier release's ended entries",
       {0x02, 0x00, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"heads of ended entries", {0x12, 0x00, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"heads of host's marks, one a byte apart", {0x14, 0x14, 0x02, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0}},
  };
  for (const auto& c : cases) {
    for (const size_t mib : {size_t{1}, size_t{8}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(mib) + " MiB");
      std::vector<uint8_t> bytes = os::relayRecordHeader(5, 1);
      const size_t size = bytes.size() + (mib << 20);
      while (bytes.size() < size) bytes.insert(bytes.end(), c.pattern.begin(), c.pattern.end());
      bytes.resize(size);
      const uint64_t before = os::relayRecordBytesCheckedOnThisThread();
      bool cut = false;
      std::optional<os::KeptRecord> read = os::readKeptRecord(bytes.data(), bytes.size(), nullptr, &cut);
      const uint64_t checked = os::relayRecordBytesCheckedOnThisThread() - before;
      EXPECT_LE(checked, 6 * size + 4 * os::kRelayRecordSearchBytes);
      if (read) {
        EXPECT_TRUE(cut);
        EXPECT_TRUE(read->matches.empty());
      }
    }
  }
}

// The most entries the relay's writes may leave in its record (what it keeps, and what it appends before it writes
// the record whole again at the most it may wait), of its smallest, after three more: the newest, as many as a record
// holds, all read; the counts of the three oldest still raise the record's count.
TEST(MatchServerRecordFormat, ReadsARecordAtItsBoundAndTheNewestEntriesOfOneBeyond) {
  const size_t bound = os::kMaxRelayRecordEntries;
  std::vector<uint8_t> bytes = os::relayRecordHeader(5, bound);
  bytes.reserve(bytes.size() + bound * os::kSmallestRelayRecordEntry + 3 * 32);
  for (uint64_t count = 1; count <= bound; ++count) os::appendRelayEndedEntry(bytes, count, 1000);
  ASSERT_EQ(bytes.size(), os::kRelayRecordHeaderBytes + bound * os::kSmallestRelayRecordEntry);
  // Three matches made before them, of the highest counts: passed over, their counts still the record's.
  std::vector<uint8_t> older;
  for (uint64_t count = bound + 1; count <= bound + 3; ++count) os::appendMadeEntry(older, count, 2000, "ann", "bob");
  bytes.insert(bytes.begin() + os::kRelayRecordHeaderBytes, older.begin(), older.end());
  std::string error;
  os::RelayRecordRead how;
  std::optional<os::KeptRecord> read = os::readKeptRecord(bytes.data(), bytes.size(), &error, how);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(how.passedOver, 3u);
  EXPECT_FALSE(how.cut);
  EXPECT_EQ(read->relayEnded.size(), bound);
  EXPECT_TRUE(read->matches.empty());
  // As many as the relay may write: at its bounds (kMatchFactsKept matches made and ended, as many ended with it, as
  // many made and marked as its host went with them) and 64 MiB appended (--record-rewrite-bytes at its most) of its
  // smallest entry (a kind, a length, a count, a time and a check: 23 bytes).
  EXPECT_GE(read->relayEnded.size(), 5 * os::kMatchFactsKept + (size_t{64} << 20) / 23);
  EXPECT_EQ(read->counter, bound + 3);
}

}  // namespace
