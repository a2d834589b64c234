/*
 * Checks that a buffer starts with the PNG signature and that each chunk's declared data length,
 * plus its 12 bytes of length, type and CRC, fits in the bytes left, stopping after IEND; CRCs are
 * not checked.
 */
#include "os/foundation/PNGChunks.h"

#include <cstring>

namespace os::codec {

bool checkPNGChunks(const uint8_t* bytes, size_t length, std::string& error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (length < 8 || std::memcmp(bytes, kSignature, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  size_t offset = 8;
  while (offset < length) {
    // length (4, big-endian), type (4), data, CRC (4)
    if (length - offset < 12) {
      error = "chunk cut short";
      return false;
    }
    const uint8_t* p = bytes + offset;
    uint32_t declared = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    // The check comes before the offset moves, and the offset never passes length; e.g. 100 bytes
    // at offset 8 leave room for 80.
    if (declared > length - offset - 12) {
      error = "a chunk of " + std::to_string(declared) + " bytes in " + std::to_string(length - offset - 12) +
              " bytes left";
      return false;
    }
    offset += 12 + size_t{declared};
    if (std::memcmp(p + 4, "IEND", 4) == 0) break;
  }
  return true;
}

}  // namespace os::codec
