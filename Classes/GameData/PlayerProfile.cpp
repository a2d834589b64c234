#include "Classes/GameData/PlayerProfile.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/UsersSchema.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/OutsideDatabase.h"

namespace {

// The columns of a profile's row; each is read on its own under a bound.
const std::vector<std::string> kProfileColumns = {"name",    "mode",  "pack1",   "puzzle1",   "pack2",
                                                  "puzzle2", "pack3", "puzzle3", "hintpoint", "hslot"};
const char* const kSaveProfile =
    "UPDATE profiles SET name=?,mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=?,pack3=?,puzzle3=?,hintpoint=?,hslot=?  "
    "WHERE pk=?";

// A new profile's values: the first puzzle of the starter pack in relax and challenge, of the daily pack in daily
// play, three hints and five hint slots.
constexpr const char* kDefaultName = "Player";
constexpr uint32_t kDefaultPacks[3] = {5, 5, 0};
constexpr uint32_t kDefaultHints = 3;
constexpr uint32_t kDefaultHintSlots = 5;

}  // namespace

void PlayerProfile::finalizeStatements() {}

const std::vector<os::KeptStatement>& PlayerProfile::keptSaves() {
  static const auto* statements = [] {
    const os::KeptValue pack = os::KeptValue::integerIn(0, ranges::kNumberOfPacks - 1);
    const os::KeptValue puzzle = os::KeptValue::integerIn(0, ranges::kMaxPuzzlePosition);
    const os::KeptValue hints = os::KeptValue::integerIn(0, ranges::kMaxHints);
    return new std::vector<os::KeptStatement>{
        // The name as the game holds it: read back under the bound of the user database's texts (a longer one is
        // damaged and read as the default), so that the row it writes is one SQLite takes.
        {kSaveProfile,
         {os::KeptValue::textOf(static_cast<size_t>(sql::kMaxTextCellBytes)),
          os::KeptValue::integerIn(0, ranges::kNumberOfModes - 1), pack, puzzle, pack, puzzle, pack, puzzle, hints,
          hints,
          os::KeptValue::integerIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())},
         [](const std::vector<os::WriteValue>& values) {
           const auto* key = values.size() == 11 ? std::get_if<int64_t>(&values[10]) : nullptr;
           return key ? "profile " + std::to_string(*key) : std::string();
         }}};
  }();
  return *statements;
}

bool PlayerProfile::updateDBSchema() { return users_schema::addMissingColumns(database_, "profiles"); }

void PlayerProfile::loadDefaults() {
  playerName_ = kDefaultName;
  currentMode_ = 0;
  for (int slot = 0; slot < 3; ++slot) {
    currentPack_[slot] = kDefaultPacks[slot];
    currentPuzzle_[slot] = 0;
  }
  hintPoint_ = kDefaultHints;
  hSlot_ = kDefaultHintSlots;
}

