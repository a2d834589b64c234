// The version file, and the data of old versions: the first save files imported into the user database and the
// single best-move files split into the per-pack files.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/SaveNotices.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/store/KeptWrites.h"

using namespace save_notices;

namespace {

// The most each file of old versions may hold, with room: beyond it the file is damaged, kept aside and not read.
// "version.dat" is 4 bytes; "game.sav" 3 + 2 x 6 words of 4 bytes; "game.cfg" 4 bytes; the old best-move files at
// most 12000 bytes (four packs of up to 800 values).
constexpr size_t kMaxVersionFileBytes = 4096;
constexpr size_t kMaxOldSaveFileBytes = 64 * 1024;
constexpr size_t kMaxOldBestMovesFileBytes = 64 * 1024;

// The little-endian 32-bit word at `index`; 0 when the file ends before it.
uint32_t wordAt(const std::vector<uint8_t>& bytes, uint64_t index) {
  if (index >= bytes.size() / 4) return 0;
  const uint8_t* p = bytes.data() + index * 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> wordsToBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return bytes;
}

// The leading integer of a component, as the platform's integerValue reads it.
int64_t componentValue(const std::string& text) { return os::integerValueOfText(text); }

std::vector<std::string> splitVersion(const std::string& version) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Splits an old single best-move file into the per-pack files of packs 0-3.
void convertStatsFile(const AppGlobals& globals, const std::string& oldPath, const char* newFormat) {
  std::vector<uint8_t> bytes;
  if (os::readOrKeepAside(oldPath, bytes, kMaxOldBestMovesFileBytes) != os::ReadStatus::Read || bytes.empty()) return;
  std::array<uint32_t, 4> perPack{};
  std::array<uint64_t, 4> firstIndex{};
  bool extended = false;
  switch (bytes.size()) {
    case 12000:
      perPack = {800, 800, 700, 700};
      extended = true;
      break;
    case 9600:
      perPack = {600, 600, 600, 600};
      break;
    case 8000:
      perPack = {500, 500, 500, 500};
      break;
    case 6400:
      perPack = {400, 400, 400, 400};
      break;
    default:
      perPack = {200, 200, 200, 200};
      break;
  }
  // Four blocks of equal size first (600 each in the extended layout), then, in the extended layout, one more
  // block of 600 values: 200 for pack 0, 200 for pack 1, 100 for pack 2 and 100 for pack 3.
  uint32_t block = extended ? 600 : perPack[0];
  for (uint32_t pack = 0; pack < 4; ++pack) firstIndex[pack] = static_cast<uint64_t>(pack) * block;
  const std::array<uint64_t, 4> extraStart = {2400, 2600, 2800, 2900};
  for (uint32_t pack = 0; pack < 4; ++pack) {
    // Each file as long as its pack, which reads a file of any other length as damaged: an old layout of fewer
    // puzzles is followed by zeros, values past the pack are left out. The layout's own length where the packs are
    // not there yet.
    const uint32_t puzzles = globals.numberOfPuzzlesInPack(pack);
    std::vector<uint32_t> values(puzzles != 0 ? puzzles : perPack[pack], 0);
    for (uint32_t i = 0; i < std::min<uint32_t>(perPack[pack], static_cast<uint32_t>(values.size())); ++i) {
      values[i] = i < block ? wordAt(bytes, firstIndex[pack] + i) : wordAt(bytes, extraStart[pack] + (i - block));
    }
    std::string path = os::documentsPath(os::format(newFormat, pack));
    if (!os::writeFileAtomically(path, wordsToBytes(values))) {
      os::log("AppGlobals: %s could not be written.", path.c_str());
      AppGlobals::reportSaveFailure();
    }
  }
}

}  // namespace

uint32_t AppGlobals::packVersion(const std::string& version) {
  std::vector<std::string> parts = splitVersion(version);
  uint32_t major = parts.size() >= 1 ? static_cast<uint32_t>(componentValue(parts[0])) : 1;
  uint32_t minor = parts.size() >= 2 ? static_cast<uint32_t>(componentValue(parts[1])) : 5;
  uint32_t high = 9;
  uint32_t low = 6;
  if (parts.size() >= 3) {
    const std::string& third = parts[2];
    int64_t value = componentValue(third);
    if (third.size() >= 2) {
      high = static_cast<uint32_t>(value / 10);
      low = static_cast<uint32_t>(value % 10 < 0 ? -(value % 10) : value % 10);
    } else {
      high = static_cast<uint32_t>(value);
      low = 0;
    }
  }
  return major << 24 | minor << 16 | high << 8 | low;
}

std::string AppGlobals::getAppStringVersion() {
  if (!appStringVersion_) {
    std::string path = os::pathForResource("Info", "plist");
    os::Value info = path.empty() ? os::Value() : os::dictionaryWithContentsOfFile(path);
    appStringVersion_ = info["CFBundleShortVersionString"].stringValue();
  }
  return *appStringVersion_;
}

