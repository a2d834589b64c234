#include "Classes/GameData/AppGlobals.h"

// The start's care of the data folder's files, and the databases: users.db made, opened, checked, repaired or
// started again, and closed.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>

#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/KeptAsideNotice.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveNotices.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "Classes/GameData/StartRefusal.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/UsersSchema.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/OutsideDatabase.h"

using namespace save_notices;

// --- The start's care of the data folder's files, and the opening of the databases (users.db made, checked,
// repaired or started again) ---

namespace {

// The path of a folder of the declared files (os::declaredDataFolders: "" for the data folder itself).
std::string declaredFolderPath(const std::string& folder) {
  return folder.empty() ? os::documentsDirectory() : os::documentsPath(folder);
}

}  // namespace

void AppGlobals::keepAsideWhatIsNotAFile() {
  // A link, a pipe or a folder where the game keeps a file is a damaged file: moved aside before anything reads or
  // writes it, and so is anything but a folder in the place of one of their folders. Every declared file alike
  // (os/foundation/DataFiles.h), but users.db and its journals, looked at when the database is opened, and a lock,
  // by its taker.
  auto keep = [](const std::string& path, const std::string& name, const std::string& kind, const char* what) {
    std::string aside = os::keepAside(path);
    os::log("%s is %s, not a %s: %s", name.c_str(), kind.c_str(), what,
            aside.empty() ? "it cannot be moved aside" : ("kept as " + os::lastPathComponent(aside)).c_str());
  };
  for (const std::string& folder : os::declaredDataFolders()) {
    const std::string path = declaredFolderPath(folder);
    if (!folder.empty() && os::fileExists(path) && !os::isDirectory(path)) {
      std::string kind = os::notAFile(path);
      keep(path, folder, kind.empty() ? "a file" : kind, "folder");
      continue;
    }
    for (const os::CloudContainer::Entry& entry : os::CloudContainer::list(path)) {
      const std::string name = os::lastPathComponent(entry.path);
      os::DataFile file;
      if (!os::findDataFile(folder, name, file) || file.kind == os::DataFileKind::Lock || file.checkedAtOpen) continue;
      std::string kind = os::notAFile(entry.path);
      if (!kind.empty()) keep(entry.path, folder.empty() ? name : folder + "/" + name, kind, "file");
    }
  }
}

void AppGlobals::removeInterruptedWrites() {
  // Every file the game writes whole goes through a temporary of its own form (os::temporaryName); only those of
  // the declared files written whole are touched (a database is written whole by a repair, which puts the repaired
  // file in place the same way).
  for (const std::string& folder : os::declaredDataFolders()) {
    auto ours = [&folder](const std::string& name) {
      os::DataFile file;
      bool journal = false;
      return os::findDataFile(folder, name, file, &journal) && !journal &&
             (file.kind == os::DataFileKind::WrittenWhole || file.kind == os::DataFileKind::Database);
    };
    for (const std::string& name : os::removeTemporaryLeftovers(declaredFolderPath(folder), ours)) {
      os::log("Removed %s, left by a write that was cut off", (folder.empty() ? name : folder + "/" + name).c_str());
    }
  }
  // The save files' writes into the cloud container: finished or dropped, and their temporaries removed.
  auto saveFile = [](const std::string& name) { return name.starts_with("vdms_"); };
  for (const std::string& path : os::CloudContainer::removeInterruptedWrites(saveFile)) {
    os::log("Removed %s, left by a write that was cut off", path.c_str());
  }
}

