// The one reader of the questions file: what the writer writes reads back whole, the older formats (one entry a
// player, without the facts of the other side and the relay; without the note at the last exchange with the relay;
// without the sign of life it sent; with the starts the sides told each other, which no longer count; without a
// question held with nothing noted; without who hosted the match's relay) still read, and anything out of a match's
// bounds is no file at all.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "Classes/Match/MatchQuestionFile.h"

namespace {

using match_question_file::Entry;

Entry sample() {
  Entry entry;
  const std::string id = "bob";
  std::copy(id.begin(), id.end(), entry.owner.begin());
  MatchResultSettlement::PlayQuestion& q = entry.question;
  q.match = 0x1122334455667788ull;
  q.side.own = {false, true, false, true, {70.5f, 1}, false, true};
  q.side.partnerGaveUp = true;
  q.side.partnerTold = {61.25f, 2};
  q.side.partnerLag = 0.75;
  q.side.firstSolveRecord = 7;
  q.side.finalRecord = 12;
  q.side.escapeRecord = 0;
  q.bet = 2;
  q.result = 2;
  q.notedResult = true;
  q.held = true;
  q.startedAt = 1.8e9 + 0.5;
  q.puzzleCount = 3;
  q.time = 180;
  q.asks = 1;
  q.relay = "relay.example:7790";
  q.playOffset = 4.5f;
  q.side.sentSign = {60.25f, 1};
  q.side.signRecord = 9;
  q.hosted = os::MatchRelayHost::Partner;
  // At its last exchange with the relay its note held its give-up, at 58.5 s, its final not yet sent.
  q.lastExchange = MatchResultSettlement::PlayQuestion::LastExchange{
      match_rules::Note::GiveUp, 0, {false, false, false, false, {58.5f, 1}, false, true}};
  return entry;
}

// An entry of format 2: what format 3 adds cut off; of format 3: what format 4 adds cut off. Format 6 has format 4's
// entries; format 7, the one written, goes on with the other's records taken and who hosted the relay.
constexpr size_t kEntry2 = 168;
constexpr size_t kEntry3 = kEntry2 + 12;
constexpr size_t kEntry4 = kEntry3 + 12;
constexpr size_t kEntry7 = kEntry4 + 8;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sample as a release that took the starts the sides told each other wrote it (format 5): its start on the
// relay's clock, the record that told it, and the other side's start as told (ms).
std::vector<uint8_t> format5(uint32_t start = 3250, uint32_t record = 6, uint32_t partnerStart = 0) {
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  bytes[0] = 5;
  bytes.resize(8 + kEntry4 + 12);
  put32(bytes, 8 + kEntry4, start);
  put32(bytes, 8 + kEntry4 + 4, record);
  put32(bytes, 8 + kEntry4 + 8, partnerStart);
  return bytes;
}

TEST(MatchQuestionFile, WhatIsWrittenReadsBackWhole) {
  const std::vector<Entry> entries{sample()};
  std::optional<std::vector<Entry>> read = match_question_file::decode(match_question_file::encode(entries));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].owner, entries[0].owner);
  EXPECT_TRUE((*read)[0].question == entries[0].question);
  EXPECT_EQ((*read)[0].question.side.partnerTold.solvesSeen, 2);
  ASSERT_TRUE((*read)[0].question.lastExchange);
  EXPECT_EQ((*read)[0].question.lastExchange->own.told.elapsed, 58.5f);
  // A question that does not know its last exchange says so, and reads back so.
  std::vector<Entry> unknown{sample()};
  unknown[0].question.lastExchange.reset();
  read = match_question_file::decode(match_question_file::encode(unknown));
  ASSERT_TRUE(read);
  EXPECT_FALSE((*read)[0].question.lastExchange);
  EXPECT_TRUE((*read)[0].question == unknown[0].question);
  // An end judged before the run ended reads back as judged, each of them.
  for (match_rules::AnsweredEnd end : {match_rules::AnsweredEnd::Nothing, match_rules::AnsweredEnd::GiveUp,
                                       match_rules::AnsweredEnd::Result, match_rules::AnsweredEnd::Escape}) {
    std::vector<Entry> judged{sample()};
    judged[0].question = judged[0].question.judgedAs(end, 1);
    read = match_question_file::decode(match_question_file::encode(judged));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0].question.judged, end);
    EXPECT_TRUE((*read)[0].question == judged[0].question);
  }
  // Two questions that differ in any one field are two questions (the comparison is the compiler's).
  MatchResultSettlement::PlayQuestion other = sample().question;
  other.side.partnerTold.solvesSeen = 1;
  EXPECT_FALSE(other == sample().question);
}