uint32_t AppGlobals::getAppIntVersion() { return packVersion(getAppStringVersion()); }

void AppGlobals::loadSavedGameVersionFromFile() {
  savedGameVersion_ = 0;
  versionFileWritten_ = false;
  std::vector<uint8_t> bytes;
  if (os::readOrKeepAside(documentsFile("version.dat"), bytes, kMaxVersionFileBytes) != os::ReadStatus::Read) return;
  // One packed version that this game or an earlier one wrote: from 1.0.0 up to this game's own, its last byte
  // 0 to 9 (packVersion). Anything else is damaged: kept aside as any damaged file is, rather than written over by
  // this start's version, and read as none.
  const uint32_t version = wordAt(bytes, 0);
  const uint32_t first = packVersion("1.0.0");
  const uint32_t latest = getAppIntVersion() >= first ? getAppIntVersion() : UINT32_MAX;  // none without a version
  const bool aVersion = bytes.size() == 4 && version >= first && version <= latest && (version & 0xFF) <= 9;
  if (!aVersion) {
    std::string aside = os::keepAside(documentsFile("version.dat"));
    os::log("version.dat holds %zu bytes (first word 0x%08x), not a version of this game: read as none%s",
            bytes.size(), version,
            aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside)).c_str());
    return;
  }
  savedGameVersion_ = version;
}

bool AppGlobals::savedGamesOfOlderVersion() { return !rowsOfThisVersion_ && savedGameVersion_ < getAppIntVersion(); }

void AppGlobals::readFolderVersionFromRows() {
  rowsOfThisVersion_ = false;
  // A users.db this start made (the template, stamped with the running version) says nothing of the folder's past.
  if (usersDB_ == nullptr || usersDBFresh_ || usersDBFromTemplate_) return;
  sqlite3_stmt* statement = sql::prepareRead(
      usersDB_,
      "SELECT CASE WHEN typeof(config_version)='integer' THEN config_version END FROM config ORDER BY rowid LIMIT 1",
      "the settings' version");
  if (statement == nullptr) return;
  std::optional<int64_t> version;
  if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_INTEGER) {
    version = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  // A later version's rows are no older version's either.
  if (!version || *version < static_cast<int64_t>(getAppIntVersion())) return;
  rowsOfThisVersion_ = true;
  if (savedGameVersion_ < getAppIntVersion()) {
    os::log("AppGlobals: users.db says this version saved it, though version.dat says %s: the saved games are this "
            "version's, and version.dat is written again.",
            savedGameVersion_ == 0 ? "none" : os::format("0x%08x", savedGameVersion_).c_str());
  }
}

bool AppGlobals::writeVersionFile() {
  if (versionFileWritten_) return true;
  const uint32_t version = getAppIntVersion();
  // An update from 1.6.0 asked for the daily puzzles' notification already: that mark goes before the version that
  // would forget where the saved games came from (a kill between leaves the version to write again, and the mark).
  if (savedGameVersion_ == 0x1060000) {
    os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
    defaults->setBool(true, kAskedOptinDailyPuzzleKey);
    if (!defaults->writeNow()) {
      os::log("AppGlobals: the update's notification mark could not be saved: version.dat is not written yet.");
      return false;
    }
  }
  if (!os::writeFileAtomically(documentsFile("version.dat"), wordsToBytes({version}))) {
    os::log("AppGlobals: version.dat could not be written.");
    return false;
  }
  versionFileWritten_ = true;
  return true;
}

bool AppGlobals::updateSavedGameVersion() {
  uint32_t version = getAppIntVersion();
  if (savedGameVersion_ >= version) return false;
  // The next start would take the saved games for an older version's and convert them again.
  if (!writeVersionFile()) reportSaveFailure();
  savedGameVersion_ = version;
  return true;
}

void AppGlobals::markSavedGamesOfThisVersion() {
  const uint32_t version = getAppIntVersion();
  if (savedGameVersion_ >= version || versionFileWritten_) return;
  // An update's news on the options (the main menu shows its badge) is owed by the version read: written before the
  // version that would forget it.
  if (savedGameVersion_ != 0 && config_) config_->setState(18, 1);
  // The old best-move files are this version's only once the main menu has converted them; a counter without its
  // row (one that could not be added) would be told as missing at the next start, which an older version's file
  // never held; saved games that are not saved are not marked.
  if (usersDBFromTemplate_ || oldSaveFileExists("relax.mvs") || oldSaveFileExists("challenge.mvs") || !statistics_ ||
      !statistics_->holdsEveryCounter()) {
    return;
  }
  // The main menu tries again where it fails, as it always did.
  if (!writeVersionFile()) return;
  os::log("AppGlobals: the saved games are of this version (%s) from now on.", getAppStringVersion().c_str());
}

