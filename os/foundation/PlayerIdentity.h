#pragma once
// The rules a player's id, name and photo keep wherever they are read: the command line, the game service's store,
// a match message, the relay's record. They stand here, below every room that reads them, so that the relay holds a
// player to the game's rules without the game service and what it links.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct PlayerIdentity {
  static constexpr size_t kMaxIdBytes = 32;
  static constexpr size_t kMaxNameBytes = 64;
  static constexpr size_t kMaxPhotoBytes = 64 * 1024;
  static constexpr int32_t kMaxPhotoSide = 256;

  // 1 to 32 of A-Za-z0-9._-, not starting with ".".
  static bool isValidId(const std::string& id);
  // Well-formed UTF-8 of 1 to 64 bytes without control characters (C0, DEL, C1) and without the bidirectional
  // embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), which would turn the text around them.
  static bool isValidName(const std::string& name);
  // A photo's bytes (from a file or from a peer): a PNG of at most 64 KiB and 256 by 256 pixels whose chunks lie
  // within its bytes, checked before it is decoded; `why` says what is wrong.
  static bool isAcceptablePhoto(const std::vector<uint8_t>& bytes, std::string* why = nullptr);
};

}  // namespace os