TEST(MatchQuestionFile, TheFormatBeforeTheLastExchangeStillReadsAsNoted) {
  // Format 2: the entry without the last exchange's three numbers.
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  ASSERT_EQ(bytes.size(), 8 + kEntry7);
  EXPECT_EQ(bytes[0], 7);
  bytes[0] = 2;
  bytes.resize(8 + kEntry2);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  const MatchResultSettlement::PlayQuestion& q = (*read)[0].question;
  EXPECT_EQ(q.relay, sample().question.relay);
  EXPECT_EQ(q.playOffset, 4.5f);
  EXPECT_FALSE(q.lastExchange);
  // Without the relay's word it counts as noted, as before: its result.
  EXPECT_EQ(q.exchanged().note, match_rules::Note::Result);
  EXPECT_EQ(q.exchanged().result, 2);
  EXPECT_EQ(q.exchanged().own.told.elapsed, 70.5f);
}

TEST(MatchQuestionFile, TheFormatBeforeTheSignOfLifeStillReadsWithoutOne) {
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  bytes[0] = 3;
  bytes.resize(8 + kEntry3);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  MatchResultSettlement::PlayQuestion expected = sample().question;
  expected.side.sentSign = {};
  expected.side.signRecord = 0;
  expected.hosted = os::MatchRelayHost::Nobody;
  EXPECT_TRUE((*read)[0].question == expected);
}

// The other's records this side had taken read back as written, not known among them; a question of format 6 (or
// older) cannot say, and reads as not known (no extra cost at its judgement).
TEST(MatchQuestionFile, TheOthersRecordsTakenReadBackAndAnOlderFormatDoesNotKnowThem) {
  for (std::optional<uint32_t> taken : {std::optional<uint32_t>{}, std::optional<uint32_t>{0},
                                        std::optional<uint32_t>{23}, std::optional<uint32_t>{UINT32_MAX - 1}}) {
    Entry entry = sample();
    entry.question.side.othersTaken = taken;
    std::vector<uint8_t> bytes = match_question_file::encode({entry});
    ASSERT_EQ(bytes.size(), 8 + kEntry7);
    std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0].question.side.othersTaken, taken);
    EXPECT_TRUE((*read)[0].question == entry.question);
    // The same question as format 6 wrote it.
    bytes[0] = 6;
    bytes.resize(8 + kEntry4);
    read = match_question_file::decode(bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE((*read)[0].question.side.othersTaken);
    MatchResultSettlement::PlayQuestion older = sample().question;
    older.hosted = os::MatchRelayHost::Nobody;
    EXPECT_TRUE((*read)[0].question == older);
  }
}

// A question of the release that took the starts the sides told each other: read whole but for them (the starts that
// count are in the relay's answer), a told start of 0 among them, and written back in the format without them.
TEST(MatchQuestionFile, TheFormatWithTheStartsTheSidesToldStillReadsWithoutThem) {
  Entry unhosted = sample();
  unhosted.question.hosted = os::MatchRelayHost::Nobody;
  for (uint32_t partnerStart : {0u, 2875u, UINT32_MAX}) {
    std::optional<std::vector<Entry>> read = match_question_file::decode(format5(3250, 6, partnerStart));
    ASSERT_TRUE(read) << partnerStart;
    EXPECT_TRUE((*read)[0].question == unhosted.question) << partnerStart;
    const std::vector<uint8_t> again = match_question_file::encode(*read);
    EXPECT_EQ(again, match_question_file::encode({unhosted}));
  }
}