namespace {

// The template's rows as this start makes them: the profile with the sealed hints and hint slots (a users.db
// started again where the seal outlived it) and the places of an old version's game.sav, the settings with the
// interface language the player chose last and the sound and theme of an old game.cfg, stamped with the running
// version (the folder's version is read from its rows). Made in memory, so that the file is put in place whole: a
// kill leaves either no users.db (the next start makes it again, the old files still there) or this one, holding
// everything it was made with. Nothing where the copy in memory fails: the caller puts the template as it is.
struct TemplateRows {
  std::optional<int64_t> hints, slots;
  std::optional<int32_t> language;
  std::optional<AppGlobals::OldPlaces> places;
  std::optional<AppGlobals::OldSettings> settings;
  uint32_t version = 0;
};
std::optional<std::vector<uint8_t>> templateMadeWhole(const std::vector<uint8_t>& bytes, const TemplateRows& rows) {
  std::vector<std::pair<std::string, std::vector<int64_t>>> changes;
  changes.emplace_back("UPDATE config SET config_version=?1", std::vector<int64_t>{rows.version});
  if (rows.hints) changes.emplace_back("UPDATE profiles SET hintpoint=?1", std::vector<int64_t>{*rows.hints});
  if (rows.slots) changes.emplace_back("UPDATE profiles SET hslot=?1", std::vector<int64_t>{*rows.slots});
  if (rows.language) changes.emplace_back("UPDATE config SET language=?1", std::vector<int64_t>{*rows.language});
  if (const auto& p = rows.places) {
    changes.emplace_back("UPDATE profiles SET mode=?1,pack1=?2,puzzle1=?3,pack2=?4,puzzle2=?5 WHERE pk=1",
                         std::vector<int64_t>{p->mode, p->relaxPack, p->relaxPuzzle, p->challengePack,
                                              p->challengePuzzle});
  }
  if (const auto& c = rows.settings) {
    changes.emplace_back("UPDATE config SET music=?1,sound=?2,theme=?3",
                         std::vector<int64_t>{c->music, c->sound, c->theme});
  }
  sqlite3* db = os::openDatabaseInMemory(bytes);
  if (db == nullptr) return std::nullopt;
  bool made = true;
  for (const auto& [text, values] : changes) {
    sqlite3_stmt* statement = sql::tryPrepare(db, text);
    for (size_t i = 0; statement != nullptr && i < values.size(); ++i) {
      sqlite3_bind_int64(statement, static_cast<int>(i + 1), values[i]);
    }
    made &= statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
  }
  sqlite3_int64 size = 0;
  unsigned char* serialized = made ? sqlite3_serialize(db, "main", &size, 0) : nullptr;
  std::optional<std::vector<uint8_t>> whole;
  if (serialized != nullptr) {
    whole.emplace(serialized, serialized + size);
    sqlite3_free(serialized);
  } else {
    os::log("The template users.db could not take the sealed hints, the language and the old files in memory: %s",
            sql::message(db).c_str());
  }
  sqlite3_close(db);
  return whole;
}

}  // namespace

