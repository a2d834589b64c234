/*
 * Encodes and decodes the payloads of peer records and frames and walks whole packets. Out appends
 * little-endian 32-bit words to a byte vector, and Fields reads them back in the same order, so
 * each encoder and reader pair must list fields identically. forEachPeerRecord checks each
 * header's length against the packet and the type's fixed size before the visitor sees a payload.
 * Each read function then range-checks values before answering.
 */
#include "Classes/Match/PeerMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/foundation/Log.h"

namespace {

// Byte 0 is the lowest. The bytes 100, 0, 0, 0 read as 100, the record marker.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the little-endian 32-bit fields of a payload in turn; the caller has checked the size.
class Fields {
 public:
  // Fields never checks bounds. Each reader constructs it only after confirming the exact payload
  // length.
  explicit Fields(const uint8_t* bytes) : p_(bytes) {}
  int32_t i32() {
    int32_t v = static_cast<int32_t>(readU32(p_));
    p_ += 4;
    return v;
  }
  uint32_t u32() {
    uint32_t v = readU32(p_);
    p_ += 4;
    return v;
  }
  float f32() {
    uint32_t bits = u32();
    float v;
    // The float is rebuilt bit for bit through memcpy, matching Out::f32 on the sending side.
    std::memcpy(&v, &bits, 4);
    return v;
  }

 private:
  const uint8_t* p_;
};

class Out {
 public:
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  std::vector<uint8_t> bytes;
};

// 4 for the count, 20 for five packs, 20 for five puzzles and 4 for the time gives 48. A game
// result is 4 + 20 + 4 = 28.
constexpr uint32_t kPuzzlesSize = 48;
constexpr uint32_t kGameResultSize = 28;

void writePuzzles(Out& out, const MPPuzzles& p) {
  out.i32(p.puzzleCount);
  for (int32_t v : p.packs) out.i32(v);
  for (int32_t v : p.puzzles) out.i32(v);
  out.f32(p.time);
}

std::optional<MPPuzzles> readPuzzleFields(Fields& f) {
  MPPuzzles p;
  p.puzzleCount = f.i32();
  for (int32_t& v : p.packs) v = f.i32();
  for (int32_t& v : p.puzzles) v = f.i32();
  p.time = f.f32();
  // The count may be 0 to 5. The time must be finite and not negative, which rejects NaN and
  // infinity in the float field.
  if (p.puzzleCount < 0 || p.puzzleCount > kMaxMatchPuzzles || !std::isfinite(p.time) || p.time < 0)
    return std::nullopt;
  for (int32_t i = 0; i < 5; ++i) {
    if (p.packs[i] < 0 || p.puzzles[i] < 0) return std::nullopt;
    // Slots past the count must be zero. With count 3, slots 3 and 4 must both hold 0 in packs and
    // puzzles.
    if (i >= p.puzzleCount && (p.packs[i] != 0 || p.puzzles[i] != 0)) return std::nullopt;
  }
  // A set of no puzzles must also carry a zero time.
  if (p.puzzleCount == 0 && p.time != 0) return std::nullopt;
  return p;
}

}  // namespace

bool isValidPeerRecordSize(uint8_t type, uint32_t length) {
  switch (type) {
    case kPackagePlayerInfo: return length == MPPlayerInfo::kSize;
    case kPackageMaxBetHints: return length == 4;
    case kPackageLotPuzzles: return length == 4 + kPuzzlesSize;
    case kPackagePuzzleMoveCount: return length == 8;
    // A preview holds 0 to 36 whole 32-bit words, so its length is 0 to 144 bytes in steps of 4.
    case kPackagePreview: return length % 4 == 0 && length <= 4 * kMaxPreviewBlocks;
    case kPackageGameReady:
    case kPackagePuzzleSolved:
    case kPackageEscape: return length == 0;
    case kPackageGameSolved:
    case kPackageGameResult:
    case kPackageEndTime: return length == kGameResultSize;
    case kPackageRematch: return length == kPuzzlesSize;
    case kPackageAlive: return length == 8;
    case kPackageRelayStart: return length == 4;
    default: return false;
  }
}

