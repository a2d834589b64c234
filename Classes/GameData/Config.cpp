#include "Classes/GameData/Config.h"

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string_view>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/ThemeSheetCache.h"
#include "Classes/GameData/UsersSchema.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/store/KeptWrites.h"

namespace {

// The columns of the settings row, in the order of the save statement; each is read on its own under a bound.
const std::vector<std::string> kConfigColumns = {
    "music",  "sound",          "theme", "tutorial_hint", "tutorial_undo", "puzzle_preview", "xmas_notification",
    "newpacks", "config_version", "state", "language",      "never_reset_puzzle"};
enum ConfigColumn {
  kMusic, kSound, kTheme, kTutorialHint, kTutorialUndo, kPuzzlePreview, kNotification, kNewPacks, kVersion, kState,
  kLanguage, kNeverReset
};
// The settings row only, found by its key, however many rows the table holds; made again (as the table's first)
// where it is gone, so that no change of a setting is lost to a missing row. Every column is written: the row
// replaced is the whole of the settings.
const std::string kUpdateConfig =
    "INSERT OR REPLACE INTO config (rowid,music,sound,theme,tutorial_hint,tutorial_undo,puzzle_preview,"
    "xmas_notification,newpacks,config_version,state,language,never_reset_puzzle) "
    "VALUES (coalesce((SELECT rowid FROM config ORDER BY rowid LIMIT 1),1),?,?,?,?,?,?,?,?,?,?,?,?)";
// The settings save of earlier releases (the first row updated, none made where it is gone): a save of theirs that
// waited for another program's lock at their last close is read back and made as theirs was.
const std::string kUpdateConfigBefore =
    "UPDATE config SET music=?,sound=?,theme=?,tutorial_hint=?,tutorial_undo=?,puzzle_preview=?,xmas_notification=?,"
    "newpacks=?,config_version=?,state=?,language=?,never_reset_puzzle=? "
    "WHERE rowid=(SELECT rowid FROM config ORDER BY rowid LIMIT 1)";
// Told to the player when the settings row was missing and made again: from the defaults, or with what an older
// version's settings held.
constexpr const char* kRowMadeNotice = "save_notice_settings_made";
constexpr const char* kRowMadeImportedNotice = "save_notice_settings_made_imported";

// The texts of the settings' new-puzzle marks and states, as getNewsPacksString and getStateString write them:
// numbers and their separators, short.
constexpr size_t kMaxMarksBytes = 1024;
bool isMarksText(std::string_view text) {
  return text.find_first_not_of("0123456789:, -") == std::string_view::npos;
}

// Reads a leading decimal integer (optional sign) at `pos`; answers false when there is none.
bool readInteger(const std::string& text, size_t& pos, long long& value) {
  size_t start = pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  size_t digits = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == digits) {
    pos = start;
    return false;
  }
  value = std::strtoll(text.substr(start, pos - start).c_str(), nullptr, 10);
  return true;
}

std::vector<std::string> split(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

}  // namespace

const std::vector<os::KeptStatement>& Config::keptSaves() {
  static const auto* statements = [] {
    const os::KeptValue flag = os::KeptValue::integerIn(0, 1);
    // Today's save and each that an earlier release wrote (a changed statement keeps its old text declared): the
    // same values in the same order, under the same key.
    const std::vector<os::KeptValue> values = {
        flag, flag, os::KeptValue::integerIn(0, ranges::kNumberOfThemes - 1), flag, flag, flag, flag,
        os::KeptValue::textOf(kMaxMarksBytes, isMarksText),
        os::KeptValue::integerIn(0, std::numeric_limits<uint32_t>::max()),
        os::KeptValue::textOf(kMaxMarksBytes, isMarksText), os::KeptValue::integerWhere(ranges::isLanguageCode),
        flag};
    auto key = [](const std::vector<os::WriteValue>&) { return std::string("config"); };
    return new std::vector<os::KeptStatement>{{kUpdateConfig, values, key}, {kUpdateConfigBefore, values, key}};
  }();
  return *statements;
}