void AppGlobals::createEditableCopyOfDatabaseIfNeeded() {
  std::string path = documentsFile("users.db");
  if (os::fileExists(path)) return;
  usersDBFresh_ = true;
  // The sealed settings read once a start: initializeSecuredConfig takes the same read.
  if (!sealedRead_) sealedRead_ = SecureConfigStore::shared()->readConfig("profiles.scfg");
  const os::Value& sealed = *sealedRead_;
  std::string templatePath = os::pathForResource("users", "db");
  std::vector<uint8_t> bytes;
  std::string failure;
  if (templatePath.empty()) {
    failure = "The template users.db is missing from the application's resources.";
  } else if (!os::readFile(templatePath, bytes)) {
    failure = "The template users.db could not be read.";
  }
  if (!failure.empty()) {
    os::assertionFailed(os::format("Failed to create writable database file with message '%s'.", failure.c_str()),
                        __FILE__, __LINE__);
    return;
  }
  TemplateRows rows;
  rows.version = getAppIntVersion();
  if (sealed.isDictionary() && sealed.dict().contains("hintpoint")) {
    rows.hints = ranges::valueCount(sealed["hintpoint"], 0, ranges::kMaxHints, "The sealed hints");
  }
  if (sealed.isDictionary() && sealed.dict().contains("hintslot")) {
    rows.slots = ranges::valueCount(sealed["hintslot"], 0, ranges::kMaxHints, "The sealed hint slots");
  }
  rows.language = storedLanguage();
  rows.places = readOldPlaces();
  rows.settings = readOldSettings();
  std::optional<std::vector<uint8_t>> whole = templateMadeWhole(bytes, rows);
  // What the file takes from elsewhere is owed before it is put in place: a kill from then on leaves it told by the
  // next start. What an old file holds that the template holds already is no import to tell.
  std::vector<const char*> owed;
  if (whole) {
    const OldPlaces defaults{0, 5, 0, 5, 0};
    const auto& p = rows.places;
    if (p && (p->mode != defaults.mode || p->relaxPack != defaults.relaxPack ||
              p->relaxPuzzle != defaults.relaxPuzzle || p->challengePack != defaults.challengePack ||
              p->challengePuzzle != defaults.challengePuzzle)) {
      owed.push_back(kNoticeImportedPlace);
    }
    const auto& c = rows.settings;
    if (c && (c->music != 1 || c->sound != 1 || c->theme != 0)) owed.push_back(kNoticeImportedSettings);
    // What it kept is told only where the player is told that users.db started again: a damaged one kept aside (by
    // this start, or by one cut off before it put this file in place), or one missing from a folder whose version
    // mark says this version saved it (written only once its users.db held this version's rows: the file was
    // removed since). One missing from a new folder, or from an older version's, started nothing again.
    const std::vector<os::KeptAsideFile> kept = os::keptAsideFiles();
    const bool damaged = std::any_of(kept.begin(), kept.end(), [&](const os::KeptAsideFile& file) {
      return !file.repaired && !file.leftInPlace && os::isInDocumentsDirectory(file.path) &&
             os::lastPathComponent(file.path) == "users.db";
    });
    const bool missing = !damaged && savedGameVersion_ != 0 && savedGameVersion_ >= rows.version;
    if (missing) {
      os::log("users.db is missing from saved games of this version: it starts again from the template.");
      owed.push_back(kNoticeUsersMissing);
    }
    if ((damaged || missing) && rows.hints) owed.push_back(kNoticeKeptHints);
    if ((damaged || missing) && rows.language) owed.push_back(kNoticeKeptLanguage);
  }
  for (const char* textId : owed) reportSaveNotice(textId);
  if (!os::createDirectories(os::documentsDirectory()) || !os::writeFileAtomically(path, whole ? *whole : bytes)) {
    // The folder is no longer held: the open ends the start, saying so, and nothing of this is told.
    if (os::dataFolderFoundLost()) {
      for (const char* textId : owed) withdrawSaveNotice(textId);
      return;
    }
    // Nothing was put in place: the game plays from the template, which holds nothing of the old files (their
    // imports are not told). It takes the sealed hints and the language all the same (initializeSecuredConfig,
    // initializeConfiguration), and the seal keeps the hints for the next start: those are told as kept, with what
    // started again.
    for (const char* textId : owed) {
      const std::string_view id(textId);
      if (id == kNoticeImportedPlace || id == kNoticeImportedSettings) withdrawSaveNotice(textId);
    }
    // A data folder that cannot be written: play from the template and keep nothing.
    os::log("The data folder %s cannot be written: the game goes on without saving.",
            os::documentsDirectory().c_str());
    usersDBFromTemplate_ = true;
    return;
  }
  templateHeldPlace_ = whole.has_value() && rows.places.has_value();
  templateHeldSettings_ = whole.has_value() && rows.settings.has_value();
  if (templateHeldPlace_ || templateHeldSettings_) {
    os::log("users.db is made from the template with %s of the old version's files.",
            templateHeldPlace_ && templateHeldSettings_ ? "game.sav's places and game.cfg's settings"
            : templateHeldPlace_                        ? "game.sav's places"
                                                        : "game.cfg's settings");
  }
}

namespace {

// Long enough for another program's brief write; a lock held longer is another program using the saved games.
constexpr int kUsersBusyTimeoutMilliseconds = 2000;

}  // namespace

const std::vector<os::DatabaseTable>& AppGlobals::usersTables() { return users_schema::tables(); }