namespace {

// The user defaults' mark of an old file whose data is in the database already but that could not be moved to its
// backup name: it is left where it is, and never read again.
std::string importedMark(const std::string& fileName) { return "imported_" + fileName; }

}  // namespace

bool AppGlobals::oldSaveFileExists(const std::string& fileName) const {
  if (os::UserDefaults::standardUserDefaults()->boolForKey(importedMark(fileName))) return false;
  return os::isRegularFile(documentsFile(fileName));
}

bool AppGlobals::backupOldSaveFile(const std::string& fileName) {
  std::string path = documentsFile(fileName);
  std::string backup = os::format("%s.vdk130", path.c_str());
  // An older backup of the same name is replaced.
  if (os::renameFile(path, backup)) return true;
  int error = errno;
  // Gone already: kept aside as damaged when it was read.
  if (error == ENOENT) return false;
  // The data is in the database already: the file is the player's and stays where it is, marked so that the
  // one-time import does not run again at a later start and write it over newer progress.
  os::log("AppGlobals: %s could not be moved to its backup name (%s); it is left as it is, and not read again.",
          fileName.c_str(), std::strerror(error));
  os::UserDefaults::standardUserDefaults()->setBool(true, importedMark(fileName));
  return false;
}

namespace {

// The statements the two imports wrote in earlier releases: the first profile's places from game.sav (a mode of two,
// six packs of 600 puzzles), and the settings' first bytes from game.cfg, as they stand (the settings' reader held
// them to their ranges). The imports now write each row anew through its ordinary save; these stay declared, so that
// what an earlier release left waiting is made after an update.
constexpr const char* kImportedProfileKey = "profile 1 from game.sav";
constexpr const char* kImportProfile = "UPDATE profiles SET mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=? WHERE pk=1";
constexpr const char* kImportedConfigKey = "config from game.cfg";
const std::string& importConfigText() {
  static const auto* text = new std::string(std::string("UPDATE config SET music=?,sound=?,theme=?") + Config::kSettingsRow);
  return *text;
}

}  // namespace

const std::vector<os::KeptStatement>& AppGlobals::importKeptSaves() {
  static const auto* statements = [] {
    const os::KeptValue pack = os::KeptValue::integerIn(0, 5);
    const os::KeptValue puzzle = os::KeptValue::integerIn(0, 599);
    const os::KeptValue byte = os::KeptValue::integerIn(0, 255);
    return new std::vector<os::KeptStatement>{
        {kImportProfile,
         {os::KeptValue::integerIn(0, 1), pack, puzzle, pack, puzzle},
         [](const std::vector<os::WriteValue>&) { return std::string(kImportedProfileKey); }},
        {importConfigText(),
         {byte, byte, byte},
         [](const std::vector<os::WriteValue>&) { return std::string(kImportedConfigKey); }}};
  }();
  return *statements;
}

bool AppGlobals::importsIntoRowsRead() {
  return usersDBFresh_ || usersDBFromTemplate_ || savedGamesOfOlderVersion();
}

bool AppGlobals::importOwed(const char* textId) const {
  std::lock_guard<std::mutex> lock(noticeMutex_);
  return noticesTold_.count(textId) != 0;
}

void AppGlobals::oweImportsIntoRowsRead() {
  if (usersDBFromTemplate_ || usersDB_ == nullptr || !importsIntoRowsRead()) return;
  // The row's integers as stored, or nothing where the row is missing (made again at the start, with a notice of its
  // own); a cell that is no integer reads as a value no import equals.
  auto storedRow = [this](const char* query, size_t columns) -> std::optional<std::vector<int64_t>> {
    sqlite3_stmt* statement = sql::prepareRead(usersDB_, query, "the row an old file is imported into");
    if (statement == nullptr) return std::nullopt;
    std::optional<std::vector<int64_t>> row;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      row.emplace();
      for (size_t i = 0; i < columns; ++i) {
        const int column = static_cast<int>(i);
        row->push_back(sqlite3_column_type(statement, column) == SQLITE_INTEGER
                           ? sqlite3_column_int64(statement, column)
                           : std::numeric_limits<int64_t>::min());
      }
    }
    sqlite3_finalize(statement);
    return row;
  };
  if (!templateHeldPlace_) {
    if (std::optional<OldPlaces> places = readOldPlaces()) {
      const std::vector<int64_t> imported = {places->mode, places->relaxPack, places->relaxPuzzle,
                                             places->challengePack, places->challengePuzzle};
      auto row = storedRow("SELECT mode,pack1,puzzle1,pack2,puzzle2 FROM profiles WHERE pk=1", imported.size());
      if (row && *row != imported) reportSaveNotice(kNoticeImportedPlace);
    }
  }
  if (!templateHeldSettings_) {
    if (std::optional<OldSettings> settings = readOldSettings()) {
      const std::vector<int64_t> imported = {settings->music, settings->sound, settings->theme};
      auto row = storedRow("SELECT music,sound,theme FROM config ORDER BY rowid LIMIT 1", imported.size());
      if (row && *row != imported) reportSaveNotice(kNoticeImportedSettings);
    }
  }
}