// A question held with nothing noted (its link gone, the relay silent, the other's going still able to count): it
// reads back so, judged nothing it stays so, judged with an end that counts it is a question as any other.
TEST(MatchQuestionFile, AQuestionHeldWithNothingNotedReadsBackSo) {
  Entry nothing = sample();
  nothing.question.notedResult = false;
  nothing.question.notedNothing = true;
  nothing.question.result = 0;
  const std::vector<uint8_t> bytes = match_question_file::encode({nothing});
  EXPECT_EQ(bytes[0], 7);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  EXPECT_TRUE((*read)[0].question == nothing.question);
  EXPECT_EQ((*read)[0].question.noted(), match_rules::Note::Nothing);
  struct Judged {
    match_rules::AnsweredEnd end;
    bool stillNothing;
  };
  for (const Judged& judged : {Judged{match_rules::AnsweredEnd::Nothing, true},
                               Judged{match_rules::AnsweredEnd::Escape, false},
                               Judged{match_rules::AnsweredEnd::Result, false},
                               Judged{match_rules::AnsweredEnd::GiveUp, false}}) {
    Entry entry = nothing;
    entry.question = nothing.question.judgedAs(judged.end, 1);
    EXPECT_EQ(entry.question.notedNothing, judged.stillNothing) << static_cast<int>(judged.end);
    read = match_question_file::decode(match_question_file::encode({entry}));
    ASSERT_TRUE(read) << static_cast<int>(judged.end);
    EXPECT_TRUE((*read)[0].question == entry.question) << static_cast<int>(judged.end);
  }
}

// The format written before a question could be held with nothing noted: its entries read as they did, and its
// flags never say nothing noted (nor do format 5's).
TEST(MatchQuestionFile, TheFormatBeforeNothingNotedStillReads) {
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  bytes[0] = 4;
  bytes.resize(8 + kEntry4);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  MatchResultSettlement::PlayQuestion unhosted = sample().question;
  unhosted.hosted = os::MatchRelayHost::Nobody;
  EXPECT_TRUE((*read)[0].question == unhosted);
  EXPECT_FALSE((*read)[0].question.notedNothing);
  Entry nothing = sample();
  nothing.question.notedResult = false;
  nothing.question.notedNothing = true;
  for (uint8_t format : {4, 5}) {
    bytes = match_question_file::encode({nothing});
    bytes[0] = format;
    bytes.resize(8 + kEntry4);
    if (format == 5) {
      // No start known, nor told.
      bytes.resize(bytes.size() + 12, 0xff);
      put32(bytes, 8 + kEntry4 + 4, 0);
    }
    EXPECT_FALSE(match_question_file::decode(bytes)) << "nothing noted in format " << int{format};
  }
}

// The format written before the question kept who hosted the match's relay: its entries read as they did, hosted by
// nobody known (their settling as before), and written back in the format of today.
TEST(MatchQuestionFile, TheFormatBeforeWhoHostedTheRelayStillReadsAsNobodyKnown) {
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  bytes[0] = 6;
  bytes.resize(8 + kEntry4);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  MatchResultSettlement::PlayQuestion expected = sample().question;
  expected.hosted = os::MatchRelayHost::Nobody;
  EXPECT_TRUE((*read)[0].question == expected);
  // The file's own values on disk, whatever the game numbers its hosts by: 0 nobody known, 1 this side, 2 the other.
  const std::pair<os::MatchRelayHost, uint8_t> kOnDisk[] = {
      {os::MatchRelayHost::Nobody, 0}, {os::MatchRelayHost::Me, 1}, {os::MatchRelayHost::Partner, 2}};
  for (const auto& [host, value] : kOnDisk) {
    Entry entry = sample();
    entry.question.hosted = host;
    const std::vector<uint8_t> written = match_question_file::encode({entry});
    EXPECT_EQ(written[written.size() - 4], value);
    read = match_question_file::decode(written);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0].question.hosted, host);
  }
}

TEST(MatchQuestionFile, TheFormatBeforeTheOthersFactsStillReads) {
  // Format 1: the first 80 bytes of an entry, no more.
  std::vector<uint8_t> bytes = match_question_file::encode({sample()});
  bytes[0] = 1;
  bytes.resize(8 + 80);
  std::optional<std::vector<Entry>> read = match_question_file::decode(bytes);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  const MatchResultSettlement::PlayQuestion& q = (*read)[0].question;
  EXPECT_EQ(q.match, sample().question.match);
  EXPECT_EQ(q.side.finalRecord, 12u);
  EXPECT_TRUE(q.held);
  EXPECT_EQ(q.side.firstSolveRecord, 0u);
  EXPECT_TRUE(q.relay.empty()) << "the relay is not known: none is asked";
  EXPECT_LT(q.playOffset, 0) << "nor the start on its clock: the date is read";
}

