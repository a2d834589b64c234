#include "Classes/GameData/Database.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace sql {

std::string message(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "not an error";
}

sqlite3_stmt* tryPrepare(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = tryPrepare(db, text);
  if (statement == nullptr) {
    os::assertionFailed(os::format("Error: failed to prepare statement with message '%s'.", message(db).c_str()),
                        __FILE__, __LINE__);
  }
  return statement;
}

bool cannotSave(int result) {
  switch (result & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return true;
    default:
      return false;
  }
}

void stepWrite(sqlite3* db, sqlite3_stmt* statement, const char* failureFormat) {
  int result = sqlite3_step(statement);
  if (result == SQLITE_DONE || result == SQLITE_ROW) return;
  // A commit refused because the data folder's lock is lost is a save that cannot be made, as on a full disk.
  if (cannotSave(result) || sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_COMMITHOOK) {
    // A data folder that is read-only or full: the game goes on in memory, logs it once and tells the player.
    static std::atomic<bool> told{false};
    std::string text = message(db);
    sqlite3_reset(statement);
    if (!told.exchange(true)) os::log("The game cannot save (%s): it goes on without saving.", text.c_str());
    AppGlobals::reportSaveFailure();
    return;
  }
  // Any other write that did not happen (a locked file, a constraint) is never passed over as success: it ends
  // here with SQLite's own description.
  std::string text = message(db);
  sqlite3_reset(statement);
  os::assertionFailed(os::format(failureFormat, text.c_str()), __FILE__, __LINE__);
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

bool columnIsNull(sqlite3_stmt* statement, int column) {
  return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

bool upgradeColumns(sqlite3* db, const std::string& probe, std::initializer_list<std::string> alters) {
  if (sqlite3_stmt* statement = tryPrepare(db, probe)) {
    sqlite3_finalize(statement);
    return true;
  }
  bool applied = true;
  for (const std::string& alter : alters) {
    sqlite3_stmt* statement = tryPrepare(db, alter);
    if (statement == nullptr) {
      std::string text = message(db);
      if (text.rfind("duplicate column name", 0) == 0) continue;
      os::log("Error: failed to update scheme message '%s'.", text.c_str());
      applied = false;
      continue;
    }
    int result = sqlite3_step(statement);
    if (result != SQLITE_DONE) {
      os::log("Error: failed to update scheme message '%s'.", message(db).c_str());
      applied = false;
    }
    sqlite3_finalize(statement);
  }
  return applied;
}

void close(sqlite3* db, const char* name) {
  if (db == nullptr) return;
  if (sqlite3_close(db) == SQLITE_OK) return;
  for (sqlite3_stmt* open = sqlite3_next_stmt(db, nullptr); open != nullptr; open = sqlite3_next_stmt(db, open)) {
    const char* text = sqlite3_sql(open);
    os::log("%s cannot close: a statement is still open: %s", name, text ? text : "?");
  }
  // The connection goes once the statements that hold it are finalised.
  sqlite3_close_v2(db);
}

namespace {
// The slots that have prepared a statement. Slots live as long as the process (statics of their classes).
std::mutex& slotsMutex() {
  static std::mutex m;
  return m;
}
std::vector<StatementSlot*>& enlistedSlots() {
  static std::vector<StatementSlot*> slots;
  return slots;
}
}  // namespace

void StatementSlot::enlist() {
  std::lock_guard<std::mutex> lock(slotsMutex());
  if (enlisted_) return;
  enlisted_ = true;
  enlistedSlots().push_back(this);
}

void StatementSlot::finalizeAll() {
  std::lock_guard<std::mutex> lock(slotsMutex());
  for (StatementSlot* slot : enlistedSlots()) slot->finalize();
}

sqlite3_stmt* StatementSlot::prepare(sqlite3* db, const std::string& text) {
  finalize();
  enlist();
  statement_ = sql::prepare(db, text);
  return statement_;
}

sqlite3_stmt* StatementSlot::prepareOnce(sqlite3* db, const std::string& text) {
  // A slot serves one connection; a statement of another connection (a database opened again) is replaced.
  if (statement_ != nullptr && sqlite3_db_handle(statement_) != db) finalize();
  if (statement_ == nullptr) {
    enlist();
    statement_ = sql::prepare(db, text);
  }
  return statement_;
}

void StatementSlot::finalize() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
  statement_ = nullptr;
}

}  // namespace sql
