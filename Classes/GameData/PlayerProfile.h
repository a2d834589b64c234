#pragma once
// One row of the `profiles` table held in memory: the player's name, the play mode last chosen, the current pack
// and puzzle of each mode, the hints held and the hint slots. Setters change memory only; callers call
// updateDatabase(), which also mirrors the hint values into the sealed file "profiles.scfg".

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"

namespace os {
struct KeptStatement;
}  // namespace os

class PlayerProfile : public os::Object {
 public:
  static constexpr int kNumberOfModes = 4;

  // Upgrades the table, then loads the row of the key (defaults without one).
  // The key is the row's as stored, any 64-bit integer: the row read is the row written.
  bool initWithPrimaryKey(int64_t primaryKey, sqlite3* database);
  void updateDatabase();
  // The row alone, without the sealed hints (updateDatabase writes both).
  bool saveRow();
  // The statement of that save, with its values' ranges and its key, as the save queue takes it back from its file.
  static const std::vector<os::KeptStatement>& keptSaves();
  // The column upgrades of the table; false when one could not be applied.
  bool updateDBSchema();
  static void finalizeStatements();

  int64_t primaryKey() const { return primaryKey_; }
  const std::string& playerName() const { return playerName_; }
  void setPlayerName(const std::string& name) { playerName_ = name; }
  uint32_t currentMode() const { return currentMode_; }
  void setCurrentMode(uint32_t mode) { currentMode_ = mode; }
  // The slot of the current mode.
  uint32_t currentPack() const;
  void setCurrentPack(uint32_t pack);
  uint32_t currentPuzzle() const;
  void setCurrentPuzzle(uint32_t puzzle);
  // The pack and puzzle of a mode other than the current one too.
  void setPlace(uint32_t mode, uint32_t pack, uint32_t puzzle);
  uint32_t hintPoint() const { return hintPoint_; }
  // Held within 0 and ranges::kMaxHints, as every count of hints is.
  void setHintPoint(uint32_t points);
  uint32_t hSlot() const { return hSlot_; }
  void setHSlot(uint32_t slots);

  // False when a column upgrade could not be applied: the row is then neither read nor written this run.
  bool schemaReady() const { return schemaReady_; }
  // Whether the hints were read from the profile's row (not defaults, for a key without one or a table that could
  // not be upgraded).
  bool hintsFromTable() const { return hintsFromTable_; }
  // Whether the row was made again this start, where the table held none (its values are a new profile's, not the
  // player's: the sealed hints are taken over them).
  bool madeAgain() const { return madeAgain_; }
  void setMadeAgain() { madeAgain_ = true; }

 private:
  void loadDefaults();
  uint32_t modeSlot() const { return currentMode_ < kNumberOfModes ? currentMode_ : 0; }

  sqlite3* database_ = nullptr;
  int64_t primaryKey_ = 0;
  std::string playerName_;
  uint32_t currentMode_ = 0;
  uint32_t currentPack_[kNumberOfModes] = {};
  uint32_t currentPuzzle_[kNumberOfModes] = {};
  uint32_t hintPoint_ = 0;
  uint32_t hSlot_ = 0;
  bool schemaReady_ = true;
  bool hintsFromTable_ = false;
  bool madeAgain_ = false;
};