bool Config::initWithDatabase(sqlite3* database, const std::function<MadeAgain()>& madeAgain) {
  database_ = database;
  schemaReady_ = updateDBSchema();
  if (!schemaReady_) {
    // The table lacks columns that could not be added: keep the stored row as it is and run on defaults.
    loadDefaults();
    return true;
  }

  // The settings are the first row; a table without one runs on the defaults.
  std::optional<int64_t> row;
  bool readFailed = false;
  if (sqlite3_stmt* statement = sql::prepareRead(database_, "SELECT rowid FROM config ORDER BY rowid LIMIT 1",
                                                 "the settings")) {
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      row = sqlite3_column_int64(statement, 0);
    } else if (result != SQLITE_DONE) {
      readFailed = true;
      os::log("Reading the settings failed (%s): their defaults are used.", sql::message(database_).c_str());
    }
    sqlite3_finalize(statement);
  } else {
    readFailed = true;
  }

  ++deferWrites_;
  if (row) {
    // Each cell on its own: a damaged one (longer than the bound, or unreadable) takes its default, logged, and the
    // rest of the row stands.
    std::vector<os::BoundedCell> cells = sql::readCells(database_, "config", "rowid", *row, kConfigColumns);
    // The row as stored, each cell as a save writes it: integers, and texts for the marks and the states.
    stored_.emplace();
    for (size_t column = 0; column < cells.size() && stored_; ++column) {
      const os::BoundedCell& cell = cells[column];
      const bool text = column == kNewPacks || column == kState;
      if (!cell.hasValue() || cell.type != (text ? SQLITE_TEXT : SQLITE_INTEGER)) {
        stored_.reset();
      } else if (text) {
        stored_->emplace_back(cell.bytes);
      } else {
        stored_->emplace_back(cell.integer);
      }
    }
    auto flag = [&](ConfigColumn column, int32_t fallback, const char* what) {
      return static_cast<int32_t>(ranges::cellCode(cells[column], 0, 1, fallback, what));
    };
    music_ = flag(kMusic, 1, "The music setting");
    sound_ = flag(kSound, 1, "The sound setting");
    auto storedTheme = static_cast<int32_t>(
        ranges::cellCode(cells[kTheme], 0, ranges::kNumberOfThemes - 1, 0, "The configured theme"));
    tutorial_hint_ = flag(kTutorialHint, 1, "The hint tutorial mark");
    tutorial_undo_ = flag(kTutorialUndo, 1, "The undo tutorial mark");
    puzzle_preview_ = flag(kPuzzlePreview, 1, "The puzzle preview setting");
    show_notification_ = flag(kNotification, 1, "The new-theme notice mark");
    std::string newPacks = sql::cellText(cells[kNewPacks]).value_or("");
    // A packed version, unsigned 32-bit.
    config_version_ = static_cast<int32_t>(static_cast<uint32_t>(ranges::cellCode(
        cells[kVersion], 0, std::numeric_limits<uint32_t>::max(), 0, "The settings' version")));
    std::optional<std::string> state = sql::cellText(cells[kState]);
    const os::BoundedCell& language = cells[kLanguage];
    language_ = language.hasValue() && ranges::isLanguageCode(language.integer)
                    ? static_cast<int32_t>(language.integer)
                    : static_cast<int32_t>(ranges::cellCode(language, 0, 0, 0, "The configured interface language"));
    never_reset_puzzle_ = flag(kNeverReset, 0, "The reset confirmation setting");

    setTheme(storedTheme);
    // An update of the application drops every new-puzzle mark.
    if (static_cast<uint32_t>(config_version_) >= AppGlobals::sharedAppGlobals()->getAppIntVersion()) {
      setPackData(newPacks);
    } else {
      setPackData("");
    }
    setStateData(state);
  } else {
    loadDefaults();
    if (readFailed) {
      // Settings that could not be read are not written over with the defaults: a later change of a setting writes
      // them, as any save does.
      pendingWrite_ = false;
    } else {
      // The table read, and holds no row: the settings are damaged. They are made again from the defaults and what
      // the game keeps elsewhere of the player's choices (AppGlobals::initializeConfiguration), the notice of what
      // the row holds owed before it is written: a kill at any moment leaves no row (the next start makes it again,
      // and tells it) or this row whole, its notice owed.
      const MadeAgain made = madeAgain ? madeAgain() : MadeAgain{};
      if (made.language) language_ = *made.language;
      if (made.imported) {
        music_ = (*made.imported)[0];
        sound_ = (*made.imported)[1];
        setTheme((*made.imported)[2]);
      }
      os::log("Config: the settings row is missing from users.db: made again from the defaults%s.",
              made.imported ? ", its sound and theme those of game.cfg" : "");
      rowMadeAgain_ = true;
      pendingWrite_ = true;
      AppGlobals::reportSaveNotice(made.imported ? kRowMadeImportedNotice : kRowMadeNotice);
    }
  }
  --deferWrites_;
  if (pendingWrite_) {
    const bool written = updateDatabase();
    if (rowMadeAgain_) rowMadeAgainWritten_ = written;
    // A row never saved (a full disk) is not told as made: the next start makes it again, and tells it then. One
    // kept for another program's lock is made when the lock ends, and stays told.
    if (rowMadeAgain_ && !written && sql::keptSaveCount() == 0) {
      AppGlobals::withdrawSaveNotice(kRowMadeNotice);
      AppGlobals::withdrawSaveNotice(kRowMadeImportedNotice);
    }
  }
  return true;
}

