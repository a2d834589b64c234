#pragma once
// A player's match statistics: 20 bytes, five signed 32-bit fields in this order, stored and sent
// little-endian field by field (never as the raw struct).

#include <array>
#include <cstddef>
#include <cstdint>

struct MPPlayerInfo {
  static constexpr size_t kSize = 20;
  static constexpr int32_t kMaxExpRaw = 1500000;
  // More matches than anyone plays: a count past it is not one the game made.
  static constexpr int32_t kMaxMatches = 1000000;

  int32_t win = 0;        // matches won (cleared by the statistics reset)
  int32_t draw = 0;       // matches drawn (cleared likewise)
  int32_t played = 0;     // matches played (cleared likewise)
  int32_t expRaw = 0;     // total experience; never cleared
  int32_t playedRaw = 0;  // matches played in all; never cleared

  using Bytes = std::array<uint8_t, kSize>;

  Bytes encode() const;
  // Reads up to 20 bytes; the missing ones count as zero.
  static MPPlayerInfo decode(const uint8_t* bytes, size_t length);
  // Every field floored at 0, the counts limited to kMaxMatches and expRaw to kMaxExpRaw, then playedRaw raised to
  // played: what every read applies (the local file, the note, the cloud record, a merge, the peer).
  void normalize();

  bool operator==(const MPPlayerInfo&) const = default;
};