std::vector<uint8_t> framePeerRecord(uint8_t type, const uint8_t* payload, uint32_t length) {
  Out out;
  out.u32(type);  // the type byte, then three bytes of no meaning
  out.u32(kPeerRecordMarker);
  // A null payload is framed with length 0 whatever length was passed, so the header never
  // promises bytes that are not there.
  out.u32(payload ? length : 0);
  if (payload && length) out.bytes.insert(out.bytes.end(), payload, payload + length);
  return std::move(out.bytes);
}

bool forEachPeerRecord(const uint8_t* bytes, size_t size, const PeerRecordVisitor& record) {
  // A null buffer counts as an empty, well-formed packet only when its size is 0.
  if (!bytes) return size == 0;
  // Positions are 64-bit, so pos + 12 cannot wrap for any size_t packet on a 32-bit build.
  uint64_t n = size;
  uint64_t pos = 0;
  while (pos < n) {
    // Fewer than 12 bytes left cannot hold a header. The packet is rejected after any records
    // already handed over.
    if (pos + kPeerRecordHeaderSize > n) {
      os::log("Peer records: %llu stray bytes at offset %llu dropped", static_cast<unsigned long long>(n - pos),
              static_cast<unsigned long long>(pos));
      return false;
    }
    uint8_t type = bytes[pos];
    uint64_t length = readU32(bytes + pos + 8);
    // The remaining room is computed as a subtraction, so a huge length cannot overflow the
    // comparison. For example, a 32-byte packet with a PlayerInfo at offset 0 has room 20, which
    // is exactly its size.
    if (length > n - pos - kPeerRecordHeaderSize || !isValidPeerRecordSize(type, static_cast<uint32_t>(length))) {
      os::log("Peer records: a record of type %u and length %llu at offset %llu is not valid; the rest of the "
              "packet (%llu bytes) dropped",
              type, static_cast<unsigned long long>(length), static_cast<unsigned long long>(pos),
              static_cast<unsigned long long>(n - pos));
      return false;
    }
    const uint8_t* start = bytes + pos;
    record(type, start + kPeerRecordHeaderSize, static_cast<uint32_t>(length), start,
           static_cast<size_t>(kPeerRecordHeaderSize + length));
    // Records lie back to back. A 20-byte PlayerInfo followed by an empty GameReady moves pos from
    // 0 to 32 and then to 44.
    pos += kPeerRecordHeaderSize + length;
  }
  return true;
}

