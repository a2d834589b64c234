// The messages that carry what the relay saw of a match: their exact layouts, the older short forms, and the
// values out of range that a reader refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"

namespace {

using os::MatchDepartureWay;
using os::MatchMessage;
using os::MatchMessageType;
using os::MatchSideFacts;
using os::MatchStateAnswer;

// Parameters come in a different order from the wire: heardAt is the last argument and defaults to
// 0, but it is encoded second, right after heard, as the offset checks below show.
MatchSideFacts facts(MatchDepartureWay way, uint32_t heard, uint32_t taken, uint32_t handed, uint32_t acknowledged,
                     std::string reason = {}, uint32_t heardAt = 0) {
  MatchSideFacts f;
  f.way = way;
  f.heardMs = heard;
  f.heardAtMs = heardAt;
  f.taken = taken;
  f.handed = handed;
  f.acknowledged = acknowledged;
  f.reason = std::move(reason);
  return f;
}

// Encodes and decodes again with no transport between; when decoding refuses the bytes, the reason
// is written to `error` if a pointer is given.
std::optional<MatchMessage> roundTrip(const MatchMessage& m, std::string* error = nullptr) {
  std::vector<uint8_t> bytes = os::encodeMatchMessage(m);
  return os::decodeMatchMessage(bytes.data(), bytes.size(), error);
}

TEST(MatchProtocol, TheFactsOfAMatchGoAndComeBackWhole) {
  MatchMessage matched = os::matchMessage(MatchMessageType::Matched, "bob", 5);
  matched.name = "Bob";
  // Every byte of the id differs, so a wrong byte order or a shortened id would change the value
  // read back.
  matched.match = 0x0123456789ABCDEFull;
  auto m = roundTrip(matched);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->match, matched.match);
  EXPECT_EQ(m->group, 5u);
  EXPECT_EQ(m->matchedFlags, 0);
  // Who hosts the relay, and that it starts each play; READY and START.
  matched.matchedFlags = os::kMatchedPartnerHosts | os::kMatchedRelayStarts;
  auto flagged = roundTrip(matched);
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->matchedFlags, matched.matchedFlags);
  auto ready = roundTrip(os::matchReadyMessage(9));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->type, MatchMessageType::Ready);
  EXPECT_EQ(ready->match, 9u);
  auto start = roundTrip(os::matchStartMessage(9, 61234));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->type, MatchMessageType::Start);
  EXPECT_EQ(start->match, 9u);
  EXPECT_EQ(start->startMs, 61234u);

  // The four cases cover each way of leaving, a taken count at the u32 maximum, a reason text and
  // a heard-at of 2^32 - 6 with heard 5, whose sum is exactly 0xFFFFFFFF and so still fits.
  for (const MatchSideFacts& f : {facts(MatchDepartureWay::Left, 0, 3, 4, 4),
                                  facts(MatchDepartureWay::Silent, 10012, 0xFFFFFFFF, 7, 2),
                                  facts(MatchDepartureWay::Cut, 12, 4, 0, 0, "over its allowance", 61234),
                                  facts(MatchDepartureWay::Closed, 5, 1, 1, 1, {}, 0xFFFFFFFF - 5)}) {
    // The facts' layout: the way after the type and the match, then heard, heard at, taken, handed, acknowledged.
    const std::vector<uint8_t> bytes = os::encodeMatchMessage(os::matchPeerLeftMessage(77, f));
    // One type byte, eight of match id, one for the way, five u32 counts, one more byte, then the
    // reason's bytes; for the Cut case with its 18-byte reason that is 1 + 8 + 1 + 20 + 1 + 18 =
    // 49.
    ASSERT_EQ(bytes.size(), 1u + 8 + 1 + 5 * 4 + 1 + f.reason.size());
    // Counts are read little-endian, lowest byte first.
    auto u32At = [&](size_t at) {
      return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
             uint32_t{bytes[at + 3]} << 24;
    };
    // Offset 10 is 1 type byte + 8 match bytes + 1 way byte, so heard, heard at and taken sit at
    // 10, 14 and 18.
    EXPECT_EQ(u32At(10), f.heardMs);
    EXPECT_EQ(u32At(14), f.heardAtMs);
    EXPECT_EQ(u32At(18), f.taken);
    auto left = roundTrip(os::matchPeerLeftMessage(77, f));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->hasFacts);
    EXPECT_EQ(left->match, 77u);
    EXPECT_EQ(left->facts, f);
  }

  // The id with every bit set checks that no part of the 64 bits is lost.
  auto ask = roundTrip(os::matchAskMessage(~0ull));
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->type, MatchMessageType::AskMatch);
  EXPECT_EQ(ask->match, ~0ull);

  for (MatchStateAnswer answer : {MatchStateAnswer::Unknown, MatchStateAnswer::PartnerStayed,
                                  MatchStateAnswer::PartnerWent, MatchStateAnswer::InPlay,
                                  MatchStateAnswer::Forgotten, MatchStateAnswer::RelayEnded}) {
    // Only answers that carry facts are given ended time and both sides' facts; the bare ones keep
    // their defaults so their round trip compares default against default.
    const bool bare = !os::matchStateCarriesFacts(answer);
    MatchMessage state;
    state.type = MatchMessageType::MatchState;
    state.match = 9;
    state.answer = answer;
    if (!bare) {
      // heardAt + heard is 47000 + 10000 = 57000 for one side and 56980 + 20 = 57000 for the
      // other.
      state.endedMs = 1500;
      state.facts = facts(MatchDepartureWay::Silent, 10000, 2, 3, 1, {}, 47000);
      state.partnerFacts = facts(MatchDepartureWay::Stayed, 20, 3, 2, 2, {}, 56980);
    }
    auto back = roundTrip(state);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->answer, answer);
    EXPECT_EQ(back->endedMs, state.endedMs);
    EXPECT_EQ(back->facts, state.facts);
    EXPECT_EQ(back->partnerFacts, state.partnerFacts);
    // A relay of the last release says no starts; this one says both, and whom it told them.
    EXPECT_FALSE(back->starts);
    if (!bare) {
      // The partner facts are compared again after starts are added, so writing the starts must
      // not disturb the facts before them.
      state.starts = os::MatchStarts{6125, 0, false, true};
      back = roundTrip(state);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->starts, state.starts);
      EXPECT_EQ(back->partnerFacts, state.partnerFacts);
    }
    // A match unknown or forgotten carries nothing more.
    if (bare) {
      // 10 bytes: type, match id and answer, with nothing after.
      EXPECT_EQ(os::encodeMatchMessage(state).size(), 1u + 8 + 1);
    }
  }
}