std::optional<AppGlobals::OldPlaces> AppGlobals::readOldPlaces() {
  std::vector<uint8_t> bytes;
  if (!oldSaveFileExists("game.sav") ||
      os::readOrKeepAside(documentsFile("game.sav"), bytes, kMaxOldSaveFileBytes) != os::ReadStatus::Read ||
      bytes.empty()) {
    return std::nullopt;
  }
  OldPlaces places;
  places.mode = wordAt(bytes, 0);
  places.relaxPack = wordAt(bytes, 1);
  places.challengePack = wordAt(bytes, 2);
  // The puzzle words are found through the stored pack words, before those are range-tested.
  places.relaxPuzzle = wordAt(bytes, 3 + 2 * static_cast<uint64_t>(places.relaxPack));
  places.challengePuzzle = wordAt(bytes, 4 + 2 * static_cast<uint64_t>(places.challengePack));
  if (places.mode >= 2) places.mode = 0;
  if (places.relaxPack >= 6) places.relaxPack = 0;
  if (places.relaxPuzzle >= 600) places.relaxPuzzle = 0;
  if (places.challengePack >= 6) places.challengePack = 0;
  if (places.challengePuzzle >= 600) places.challengePuzzle = 0;
  return places;
}

std::optional<AppGlobals::OldSettings> AppGlobals::readOldSettings() {
  std::vector<uint8_t> bytes;
  if (!oldSaveFileExists("game.cfg") ||
      os::readOrKeepAside(documentsFile("game.cfg"), bytes, kMaxOldSaveFileBytes) != os::ReadStatus::Read ||
      bytes.empty()) {
    return std::nullopt;
  }
  auto byteAt = [&](size_t index) { return index < bytes.size() ? bytes[index] : 0; };
  // Held to their ranges as the settings' reader holds them.
  OldSettings settings;
  settings.music = static_cast<int32_t>(ranges::within(byteAt(0), 0, 1, 1, "The old music setting"));
  settings.sound = static_cast<int32_t>(ranges::within(byteAt(1), 0, 1, 1, "The old sound setting"));
  settings.theme = static_cast<int32_t>(
      ranges::within(byteAt(3), 0, ranges::kNumberOfThemes - 1, 0, "The old theme"));
  return settings;
}

bool AppGlobals::importSaveFileToDatabase() {
  std::optional<OldPlaces> places = readOldPlaces();
  if (!places) return true;  // nothing to import (a damaged file was kept aside as it was read)
  // The old game had one profile, the row of key 1: the profile read from it takes the places, and its whole row is
  // written (a row without that key takes nothing, as before).
  PlayerProfile* profile = nullptr;
  os::Ref<PlayerProfile> unplayed;
  for (const os::Ref<PlayerProfile>& played : playerProfiles_) {
    if (played && played->primaryKey() == 1) profile = played.get();
  }
  if (profile == nullptr) {
    unplayed.adopt(
        os::createOwned<PlayerProfile>([&](PlayerProfile* p) { return p->initWithPrimaryKey(1, usersDB_); }));
    profile = unplayed.get();
  }
  if (profile == nullptr) return true;
  profile->setCurrentMode(places->mode);
  profile->setPlace(0, places->relaxPack, places->relaxPuzzle);
  profile->setPlace(1, places->challengePack, places->challengePuzzle);
  if (profile->saveRow()) return true;
  os::log("AppGlobals: game.sav's places could not be saved in the profile's row: the file stays for the next start.");
  return false;
}

bool AppGlobals::importConfigFileToDatabase() {
  if (!config_) return false;
  std::optional<OldSettings> settings = readOldSettings();
  if (!settings) return true;
  // The settings row written anew.
  config_->setMusic(settings->music);
  config_->setSound(settings->sound);
  config_->setTheme(settings->theme);
  if (config_->updateDatabase()) return true;
  os::log("AppGlobals: game.cfg's settings could not be saved in the settings row: the file stays for the next start.");
  return false;
}

void AppGlobals::convertRelaxStatsToNewFormat() {
  convertStatsFile(*this, documentsFile("relax.mvs"), "relax%02d.mvs");
}

void AppGlobals::convertChallengeStatsToNewFormat() {
  convertStatsFile(*this, documentsFile("challenge.mvs"), "challenge%02d.mvs");
}