TEST(MatchQuestionFile, AnythingOutOfAMatchsBoundsIsNoFile) {
  const std::vector<uint8_t> good = match_question_file::encode({sample()});
  const size_t entry = 8;
  auto put = put32;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"a flag no writer sets", [&](auto& b) { put(b, entry + 40, 1u << 20); }},
      {"a judged end without its flag", [&](auto& b) { put(b, entry + 40, 1u << 11); }},
      // Nothing noted (1 << 13) is held (128), notes no result (64) and judges no end but nothing (1024, the end
      // shifted by 11).
      {"nothing noted with its result noted", [&](auto& b) { put(b, entry + 40, (1u << 13) | 128 | 64); }},
      {"nothing noted, not held", [&](auto& b) { put(b, entry + 40, 1u << 13); }},
      {"nothing noted, judged an escape",
       [&](auto& b) { put(b, entry + 40, (1u << 13) | 128 | 1024 | (3u << 11)); }},
      {"a count of entries beyond the bound", [&](auto& b) { put(b, 4, 17); }},
      {"a byte missing", [](auto& b) { b.pop_back(); }},
      {"a byte too many", [](auto& b) { b.push_back(0); }},
      {"an owner that is no player id", [&](auto& b) { b[entry] = ' '; }},
      {"a bet beyond any stake", [&](auto& b) { put(b, entry + 52, 99); }},
      {"a clock that is not a number", [&](auto& b) { put(b, entry + 84, std::bit_cast<uint32_t>(NAN)); }},
      {"a clock past the match", [&](auto& b) { put(b, entry + 88, std::bit_cast<uint32_t>(500.0f)); }},
      {"more solves seen than a set holds", [&](auto& b) { put(b, entry + 92, 6); }},
      {"a start lag past the longest", [&](auto& b) { put(b, entry + 96, std::bit_cast<uint32_t>(99.0f)); }},
      {"a start on the relay's clock that is not a number",
       [&](auto& b) { put(b, entry + 100, std::bit_cast<uint32_t>(NAN)); }},
      {"a relay with a space", [&](auto& b) { b[entry + 104 + 2] = ' '; }},
      {"a relay not zero padded", [&](auto& b) { b[entry + 104 + 40] = 'x'; }},
      {"an unknown format", [](auto& b) { b[0] = 8; }},
      {"format 6 with the other's records taken and who hosted the relay", [](auto& b) { b[0] = 6; }},
      {"who hosted the relay out of range", [&](auto& b) { put(b, entry + kEntry4 + 4, 3); }},
      {"a format of none", [](auto& b) { b[0] = 0; }},
      {"format 5 without the starts", [](auto& b) { b[0] = 5; }},
      {"format 3 with the sign of life", [](auto& b) { b[0] = 3; }},
      {"the sign of life's clock past the match",
       [&](auto& b) { put(b, entry + kEntry3, std::bit_cast<uint32_t>(180.5f)); }},
      {"the sign of life's clock not a number",
       [&](auto& b) { put(b, entry + kEntry3, std::bit_cast<uint32_t>(NAN)); }},
      {"the sign of life telling more solves than a set holds", [&](auto& b) { put(b, entry + kEntry3 + 4, 6); }},
      {"format 2 with the last exchange", [](auto& b) { b[0] = 2; }},
      {"the last exchange's note out of range",
       [&](auto& b) { put(b, entry + kEntry2, 1 | (3u << 1)); }},
      {"a last exchange's flag no writer sets", [&](auto& b) { put(b, entry + kEntry2, 1 | (1u << 10)); }},
      {"the last exchange's result out of range", [&](auto& b) { put(b, entry + kEntry2 + 4, 4); }},
      {"the last exchange's clock not a number",
       [&](auto& b) { put(b, entry + kEntry2 + 8, std::bit_cast<uint32_t>(NAN)); }},
      {"the last exchange's clock past the match",
       [&](auto& b) { put(b, entry + kEntry2 + 8, std::bit_cast<uint32_t>(180.5f)); }},
      {"a last exchange not known that says something", [&](auto& b) { put(b, entry + kEntry2, 2u << 1); }},
  };
  ASSERT_TRUE(match_question_file::decode(good));
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(match_question_file::decode(bytes)) << c.what;
  }
  // Format 5's starts, checked though passed over.
  ASSERT_TRUE(match_question_file::decode(format5()));
  EXPECT_FALSE(match_question_file::decode(format5(86400001))) << "a start on the relay's clock past a day";
  EXPECT_FALSE(match_question_file::decode(format5(3250, 6, 86400001))) << "the other side's start past a day";
  EXPECT_FALSE(match_question_file::decode(format5(UINT32_MAX, 6))) << "a record of a start not known";
}

}  // namespace
