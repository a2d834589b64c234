// The game service's store at the start: its check on a thread of its own, what waits for it, and its end with the
// game.
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"

namespace os {

namespace {

// A new store's tables, made on the check's thread in one transaction. Where they cannot be made (another program
// took the file meanwhile), the store's open makes them, as it makes any that are missing.
void makeTables(sqlite3* db, const std::string& path, const std::string& schema) {
  const std::string statements = "BEGIN;" + schema + "COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
  log("Game service store %s: its tables are not made on the check's thread: %s", path.c_str(),
      error ? error : "unknown error");
  sqlite3_free(error);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

void GameService::makeKeptReports() {
  // Reports are a player's: with nobody signed in they wait for the next start that has one. The player signed in
  // is the folder's from the start on, whatever the store does.
  if (!isSignedIn()) return;
  signInOnFolder();
  if (db_ != nullptr || !fileExists(documentsPath(kWaitingReportsFile))) return;
  // A store that is there is checked first, on its thread: the reports wait in memory for it meanwhile, and the
  // progress is answered from them. One that is not there is made here with them (the start makes them at once).
  const std::string path = documentsPath(kStoreFileName);
  if (fileExists(path) || !notAFile(path).empty()) checkStoreAtStart();
  if (!checkingPath_.empty()) {
    keptForCheck_ |= writes_.takeKeptWrites() > 0;
    return;
  }
  // A store that another program holds still: they wait on for it, told.
  if (store() == nullptr && inUsePath_ == path) writes_.takeKeptWrites();
}

void GameService::checkStoreAtStart() {
  const std::string path = documentsPath(kStoreFileName);
  if (!isSignedIn() || db_ != nullptr || !checkingPath_.empty()) return;
  signInOnFolder();
  // What needs no read of the file is done here: a store left unused, a folder lost, anything but a file.
  if (path == unusedPath_ || !dataFolderStillHeld() || !notAFile(path).empty()) {
    store();
    return;
  }
  // A store that is not there yet is made on the same thread, its tables with it (one transaction, whose syncs no
  // frame waits for): its first report, which may come at a match's end, then finds it open, and goes to the reports'
  // thread as any other.
  const bool made = !fileExists(path);
  writes_.keepIn(documentsPath(kWaitingReportsFile), schema());
  log("Game service store %s: %s on a thread of its own", path.c_str(), made ? "made" : "its check begins");
  checkingPath_ = path;
  const uint64_t number = ++checkNumber_;
  checkRepair_.reset();
  writes_.setWaitWhy("is being checked by the game's start: its reports wait for the check");
  // A store whose schema is not the game's is repaired there too, the player's own rows first: no frame waits for
  // the read of its rows either.
  check_.start([path] { return openStoreConnection(path); }, tables(),
               [number] { GameService::shared().finishCheck(number); },
               [this, path, made, player = playerId_](BackgroundCheck& check, DatabaseCheck verdict) {
                 if (made && verdict.sound()) makeTables(check.connection(), path, schema());
                 return repairOnCheckThread(check, verdict, path, player);
               });
}

void GameService::finishCheck(uint64_t number) {
  if (number != checkNumber_ || !check_.started()) return;  // closed meanwhile (tests), or taken at the game's end
  auto [db, check] = check_.take();
  std::optional<Repair> repaired = std::exchange(checkRepair_, std::nullopt);
  const std::string path = checkingPath_;
  checkingPath_.clear();
  writes_.setWaitWhy("");
  // Another data folder meanwhile (tests): this one's store opens at its next use.
  if (path != documentsPath(kStoreFileName) || db_ != nullptr || !dataFolderStillHeld()) {
    sqlite3_close(db);
    return;
  }
  // What the check found is made of it as the store's open makes it (repaired, kept aside, left unused, in use),
  // and its damage told over the screen that is up. A store that could not be opened is tried again as any use of
  // it tries it (logged, and kept aside where it is there).
  if (db == nullptr && check.state == DatabaseCheck::State::Stopped) {
    log("Game service store %s: not %s, the game being asked to end", path.c_str(),
        repaired ? "repaired" : "checked");
    return;
  }
  // A repaired store that its thread could not open is opened as any use opens it.
  if (repaired == Repair::Repaired && db == nullptr) repaired.reset();
  // The reports that waited for the check (the player's own among them) are made before anything reads the store.
  db_ = db;
  if (connect(path, db ? &check : nullptr, repaired) && nameToStore_) storeDisplayName(db_);
  log("Game service store %s: its check is done%s", path.c_str(), db_ != nullptr ? ", the store in use" : "");
  // A board shown meanwhile reads the store now (LeaderboardViewController).
  NotificationCenter::defaultCenter()->postNotification(kStoreCheckedNotification);
  // The reports kept while it was checked wait on for another program that holds it: told so now.
  if (db_ == nullptr && inUsePath_ == path && keptForCheck_) {
    keptForCheck_ = false;
    tellWaiting();
  }
}

void GameService::finishStoreCheck() {
  if (!check_.started()) return;
  // One under way stops at its next page, and the store is left as it is, its reports waiting on for the next
  // start; one done already is made use of as the main queue would have.
  if (check_.running()) log("Game service store %s: its check is stopped, the game ending", checkingPath_.c_str());
  check_.stop();
  finishCheck(checkNumber_);
}

bool GameService::waitForAnotherProgram() const {
  if (!checkingPath_.empty()) return false;
  // Kept while the store was checked, and made since (or kept for another program: told by finishCheck).
  return !keptForCheck_ || !inUsePath_.empty() || writes_.waiting();
}

}  // namespace os
