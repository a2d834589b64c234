#include "Classes/Match/MatchQuestionFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "Classes/Match/PeerMessages.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/LittleEndian.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"

namespace match_question_file {

namespace {

// Sealed: a format number and the count of entries, then per entry the player (32 bytes, as in the note), the relay's
// match id (64 bits), flags, its final record's and Escape's numbers, the bet, the result, the start date (a double's
// bits), the set's count and time (a float's bits) and the asks without answer; format 2 goes on with its first
// solve's number, its clock as last noted, the other's latest sign of life (its clock and the solves it had seen),
// the lag of the other's start, its own start on the relay's match clock (a float's bits; negative: not known) and
// the relay that made the match (by who it is, "A.B.C.D:PORT"; an older file may hold the name as given; 64 bytes,
// zero padded); format 3 goes on with the note at the last exchange with the
// relay: its flags (known, the note, this side's play then), its result and this side's clock then (a float's bits;
// all zero when not known); its flags say, besides, an end judged before the run ended (a bit and the end); format 4
// goes on with the sign of life it sent: its clock (a float's bits), the other's solves it told of and its record's
// number (all zero: none sent). Each number 32 bits little-endian. Format 6, the one written, is format 4 whose flags
// may say, besides, that nothing was noted (a question held for the other's going alone); an older release refuses it
// by its number rather than read it as a give-up. Formats 1 to 4 (without what the next adds) are read too: their
// note at the last exchange is the note as noted, they tell of no sign of life (before format 4), and none noted
// nothing. Format 5, written by a release that took each side's start on the relay's clock from what the other side
// told of it, goes on from format 4 with its start (milliseconds; all ones: not known), the number of the record that
// told it and the other side's start as told (all ones: none came): read, checked and passed over, since the starts
// that count are the relay's own word in its answer.
// Format 7, the one written, is format 6 and then: the other side's records this side had taken as the entry was
// written (all ones: not known; formats 1 to 6 cannot say, and are read as not known,
// match_rules::AskingSide::othersTaken), and who hosted the match's relay (PlayQuestion::hosted: 0 not known or nobody,
// 1 this side, 2 the other side; format 6 and before: 0).
constexpr uint32_t kFormat1 = 1, kFormat2 = 2, kFormat3 = 3, kFormat4 = 4, kFormat5 = 5, kFormat6 = 6, kFormat = 7;
constexpr size_t kIdSize = MatchManager::kIdFieldSize;
constexpr size_t kEntrySize1 = kIdSize + 8 + 4 * 8 + 8;
constexpr size_t kRelaySize = MatchResultSettlement::PlayQuestion::kMaxRelayBytes;
constexpr size_t kEntrySize2 = kEntrySize1 + 6 * 4 + kRelaySize;
constexpr size_t kEntrySize3 = kEntrySize2 + 3 * 4;
constexpr size_t kEntrySize4 = kEntrySize3 + 3 * 4;  // formats 4 and 6
constexpr size_t kEntrySize5 = kEntrySize4 + 3 * 4;
// ---- Format 7 on: the other's records taken (all ones: not known), then who hosted the relay.
constexpr uint32_t kFormatOthersTaken = 7, kHostedFormat = 7;
constexpr uint32_t kOthersTakenNotKnown = UINT32_MAX;
constexpr size_t kEntrySize = kEntrySize4 + 2 * 4;
// Who hosted the relay, as the file says it: values of the file's own, whatever the game's numbering.
constexpr uint32_t kHostedNobody = 0, kHostedThisSide = 1, kHostedOtherSide = 2;
uint32_t hostedValue(os::MatchRelayHost hosted) {
  switch (hosted) {
    case os::MatchRelayHost::Me: return kHostedThisSide;
    case os::MatchRelayHost::Partner: return kHostedOtherSide;
    case os::MatchRelayHost::Nobody: break;
  }
  return kHostedNobody;
}
// The host the file's value says; none for a value the file never holds.
std::optional<os::MatchRelayHost> hostedOf(uint32_t value) {
  switch (value) {
    case kHostedNobody: return os::MatchRelayHost::Nobody;
    case kHostedThisSide: return os::MatchRelayHost::Me;
    case kHostedOtherSide: return os::MatchRelayHost::Partner;
    default: return std::nullopt;
  }
}
// A start on the relay's clock not known, or none told.
constexpr uint32_t kNoRelayStart = UINT32_MAX;
constexpr size_t kMaxFileBytes = 64 * 1024;  // sealed, at most kMaxEntries entries, with room
// The flags of the entry: this side's play (the table below), then what the question says of itself.
constexpr uint32_t kNotedResult = 64, kHeld = 128, kSolveSeen = 256, kPartnerGaveUp = 512;
// An end judged before the run ended (PlayQuestion::judged): known, and the end (2 bits, match_rules::AnsweredEnd).
constexpr uint32_t kJudged = 1024, kJudgedShift = 11, kJudgedMask = 3u << kJudgedShift;
// Held with nothing noted (format 6 on).
constexpr uint32_t kNotedNothing = 1u << 13;
constexpr uint32_t kKnownFlagsBefore6 = kNotedNothing - 1, kKnownFlags = (kNotedNothing << 1) - 1;
// This side's play: one bit each, as the entry's flags and the last exchange's hold them (shifted).
struct OwnFlag {
  uint32_t bit;
  bool match_rules::OwnPlay::*member;
};
constexpr OwnFlag kOwnPlayFlags[] = {
    {1, &match_rules::OwnPlay::gaveUp},    {2, &match_rules::OwnPlay::finalSent},
    {4, &match_rules::OwnPlay::finalAnswered}, {8, &match_rules::OwnPlay::tookFinal},
    {16, &match_rules::OwnPlay::ranOut},   {32, &match_rules::OwnPlay::tookOthersSolved}};
constexpr uint32_t kOwnFlags = 63;
// The last exchange's flags: known, its note (2 bits: nothing, give-up, result) and this side's play then.
constexpr uint32_t kExchangeKnown = 1, kExchangeNoteShift = 1, kExchangeNoteMask = 3u << kExchangeNoteShift;
constexpr uint32_t kExchangeOwnShift = 3;  // then the play's flags, as above
constexpr uint32_t kExchangeSolveSeen = 1u << 9;
constexpr uint32_t kKnownExchangeFlags = kExchangeKnown | kExchangeNoteMask | (kOwnFlags << kExchangeOwnShift) |
                                         kExchangeSolveSeen;

uint32_t ownFlags(const match_rules::OwnPlay& own) {
  uint32_t flags = 0;
  for (const OwnFlag& flag : kOwnPlayFlags)
    if (own.*flag.member) flags |= flag.bit;
  return flags;
}
void readOwnFlags(match_rules::OwnPlay& own, uint32_t flags) {
  for (const OwnFlag& flag : kOwnPlayFlags) own.*flag.member = (flags & flag.bit) != 0;
}

struct In {
  const uint8_t* p;
  uint32_t u32() {
    p += 4;
    return os::readLittleEndian32(p - 4);
  }
  float f32() { return std::bit_cast<float>(u32()); }
};

void put(std::vector<uint8_t>& out, uint32_t v) { os::appendLittleEndian32(out, v); }

// A player id that sign-in accepts, zero padded (never empty: a question is always a player's).
bool soundOwner(const std::array<uint8_t, kIdSize>& field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  if (std::any_of(end, field.end(), [](uint8_t b) { return b; })) return false;
  return os::GameService::isValidPlayerId(std::string(field.begin(), end));
}

// Printable ASCII without spaces, zero padded.
std::optional<std::string> relayText(const uint8_t* bytes) {
  const uint8_t* end = std::find(bytes, bytes + kRelaySize, uint8_t{0});
  if (std::any_of(end, bytes + kRelaySize, [](uint8_t b) { return b; })) return std::nullopt;
  if (std::any_of(bytes, end, [](uint8_t b) { return b < 0x21 || b > 0x7e; })) return std::nullopt;
  return std::string(bytes, end);
}

bool within(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

std::optional<std::vector<Entry>> decode(const std::vector<uint8_t>& plain) {
  if (plain.size() < 8) return std::nullopt;
  In in{plain.data()};
  const uint32_t format = in.u32(), count = in.u32();
  if (format < kFormat1 || format > kFormat) return std::nullopt;
  const size_t size = format >= kFormatOthersTaken ? kEntrySize
                      : format == kFormat5  ? kEntrySize5
                      : format >= kFormat4  ? kEntrySize4
                      : format == kFormat3  ? kEntrySize3
                      : format == kFormat2  ? kEntrySize2
                                            : kEntrySize1;
  if (count > kMaxEntries || plain.size() != 8 + count * size) return std::nullopt;
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    Entry entry;
    std::copy_n(in.p, kIdSize, entry.owner.begin());
    in.p += kIdSize;
    MatchResultSettlement::PlayQuestion& q = entry.question;
    match_rules::AskingSide& side = q.side;
    q.match = in.u32();
    q.match |= uint64_t{in.u32()} << 32;
    const uint32_t flags = in.u32();
    readOwnFlags(side.own, flags);
    side.own.told.solvesSeen = (flags & kSolveSeen) ? 1 : 0;
    if (flags & kJudged) q.judged = static_cast<match_rules::AnsweredEnd>((flags & kJudgedMask) >> kJudgedShift);
    side.partnerGaveUp = flags & kPartnerGaveUp;
    q.notedResult = flags & kNotedResult;
    q.held = flags & kHeld;
    q.notedNothing = flags & kNotedNothing;
    side.finalRecord = in.u32();
    side.escapeRecord = in.u32();
    q.bet = static_cast<int32_t>(in.u32());
    q.result = static_cast<int32_t>(in.u32());
    uint64_t date = in.u32();
    date |= uint64_t{in.u32()} << 32;
    q.startedAt = std::bit_cast<double>(date);
    q.puzzleCount = static_cast<int32_t>(in.u32());
    q.time = in.f32();
    q.asks = in.u32();
    // Nothing noted: a held question, no result noted, and no end judged but nothing.
    const bool nothingSound = !q.notedNothing || (q.held && !q.notedResult &&
                                                  (!q.judged || *q.judged == match_rules::AnsweredEnd::Nothing));
    bool sound = soundOwner(entry.owner) && (flags & ~(format >= kFormat6 ? kKnownFlags : kKnownFlagsBefore6)) == 0 &&
                 ((flags & kJudged) || (flags & kJudgedMask) == 0) && nothingSound && std::isfinite(q.startedAt) &&
                 q.puzzleCount >= 1 && q.puzzleCount <= kMaxMatchPuzzles && within(q.time, 1, 3600) && q.bet >= 0 &&
                 q.bet <= kMaxBetHintsLimit && q.result >= 0 && q.result <= 3;
    if (format >= kFormat2) {
      side.firstSolveRecord = in.u32();
      side.own.told.elapsed = in.f32();
      side.partnerTold.elapsed = in.f32();
      const uint32_t solves = in.u32();
      side.partnerTold.solvesSeen = static_cast<int32_t>(std::min<uint32_t>(solves, kMaxMatchPuzzles));
      side.partnerLag = in.f32();
      q.playOffset = in.f32();
      std::optional<std::string> relay = relayText(in.p);
      in.p += kRelaySize;
      sound = sound && within(side.own.told.elapsed, 0, q.time) && within(side.partnerTold.elapsed, 0, q.time) &&
              solves <= static_cast<uint32_t>(kMaxMatchPuzzles) &&
              within(static_cast<float>(side.partnerLag), 0, static_cast<float>(match_rules::kMaxStartLag)) &&
              (q.playOffset == -1 || within(q.playOffset, 0, 86400)) && relay;
      if (relay) q.relay = *relay;
    }
    if (format >= kFormat3) {
      const uint32_t exchange = in.u32();
      const uint32_t result = in.u32();
      const float clock = in.f32();
      const uint32_t note = (exchange & kExchangeNoteMask) >> kExchangeNoteShift;
      if (exchange & kExchangeKnown) {
        MatchResultSettlement::PlayQuestion::LastExchange heard;
        heard.note = static_cast<match_rules::Note>(note);
        heard.result = static_cast<int32_t>(result);
        readOwnFlags(heard.own, exchange >> kExchangeOwnShift);
        heard.own.told = {clock, (exchange & kExchangeSolveSeen) ? 1 : 0};
        q.lastExchange = heard;
        sound = sound && (exchange & ~kKnownExchangeFlags) == 0 && note <= 2 && result <= 3 && within(clock, 0, q.time);
      } else {
        // Not known: nothing else said.
        sound = sound && exchange == 0 && result == 0 && std::bit_cast<uint32_t>(clock) == 0;
      }
    }
    if (format >= kFormat4) {
      side.sentSign.elapsed = in.f32();
      const uint32_t solves = in.u32();
      side.sentSign.solvesSeen = static_cast<int32_t>(std::min<uint32_t>(solves, kMaxMatchPuzzles));
      side.signRecord = in.u32();
      sound = sound && within(side.sentSign.elapsed, 0, q.time) && solves <= static_cast<uint32_t>(kMaxMatchPuzzles);
    }
    if (format == kFormat5) {
      const uint32_t start = in.u32();
      const uint32_t startRecord = in.u32();
      const uint32_t partnerStart = in.u32();
      sound = sound && (start == kNoRelayStart || start <= kMaxRelayStartMs) &&
              (partnerStart == kNoRelayStart || partnerStart <= kMaxRelayStartMs) &&
              (start != kNoRelayStart || startRecord == 0);
    }
    if (format >= kFormatOthersTaken) {
      if (const uint32_t taken = in.u32(); taken != kOthersTakenNotKnown) side.othersTaken = taken;
    }
    if (format >= kHostedFormat) {
      const std::optional<os::MatchRelayHost> hosted = hostedOf(in.u32());
      if (hosted) q.hosted = *hosted;
      sound = sound && hosted;
    }
    // A question out of any match's bounds is no question.
    if (!sound) return std::nullopt;
    entries.push_back(entry);
  }
  return entries;
}

std::vector<uint8_t> encode(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out;
  put(out, kFormat);
  put(out, static_cast<uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    const MatchResultSettlement::PlayQuestion& q = entry.question;
    const match_rules::AskingSide& side = q.side;
    out.insert(out.end(), entry.owner.begin(), entry.owner.end());
    put(out, static_cast<uint32_t>(q.match));
    put(out, static_cast<uint32_t>(q.match >> 32));
    put(out, ownFlags(side.own) | (q.notedResult ? kNotedResult : 0) | (q.held ? kHeld : 0) |
                 (side.own.told.solvesSeen >= 1 ? kSolveSeen : 0) | (side.partnerGaveUp ? kPartnerGaveUp : 0) |
                 (q.judged ? kJudged | (static_cast<uint32_t>(*q.judged) << kJudgedShift) : 0) |
                 (q.notedNothing ? kNotedNothing : 0));
    put(out, side.finalRecord);
    put(out, side.escapeRecord);
    put(out, static_cast<uint32_t>(q.bet));
    put(out, static_cast<uint32_t>(q.result));
    const uint64_t date = std::bit_cast<uint64_t>(q.startedAt);
    put(out, static_cast<uint32_t>(date));
    put(out, static_cast<uint32_t>(date >> 32));
    put(out, static_cast<uint32_t>(q.puzzleCount));
    put(out, std::bit_cast<uint32_t>(q.time));
    put(out, q.asks);
    // Clocks kept within the match, as the reader holds them.
    auto clock = [&](float value) { return std::bit_cast<uint32_t>(std::clamp(value, 0.0f, q.time)); };
    put(out, side.firstSolveRecord);
    put(out, clock(side.own.told.elapsed));
    put(out, clock(side.partnerTold.elapsed));
    put(out, static_cast<uint32_t>(std::clamp(side.partnerTold.solvesSeen, 0, kMaxMatchPuzzles)));
    put(out, std::bit_cast<uint32_t>(
                 static_cast<float>(std::clamp(side.partnerLag, 0.0, match_rules::kMaxStartLag))));
    put(out, std::bit_cast<uint32_t>(q.playOffset >= 0 && q.playOffset <= 86400 ? q.playOffset : -1.0f));
    std::array<uint8_t, kRelaySize> relay{};
    // The relay by who it is ("A.B.C.D:PORT"), never longer than the field; one that were is said, not kept as
    // another relay's word would be.
    if (q.relay.size() < kRelaySize) {
      std::copy(q.relay.begin(), q.relay.end(), relay.begin());
    } else {
      os::log("MatchResultSettlement: the relay of the match %llu (%zu bytes) does not fit %s; it is kept as not known",
              static_cast<unsigned long long>(q.match), q.relay.size(), kFileName);
    }
    out.insert(out.end(), relay.begin(), relay.end());
    if (const std::optional<MatchResultSettlement::PlayQuestion::LastExchange>& heard = q.lastExchange) {
      put(out, kExchangeKnown | (static_cast<uint32_t>(heard->note) << kExchangeNoteShift) |
                   (ownFlags(heard->own) << kExchangeOwnShift) |
                   (heard->own.told.solvesSeen >= 1 ? kExchangeSolveSeen : 0));
      put(out, static_cast<uint32_t>(std::clamp(heard->result, 0, 3)));
      put(out, clock(heard->own.told.elapsed));
    } else {
      for (int i = 0; i < 3; ++i) put(out, 0);
    }
    put(out, clock(side.sentSign.elapsed));
    put(out, static_cast<uint32_t>(std::clamp(side.sentSign.solvesSeen, 0, kMaxMatchPuzzles)));
    put(out, side.signRecord);
    put(out, side.othersTaken.value_or(kOthersTakenNotKnown));  // format 7: the other's records taken
    put(out, hostedValue(q.hosted));                                // and who hosted the relay
  }
  return out;
}

namespace {
std::string path() { return os::documentsPath(kFileName); }
}  // namespace

std::vector<Entry> read() {
  std::vector<uint8_t> sealed;
  // As last written: a write handed to the match files' writer and not yet on disk is what the file holds next.
  if (MatchManager::readMatchFile(path(), sealed, kMaxFileBytes) != os::ReadStatus::Read) return {};
  if (std::optional<StorageSecure::Bytes> plain = StorageSecure::decodeWithData(sealed)) {
    if (std::optional<std::vector<Entry>> entries = decode(*plain)) return *entries;
  }
  // Kept for whoever wants to look (and the player told), never read again in its place.
  const std::string aside = os::keepAside(path());
  os::log("MatchResultSettlement: %s is damaged; its questions are not asked%s", kFileName,
          aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside)).c_str());
  return {};
}

bool write(const std::vector<Entry>& entries) {
  // On the match files' writer (MatchManager::writeMatchFile): in play, handed and answered at once.
  os::FileWriter::Content content;
  if (!entries.empty()) content = StorageSecure::encodeWithData(encode(entries));
  if (MatchManager::writeMatchFile(path(), std::move(content))) return true;
  os::log("MatchResultSettlement: %s cannot be written", kFileName);
  return false;
}

}  // namespace match_question_file