void Config::loadDefaults() {
  ++deferWrites_;
  music_ = 1;
  sound_ = 1;
  setTheme(0);
  puzzle_preview_ = 1;
  tutorial_hint_ = 1;
  tutorial_undo_ = 1;
  show_notification_ = 1;
  setPackData("");
  config_version_ = 0;
  language_ = 0;
  never_reset_puzzle_ = 0;
  setStateData(std::nullopt);
  --deferWrites_;
  if (pendingWrite_) updateDatabase();
}

bool Config::updateDBSchema() { return users_schema::addMissingColumns(database_, "config"); }

bool Config::updateDatabase() {
  if (deferWrites_ > 0) {
    pendingWrite_ = true;
    return false;
  }
  pendingWrite_ = false;
  if (database_ == nullptr) return false;
  if (!schemaReady_) {
    os::log("Config: the settings table could not be upgraded; settings are kept for this run only.");
    return false;
  }
  uint32_t version = AppGlobals::sharedAppGlobals()->getAppIntVersion();
  config_version_ = static_cast<int32_t>(version);

  std::vector<os::WriteValue> values = {
      int64_t{music_},          int64_t{sound_},         int64_t{theme_},
      int64_t{tutorial_hint_},  int64_t{tutorial_undo_}, int64_t{puzzle_preview_},
      int64_t{show_notification_}, getNewsPacksString(), static_cast<int64_t>(version),
      getStateString(),         int64_t{language_},      int64_t{never_reset_puzzle_}};
  // The row holds these already: nothing to write (a start that changes no setting writes none).
  if (stored_ && *stored_ == values) return true;
  stored_ = values;
  if (sql::save(database_, "config", kUpdateConfig, std::move(values))) return true;
  stored_.reset();
  return false;
}

int32_t Config::getState(int32_t index) const {
  if (index < 0 || index >= kNumberOfStates) return 0;
  if (!AppGlobals::sharedAppGlobals()->isNewFeature()) return 0;
  return m_ConfigState[index];
}

void Config::setState(int32_t index, int32_t value) {
  if (index < 0 || index >= kNumberOfStates) return;
  m_ConfigState[index] = value;
  updateDatabase();
}

void Config::setStateData(const std::optional<std::string>& text) {
  ++deferWrites_;
  for (int32_t& state : m_ConfigState) state = 0;
  if (!text) {
    for (int32_t i = 0; i < kNumberOfStates; ++i) {
      if (i != 4 && i != 15) setState(i, 1);
    }
  } else {
    long long lastIndex = -1;
    for (const std::string& part : split(*text, ",")) {
      size_t pos = 0;
      while (pos < part.size() && part[pos] == ' ') ++pos;
      long long index = 0;
      if (!readInteger(part, pos, index)) continue;
      while (pos < part.size() && (part[pos] == ':' || part[pos] == ' ')) ++pos;
      long long value = 0;
      readInteger(part, pos, value);
      lastIndex = index;
      if (index < 0 || index >= kNumberOfStates) continue;
      setState(static_cast<int32_t>(index), static_cast<int32_t>(value));
    }
    for (long long i = std::max(lastIndex + 1, 0LL); i < kNumberOfStates; ++i) {
      setState(static_cast<int32_t>(i), i == 15 ? 0 : 1);
    }
  }
  --deferWrites_;
  if (pendingWrite_ && deferWrites_ == 0) updateDatabase();
}

