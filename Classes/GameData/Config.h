#pragma once
// The player's settings: the single row of the `config` table of the user database held in memory, the
// "new puzzles" marks of packs and sub-packs, the 23 feature states, the theme's sprite sheets, and two
// operations over the user defaults. Setters change memory only; the owner of a change calls updateDatabase(),
// which rewrites the whole row (and no other row of the table), making it again where it is gone.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/foundation/Object.h"

namespace os {
struct KeptStatement;
}  // namespace os

class Config : public os::Object {
 public:
  static constexpr int kNumberOfStates = 23;
  static constexpr int kNumberOfPacks = 6;
  static constexpr int kSubPacksPerPack = 20;
  // The condition of a write of the settings row: the first row of the table, the one the game reads, by its key.
  static constexpr const char* kSettingsRow = " WHERE rowid=(SELECT rowid FROM config ORDER BY rowid LIMIT 1)";

  // What a settings row made again at the start holds besides the defaults: the interface language the player
  // chose last, and the music, sound and theme of an older version's settings imported into it.
  struct MadeAgain {
    std::optional<int32_t> language;
    std::optional<std::array<int32_t, 3>> imported;
  };
  // Keeps the connection, upgrades the table and reads the row (defaults without one). A table that reads and holds
  // no row has it made again: from the defaults and what `madeAgain` (asked then only) gives, its notice owed before
  // the row is written whole, once.
  bool initWithDatabase(sqlite3* database, const std::function<MadeAgain()>& madeAgain = {});
  // Rewrites the row with every field, stamping config_version with the running version. Answers whether it was
  // written now (not gathered, kept for another program's lock, nor failed).
  bool updateDatabase();
  // The statement of that save, with its values' ranges and its key, as the save queue takes it back from its file.
  static const std::vector<os::KeptStatement>& keptSaves();
  // The column upgrades of the table; false when one could not be applied.
  bool updateDBSchema();

  // Feature states, index 0-22.
  int32_t getState(int32_t index) const;
  void setState(int32_t index, int32_t value);  // writes the row at once
  void setStateData(const std::optional<std::string>& text);
  std::string getStateString() const;

  // New-puzzle marks.
  void setPackData(const std::string& text);
  std::string getNewsPacksString() const;
  bool isContainNewPuzzleInPack(uint32_t pack, uint64_t position) const;
  void resetContianNewPuzzleInPack(uint32_t pack, uint64_t position);

  // Theme sprite sheets.
  static std::vector<std::string> getSpriteSheetByTheme(int32_t theme);
  void setTheme(int32_t theme);
  int32_t theme() const { return theme_; }

  // Integers in the user defaults ("config_open_starter_pack").
  static int32_t getConfigValue(const std::string& key);
  static void setConfigValue(const std::string& key, int32_t value);

  int32_t music() const { return music_; }
  void setMusic(int32_t value) { music_ = value; }
  int32_t sound() const { return sound_; }
  void setSound(int32_t value) { sound_ = value; }
  int32_t puzzle_preview() const { return puzzle_preview_; }
  void setPuzzle_preview(int32_t value) { puzzle_preview_ = value; }
  int32_t tutorial_hint() const { return tutorial_hint_; }
  void setTutorial_hint(int32_t value) { tutorial_hint_ = value; }
  int32_t tutorial_undo() const { return tutorial_undo_; }
  void setTutorial_undo(int32_t value) { tutorial_undo_ = value; }
  int32_t show_notification() const { return show_notification_; }
  void setShow_notification(int32_t value) { show_notification_ = value; }
  int32_t config_version() const { return config_version_; }
  void setConfig_version(int32_t value) { config_version_ = value; }
  int32_t language() const { return language_; }
  void setLanguage(int32_t value) { language_ = value; }
  int32_t never_reset_puzzle() const { return never_reset_puzzle_; }
  void setNever_reset_puzzle(int32_t value) { never_reset_puzzle_ = value; }

  // False when a column upgrade could not be applied: the row is then neither read nor written, and the
  // defaults stay in memory for this run (the next start tries the upgrade again).
  bool schemaReady() const { return schemaReady_; }
  // Whether the table held no settings row at the start, so that it was made again from the defaults (and told).
  bool rowMadeAgain() const { return rowMadeAgain_; }
  // Whether that row was written at the start.
  bool rowMadeAgainWritten() const { return rowMadeAgainWritten_; }

 private:
  void loadDefaults();

  sqlite3* database_ = nullptr;
  int32_t music_ = 1;
  int32_t sound_ = 1;
  int32_t theme_ = 0;
  int32_t puzzle_preview_ = 1;
  int32_t tutorial_hint_ = 1;
  int32_t tutorial_undo_ = 1;
  int32_t show_notification_ = 1;
  int32_t config_version_ = 0;
  int32_t language_ = 0;
  int32_t never_reset_puzzle_ = 0;
  uint8_t m_NewPacksData[kNumberOfPacks] = {};
  uint8_t m_NewSubPacksData[kNumberOfPacks][kSubPacksPerPack] = {};
  int32_t m_ConfigState[kNumberOfStates] = {};

  bool schemaReady_ = true;
  bool rowMadeAgain_ = false;
  bool rowMadeAgainWritten_ = false;
  // While loading, the writes that applying the state text makes are gathered into one.
  int deferWrites_ = 0;
  bool pendingWrite_ = false;
  // The settings row as users.db holds it (read at the start, or saved since): a save of the same values writes
  // nothing. None where it is not known (a cell that did not read as the game writes it, a save kept or failed).
  std::optional<std::vector<std::variant<std::monostate, int64_t, double, std::string>>> stored_;
};
