/*
 * Converts MPPlayerInfo to and from its 20-byte little-endian form, one field at a time, and
 * clamps decoded or merged values into the ranges the game produces.
 */
#include "Classes/Match/MPPlayerInfo.h"

#include <algorithm>

namespace {

// Writes the lowest byte first. For example, 5 becomes 05 00 00 00, and -1 becomes FF FF FF FF
// through the unsigned cast.
void put(uint8_t* out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

MPPlayerInfo::Bytes MPPlayerInfo::encode() const {
  Bytes out{};
  int32_t fields[5] = {win, draw, played, expRaw, playedRaw};
  for (size_t i = 0; i < 5; ++i) put(&out[i * 4], fields[i]);
  return out;
}

MPPlayerInfo MPPlayerInfo::decode(const uint8_t* bytes, size_t length) {
  Bytes padded{};
  // Short input is zero-padded and anything past kSize is ignored. A 4-byte input therefore sets
  // only win.
  std::copy_n(bytes, std::min(length, kSize), padded.begin());
  int32_t fields[5];
  for (size_t i = 0; i < 5; ++i) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t{padded[i * 4 + b]} << (8 * b);
    fields[i] = static_cast<int32_t>(v);
  }
  return MPPlayerInfo{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

void MPPlayerInfo::normalize() {
  win = std::clamp(win, 0, kMaxMatches);
  draw = std::clamp(draw, 0, kMaxMatches);
  played = std::clamp(played, 0, kMaxMatches);
  playedRaw = std::clamp(playedRaw, 0, kMaxMatches);
  expRaw = std::clamp(expRaw, 0, kMaxExpRaw);
  // This must come after the clamps so the raised value is already in range. For example, played 7
  // and playedRaw 3 end up as playedRaw 7.
  playedRaw = std::max(played, playedRaw);
}