std::string Config::getStateString() const {
  std::string text;
  for (int i = 0; i < kNumberOfStates; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(i) + ':' + std::to_string(m_ConfigState[i]);
  }
  return text;
}

void Config::setPackData(const std::string& text) {
  for (auto& mark : m_NewPacksData) mark = 0;
  for (auto& row : m_NewSubPacksData) {
    for (auto& mark : row) mark = 0;
  }
  for (const std::string& item : split(text, " ")) {
    std::vector<long long> numbers;
    for (const std::string& token : split(item, ":,")) {
      size_t pos = 0;
      long long value = 0;
      if (readInteger(token, pos, value)) numbers.push_back(value);
    }
    if (numbers.empty()) continue;
    long long pack = numbers[0];
    if (pack < 0 || pack >= kNumberOfPacks) continue;
    for (size_t i = 1; i < numbers.size(); ++i) {
      long long position = numbers[i];
      if (position < 0 || position >= kSubPacksPerPack) continue;
      m_NewSubPacksData[pack][position] = 1;
      m_NewPacksData[pack] = 1;
    }
  }
}

std::string Config::getNewsPacksString() const {
  std::string text;
  for (int pack = 0; pack < kNumberOfPacks; ++pack) {
    if (pack > 0) text += ' ';
    text += std::to_string(pack) + ':';
    bool first = true;
    for (int position = 0; position < kSubPacksPerPack; ++position) {
      if (!m_NewSubPacksData[pack][position]) continue;
      if (!first) text += ',';
      text += std::to_string(position);
      first = false;
    }
  }
  return text;
}

bool Config::isContainNewPuzzleInPack(uint32_t pack, uint64_t position) const {
  if (pack >= kNumberOfPacks || !m_NewPacksData[pack]) return false;
  if (position >= kSubPacksPerPack) return true;
  return m_NewSubPacksData[pack][position] != 0;
}

void Config::resetContianNewPuzzleInPack(uint32_t pack, uint64_t position) {
  if (pack >= kNumberOfPacks || !m_NewPacksData[pack]) return;
  if (position < kSubPacksPerPack) {
    m_NewSubPacksData[pack][position] = 0;
    for (uint8_t mark : m_NewSubPacksData[pack]) {
      if (mark) {
        updateDatabase();
        return;
      }
    }
  }
  m_NewPacksData[pack] = 0;
  updateDatabase();
}

std::vector<std::string> Config::getSpriteSheetByTheme(int32_t theme) {
  if (theme < 6 || theme > 13) return {};
  return {os::format("theme%02d-0.plist", theme), os::format("theme%02d-1.plist", theme)};
}

void Config::setTheme(int32_t theme) {
  theme = static_cast<int32_t>(ranges::within(theme, 0, ranges::kNumberOfThemes - 1, 0, "A theme"));
  if (theme == theme_) return;
  ThemeSheetCache* cache = ThemeSheetCache::shared();
  if (cache) {
    for (const std::string& sheet : getSpriteSheetByTheme(theme_)) cache->removeSpriteFramesFromFile(sheet);
  }
  theme_ = theme;
  if (cache) {
    for (const std::string& sheet : getSpriteSheetByTheme(theme_)) cache->addSpriteFramesWithFile(sheet);
  }
}

int32_t Config::getConfigValue(const std::string& key) {
  os::Value stored = os::UserDefaults::standardUserDefaults()->objectForKey(key);
  return static_cast<int32_t>(ranges::valueCount(stored, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max(), key.c_str()));
}

void Config::setConfigValue(const std::string& key, int32_t value) {
  os::UserDefaults::standardUserDefaults()->setInteger(value, key);
}
