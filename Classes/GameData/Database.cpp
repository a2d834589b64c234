/*
 * Wraps SQLite for the game-data classes with two failure paths: a refused query prepare ends the
 * process through os::assertionFailed, while a refused or failed write goes to saveFailed, which
 * logs it and reports it to AppGlobals. Reads and column upgrades call settleSaves before touching
 * the user database, so they find what the save queue was handed. Each StatementSlot joins a
 * mutex-guarded process-wide list on its first preparation, and finalizeAll walks that list so
 * that close is not refused over open statements.
 */
#include "Classes/GameData/Database.h"

#include <mutex>
#include <set>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/SaveQueue.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/SqlBounds.h"

namespace sql {

std::string message(sqlite3* db) {
  // The fallback also covers a null message, so the string is never built from a null pointer.
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "not an error";
}

sqlite3_stmt* tryPrepare(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    // On failure the statement is normally null and finalizing it does nothing; any partial
    // statement is released and nothing is handed back.
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = tryPrepare(db, text);
  // An empty or comment-only text also lands here: SQLite answers SQLITE_OK with no statement, so
  // the assertion carries "not an error".
  if (statement == nullptr) {
    os::assertionFailed(os::format("Error: failed to prepare statement with message '%s'.", message(db).c_str()),
                        __FILE__, __LINE__);
  }
  return statement;
}

sqlite3_stmt* prepareRead(sqlite3* db, const std::string& text, const char* what) {
  settleSaves();  // what was saved is read back
  sqlite3_stmt* statement = tryPrepare(db, text);
  if (statement == nullptr) os::log("Reading %s failed (%s): its defaults are used.", what, message(db).c_str());
  return statement;
}

void saveFailed(int result, const std::string& text, const char* what) {
  static std::mutex mutex;
  static std::set<int> told;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The mask keeps SQLite's primary code, so SQLITE_IOERR_WRITE (778) and SQLITE_IOERR_FSYNC
    // (1034) both become 10 and are logged once a run together; the report below still runs on
    // every failure.
    first = told.insert(result & 0xFF).second;
  }
  if (first) os::log("The game could not save (%s %s): it goes on without saving.", what, text.c_str());
  AppGlobals::reportSaveFailure();
}

sqlite3_stmt* prepareWrite(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
  if (result == SQLITE_OK && statement != nullptr) return statement;
  sqlite3_finalize(statement);
  // A prepare that answers OK with no statement has no failing code of its own, so it is filed
  // under SQLITE_MISUSE.
  saveFailed(result == SQLITE_OK ? SQLITE_MISUSE : result, message(db), "a write was refused:");
  return nullptr;
}

bool stepWrite(sqlite3* db, sqlite3_stmt* statement) {
  if (statement == nullptr) return false;
  int result = sqlite3_step(statement);
  if (result == SQLITE_DONE || result == SQLITE_ROW) return true;
  // A disk that is read-only or full, another program holding the file beyond the busy timeout, a constraint:
  // the save is lost, never the game.
  saveFailed(result, message(db), "a write failed:");
  // The reset lets a cached statement in a slot be stepped again at the next save.
  sqlite3_reset(statement);
  return false;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // The explicit byte length keeps embedded NUL bytes, and SQLITE_TRANSIENT makes SQLite copy the
  // text, so the string may go before the step.
  sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  // The length comes from sqlite3_column_bytes, read after sqlite3_column_text, so embedded NUL
  // bytes survive.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

bool columnIsNull(sqlite3_stmt* statement, int column) {
  return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

std::optional<std::string> boundedText(sqlite3* db, sqlite3_stmt* statement, const char* what) {
  os::BoundedText cell = os::readBoundedText(db, statement, kMaxTextCellBytes);
  if (cell.state == os::BoundedText::State::TooLong) {
    os::log("The stored %s is longer than %d bytes: it is damaged, and its default is used.", what, kMaxTextCellBytes);
  }
  // A damaged cell answers nothing, as NULL does, and the caller keeps its default.
  if (!cell.hasText()) return std::nullopt;
  return cell.text;
}

std::vector<os::BoundedCell> readCells(sqlite3* db, const std::string& table, const std::string& keyColumn, int64_t key,
                                       const std::vector<std::string>& columns) {
  settleSaves();  // what was saved is read back
  std::vector<os::BoundedCell> cells = os::readRowCellsBounded(db, table, keyColumn, key, columns, kMaxTextCellBytes);
  // The cells come back in the order of `columns`, which the log relies on to name each one.
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].state == os::BoundedCell::State::TooLong) {
      os::log("The stored %s.%s is longer than %d bytes: it is damaged, and its default is used.", table.c_str(),
              columns[i].c_str(), kMaxTextCellBytes);
    } else if (cells[i].state == os::BoundedCell::State::Failed) {
      os::log("The stored %s.%s could not be read: its default is used.", table.c_str(), columns[i].c_str());
    }
  }
  return cells;
}

std::optional<std::string> cellText(const os::BoundedCell& cell) {
  if (!cell.hasValue()) return std::nullopt;
  return cell.bytes;
}

bool upgradeColumns(sqlite3* db, const std::string& probe, std::initializer_list<std::string> alters) {
  settleSaves();  // no ALTER within a transaction of the saves
  // A probe that prepares proves the column exists, and no ALTER runs.
  if (sqlite3_stmt* statement = tryPrepare(db, probe)) {
    sqlite3_finalize(statement);
    return true;
  }
  bool applied = true;
  for (const std::string& alter : alters) {
    sqlite3_stmt* statement = tryPrepare(db, alter);
    if (statement == nullptr) {
      std::string text = message(db);
      // A prefix test: the column was added by an earlier, interrupted upgrade.
      if (text.rfind("duplicate column name", 0) == 0) continue;
      os::log("Error: failed to update scheme message '%s'.", text.c_str());
      applied = false;
      // The remaining ALTERs are still tried, so independent columns are added, but the answer
      // stays false.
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
  finishSaves(db);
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
  // Function-local statics exist before the first enlist of any slot, whatever the order in which
  // static slots are constructed.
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
  // Checked under the mutex, so a slot prepared again after finalize is still listed only once.
  if (enlisted_) return;
  enlisted_ = true;
  enlistedSlots().push_back(this);
}

void StatementSlot::finalizeAll() {
  std::lock_guard<std::mutex> lock(slotsMutex());
  // Holding the mutex keeps enlist from appending while the list is walked; the slots stay listed,
  // now empty.
  for (StatementSlot* slot : enlistedSlots()) slot->finalize();
}

sqlite3_stmt* StatementSlot::prepare(sqlite3* db, const std::string& text) {
  // The old statement is finalised first so that it neither leaks nor keeps its connection from
  // closing.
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

sqlite3_stmt* StatementSlot::prepareWriteOnce(sqlite3* db, const std::string& text) {
  if (statement_ != nullptr && sqlite3_db_handle(statement_) != db) finalize();
  if (statement_ == nullptr) {
    enlist();
    // A refused write leaves the slot empty, so the next call prepares again and reports again.
    statement_ = sql::prepareWrite(db, text);
  }
  return statement_;
}

void StatementSlot::finalize() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
  // Emptying the slot makes a second finalize, or finalizeAll after it, do nothing.
  statement_ = nullptr;
}

}  // namespace sql