bool AppGlobals::repairUsersDatabase(const std::string& path, const std::string& difference) {
  std::vector<uint8_t> templateBytes;
  if (!os::readFile(os::pathForResource("users", "db"), templateBytes)) return false;
  std::optional<users_schema::Repaired> repaired;
  {
    // A quit heard while the rows are read stops the reading: nothing is put in place (the caller ends the start).
    os::QuitStops quit;
    repaired = users_schema::repairedDatabase(usersDB_, templateBytes);
    if (quit.stopped()) return false;
  }
  if (!repaired) return false;  // nothing of the game's could be read: started again
  // Rows the file no longer held are made again by this start, each told as such (Config, initializePlayerProfiles,
  // Statistics): the repair's own notice says that not everything was kept. The counters of later versions that an
  // older version's file never held are no loss.
  // The folder's version as the file's own rows say it, before they are copied.
  readFolderVersionFromRows();
  const bool olderVersion = savedGamesOfOlderVersion();
  const bool rowsMissing =
      repaired->settingsMissing || repaired->profileMissing ||
      std::any_of(repaired->countersMissing.begin(), repaired->countersMissing.end(),
                  [&](size_t counter) { return !Statistics::addedWithoutAWord(counter, olderVersion); });
  if (rowsMissing) {
    os::log("users.db: the repair finds rows of the game's missing (settings %s, profile %s, %zu counters): made "
            "again at the start",
            repaired->settingsMissing ? "missing" : "kept", repaired->profileMissing ? "missing" : "kept",
            repaired->countersMissing.size());
  }
  sql::close(usersDB_, "users.db");
  usersDB_ = nullptr;
  std::string aside = os::installRepairedDatabase(path, repaired->bytes,
                                                  rowsMissing ? os::LeftOut::MissingRows : os::LeftOut::Nothing);
  if (aside.empty()) {
    // The original stays in its place as it was: its rows are played from the repaired file held in memory, and
    // nothing is saved over it (the next start repairs it again).
    usersDB_ = os::openDatabaseInMemory(repaired->bytes);
    if (usersDB_ == nullptr) return false;
    os::log("users.db differs from the game's (%s) and its repaired file cannot be put in its place: played from "
            "memory, nothing saved over it.",
            difference.c_str());
    // Told as a damaged file left in its place, with why no copy could be kept.
    os::recordKeptAside(path, "");
    os::markKeptAsideLeftInPlace(path);
    std::lock_guard<std::mutex> lock(noticeMutex_);
    databaseNotices_.push_back(kNoticeUnsaved);
    savingToldOff_ = true;
    return true;
  }
  os::log("users.db differs from the game's (%s): repaired, the original kept as %s.", difference.c_str(),
          os::lastPathComponent(aside).c_str());
  std::string why;
  usersDB_ = os::openOutsideDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                     kUsersBusyTimeoutMilliseconds, &why);
  sql::useSaveBusyWait(usersDB_, kUsersBusyTimeoutMilliseconds);
  os::DatabaseCheck check = os::checkOutsideDatabase(usersDB_, usersTables());
  if (!check.sound()) {
    os::log("The repaired users.db does not hold: %s", usersDB_ ? check.reason.c_str() : why.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(noticeMutex_);
  databaseNotices_.push_back(rowsMissing ? kNoticeRepairedMissing : kNoticeRepaired);
  return true;
}

bool AppGlobals::initializeDatabase() {
  if (!openUsersDatabase()) return false;
  // The saves that waited for another program at the last close are made before anything reads users.db (a
  // database in memory, or the template read only, takes none). Where that program holds the file still, what the
  // game would read is not what the player saved: the saved games are in use, and the start ends, the saves kept.
  const char* file = usersDBFromTemplate_ || !usersDB_ ? nullptr : sqlite3_db_filename(usersDB_, "main");
  // A quit heard from here on ends the start before anything of the saved games is read; a replay stopped by it
  // makes nothing, and its file waits for the next start.
  if (stopStartForQuit()) return false;
  const bool made = file == nullptr || *file == '\0' ||
                    sql::makeKeptSaves(usersDB_, documentsFile("users.db"), kUsersBusyTimeoutMilliseconds);
  if (stopStartForQuit()) return false;
  if (!made) {
    sql::close(usersDB_, "users.db");
    usersDB_ = nullptr;
    // Told in the player's words; the kept saves are for the log.
    usersDBInUse_ = formatText(getLocalizeString("save_notice_in_use"), {documentsFile("users.db")});
    os::log("users.db is held by another program: the saves that waited for it at the last close cannot be made, "
            "and the start ends (they are kept for the next).");
    return false;
  }
  // So too the leaderboard's and achievements' reports that waited for their store.
  os::GameService::shared().makeKeptReports();
  // And a damaged store found now, told over the first screen as every damaged file is.
  os::GameService::shared().checkStoreAtStart();
  return !stopStartForQuit();
}

bool AppGlobals::stopStartForQuit(bool closeUsers) {
  if (!startStopped_) {
    if (!os::quitHeard()) return false;
    os::log("The game was asked to end during its start: it ends there, and what the start had not made waits for "
            "the next.");
    startStopped_ = true;
  }
  if (!closeUsers) return true;
  if (usersDB_) sql::close(usersDB_, "users.db");
  usersDB_ = nullptr;
  return true;
}

bool AppGlobals::openUsersDatabase() {
  usersDBInUse_.clear();
  // What this start tells before the configuration is read (saved games in use, damaged) is in the player's language.
  useStoredLanguage();
  const std::string path = documentsFile("users.db");
  // A cause from outside that the start cannot get past ends it here: nothing more is opened or changed in the data
  // folder, and the player is told why in their words (start_refusal).
  auto stop = [&](const start_refusal::Refusal& refusal) {
    if (usersDB_) sql::close(usersDB_, "users.db");
    usersDB_ = nullptr;
    usersDBInUse_ = formatText(getLocalizeString(refusal.textId), {path});
    os::log("%s: the start ends, the saved games are left as they are.", refusal.cause.c_str());
    return false;
  };
  // The bundle's own databases: refused only for want of a descriptor or memory (start_refusal).
  auto open = start_refusal::openBundleDatabase;
  // The player's file is outside input: opened as such, with the settings SQLite advises for files from outside.
  auto openUsers = [&path](int flags, sqlite3** db) -> std::optional<start_refusal::Refusal> {
    std::string why;
    *db = os::openOutsideDatabase(path, flags, kUsersBusyTimeoutMilliseconds, &why);
    if (*db == nullptr) return start_refusal::usersDatabaseRefused(path, why);
    // A save waits for no lock, and is kept when refused: no frame waits on another program's lock.
    sql::useSaveBusyWait(*db, kUsersBusyTimeoutMilliseconds);
    return std::nullopt;
  };
  // The data folder's lock lost since the start took it: nothing of the folder is opened.
  if (auto lost = start_refusal::folderLost()) return stop(*lost);
  // Serialised mode: the preview queue and the main thread share this connection.
  if (auto refused = open(os::pathForResource("puzzles", "db"), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                          &puzzlesDB_)) {
    return stop(*refused);
  }
  if (usersDBFromTemplate_) {
    if (auto refused = open(os::pathForResource("users", "db"), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                            &usersDB_)) {
      return stop(*refused);
    }
    std::lock_guard<std::mutex> lock(noticeMutex_);
    databaseNotices_.push_back(kNoticeReadOnly);
    savingToldOff_ = true;
    return true;
  }
  // SQLite opens the journal beside the database and reads it back: only a file of the folder's own will do. Any
  // other (a link, a pipe) is kept aside, and the database is opened as if the journal were not there.
  for (std::string_view suffix : os::kDatabaseJournalSuffixes) {
    const std::string companion(suffix);
    std::string from = path + companion;
    if (std::string kind = os::notAFile(from); !kind.empty()) {
      std::string aside = os::keepAside(from);
      os::log("users.db%s is %s, not a file%s", companion.c_str(), kind.c_str(),
              aside.empty() ? " and cannot be moved aside" : (": kept as " + os::lastPathComponent(aside)).c_str());
    }
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // A pipe, a folder or a link in the database's place is a damaged database, never opened: SQLite would wait on a
  // pipe, fail on a folder and write through a link.
  std::string damage = os::notAFile(path);
  if (!damage.empty()) {
    damage += ", not a file";
  } else {
    if (auto refused = openUsers(flags, &usersDB_)) return stop(*refused);
    os::DatabaseCheck check = os::checkOutsideDatabase(usersDB_, usersTables());
    if (check.state == os::DatabaseCheck::State::Stopped && stopStartForQuit()) return false;
    if (check.state == os::DatabaseCheck::State::InUse) {
      // Another program holds the file (a backup, an open database shell): the saved games are sound as far as
      // anyone knows, and are left as they are.
      sql::close(usersDB_, "users.db");
      usersDB_ = nullptr;
      // Told in the player's words; SQLite's own is for the log.
      usersDBInUse_ = formatText(getLocalizeString("save_notice_in_use"), {path});
      os::log("users.db is in use by another program (%s): the start ends, the saved games are left as they are.",
              check.reason.c_str());
      return false;
    }
    damage = check.reason;
    // The game's tables, readable, in a file that holds more or declares them otherwise: their rows go on in a
    // file of the game's own.
    if (check.state == os::DatabaseCheck::State::Differs && repairUsersDatabase(path, check.reason)) return true;
    // A repair cut short by a quit: the original, or the repaired file put in place, waits for the next start.
    if (stopStartForQuit()) return false;
  }
  if (damage.empty()) return true;

  // Damaged: keep it for whoever wants to look, and start again from the template; not in a folder no longer held.
  if (auto lost = start_refusal::folderLost()) return stop(*lost);
  if (usersDB_) sql::close(usersDB_, "users.db");
  usersDB_ = nullptr;
  std::string aside = os::keepAside(path);
  for (std::string_view suffix : os::kDatabaseJournalSuffixes) os::keepAside(path + std::string(suffix));
  if (!aside.empty()) {
    os::log("users.db is damaged (%s): kept as %s, the game starts again from the template.", damage.c_str(),
            os::lastPathComponent(aside).c_str());
  } else {
    os::log("users.db is damaged (%s) and cannot be moved aside: the game goes on without saving.", damage.c_str());
    // Not started again: left as it is, and nothing saved over it (keepAside recorded it as not kept).
    os::markKeptAsideLeftInPlace(path);
    usersDBFromTemplate_ = true;
  }
  createEditableCopyOfDatabaseIfNeeded();
  std::optional<start_refusal::Refusal> refused =
      usersDBFromTemplate_
          ? open(os::pathForResource("users", "db"), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, &usersDB_)
          : openUsers(flags, &usersDB_);
  if (refused) return stop(*refused);
  std::lock_guard<std::mutex> lock(noticeMutex_);
  // keepAside recorded the file, kept or not: that notice says which, and this one goes with it.
  databaseNotices_.push_back(kNoticeReset);
  if (usersDBFromTemplate_) {
    // The data folder can be written: it is the damaged file, left in its place, that nothing is saved over.
    databaseNotices_.push_back(aside.empty() ? kNoticeUnsaved : kNoticeReadOnly);
    savingToldOff_ = true;
  }
  return true;
}

void AppGlobals::deinitializeDatabase() {
  // A thumbnail being drawn still reads the puzzle database; then every cached statement goes, or SQLite would
  // refuse the close and keep the connection.
  if (previewQueue_) previewQueue_->waitUntilIdle();
  sql::StatementSlot::finalizeAll();  // the puzzle statement and every other slot
  finalizeStatements();
  PlayerProfile::finalizeStatements();
  Statistics::finalizeStatements();
  if (statistics_) statistics_->detachDatabase();
  sql::close(puzzlesDB_, "puzzles.db");
  puzzlesDB_ = nullptr;
  sql::close(usersDB_, "users.db");
  usersDB_ = nullptr;
}
