#pragma once
// Repairing a database of the game's whose schema is not the game's own (checkOutsideDatabase answered Differs):
// the rows of the game's tables are read from it, each cell under a bound, held by the caller to what the game
// could have written, and copied into a new database made as the game makes it. A copy of the original is kept
// aside, and the new file takes its place in one rename. Nothing of the file's schema but its tables' rows is used.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/KeptAside.h"
#include "os/services/store/OutsideDatabase.h"

namespace os {

// A cell read from the file, or the one a holder puts in its place.
struct DatabaseCell {
  enum class Kind {
    Missing,  // the file's table has no such column: the new file takes the column's default
    TooLong,  // longer than the bound: not loaded
    Null,
    Integer,
    Real,
    Text,
    Blob,
  };
  Kind kind = Kind::Missing;
  // The cell as SQLite converts it to a 64-bit integer and to a double (NULL 0, a real toward zero and saturated,
  // text by its leading digits), and its bytes (a text's or a blob's; none for a number, read in its own type).
  int64_t integer = 0;
  double real = 0;
  std::string bytes;

  bool hasValue() const { return kind != Kind::Missing && kind != Kind::TooLong; }
  static DatabaseCell null() { return {Kind::Null, 0, 0, {}}; }
  static DatabaseCell ofInteger(int64_t value) { return {Kind::Integer, value, static_cast<double>(value), {}}; }
  static DatabaseCell ofReal(double value) { return {Kind::Real, 0, value, {}}; }
  static DatabaseCell ofText(std::string text) { return {Kind::Text, 0, 0, std::move(text)}; }
};
using DatabaseRow = std::vector<DatabaseCell>;

// Walks the rows of the game's `table` in the file, in rowid order, for a repair: the table's columns that the file
// has, found by name (any order, any declaration; a generated column is none), each cell under `maxCellBytes`. A row
// whose cells are all within the bound is read in one step; one with a longer cell is read cell by cell, the long
// one TooLong. `row` sees each row as the game's columns in order, a column the file lacks Missing, and answers
// false to end the walk. Answers whether the table was there to read: false for none (a view, a virtual table,
// nothing of the name) or none of its columns. A walk that fails half way keeps the rows it saw (logged); one stopped
// by a quit (the caller's QuitStops, OutsideDatabase.h, says so) keeps them too, and they are no repair to make.
bool readRowsForRepair(sqlite3* db, const DatabaseTable& table, int maxCellBytes,
                       const std::function<bool(DatabaseRow& row)>& row);

// The rows of one of the game's tables for the repaired file, the game's columns in order.
struct RepairedRows {
  DatabaseTable table;
  std::vector<DatabaseRow> rows;
};

// Makes the repaired file in memory: a database of `templateBytes` (a file of the game's own; none when empty) with
// `setup` run on it, then each table of `rows` emptied and given its rows, a cell without a value left to the
// column's default. A row the table refuses (a second of one key) is left out, logged. Answers the file's bytes;
// nothing when it cannot be made (logged).
std::optional<std::vector<uint8_t>> makeRepairedDatabase(const std::vector<uint8_t>& templateBytes,
                                                         const std::string& setup,
                                                         const std::vector<RepairedRows>& rows);

// A connection (serialised) on a database of `bytes` held in memory: what it writes is never saved. nullptr when it
// cannot be made (logged).
sqlite3* openDatabaseInMemory(const std::vector<uint8_t>& bytes);

// Puts a repaired file in the place of the one at `path`, so that whatever the moment the process is killed, the
// path holds either the original, whole, or the repaired file: the repaired file written whole under a temporary
// name beside it (writeTemporaryFile), a copy of the original kept under keepAside's names (keepCopyAside: a second
// link to it, not a move), then the repaired file renamed over it (renameFile); the original's empty journals
// removed, and the kept copy recorded as repaired for the player's notice (with what the repair left out). The
// notice is owed in the folder before the rename (OwedNotices.h), so that the next start tells it after a kill from
// the rename on. Answers the kept copy's name once the repaired file is in place; "" when it is not (logged): the
// original is then left as it was, and nothing of the install remains. A journal of the original that still holds
// something (another program's) leaves it as it is. A kill before the rename leaves a temporary (removed at the
// next start with the game's other temporaries) and a kept copy that the next repair of the file keeps it under
// (no second name spent).
std::string installRepairedDatabase(const std::string& path, const std::vector<uint8_t>& bytes,
                                    LeftOut leftOut = LeftOut::Nothing);

// Test hook: the install above stops before `step` as a kill there would stop it (`killed`: nothing more is done,
// nothing cleaned up), or that step fails as a full disk or a refusing file system would fail it. None: as usual.
enum class RepairInstallStep { None, WriteRepaired, KeepOriginal, Replace, RemoveJournals };
void interruptRepairInstall(RepairInstallStep step, bool killed);

}  // namespace os