TEST(MatchProtocol, AnOlderRelaysShortFormsStillReadAndBadValuesAreRefused) {
  // An older relay's PEER_LEFT (the type alone) and MATCHED (no match id).
  const std::vector<uint8_t> oldLeft = {static_cast<uint8_t>(MatchMessageType::PeerLeft)};
  auto left = os::decodeMatchMessage(oldLeft.data(), oldLeft.size());
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->hasFacts);
  MatchMessage matched = os::matchMessage(MatchMessageType::Matched, "bob", 5);
  matched.name = "Bob";
  auto oldMatched = roundTrip(matched);  // match 0 is not written
  ASSERT_TRUE(oldMatched);
  EXPECT_EQ(oldMatched->match, 0u);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  auto encoded = [](const MatchMessage& m) { return os::encodeMatchMessage(m); };
  // `at` throws on an index past the end instead of writing beyond the buffer.
  auto patched = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
  };
  // Drops bytes from the end; a drop of 0 gives an unchanged copy.
  auto cut = [](std::vector<uint8_t> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
  };
  auto more = [](std::vector<uint8_t> bytes) {
    bytes.push_back(0);
    return bytes;
  };
  const std::vector<uint8_t> peerLeft =
      encoded(os::matchPeerLeftMessage(3, facts(MatchDepartureWay::Left, 1, 2, 3, 3)));
  MatchMessage state;
  state.type = MatchMessageType::MatchState;
  state.match = 3;
  state.answer = MatchStateAnswer::PartnerWent;
  const std::vector<uint8_t> stateBytes = encoded(state);
  MatchMessage withStarts = state;
  withStarts.starts = os::MatchStarts{7000, 8000, true, true};
  const std::vector<uint8_t> startsBytes = encoded(withStarts);
  // Acknowledged 4 against handed 3.
  MatchMessage overAcknowledged = os::matchPeerLeftMessage(3, facts(MatchDepartureWay::Left, 1, 2, 3, 4));
  // Heard at 2^32 - 2 ms and heard 2 ms before the end: a match longer than a u32 holds.
  MatchMessage pastAU32 = os::matchPeerLeftMessage(3, facts(MatchDepartureWay::Left, 2, 2, 3, 3, {}, 0xFFFFFFFE));
  MatchMessage statePastAU32 = state;
  // Here the partner's sum overflows: 0xFFFFFFFF + 1 = 2^32.
  statePastAU32.partnerFacts = facts(MatchDepartureWay::Stayed, 0xFFFFFFFF, 0, 0, 0, {}, 1);
  // A nonzero id, so MATCHED now writes its eight id bytes.
  matched.match = 1;
  const std::vector<uint8_t> matchedBytes = encoded(matched);
  MatchMessage withFlags = matched;
  withFlags.matchedFlags = os::kMatchedYouHost;
  const std::vector<uint8_t> flagBytes = encoded(withFlags);
  const std::vector<uint8_t> startBytes = encoded(os::matchStartMessage(9, 1));
  // A HELLO with the host's token reads back with it; one without (any player's) as before.
  auto hosts = roundTrip(os::matchHelloMessage("ann", "Ann", {}, 0x1234));
  ASSERT_TRUE(hosts);
  EXPECT_EQ(hosts->hostToken, 0x1234u);
  auto players = roundTrip(os::matchHelloMessage("bob", "Bob"));
  ASSERT_TRUE(players);
  EXPECT_EQ(players->hostToken, 0u);
  const std::vector<uint8_t> helloBytes = encoded(os::matchHelloMessage("ann", "Ann", {}, 0x1234));
  std::vector<uint8_t> tokenZero = helloBytes;
  // The host token is the last eight bytes of HELLO; zeroing them leaves a message that names a
  // token of 0.
  std::fill(tokenZero.end() - 8, tokenZero.end(), uint8_t{0});
  // The offsets used below all follow from the layout: byte 9 is the way of PEER_LEFT and the
  // answer of MATCH_STATE, after the type byte and eight id bytes. peerLeft has an empty reason,
  // so it is 31 bytes; dropping 5 removes the byte after the counts and the whole acknowledged
  // count, and dropping all but 9 leaves the type and id. Answers 4 and 5 are the bare Forgotten
  // and RelayEnded, so the PartnerWent facts after them are extra bytes. MATCHED's id 1 is
  // little-endian in its last eight bytes, so zeroing the byte at size - 8 makes it 0; START's
  // start of 1 likewise lives in the byte at size - 4.
  const std::vector<Case> cases = {
      {"HELLO with token 0", tokenZero, "host token 0"},
      {"HELLO with part of a token", cut(helloBytes, 3), "message cut short"},
      {"a way past Cut", patched(peerLeft, 9, 5), "facts out of range"},
      {"more acknowledged than handed", encoded(overAcknowledged), "facts out of range"},
      {"heard at plus heard past a u32", encoded(pastAU32), "facts out of range"},
      {"an answer's partner heard at plus heard past a u32", encoded(statePastAU32), "facts out of range"},
      {"facts cut short", cut(peerLeft, 2), "message cut short"},
      {"facts without their last count", cut(peerLeft, 5), "message cut short"},
      {"a match id alone", cut(peerLeft, peerLeft.size() - 9), "message cut short"},
      {"a byte after the facts", more(peerLeft), "bytes after the message"},
      {"an answer past RelayEnded", patched(stateBytes, 9, 6), "answer out of range"},
      {"a forgotten match with facts after it", patched(stateBytes, 9, 4), "bytes after the message"},
      {"a match ended with the relay with facts after it", patched(stateBytes, 9, 5), "bytes after the message"},
      {"an answer without its facts", cut(stateBytes, stateBytes.size() - 10), "message cut short"},
      {"a told bit no relay sets", patched(startsBytes, startsBytes.size() - 1, 4), "told bits out of range"},
      {"starts without their told bits", cut(startsBytes, 1), "message cut short"},
      {"a start alone", cut(startsBytes, 5), "message cut short"},
      {"a byte after the starts", more(startsBytes), "bytes after the message"},
      {"MATCHED with match 0", patched(cut(matchedBytes, 0), matchedBytes.size() - 8, 0), "match id 0"},
      {"MATCHED with part of an id", cut(matchedBytes, 3), "message cut short"},
      {"ASK_MATCH without its match", {static_cast<uint8_t>(MatchMessageType::AskMatch), 1, 2}, "message cut short"},
      {"MATCHED with a flag no relay sets", patched(flagBytes, flagBytes.size() - 1, 8), "flags out of range"},
      {"MATCHED hosted by both", patched(flagBytes, flagBytes.size() - 1, 3), "flags out of range"},
      {"a byte after MATCHED's flags", more(flagBytes), "bytes after the message"},
      {"START at 0", patched(startBytes, startBytes.size() - 4, 0), "match or start 0"},
      {"START without its start", cut(startBytes, 4), "message cut short"},
      {"READY with more than its match", more(encoded(os::matchReadyMessage(9))), "bytes after the message"},
      {"a type past START", {19}, "unknown message type"},
  };
  // Each bad message must be refused with exactly its expected reason; the trace names the failing
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(os::decodeMatchMessage(c.bytes.data(), c.bytes.size(), &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
