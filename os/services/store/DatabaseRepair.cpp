#include "os/services/store/DatabaseRepair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "os/foundation/DataFiles.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/SqlBounds.h"

namespace os {

namespace {

bool tooBig(int result) { return (result & 0xff) == SQLITE_TOOBIG; }

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The cell of a row that stepped (its value within the bound, or TooLong when SQLite could not load it).
DatabaseCell cellAt(sqlite3_stmt* statement, int column) {
  DatabaseCell cell;
  const int type = sqlite3_column_type(statement, column);
  if (type == SQLITE_NULL) return DatabaseCell::null();
  cell.kind = type == SQLITE_INTEGER ? DatabaseCell::Kind::Integer
              : type == SQLITE_FLOAT ? DatabaseCell::Kind::Real
              : type == SQLITE_BLOB  ? DatabaseCell::Kind::Blob
                                     : DatabaseCell::Kind::Text;
  // Each cell in its own type: a number is read as a number, never turned into text.
  cell.integer = sqlite3_column_int64(statement, column);
  cell.real = sqlite3_column_double(statement, column);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return cell;
  const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(statement, column)
                                          : static_cast<const void*>(sqlite3_column_text(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr && length > 0) return {DatabaseCell::Kind::TooLong, 0, 0, {}};
  if (bytes != nullptr) cell.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
  return cell;
}

// Gives the memory database `db` the file `bytes`, to read and write in memory.
bool loadInMemory(sqlite3* db, const std::vector<uint8_t>& bytes) {
  const auto size = static_cast<sqlite3_int64>(bytes.size());
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  if (copy == nullptr) return false;
  std::memcpy(copy, bytes.data(), bytes.size());
  return sqlite3_deserialize(db, "main", copy, size, size,
                             SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) == SQLITE_OK;
}

}  // namespace

sqlite3* openDatabaseInMemory(const std::vector<uint8_t>& bytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK ||
      !loadInMemory(db, bytes)) {
    log("A database cannot be opened in memory: %s", db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

bool readRowsForRepair(sqlite3* db, const DatabaseTable& table, int maxCellBytes,
                       const std::function<bool(DatabaseRow& row)>& row) {
  // Only a table with pages of its own: a view or a virtual table holds no rows of the game's.
  {
    Prepared stored(db, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    if (!stored) return false;
    sqlite3_bind_text(stored.statement, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stored.statement) != SQLITE_ROW || sqlite3_column_int64(stored.statement, 0) <= 0) return false;
  }
  // The file's columns by name, as SQLite finds them (without regard to case); a generated one is none.
  std::set<std::string> names, readable;
  {
    Prepared columns(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)");
    if (!columns) return false;
    sqlite3_bind_text(columns.statement, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    SqlLengthBound bound(db, maxCellBytes);
    while (sqlite3_step(columns.statement) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(columns.statement, 0);
      if (name == nullptr) continue;
      std::string key = lower(reinterpret_cast<const char*>(name));
      names.insert(key);
      if (sqlite3_column_int(columns.statement, 1) == 0) readable.insert(key);
    }
  }
  std::vector<int> position(table.columns.size(), -1);  // in the select list
  std::vector<std::string> selected;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!readable.contains(lower(table.columns[i].name))) continue;
    position[i] = static_cast<int>(selected.size());
    selected.push_back(quoted(table.columns[i].name));
  }
  if (selected.empty()) return false;
  std::string list;
  for (const std::string& column : selected) list += (list.empty() ? "" : ", ") + column;
  const std::string from = " FROM " + quoted(table.name);

  // The rows' own key, under a name no column of the file takes.
  std::string rowid;
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    if (!names.contains(alias)) {
      rowid = alias;
      break;
    }
  }
  if (!rowid.empty() && !Prepared(db, "SELECT " + rowid + from + " LIMIT 0")) rowid.clear();  // WITHOUT ROWID

  auto deliver = [&](const std::function<DatabaseCell(int selectIndex)>& cellOf) {
    DatabaseRow cells(table.columns.size());
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (position[i] >= 0) cells[i] = cellOf(position[i]);
    }
    return row(cells);
  };
  SqlLengthBound bound(db, maxCellBytes);
  if (rowid.empty()) {
    // No rowids to walk by: read in the table's order, as far as the rows are within the bound.
    Prepared all(db, "SELECT " + list + from);
    if (!all) return false;
    int result;
    while ((result = sqlite3_step(all.statement)) == SQLITE_ROW) {
      if (!deliver([&](int index) { return cellAt(all.statement, index); })) return true;
    }
    if (result != SQLITE_DONE) log("The rows of %s were read in part: %s", table.name.c_str(), sqlite3_errmsg(db));
    return true;
  }

