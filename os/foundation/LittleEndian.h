#pragma once
// Numbers in the game's own binary files, least significant byte first, whatever the machine's order.

#include <cstdint>
#include <vector>

namespace os {

// The 32-bit number in the four bytes at `bytes` (the caller has checked they are there).
inline uint32_t readLittleEndian32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  return value;
}

inline void appendLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace os
