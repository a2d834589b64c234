#include "Classes/Match/MatchResultNote.h"

#include <algorithm>
#include <cstddef>

#include "Classes/Match/PeerMessages.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/LittleEndian.h"
#include "os/foundation/Log.h"
#include "os/services/gameservice/GameService.h"

namespace match_result_note {

namespace {

constexpr uint32_t kOwnerlessFormat = 1;
constexpr uint32_t kFormat = 2;
constexpr size_t kOwnerlessSize = 4 + MPPlayerInfo::kSize + 3 * 4;

// An owner field is a player id that sign-in accepts, zero padded, or all zero.
bool soundOwner(const IdField& field) {
  const std::string id = idText(field);
  if (std::any_of(field.begin() + static_cast<std::ptrdiff_t>(id.size()), field.end(), [](uint8_t b) { return b; }))
    return false;
  return id.empty() || os::GameService::isValidPlayerId(id);
}

// The most hints one match can give: the largest stake and the largest bonus of a level reached.
uint32_t mostHintsOfAMatch() {
  static const uint32_t most = [] {
    int32_t bonus = 0;
    for (int32_t level = 2; level <= 100; ++level) bonus = std::max(bonus, MatchManager::levelToHintBonusOfLevel(level));
    return static_cast<uint32_t>(kMaxBetHintsLimit + bonus);
  }();
  return most;
}

struct Reader {
  const uint8_t* p;
  uint32_t u32() {
    p += 4;
    return os::readLittleEndian32(p - 4);
  }
  void entryTail(NoteEntry& entry) {
    entry.record = MPPlayerInfo::decode(p, MPPlayerInfo::kSize);
    p += MPPlayerInfo::kSize;
    entry.profileKey = static_cast<int32_t>(u32());
    entry.hintsBefore = u32();
    entry.hintsAfter = u32();
    // A match moves the hints by its stake and a level's bonus, no more: a note that says otherwise moves none.
    if (entry.hintsAfter > entry.hintsBefore && entry.hintsAfter - entry.hintsBefore > mostHintsOfAMatch()) {
      os::log("MatchResultSettlement: the note raises the hints from %u to %u, more than a match gives; they stay",
              entry.hintsBefore, entry.hintsAfter);
      entry.hintsAfter = entry.hintsBefore;
    }
  }
};

// Appends a number in four bytes, lowest first, as the note and the question files store them.
void putU32(std::vector<uint8_t>& out, uint32_t v) { os::appendLittleEndian32(out, v); }

}  // namespace

IdField idField(const std::optional<std::string>& id) {
  IdField field{};
  if (id) std::copy_n(id->begin(), std::min(id->size(), field.size()), field.begin());
  return field;
}

std::string idText(const IdField& field) {
  return std::string(field.begin(), std::find(field.begin(), field.end(), uint8_t{0}));
}

std::vector<uint8_t> encodeNote(const std::vector<NoteEntry>& entries) {
  std::vector<uint8_t> out;
  putU32(out, kFormat);
  putU32(out, static_cast<uint32_t>(entries.size()));
  for (const NoteEntry& entry : entries) {
    out.insert(out.end(), entry.owner.begin(), entry.owner.end());
    MPPlayerInfo::Bytes info = entry.record.encode();
    out.insert(out.end(), info.begin(), info.end());
    putU32(out, static_cast<uint32_t>(entry.profileKey));
    putU32(out, entry.hintsBefore);
    putU32(out, entry.hintsAfter);
  }
  return out;
}

// The one reader of the note: anything but a sealed note of a known format, of its exact size and with sound
// owners, is refused.
std::optional<std::vector<NoteEntry>> decodeNote(const std::vector<uint8_t>& sealed) {
  std::optional<StorageSecure::Bytes> plain = StorageSecure::decodeWithData(sealed);
  if (!plain || plain->size() < 8) return std::nullopt;
  Reader in{plain->data()};
  std::vector<NoteEntry> entries;
  const uint32_t format = in.u32();
  if (format == kOwnerlessFormat) {
    if (plain->size() != kOwnerlessSize) return std::nullopt;
    NoteEntry entry;
    in.entryTail(entry);
    entries.push_back(entry);
    return entries;
  }
  if (format != kFormat) return std::nullopt;
  const uint32_t count = in.u32();
  if (count > kMaxEntries || plain->size() != 8 + count * NoteEntry::kSize) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    NoteEntry entry;
    std::copy_n(in.p, entry.owner.size(), entry.owner.begin());
    in.p += entry.owner.size();
    if (!soundOwner(entry.owner)) return std::nullopt;
    in.entryTail(entry);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace match_result_note
