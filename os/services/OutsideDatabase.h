#pragma once
// Opening an SQLite file that may come from outside the game. The data folder is the player's to edit and other
// tools may put any file there, so a database in it is treated as outside input: the connection is set as SQLite
// advises for such files (defensive mode, no trust in functions named by the schema, no triggers nor views, limits
// at what the game stores), and before anything of it is used the file must pass SQLite's own check and hold the
// game's tables only, in the form the game makes them. A file that another process holds locked is in use, not
// damaged.

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace os {

// A table the game makes: its columns in the order the game adds them. The first `requiredColumns` were there in
// every version; the others are added by upgrades and may be missing from an older file. `constraintIndexes` is the
// number of indexes its own constraints make (a primary key over text columns makes one). A table that is not
// `required` may be missing (the game makes it when it is).
struct DatabaseTable {
  std::string name;
  std::vector<std::string> columns;
  size_t requiredColumns = 0;
  size_t constraintIndexes = 0;
  bool required = true;
};

// The largest text or blob the game stores, or reads back, in a cell of its databases (SQLite's length limit).
inline constexpr int kMaxDatabaseCellBytes = 1 << 20;

// The connection's settings for a file from outside: defensive mode, schema not trusted, triggers and views off,
// no extensions, attached databases, compound or deep expressions beyond what the game's own statements need,
// cells of at most kMaxDatabaseCellBytes, and the given busy timeout.
void guardDatabaseConnection(sqlite3* db, int busyTimeoutMilliseconds);

// Opens the file with the flags (SQLITE_OPEN_NOFOLLOW is always added) and guards the connection; its commits go
// on only while the game holds its data folder's lock. A file of the held data folder is opened through the
// folder's descriptor, its journal and write-ahead log made there too (databasePathInDataFolder). Answers the
// connection, or nullptr with SQLite's message in `why`.
sqlite3* openOutsideDatabase(const std::string& path, int flags, int busyTimeoutMilliseconds, std::string* why);

struct DatabaseCheck {
  enum class State { Sound, Damaged, InUse };
  State state = State::Sound;
  std::string reason;  // what is wrong, or what holds it; "" when sound
  bool sound() const { return state == State::Sound; }
};

// SQLite's quick check of the file, then its schema against the game's tables: nothing but those tables and the
// indexes of their constraints (no trigger, view, other table or index), each made by a plain CREATE TABLE
// without checks, collations, references or generated columns, with no column the game does not make. A lock that
// another process holds beyond the busy timeout answers InUse.
DatabaseCheck checkOutsideDatabase(sqlite3* db, const std::vector<DatabaseTable>& tables);

// Whether an SQLite result code says another connection holds the file (busy or locked).
bool isDatabaseInUse(int resultCode);

}  // namespace os
