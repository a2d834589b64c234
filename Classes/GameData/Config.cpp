#include "Classes/GameData/Config.h"

#include <cstdlib>
#include <limits>
#include <sstream>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/ThemeSheetCache.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/UserDefaults.h"

namespace {

const char* const kSelectConfig =
    "SELECT music,sound,theme,tutorial_hint,tutorial_undo,puzzle_preview,xmas_notification,typeof(newpacks),"
    "config_version,typeof(state),language, never_reset_puzzle FROM config";
// The settings row only, found by its key, however many rows the table holds.
const std::string kUpdateConfig = std::string(
    "UPDATE config SET music=?,sound=?,theme=?,tutorial_hint=?,tutorial_undo=?,puzzle_preview=?,"
    "xmas_notification=?,newpacks=?,config_version=?,state=?,language=?,never_reset_puzzle=?") + Config::kSettingsRow;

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

std::optional<std::string> Config::readText(const char* column) {
  sqlite3_stmt* statement = sql::tryPrepare(database_, os::format("SELECT %s FROM config LIMIT 1", column));
  if (statement == nullptr) return std::nullopt;
  std::optional<std::string> text = sql::boundedText(database_, statement, os::format("config.%s", column).c_str());
  sqlite3_finalize(statement);
  return text;
}

bool Config::initWithDatabase(sqlite3* database) {
  database_ = database;
  schemaReady_ = updateDBSchema();
  if (!schemaReady_) {
    // The table lacks columns that could not be added: keep the stored row as it is and run on defaults.
    loadDefaults();
    return true;
  }

  sqlite3_stmt* statement = sql::prepare(database_, kSelectConfig);
  ++deferWrites_;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    music_ = sqlite3_column_int(statement, 0);
    sound_ = sqlite3_column_int(statement, 1);
    auto storedTheme = static_cast<int32_t>(
        ranges::columnCode(statement, 2, 0, ranges::kNumberOfThemes - 1, 0, "The configured theme"));
    tutorial_hint_ = sqlite3_column_int(statement, 3);
    tutorial_undo_ = sqlite3_column_int(statement, 4);
    puzzle_preview_ = sqlite3_column_int(statement, 5);
    show_notification_ = sqlite3_column_int(statement, 6);
    // The two texts are read on their own under a bound (a longer one is damaged: its default); the row's query
    // loads neither.
    std::string newPacks = readText("newpacks").value_or("");
    config_version_ = sqlite3_column_int(statement, 8);
    std::optional<std::string> state = readText("state");
    const int64_t language = sqlite3_column_int64(statement, 10);
    language_ = ranges::isLanguageCode(language)
                    ? static_cast<int32_t>(language)
                    : static_cast<int32_t>(ranges::within(language, 0, 0, 0, "The configured interface language"));
    never_reset_puzzle_ = sqlite3_column_int(statement, 11);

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
  }
  sqlite3_finalize(statement);
  --deferWrites_;
  if (pendingWrite_) updateDatabase();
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

bool Config::updateDBSchema() {
  bool ready = true;
  ready &= sql::upgradeColumns(database_, "SELECT tutorial_hint,tutorial_undo FROM config",
                               {"ALTER TABLE config ADD COLUMN tutorial_hint INTEGER DEFAULT 1",
                                "ALTER TABLE config ADD COLUMN tutorial_undo INTEGER DEFAULT 1"});
  ready &= sql::upgradeColumns(database_, "SELECT puzzle_preview FROM config",
                               {"ALTER TABLE config ADD COLUMN puzzle_preview INTEGER DEFAULT 1"});
  ready &= sql::upgradeColumns(database_, "SELECT xmas_notification FROM config",
                               {"ALTER TABLE config ADD COLUMN xmas_notification INTEGER DEFAULT 1"});
  ready &= sql::upgradeColumns(database_, "SELECT newpacks FROM config",
                               {os::format("ALTER TABLE config ADD COLUMN newpacks TEXT(255) DEFAULT '%s'", "")});
  ready &= sql::upgradeColumns(database_, "SELECT config_version FROM config",
                               {"ALTER TABLE config ADD COLUMN config_version INTEGER DEFAULT 0"});
  ready &= sql::upgradeColumns(database_, "SELECT state FROM config",
                               {"ALTER TABLE config ADD COLUMN state TEXT(255) DEFAULT NULL"});
  ready &= sql::upgradeColumns(database_, "SELECT language FROM config",
                               {"ALTER TABLE config ADD COLUMN language INTEGER DEFAULT 0"});
  ready &= sql::upgradeColumns(database_, "SELECT never_reset_puzzle FROM config",
                               {"ALTER TABLE config ADD COLUMN never_reset_puzzle INTEGER DEFAULT 0"});
  return ready;
}

void Config::updateDatabase() {
  if (deferWrites_ > 0) {
    pendingWrite_ = true;
    return;
  }
  pendingWrite_ = false;
  if (database_ == nullptr) return;
  if (!schemaReady_) {
    os::log("Config: the settings table could not be upgraded; settings are kept for this run only.");
    return;
  }
  uint32_t version = AppGlobals::sharedAppGlobals()->getAppIntVersion();
  config_version_ = static_cast<int32_t>(version);

  sql::save(database_, "config", kUpdateConfig,
            {int64_t{music_}, int64_t{sound_}, int64_t{theme_}, int64_t{tutorial_hint_}, int64_t{tutorial_undo_},
             int64_t{puzzle_preview_}, int64_t{show_notification_}, getNewsPacksString(),
             static_cast<int64_t>(version), getStateString(), int64_t{language_}, int64_t{never_reset_puzzle_}});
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
