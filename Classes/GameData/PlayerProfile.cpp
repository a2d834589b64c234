#include "Classes/GameData/PlayerProfile.h"

#include <algorithm>
#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

const char* const kLoadProfile =
    "SELECT typeof(name),mode,pack1,puzzle1,pack2,puzzle2,pack3,puzzle3,hintpoint,hslot FROM profiles WHERE pk=?";
const char* const kSaveProfile =
    "UPDATE profiles SET name=?,mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=?,pack3=?,puzzle3=?,hintpoint=?,hslot=?  "
    "WHERE pk=?";

sql::StatementSlot& loadSlot() {
  static sql::StatementSlot slot;
  return slot;
}

uint32_t columnUnsigned(sqlite3_stmt* statement, int column) {
  return static_cast<uint32_t>(sqlite3_column_int64(statement, column));
}

uint32_t columnHints(sqlite3_stmt* statement, int column, const char* what) {
  return static_cast<uint32_t>(ranges::columnCount(statement, column, 0, ranges::kMaxHints, what));
}

}  // namespace

void PlayerProfile::finalizeStatements() {
  loadSlot().finalize();
}

bool PlayerProfile::updateDBSchema() {
  bool ready = sql::upgradeColumns(database_, os::format("SELECT hslot FROM profiles WHERE pk=%d", primaryKey_),
                                   {os::format("ALTER TABLE profiles ADD COLUMN hslot INTEGER DEFAULT %d", 5)});
  ready &= sql::upgradeColumns(database_, os::format("SELECT pack3 FROM profiles WHERE pk=%d", primaryKey_),
                               {"ALTER TABLE profiles ADD COLUMN pack3 INTEGER DEFAULT 0",
                                "ALTER TABLE profiles ADD COLUMN puzzle3 INTEGER DEFAULT 0"});
  // The upgrade above may have stopped after its first column.
  ready &= sql::upgradeColumns(database_, os::format("SELECT puzzle3 FROM profiles WHERE pk=%d", primaryKey_),
                               {"ALTER TABLE profiles ADD COLUMN puzzle3 INTEGER DEFAULT 0"});
  return ready;
}

void PlayerProfile::loadDefaults() {
  playerName_ = "Player";
  currentMode_ = 0;
  currentPack_[0] = 5;
  currentPack_[1] = 5;
  currentPack_[2] = 0;
  currentPuzzle_[0] = currentPuzzle_[1] = currentPuzzle_[2] = 0;
  hintPoint_ = 3;
  hSlot_ = 5;
}

std::optional<std::string> PlayerProfile::readName() {
  sqlite3_stmt* statement = sql::tryPrepare(database_, "SELECT name FROM profiles WHERE pk=?");
  if (statement == nullptr) return std::nullopt;
  sqlite3_bind_int(statement, 1, primaryKey_);
  std::optional<std::string> name = sql::boundedText(database_, statement, "profile name");
  sqlite3_finalize(statement);
  return name;
}

bool PlayerProfile::initWithPrimaryKey(int32_t primaryKey, sqlite3* database) {
  primaryKey_ = primaryKey;
  database_ = database;
  schemaReady_ = updateDBSchema();
  if (!schemaReady_) {
    loadDefaults();
    return true;
  }
  sqlite3_stmt* statement = loadSlot().prepareOnce(database_, kLoadProfile);
  sqlite3_bind_int(statement, 1, primaryKey_);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    // The name is read on its own under a bound (a longer one is damaged: the default name); the row's query
    // loads only its type.
    if (sql::columnText(statement, 0) != "null") playerName_ = readName().value_or("Player");
    currentMode_ = static_cast<uint32_t>(
        ranges::columnCode(statement, 1, 0, ranges::kNumberOfModes - 1, 0, "The profile's play mode"));
    currentPack_[0] = columnUnsigned(statement, 2);
    currentPuzzle_[0] = columnUnsigned(statement, 3);
    currentPack_[1] = columnUnsigned(statement, 4);
    currentPuzzle_[1] = columnUnsigned(statement, 5);
    currentPack_[2] = columnUnsigned(statement, 6);
    currentPuzzle_[2] = columnUnsigned(statement, 7);
    hintPoint_ = columnHints(statement, 8, "The profile's hints");
    hSlot_ = columnHints(statement, 9, "The profile's hint slots");
  } else {
    loadDefaults();
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return true;
}

void PlayerProfile::updateDatabase() {
  if (!schemaReady_) {
    os::log("PlayerProfile: the profiles table could not be upgraded; the profile is kept for this run only.");
    return;
  }
  // A write that fails is a failed save, told, and one that another program's lock refuses is kept (SaveQueue.h);
  // the sealed hints are saved all the same.
  sql::save(database_, "profile " + std::to_string(primaryKey_), kSaveProfile,
            {playerName_, int64_t{currentMode_}, int64_t{currentPack_[0]}, int64_t{currentPuzzle_[0]},
             int64_t{currentPack_[1]}, int64_t{currentPuzzle_[1]}, int64_t{currentPack_[2]},
             int64_t{currentPuzzle_[2]}, int64_t{hintPoint_}, int64_t{hSlot_}, static_cast<int64_t>(primaryKey_)});

  AppGlobals::sharedAppGlobals()->saveSecuredHints(hintPoint_, hSlot_);
}

void PlayerProfile::setHintPoint(uint32_t points) {
  hintPoint_ = std::min<uint32_t>(points, ranges::kMaxHints);
}

void PlayerProfile::setHSlot(uint32_t slots) { hSlot_ = std::min<uint32_t>(slots, ranges::kMaxHints); }

uint32_t PlayerProfile::currentPack() const { return currentPack_[modeSlot()]; }
void PlayerProfile::setCurrentPack(uint32_t pack) { currentPack_[modeSlot()] = pack; }
uint32_t PlayerProfile::currentPuzzle() const { return currentPuzzle_[modeSlot()]; }
void PlayerProfile::setCurrentPuzzle(uint32_t puzzle) { currentPuzzle_[modeSlot()] = puzzle; }
