#pragma once
// The small layer over SQLite that the game-data classes share: preparing data statements, stepping writes,
// the column probes and upgrades of the user database, and the process-wide statement slots.
//
// Data statements are fixed texts with bound parameters. A failed prepare of a query ends the process through the
// assertion handler with the fixed texts of the game and SQLite's own message. A write never does: whatever keeps
// it from happening (a full or read-only disk, another program holding the file, a constraint) is a failed save,
// logged, reported to the game state (which tells the player once) and the game goes on. Schema upgrades never end
// the process either: an upgrade that cannot be applied is logged and reported to the caller, which then keeps its
// defaults. The saves of the game's rows go through SaveQueue.h, which keeps a save that a lock refuses. Once the
// saves are made on their thread (sql::saveOffMainThread), prepareRead, readCells and upgradeColumns first wait for
// the saves handed to it (sql::settleSaves), so that a read finds what was saved.

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/SqlBounds.h"

namespace sql {

// SQLite's message for the last failure on the connection ("not an error" without a connection).
std::string message(sqlite3* db);

// Prepares a data statement; a failure fails the assertion "Error: failed to prepare statement with message '%s'.".
// For the game's own read-only puzzle database: the user database is read through prepareRead and readCells.
sqlite3_stmt* prepare(sqlite3* db, const std::string& text);
// Prepares a read of the user database; when the library refuses it (another program changed the schema, a table
// is gone), the refusal is logged naming `what` and nullptr answered: the caller keeps its defaults.
sqlite3_stmt* prepareRead(sqlite3* db, const std::string& text, const char* what);
// Prepares a statement; nullptr when the library refuses it (a probe of a missing column).
sqlite3_stmt* tryPrepare(sqlite3* db, const std::string& text);
// Prepares a write; when the library refuses it, a failed save as stepWrite has it, and nullptr.
sqlite3_stmt* prepareWrite(sqlite3* db, const std::string& text);

// Steps a write: true when it happened. Any other result than SQLITE_DONE (or a row) is a failed save: logged
// (once a run for each kind of failure), reported to the game state (AppGlobals::reportSaveFailure, which tells
// the player) and answered false; the statement is reset and the game goes on without saving. A null statement (a
// refused prepareWrite) answers false.
bool stepWrite(sqlite3* db, sqlite3_stmt* statement);
// A write that did not happen, with SQLite's result and message: logged once a run for each kind of failure, and
// the player told (AppGlobals::reportSaveFailure).
void saveFailed(int result, const std::string& message, const char* what);

// Binds text as UTF-8 (copied).
void bindText(sqlite3_stmt* statement, int index, const std::string& text);
// Reads a text column; "" for NULL.
std::string columnText(sqlite3_stmt* statement, int column);
bool columnIsNull(sqlite3_stmt* statement, int column);

// The longest text cell that the readers of the user database load: the game writes a few hundred bytes at most.
constexpr int kMaxTextCellBytes = 4096;
// Steps a prepared statement (parameters bound) once and reads its first column as text, under kMaxTextCellBytes:
// a longer cell is damaged, never loaded, and logged with `what`. Nothing for NULL, no row, or a damaged cell; the
// statement is reset.
std::optional<std::string> boundedText(sqlite3* db, sqlite3_stmt* statement, const char* what);

// The cells of one row of the user database (its `keyColumn` equal to `key`), each read on its own under
// kMaxTextCellBytes (os::readRowCellsBounded): a longer cell is damaged, never loaded, and logged; a cell that cannot
// be read is logged. The caller gives each such cell its default; the rest of the row stands.
std::vector<os::BoundedCell> readCells(sqlite3* db, const std::string& table, const std::string& keyColumn, int64_t key,
                                       const std::vector<std::string>& columns);
// The text of a cell read by readCells (a number as its text, a blob as its bytes); nothing for NULL or a cell not
// read.
std::optional<std::string> cellText(const os::BoundedCell& cell);

// A column upgrade: when preparing the probe fails (the column is missing), prepares and steps each ALTER in
// turn. An ALTER whose column exists already is passed over (an earlier upgrade that stopped half way). A failure
// is logged with "Error: failed to update scheme message '%s'." and makes the upgrade answer false; the caller
// goes on without the column. Answers true when the probe succeeds or every ALTER was applied.
bool upgradeColumns(sqlite3* db, const std::string& probe, std::initializer_list<std::string> alters);

// Closes a connection (null is ignored), after the last try of the saves kept for it (sql::finishSaves). Every
// statement the game cached must be finalised first: a close that SQLite refuses because one is still open logs
// the name and the SQL of each open statement, and leaves the connection to be freed when the last of them is
// finalised.
void close(sqlite3* db, const char* name);

// A process-wide slot holding one prepared statement, shared by every object of a class. The slot is usable from
// one thread at a time; callers that share a connection with another thread hold that connection's lock.
class StatementSlot {
 public:
  StatementSlot() = default;
  StatementSlot(const StatementSlot&) = delete;
  StatementSlot& operator=(const StatementSlot&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  bool empty() const { return statement_ == nullptr; }
  // Finalises the statement the slot still holds, then prepares the text into it (assertion on failure).
  sqlite3_stmt* prepare(sqlite3* db, const std::string& text);
  // The statement, prepared on first use (and again when the slot holds one of another connection).
  sqlite3_stmt* prepareOnce(sqlite3* db, const std::string& text);
  // The same for a write: a statement the library refuses is a failed save (prepareWrite), and nullptr.
  sqlite3_stmt* prepareWriteOnce(sqlite3* db, const std::string& text);
  // Finalises and empties the slot.
  void finalize();
  // Finalises every slot that has prepared a statement (before the connections close): the classes that keep
  // slots need not be known to whoever closes the databases.
  static void finalizeAll();

 private:
  // Joins the list that finalizeAll reads, on the first preparation.
  void enlist();

  sqlite3_stmt* statement_ = nullptr;
  bool enlisted_ = false;
};

}  // namespace sql