  Prepared scan(db, "SELECT " + rowid + ", " + list + from + " WHERE " + rowid + " >= ?1 ORDER BY " + rowid);
  Prepared next(db, "SELECT " + rowid + from + " WHERE " + rowid + " >= ?1 ORDER BY " + rowid + " LIMIT 1");
  std::vector<std::unique_ptr<Prepared>> single;
  for (const std::string& column : selected) {
    single.push_back(std::make_unique<Prepared>(db, "SELECT " + column + from + " WHERE " + rowid + " = ?1"));
  }
  if (!scan || !next || std::any_of(single.begin(), single.end(), [](const auto& p) { return !*p; })) {
    log("The rows of %s cannot be read: %s", table.name.c_str(), sqlite3_errmsg(db));
    return false;
  }
  size_t longRows = 0;
  int64_t start = std::numeric_limits<int64_t>::min();
  sqlite3_bind_int64(scan.statement, 1, start);
  for (;;) {
    int result = sqlite3_step(scan.statement);
    if (result == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(scan.statement, 0);
      if (!deliver([&](int index) { return cellAt(scan.statement, index + 1); })) break;
      if (id == std::numeric_limits<int64_t>::max()) break;
      start = id + 1;
      continue;
    }
    if (result == SQLITE_DONE) break;
    sqlite3_reset(scan.statement);
    if (!tooBig(result)) {
      log("The rows of %s were read in part: %s", table.name.c_str(), sqlite3_errmsg(db));
      break;
    }
    // A row with a cell past the bound: found by its rowid alone, then read a cell at a time.
    sqlite3_bind_int64(next.statement, 1, start);
    const bool found = sqlite3_step(next.statement) == SQLITE_ROW;
    const int64_t id = found ? sqlite3_column_int64(next.statement, 0) : 0;
    sqlite3_reset(next.statement);
    if (!found) break;
    ++longRows;
    bool more = deliver([&](int index) {
      sqlite3_stmt* statement = single[static_cast<size_t>(index)]->statement;
      sqlite3_bind_int64(statement, 1, id);
      DatabaseCell cell{DatabaseCell::Kind::TooLong, 0, 0, {}};
      if (sqlite3_step(statement) == SQLITE_ROW) cell = cellAt(statement, 0);
      sqlite3_reset(statement);
      return cell;
    });
    if (!more || id == std::numeric_limits<int64_t>::max()) break;
    start = id + 1;
    sqlite3_bind_int64(scan.statement, 1, start);
  }
  if (longRows > 0) {
    log("%s: %zu rows with a cell longer than %d bytes, each such cell left out", table.name.c_str(), longRows,
        maxCellBytes);
  }
  return true;
}

std::optional<std::vector<uint8_t>> makeRepairedDatabase(const std::vector<uint8_t>& templateBytes,
                                                         const std::string& setup,
                                                         const std::vector<RepairedRows>& rows) {
  sqlite3* db = nullptr;
  auto fail = [&](const char* what) -> std::optional<std::vector<uint8_t>> {
    log("The repaired database cannot be made (%s): %s", what, db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
    return std::nullopt;
  };
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
    return fail("no database");
  }
  if (!templateBytes.empty() && !loadInMemory(db, templateBytes)) return fail("the template");
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("a transaction");
  if (!setup.empty() && sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("the tables");
  }
  for (const RepairedRows& table : rows) {
    const std::string name = quoted(table.table.name);
    if (sqlite3_exec(db, ("DELETE FROM " + name).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return fail("the template's rows");
    }
    // The insert of each set of columns that rows give, prepared once.
    std::map<std::string, std::unique_ptr<Prepared>> inserts;
    size_t refused = 0;
    for (const DatabaseRow& row : table.rows) {
      std::string columns, values;
      for (size_t i = 0; i < row.size() && i < table.table.columns.size(); ++i) {
        if (!row[i].hasValue()) continue;
        columns += (columns.empty() ? "" : ", ") + quoted(table.table.columns[i].name);
        values += values.empty() ? "?" : ", ?";
      }
      std::unique_ptr<Prepared>& insert = inserts[columns];
      if (!insert) {
        insert = std::make_unique<Prepared>(db, columns.empty() ? "INSERT INTO " + name + " DEFAULT VALUES"
                                                                : "INSERT INTO " + name + " (" + columns +
                                                                      ") VALUES (" + values + ")");
        if (!*insert) return fail("an insert");
      }
      sqlite3_stmt* statement = insert->statement;
      int index = 0;
      for (size_t i = 0; i < row.size() && i < table.table.columns.size(); ++i) {
        const DatabaseCell& cell = row[i];
        if (!cell.hasValue()) continue;
        ++index;
        switch (cell.kind) {
          case DatabaseCell::Kind::Integer:
            sqlite3_bind_int64(statement, index, cell.integer);
            break;
          case DatabaseCell::Kind::Real:
            sqlite3_bind_double(statement, index, cell.real);
            break;
          case DatabaseCell::Kind::Text:
            sqlite3_bind_text64(statement, index, cell.bytes.data(), cell.bytes.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
            break;
          case DatabaseCell::Kind::Blob:
            sqlite3_bind_blob64(statement, index, cell.bytes.data(), cell.bytes.size(), SQLITE_TRANSIENT);
            break;
          default:
            sqlite3_bind_null(statement, index);
            break;
        }
      }
      if (sqlite3_step(statement) != SQLITE_DONE) {
        if (refused++ == 0) log("%s: a row left out of the repaired file: %s", table.table.name.c_str(), sqlite3_errmsg(db));
      }
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
    if (refused > 1) log("%s: %zu rows left out of the repaired file", table.table.name.c_str(), refused);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("the commit");
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
  if (bytes == nullptr) return fail("its bytes");
  std::vector<uint8_t> out(bytes, bytes + size);
  sqlite3_free(bytes);
  sqlite3_close(db);
  return out;
}

namespace {

RepairInstallStep interruptedStep = RepairInstallStep::None;
bool interruptionKills = false;

// Whether the install stops before `step` (a test's kill: nothing more is done) or that step fails.
enum class Interruption { None, Kill, Failure };
Interruption interruptionAt(RepairInstallStep step) {
  if (step != interruptedStep) return Interruption::None;
  return interruptionKills ? Interruption::Kill : Interruption::Failure;
}

// The size of the entry at the path (within the data folder held, through it), the entry itself; -1 when nothing
// is there.
long long entrySize(const std::string& path) {
  FolderEntry entry(path, FolderEntry::Use::Read);
  struct stat st {};
  if (!entry.reachable() || ::fstatat(entry.folder(), entry.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
}

// A kept name of the file at the path that is the file itself (one file under two names): the copy an earlier repair
// kept of it before it was cut off short of its rename. Kept again under a new name, each such cut would spend one
// of the kept names.
std::string earlierKeptLink(const std::string& path) {
  std::optional<FileIdentity> file = fileIdentity(path);
  if (!file) return "";
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    const std::string kept = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (fileIdentity(kept) == file) return kept;
  }
  return "";
}

}  // namespace

void interruptRepairInstall(RepairInstallStep step, bool killed) {
  interruptedStep = step;
  interruptionKills = killed;
}

std::string installRepairedDatabase(const std::string& path, const std::vector<uint8_t>& bytes, LeftOut leftOut) {
  // The original's journals, left after the connection that read it closed (SQLite puts what a write-ahead log
  // holds back into the file at the last close, and rolls back a hot journal at the first read). One that still
  // holds pages would be played over the repaired file in its place: the original is then left as it is.
  std::vector<std::string> journals;
  for (std::string_view suffix : kDatabaseJournalSuffixes) {
    const std::string companion(suffix);
    const long long size = entrySize(path + companion);
    if (size < 0) continue;
    // The shared-memory index holds no page of the file: only the journal and the log are played back.
    if (size > 0 && companion != "-shm") {
      log("%s%s still holds %lld bytes of the original: the repaired file is not put in its place", path.c_str(),
          companion.c_str(), size);
      return "";
    }
    journals.push_back(path + companion);
  }
  // At every moment the path holds the original, whole, or the repaired file: the repaired file is written whole
  // beside it, a copy of the original kept (a second link to it, not a move), and only then the repaired file is
  // renamed over the original in one step.
  if (interruptionAt(RepairInstallStep::WriteRepaired) == Interruption::Kill) return "";
  std::string temporary =
      interruptionAt(RepairInstallStep::WriteRepaired) == Interruption::Failure ? "" : writeTemporaryFile(path, bytes);
  if (temporary.empty()) {
    log("The repaired %s cannot be written: the original is left as it is", path.c_str());
    return "";
  }
  if (interruptionAt(RepairInstallStep::KeepOriginal) == Interruption::Kill) return "";
  std::string aside;
  if (interruptionAt(RepairInstallStep::KeepOriginal) != Interruption::Failure) {
    aside = earlierKeptLink(path);
    if (!aside.empty()) {
      log("%s is kept as %s already, by a repair cut off before it was put in place", path.c_str(), aside.c_str());
    } else {
      aside = keepCopyAside(path);
    }
  }
  if (aside.empty()) {
    log("No copy of %s can be kept: it is not repaired, and left as it is", path.c_str());
    removeFile(temporary);
    return "";
  }
  // The notice owed lives in the folder before the repaired file takes the original's place: a kill from the
  // rename on leaves it for the next start to tell.
  if (std::optional<FileIdentity> repaired = fileIdentity(temporary)) {
    oweRepairNotice(path, aside, *repaired, leftOut);
  } else {
    log("The repaired %s cannot be found beside it: the notice owed is not recorded", path.c_str());
  }
  if (interruptionAt(RepairInstallStep::Replace) == Interruption::Kill) return "";
  if (interruptionAt(RepairInstallStep::Replace) == Interruption::Failure || !renameFile(temporary, path)) {
    log("The repaired %s cannot be put in place: the original is left as it is", path.c_str());
    removeFile(temporary);
    withdrawOwedNotice(aside);
    removeFile(aside);  // a second name of the file still in place, or a copy of it
    return "";
  }
  // Empty journals of the original: nothing of either file, gone so that nothing opens the new file in their mode.
  if (interruptionAt(RepairInstallStep::RemoveJournals) == Interruption::Kill) return aside;
  for (const std::string& journal : journals) removeFile(journal);
  recordKeptAside(path, aside);  // the player is told
  markKeptAsideRepaired(aside, leftOut);
  return aside;
}

}  // namespace os