bool PlayerProfile::initWithPrimaryKey(int64_t primaryKey, sqlite3* database) {
  primaryKey_ = primaryKey;
  database_ = database;
  schemaReady_ = updateDBSchema();
  if (!schemaReady_) {
    loadDefaults();
    return true;
  }
  // Each cell on its own: a damaged one (longer than the bound, or unreadable) takes its default, logged, and the
  // rest of the row stands.
  std::vector<os::BoundedCell> cells = sql::readCells(database_, "profiles", "pk", primaryKey_, kProfileColumns);
  bool found = std::any_of(cells.begin(), cells.end(), [](const os::BoundedCell& cell) {
    return cell.state != os::BoundedCell::State::NoRow && cell.state != os::BoundedCell::State::Failed;
  });
  if (!found) {
    loadDefaults();
    return true;
  }
  // The name is left as it is for NULL, and is the default name when damaged.
  if (cells[0].state != os::BoundedCell::State::Null) playerName_ = sql::cellText(cells[0]).value_or(kDefaultName);
  currentMode_ = static_cast<uint32_t>(
      ranges::cellCode(cells[1], 0, ranges::kNumberOfModes - 1, 0, "The profile's play mode"));
  static const char* const kPackWhat[] = {"The profile's relax pack", "The profile's challenge pack",
                                          "The profile's daily pack"};
  static const char* const kPuzzleWhat[] = {"The profile's relax puzzle", "The profile's challenge puzzle",
                                            "The profile's daily puzzle"};
  for (int slot = 0; slot < 3; ++slot) {
    currentPack_[slot] = static_cast<uint32_t>(ranges::cellCode(cells[2 + 2 * slot], 0, ranges::kNumberOfPacks - 1,
                                                                kDefaultPacks[slot], kPackWhat[slot]));
    currentPuzzle_[slot] = static_cast<uint32_t>(ranges::cellCode(
        cells[3 + 2 * slot], 0, ranges::kMaxPuzzlePosition, 0, kPuzzleWhat[slot]));
  }
  hintPoint_ = static_cast<uint32_t>(
      ranges::cellCount(cells[8], 0, ranges::kMaxHints, kDefaultHints, "The profile's hints"));
  // The row's count is the one the start weighs against the sealed copy only when it was read as it stands.
  hintsFromTable_ = cells[8].state == os::BoundedCell::State::Value;
  hSlot_ = static_cast<uint32_t>(
      ranges::cellCount(cells[9], 0, ranges::kMaxHints, kDefaultHintSlots, "The profile's hint slots"));
  return true;
}

void PlayerProfile::updateDatabase() {
  if (!schemaReady_) {
    os::log("PlayerProfile: the profiles table could not be upgraded; the profile is kept for this run only.");
    return;
  }
  // A write that fails is a failed save, told, and one that another program's lock refuses is kept (SaveQueue.h);
  // the sealed hints are saved all the same. The row goes to users.db's saves (their thread, once the start has
  // turned it on) and the seal to the file writer's thread: the two reach the disk in either order. Wherever a kill
  // cuts them, the start takes the smaller count of hints (see AppGlobals::initializeSecuredConfig), whichever came
  // first: a hint spent is never given back, and a gain cut off is lost unless a note moves it again (a match's
  // settlement says its hints are written only once both files hold them, MatchResultSettlement).
  saveRow();
  AppGlobals::sharedAppGlobals()->saveSecuredHints(hintPoint_, hSlot_);
}

bool PlayerProfile::saveRow() {
  if (!schemaReady_) return false;
  // Every cell of the row is written, none copied from the stored one: a cell of another program's past the
  // database's bound (read as damaged) is written over, never read again, and cannot make the write fail.
  return sql::save(database_, "profile " + std::to_string(primaryKey_), kSaveProfile,
            {playerName_, int64_t{currentMode_}, int64_t{currentPack_[0]}, int64_t{currentPuzzle_[0]},
             int64_t{currentPack_[1]}, int64_t{currentPuzzle_[1]}, int64_t{currentPack_[2]},
             int64_t{currentPuzzle_[2]}, int64_t{hintPoint_}, int64_t{hSlot_}, static_cast<int64_t>(primaryKey_)});
}

void PlayerProfile::setPlace(uint32_t mode, uint32_t pack, uint32_t puzzle) {
  if (mode >= kNumberOfModes) return;
  currentPack_[mode] = pack;
  currentPuzzle_[mode] = puzzle;
}

void PlayerProfile::setHintPoint(uint32_t points) {
  hintPoint_ = std::min<uint32_t>(points, ranges::kMaxHints);
}

void PlayerProfile::setHSlot(uint32_t slots) { hSlot_ = std::min<uint32_t>(slots, ranges::kMaxHints); }

uint32_t PlayerProfile::currentPack() const { return currentPack_[modeSlot()]; }
void PlayerProfile::setCurrentPack(uint32_t pack) { currentPack_[modeSlot()] = pack; }
uint32_t PlayerProfile::currentPuzzle() const { return currentPuzzle_[modeSlot()]; }
void PlayerProfile::setCurrentPuzzle(uint32_t puzzle) { currentPuzzle_[modeSlot()] = puzzle; }
