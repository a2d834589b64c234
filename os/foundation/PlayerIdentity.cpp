/*
 * Checks a player's id by its allowed characters, a name by UTF-8 validity and the byte patterns
 * of forbidden code points, and a photo by size, PNG header and chunk layout, the last through
 * checkPNGChunks.
 */
#include "os/foundation/PlayerIdentity.h"

#include <algorithm>

#include "os/foundation/PNGChunks.h"
#include "os/foundation/Utf8.h"

namespace os {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

bool PlayerIdentity::isValidId(const std::string& id) {
  // A leading dot is refused, so "." and ".." are never ids; dots further in are allowed.
  if (id.empty() || id.size() > kMaxIdBytes || id[0] == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

bool PlayerIdentity::isValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || !isUtf8(name)) return false;
  // C0 controls and DEL as bytes; C1 controls (U+0080-U+009F) are encoded as C2 80 to C2 9F.
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<uint8_t>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // UTF-8 validity was checked first, so C2 is followed by a continuation byte 80 to BF; below
    // A0 it encodes U+0080 to U+009F.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) < 0xa0) return false;
    // U+202A-U+202E are E2 80 AA to E2 80 AE; U+2066-U+2069 are E2 81 A6 to E2 81 A9.
    if (c == 0xe2 && i + 2 < name.size()) {
      auto second = static_cast<uint8_t>(name[i + 1]), third = static_cast<uint8_t>(name[i + 2]);
      if ((second == 0x80 && third >= 0xaa && third <= 0xae) || (second == 0x81 && third >= 0xa6 && third <= 0xa9))
        return false;
    }
  }
  return true;
}

bool PlayerIdentity::isAcceptablePhoto(const std::vector<uint8_t>& bytes, std::string* why) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  // Size is checked first, so an oversized buffer is refused before any parsing.
  if (bytes.size() > kMaxPhotoBytes) return fail(std::to_string(bytes.size()) + " bytes, more than " +
                                                 std::to_string(kMaxPhotoBytes));
  // The signature, then the header chunk first: length 13, "IHDR", width and height (big-endian).
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes cover the signature, the first chunk's length (bytes 8 to 11, not checked here), its
  // type at 12 to 15, and width and height at 16 to 23.
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin()) ||
      std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
    return fail("not a PNG file");
  uint32_t width = bigEndian32(&bytes[16]);
  uint32_t height = bigEndian32(&bytes[20]);
  // A zero side is refused as well as one over kMaxPhotoSide.
  if (width == 0 || height == 0 || width > kMaxPhotoSide || height > kMaxPhotoSide)
    return fail(std::to_string(width) + " by " + std::to_string(height) + " pixels, larger than " +
                std::to_string(kMaxPhotoSide) + " by " + std::to_string(kMaxPhotoSide));
  std::string error;
  if (!codec::checkPNGChunks(bytes.data(), bytes.size(), error)) return fail(error);
  return true;
}

}  // namespace os
