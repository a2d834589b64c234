#pragma once
// The note of settled matches ("multiplayer.pending", MatchResultSettlement.h): its entries and their sealed form,
// apart from what the settlement writes in them. The note is outside input: its one reader refuses anything but a
// note of a known format, of its exact size and with sound owners.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"

namespace match_result_note {

// The note of settled matches, sealed: a format number (2) and the count of entries, then per entry the player it
// belongs to (their id, zero padded to 32 bytes; all zero: the next player who signs in), the record as it is to be
// (20 bytes), the profile's key (0 without a profile) and its hints before and after the match, each number 32
// bits little-endian. One entry per player: a player's later match replaces their entry. Format 1, from before
// notes named their player, is read too: a format number (1), the record, the key and the two hint counts.
using IdField = std::array<uint8_t, MatchManager::kIdFieldSize>;

struct NoteEntry {
  static constexpr size_t kSize = MatchManager::kIdFieldSize + MPPlayerInfo::kSize + 3 * 4;

  IdField owner{};
  MPPlayerInfo record;
  int32_t profileKey = 0;
  uint32_t hintsBefore = 0;
  uint32_t hintsAfter = 0;

  bool owned() const { return owner[0] != 0; }
};

// Players who played here and whose save files have not taken their match yet; beyond it the oldest goes.
inline constexpr size_t kMaxEntries = 16;

// The field of a player's id, zero padded (all zero: none), and the id it holds.
IdField idField(const std::optional<std::string>& id);
std::string idText(const IdField& field);

// The entries' bytes, not yet sealed.
std::vector<uint8_t> encodeNote(const std::vector<NoteEntry>& entries);
// The entries of a sealed note; nothing where it is not one.
std::optional<std::vector<NoteEntry>> decodeNote(const std::vector<uint8_t>& sealed);

}  // namespace match_result_note