std::vector<uint8_t> encodeInt32(int32_t value) {
  Out out;
  out.i32(value);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodePuzzles(const MPPuzzles& puzzles) {
  Out out;
  writePuzzles(out, puzzles);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodeLotPuzzles(const MPLotPuzzles& lot) {
  Out out;
  out.i32(lot.draw);
  writePuzzles(out, lot.puzzles);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodePuzzleMoveCount(const MPPuzzleMoveCount& count) {
  Out out;
  out.i32(count.index);
  out.i32(count.moves);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodePreview(const std::vector<uint32_t>& words) {
  Out out;
  for (uint32_t w : words) out.u32(w);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodeGameResult(const MPGameResult& result) {
  Out out;
  out.i32(result.puzzleCurrent);
  for (int32_t v : result.moveCount) out.i32(v);
  out.f32(result.remainingTime);
  return std::move(out.bytes);
}

std::vector<uint8_t> encodeAlive(const MPAlive& alive) {
  Out out;
  out.f32(alive.elapsed);
  out.i32(alive.solvesSeen);
  return std::move(out.bytes);
}

std::optional<MPPlayerInfo> readPlayerInfo(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != MPPlayerInfo::kSize) return std::nullopt;
  MPPlayerInfo info = MPPlayerInfo::decode(bytes, length);
  info.win = std::max(0, info.win);
  info.draw = std::max(0, info.draw);
  info.played = std::max(0, info.played);
  info.expRaw = std::max(0, info.expRaw);
  // Negative counts are raised to 0 first, so normalize works on values that are not negative.
  info.normalize();  // playedRaw at least played, expRaw at most the cap
  return info;
}

std::optional<int32_t> readMaxBetHints(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != 4) return std::nullopt;
  Fields f(bytes);
  // An out-of-range bet is clamped, not refused. For example, 9 becomes 5 and -2 becomes 0.
  return std::clamp(f.i32(), 0, kMaxBetHintsLimit);
}

std::optional<MPPuzzles> readPuzzles(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != kPuzzlesSize) return std::nullopt;
  Fields f(bytes);
  return readPuzzleFields(f);
}

std::optional<MPLotPuzzles> readLotPuzzles(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != 4 + kPuzzlesSize) return std::nullopt;
  Fields f(bytes);
  MPLotPuzzles lot;
  lot.draw = f.i32();
  std::optional<MPPuzzles> puzzles = readPuzzleFields(f);
  if (!puzzles) return std::nullopt;
  lot.puzzles = *puzzles;
  return lot;
}

std::optional<MPPuzzleMoveCount> readPuzzleMoveCount(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != 8) return std::nullopt;
  Fields f(bytes);
  MPPuzzleMoveCount count;
  count.index = f.i32();
  count.moves = f.i32();
  // The index must name one of the five puzzle slots, 0 to 4. Moves must not be negative.
  if (count.index < 0 || count.index >= kMaxMatchPuzzles || count.moves < 0) return std::nullopt;
  return count;
}

std::optional<std::vector<uint32_t>> readPreview(const uint8_t* bytes, uint32_t length) {
  // A zero-length preview is accepted even with null bytes. Fields then reads nothing and an empty
  // vector is returned.
  if (!isValidPeerRecordSize(kPackagePreview, length) || (length && !bytes)) return std::nullopt;
  Fields f(bytes);
  std::vector<uint32_t> words(length / 4);
  for (uint32_t& w : words) w = f.u32();
  return words;
}

std::optional<MPGameResult> readGameResult(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != kGameResultSize) return std::nullopt;
  Fields f(bytes);
  MPGameResult result;
  result.puzzleCurrent = f.i32();
  for (int32_t& v : result.moveCount) v = f.i32();
  result.remainingTime = f.f32();
  // The remaining time may go down to -1 but no lower, and it must be finite.
  if (result.puzzleCurrent < 0 || result.puzzleCurrent > kMaxMatchPuzzles || !std::isfinite(result.remainingTime) ||
      result.remainingTime < -1)
    return std::nullopt;
  for (int32_t v : result.moveCount)
    if (v < 0) return std::nullopt;
  return result;
}

std::optional<MPAlive> readAlive(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != 8) return std::nullopt;
  Fields f(bytes);
  MPAlive alive;
  alive.elapsed = f.f32();
  alive.solvesSeen = f.i32();
  // The elapsed time must be finite and between 0 and an hour. Solves seen must be from 0 to 5,
  // the most puzzles a match holds.
  if (!std::isfinite(alive.elapsed) || alive.elapsed < 0 || alive.elapsed > kMaxAliveSeconds ||
      alive.solvesSeen < 0 || alive.solvesSeen > kMaxMatchPuzzles)
    return std::nullopt;
  return alive;
}

std::vector<uint8_t> encodeRelayStart(uint32_t milliseconds) {
  Out out;
  out.u32(milliseconds);
  return std::move(out.bytes);
}

std::optional<uint32_t> readRelayStart(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length != 4) return std::nullopt;
  Fields f(bytes);
  const uint32_t milliseconds = f.u32();
  // Anything beyond a day, 86,400,000 ms, is refused rather than clamped.
  if (milliseconds > kMaxRelayStartMs) return std::nullopt;
  return milliseconds;
}
