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

// A column as the game declares it: its name and what follows the name in the game's CREATE TABLE
// ("INTEGER DEFAULT 1"). The upgrade that adds it says the same words.
struct DatabaseColumn {
  std::string name;
  std::string declaration;
};

// A table the game makes: its columns in the order the game adds them, and its own constraints after them
// ("PRIMARY KEY (player, board)"). The first `requiredColumns` were there in every version; each later one is added
// by an upgrade at the end, so that every version's form is the table with its first columns, at least the
// required ones. A table that is not `required` may be missing (the game makes it when it is).
struct DatabaseTable {
  std::string name;
  std::vector<DatabaseColumn> columns;
  size_t requiredColumns = 0;
  std::string constraints;
  bool required = true;
};

// The game's CREATE TABLE of the table with its first `columns` columns: the form the game made when the table had
// as many (the template's statement, and an older one's with the upgrades that add the rest).
std::string createTableStatement(const DatabaseTable& table, size_t columns);
// The upgrade that adds the table's column `column` at its end.
std::string addColumnStatement(const DatabaseTable& table, size_t column);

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
  // Sound: the game's own schema, in one of the forms the game made. Differs: SQLite finds the file sound and it
  // holds some of the game's tables, but its schema is not the game's (anything more, a column or constraint
  // declared otherwise, a table missing): the rows can be read and copied into a file of the game's own. Damaged:
  // SQLite's check fails, or nothing of the game's is in the file. InUse: another process holds it. Stopped: the
  // process was asked to end while the check ran (QuitStops): nothing is known of the file, which is left as it is.
  enum class State { Sound, Differs, Damaged, InUse, Stopped };
  State state = State::Sound;
  std::string reason;  // what is wrong, or what holds it; "" when sound
  bool sound() const { return state == State::Sound; }
};

// SQLite's quick check of the file, then its schema against the game's tables, held to them exactly (under a
// QuitStops: a quit heard meanwhile answers Stopped): the objects
// of sqlite_schema are the game's tables and the indexes their own constraints make, nothing else (no other table,
// not even SQLite's statistics of ANALYZE, no index, view or trigger); each table is the game's CREATE TABLE of one
// of its forms, as SQLite reports it (columns with their declared types, NOT NULL, defaults and keys; indexes;
// foreign keys; rowid and strictness) and as its statement reads. A lock that another process holds beyond the
// busy timeout answers InUse. A cell longer than the connection's bound is no damage: SQLite's check meets it only in
// its check of the rows' values, once it found the pages sound, and the check goes on table by table.
DatabaseCheck checkOutsideDatabase(sqlite3* db, const std::vector<DatabaseTable>& tables);

// While one lives, a quit (quitHeard: SIGTERM, SIGINT, the window closed) stops the statements that this thread runs
// on a database opened by openOutsideDatabase (or watched by watchForQuit): the one running ends with
// SQLITE_INTERRUPT, one waiting for another program's lock (the write queue's busy handler, useShortBusyWait) gives
// up at once with SQLITE_BUSY, a commit is refused and rolled back, and so is every statement after them. A write
// queue neither makes nor keeps a write that such work gives once the quit is heard; the writes it was given before,
// whose commit the quit refuses, stay kept: its own made as the game closes, and those read back from the file of
// the writes that waited (the start's replay) left in that file as it is, made by the next start. For the start's
// long work on its files (the check, the reading of a repair, the replay of the writes that waited, the reading of
// the game's state), each of which then stops, changes nothing and leaves the files for the next start; never for
// the saves of a quit, which go on.
// Scopes nest; stopped() says whether a statement was stopped while this one lived.
class QuitStops {
 public:
  QuitStops();
  ~QuitStops();
  QuitStops(const QuitStops&) = delete;
  QuitStops& operator=(const QuitStops&) = delete;
  bool stopped() const { return stopped_; }
  // Whether a statement that this thread runs now is to stop: a scope lives and a quit is heard (that scope and the
  // ones around it are marked stopped).
  static bool stopNow();

 private:
  QuitStops* outer_;
  bool stopped_ = false;
};
// The SQLite steps between two looks for a quit.
inline constexpr int kStepsPerQuitLook = 1000;
// Lets a QuitStops stop the connection's statements: its progress handler looks for a quit (openOutsideDatabase
// sets it; a bound that took the handler for a while puts it back).
void watchForQuit(sqlite3* db);

// Whether an SQLite result code says another connection holds the file (busy or locked).
bool isDatabaseInUse(int resultCode);

}  // namespace os
