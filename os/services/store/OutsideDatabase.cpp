#include "os/services/store/OutsideDatabase.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "os/foundation/DataFolder.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"

namespace os {

namespace {

std::string text(sqlite3_stmt* statement, int column) {
  const unsigned char* value = sqlite3_column_text(statement, column);
  return value ? std::string(reinterpret_cast<const char*>(value),
                             static_cast<size_t>(sqlite3_column_bytes(statement, column)))
               : std::string();
}

DatabaseCheck damaged(std::string reason) { return {DatabaseCheck::State::Damaged, std::move(reason)}; }

// The verdict for a statement that could not be prepared or stepped.
DatabaseCheck failed(sqlite3* db, int result) {
  std::string message = sqlite3_errmsg(db) ? sqlite3_errmsg(db) : "the check failed";
  if (isDatabaseInUse(result)) return {DatabaseCheck::State::InUse, message};
  return damaged(message);
}

// A statement finalised when it goes out of scope.
struct Query {
  sqlite3_stmt* statement = nullptr;
  int prepared = SQLITE_OK;
  Query(sqlite3* db, const char* sql) { prepared = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
  ~Query() { sqlite3_finalize(statement); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
};

bool tooBig(int result) { return (result & 0xff) == SQLITE_TOOBIG; }

// The first answer of a quick check: "ok", what is damaged, or the step's failure.
int firstVerdict(sqlite3* db, const char* sql, const std::string* table, std::string& verdict) {
  Query check(db, sql);
  if (check.prepared != SQLITE_OK) return check.prepared;
  if (table) sqlite3_bind_text(check.statement, 1, table->c_str(), -1, SQLITE_TRANSIENT);
  int step = sqlite3_step(check.statement);
  if (step == SQLITE_ROW) verdict = text(check.statement, 0);
  return step;
}

DatabaseCheck quickCheck(sqlite3* db, const std::vector<DatabaseTable>& tables) {
  std::string verdict;
  int step = firstVerdict(db, "PRAGMA quick_check(1)", nullptr, verdict);
  if (step == SQLITE_ROW && verdict != "ok") return damaged(verdict.empty() ? "the check failed" : verdict);
  if (step == SQLITE_ROW) return {};
  if (!tooBig(step)) return failed(db, step);
  // SQLite checks the pages of every table first, and answers what it finds there before it reads a row: a cell
  // longer than the connection's bound is met only in its check of the rows' values (a text or blob where the
  // column holds numbers), once the pages were found sound. That bound is the game's own and no damage: such a
  // cell costs what the game's bounded readers make of it. The rows of each of the game's tables are then checked
  // on their own, each table as far as its first such cell.
  for (const DatabaseTable& table : tables) {
    {
      Query stored(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 AND rootpage > 0");
      if (stored.prepared != SQLITE_OK) return failed(db, stored.prepared);
      sqlite3_bind_text(stored.statement, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
      int found = sqlite3_step(stored.statement);
      if (found == SQLITE_DONE) continue;  // the schema's check says what is missing
      if (found != SQLITE_ROW) return failed(db, found);
    }
    verdict.clear();
    step = firstVerdict(db, "SELECT * FROM pragma_quick_check(?1)", &table.name, verdict);
    if (step == SQLITE_ROW && verdict != "ok") return damaged(verdict.empty() ? "the check failed" : verdict);
    if (step != SQLITE_ROW && !tooBig(step)) return failed(db, step);
    if (step != SQLITE_ROW) {
      log("%s holds a cell longer than %d bytes: its rows are checked as far as it, and such a cell is read as "
          "damaged on its own",
          table.name.c_str(), sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
    }
  }
  return {};
}

// The tokens of a statement as SQLite reads them: words and bare names lower-cased; quoted names, strings,
// numbers and marks as written. Blanks and comments are none, so that two statements that say the same in the same
// words compare equal however they are laid out.
std::vector<std::string> tokens(const std::string& sql) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = sql.size();
  auto wordChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; };
  while (i < n) {
    const auto c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      size_t start = i;
      // Past the closing character; a doubled quote inside is part of the text.
      for (++i; i < n; ++i) {
        if (sql[i] != close) continue;
        if (close != ']' && i + 1 < n && sql[i + 1] == close) {
          ++i;
          continue;
        }
        break;
      }
      i = std::min(n, i + 1);
      out.push_back(sql.substr(start, i - start));
    } else if (wordChar(c)) {
      size_t start = i;
      while (i < n && wordChar(static_cast<unsigned char>(sql[i]))) ++i;
      std::string word = sql.substr(start, i - start);
      for (char& letter : word) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      out.push_back(std::move(word));
    } else {
      out.emplace_back(1, static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

// The rows of a query that takes a table's name, each cell as text (nothing for NULL).
using Rows = std::vector<std::vector<std::optional<std::string>>>;
int queryRows(sqlite3* db, const char* sql, const std::string& table, Rows& out) {
  out.clear();
  Query query(db, sql);
  if (query.prepared != SQLITE_OK) return query.prepared;
  sqlite3_bind_text(query.statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  int step;
  while ((step = sqlite3_step(query.statement)) == SQLITE_ROW) {
    auto& row = out.emplace_back();
    for (int column = 0; column < sqlite3_column_count(query.statement); ++column) {
      if (sqlite3_column_type(query.statement, column) == SQLITE_NULL) {
        row.emplace_back();
      } else {
        row.emplace_back(text(query.statement, column));
      }
    }
  }
  return step == SQLITE_DONE ? SQLITE_OK : step;
}

// A name or value of the file as a reason shows it: the file's own texts may be long.
std::string shown(const std::string& text) {
  constexpr size_t kMaxShown = 64;
  return text.size() <= kMaxShown ? text : text.substr(0, kMaxShown) + "...";
}

std::string describe(const std::vector<std::optional<std::string>>& row) {
  std::string out;
  for (const auto& cell : row) {
    out += (out.empty() ? "" : " ") + (cell ? "'" + shown(*cell) + "'" : std::string("null"));
  }
  return out;
}

// What SQLite reports of a table, one query a kind: its columns (name, declared type, NOT NULL, default, key,
// hidden), its indexes (name, unique, what made it, partial), its foreign keys, and whether it has rowids and is
// strict.
struct Report {
  const char* what;
  const char* sql;
};
constexpr Report kReports[] = {
    {"columns", "SELECT * FROM pragma_table_xinfo(?1)"},
    {"indexes", "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY name"},
    {"foreign keys", "SELECT * FROM pragma_foreign_key_list(?1)"},
    {"kind", "SELECT type, ncol, wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'"},
};

// A table of the file against the game's form of it with as many columns, made in `game` (a database in memory).
DatabaseCheck compareTable(sqlite3* db, sqlite3* game, const DatabaseTable& table, const std::string& sql) {
  Rows columns;
  if (int result = queryRows(db, kReports[0].sql, table.name, columns); result != SQLITE_OK) return failed(db, result);
  const size_t count = columns.size();
  if (count < table.requiredColumns || count > table.columns.size()) {
    return {DatabaseCheck::State::Differs, "the table " + table.name + " has " + std::to_string(count) +
                                               " columns; the game makes it with " +
                                               std::to_string(table.requiredColumns) + " to " +
                                               std::to_string(table.columns.size())};
  }
  const std::string statement = createTableStatement(table, count);
  if (sqlite3_exec(game, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return damaged("the game's form of " + table.name + " cannot be made: " + sqlite3_errmsg(game));
  }
  for (const Report& report : kReports) {
    Rows mine, theirs;
    if (int result = queryRows(db, report.sql, table.name, theirs); result != SQLITE_OK) return failed(db, result);
    if (queryRows(game, report.sql, table.name, mine) != SQLITE_OK) {
      return damaged("the game's form of " + table.name + " cannot be read: " + sqlite3_errmsg(game));
    }
    if (theirs == mine) continue;
    std::string reason = "the " + std::string(report.what) + " of " + table.name + " are not the game's";
    for (size_t i = 0; i < std::max(theirs.size(), mine.size()); ++i) {
      if (i < theirs.size() && i < mine.size() && theirs[i] == mine[i]) continue;
      reason += ": " + (i < theirs.size() ? describe(theirs[i]) : std::string("nothing")) + " where the game has " +
                (i < mine.size() ? describe(mine[i]) : std::string("nothing"));
      break;
    }
    return {DatabaseCheck::State::Differs, reason};
  }
  // What no report shows (a CHECK, a collation, a conflict clause, a name given to a constraint): the statement
  // says it.
  if (tokens(sql) != tokens(statement)) {
    return {DatabaseCheck::State::Differs, "the table " + table.name + " is declared otherwise than the game does"};
  }
  return {};
}

DatabaseCheck checkSchema(sqlite3* db, const std::vector<DatabaseTable>& tables) {
  std::map<std::string, const DatabaseTable*> game;
  for (const DatabaseTable& table : tables) game[table.name] = &table;
  std::map<std::string, std::string> present;  // the game's tables in the file, with their statements
  std::string differs;                        // the first thing found that the game does not make
  bool anything = false;
  {
    Query schema(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_schema");
    if (schema.prepared != SQLITE_OK) return failed(db, schema.prepared);
    int step;
    while ((step = sqlite3_step(schema.statement)) == SQLITE_ROW) {
      anything = true;
      std::string type = text(schema.statement, 0);
      std::string name = text(schema.statement, 1);
      std::string owner = text(schema.statement, 2);
      bool stored = sqlite3_column_int64(schema.statement, 3) > 0;  // a virtual table has no pages of its own
      bool hasSql = sqlite3_column_type(schema.statement, 4) != SQLITE_NULL;
      std::string why;
      if (type == "table" && game.contains(name) && stored) {
        present[name] = text(schema.statement, 4);
      } else if (type == "table") {
        why = (game.contains(name) ? "a virtual table: " : "a table the game does not make: ") + shown(name);
      } else if (type == "index") {
        // The indexes a table's own constraints make have no statement; each table's report counts them.
        if (hasSql || !game.contains(owner)) why = "an index the game does not make: " + shown(name);
      } else {
        why = "a " + shown(type) + " in the schema: " + shown(name);
      }
      if (differs.empty()) differs = why;
    }
    if (step != SQLITE_DONE) return failed(db, step);
  }
  if (present.empty()) {
    // Nothing of the game's to read: an empty file is a new one where the game makes its tables itself.
    bool anyRequired = std::any_of(tables.begin(), tables.end(), [](const DatabaseTable& t) { return t.required; });
    if (!anything && !anyRequired) return {};
    return damaged(anything ? "none of the game's tables is in the file" : "tables are missing");
  }
  sqlite3* shapes = nullptr;
  if (sqlite3_open_v2(":memory:", &shapes, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
    sqlite3_close(shapes);
    return damaged("no room to check the schema");
  }
  DatabaseCheck verdict;
  for (const DatabaseTable& table : tables) {
    auto found = present.find(table.name);
    if (found == present.end()) {
      if (table.required && differs.empty()) differs = "the table " + table.name + " is missing";
      continue;
    }
    DatabaseCheck compared = compareTable(db, shapes, table, found->second);
    if (compared.state == DatabaseCheck::State::Differs) {
      if (differs.empty()) differs = compared.reason;
    } else if (!compared.sound()) {
      verdict = compared;
      break;
    }
  }
  sqlite3_close(shapes);
  if (!verdict.sound()) return verdict;
  if (!differs.empty()) return {DatabaseCheck::State::Differs, differs};
  return {};
}

}  // namespace

namespace {
// The innermost QuitStops of this thread.
thread_local QuitStops* quitStops = nullptr;

int stopOnQuit(void*) { return QuitStops::stopNow() ? 1 : 0; }
}  // namespace

QuitStops::QuitStops() : outer_(quitStops) { quitStops = this; }

QuitStops::~QuitStops() { quitStops = outer_; }

bool QuitStops::stopNow() {
  if (quitStops == nullptr || !quitHeard()) return false;
  for (QuitStops* scope = quitStops; scope != nullptr; scope = scope->outer_) scope->stopped_ = true;
  return true;
}

void watchForQuit(sqlite3* db) {
  if (db != nullptr) sqlite3_progress_handler(db, kStepsPerQuitLook, stopOnQuit, nullptr);
}

bool isDatabaseInUse(int resultCode) {
  int primary = resultCode & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void guardDatabaseConnection(sqlite3* db, int busyTimeoutMilliseconds) {
  if (db == nullptr) return;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // The game's cells are short texts and numbers; its statements are short, flat and bind a dozen values at most.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxDatabaseCellBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 100);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 50);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 4);
  sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25000);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 32);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
  sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
  sqlite3_exec(db, "PRAGMA trusted_schema=OFF; PRAGMA cell_size_check=ON; PRAGMA mmap_size=0", nullptr, nullptr,
               nullptr);
  sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
}

sqlite3* openOutsideDatabase(const std::string& path, int flags, int busyTimeoutMilliseconds, std::string* why) {
  sqlite3* db = nullptr;
  // An empty path would open a private temporary database.
  if (path.empty()) {
    if (why) *why = "no path";
    return nullptr;
  }
  // A file of the data folder is opened through the folder held, and so is every file SQLite makes beside it.
  const char* vfs = nullptr;
  const std::string name = databasePathInDataFolder(path, &vfs);
  if (name.empty()) {
    if (why) *why = "it cannot be reached within the data folder";
    return nullptr;
  }
  if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW, vfs) != SQLITE_OK) {
    if (why) *why = db && sqlite3_errmsg(db) ? sqlite3_errmsg(db) : "cannot be opened";
    sqlite3_close(db);
    return nullptr;
  }
  guardDatabaseConnection(db, busyTimeoutMilliseconds);
  // A commit into the data folder goes on only while the game holds the folder's lock: else it is rolled back, and
  // the write fails as any failed save does.
  sqlite3_commit_hook(db, [](void*) { return dataFolderStillHeld() && !QuitStops::stopNow() ? 0 : 1; }, nullptr);
  watchForQuit(db);
  return db;
}

std::string createTableStatement(const DatabaseTable& table, size_t columns) {
  std::string statement = "CREATE TABLE " + table.name + " (";
  for (size_t i = 0; i < columns && i < table.columns.size(); ++i) {
    statement += (i == 0 ? "" : ", ") + table.columns[i].name + " " + table.columns[i].declaration;
  }
  if (!table.constraints.empty()) statement += ", " + table.constraints;
  return statement + ")";
}

std::string addColumnStatement(const DatabaseTable& table, size_t column) {
  if (column >= table.columns.size()) return "";
  return "ALTER TABLE " + table.name + " ADD COLUMN " + table.columns[column].name + " " +
         table.columns[column].declaration;
}

DatabaseCheck checkOutsideDatabase(sqlite3* db, const std::vector<DatabaseTable>& tables) {
  if (db == nullptr) return damaged("not open");
  QuitStops quit;
  DatabaseCheck check = quickCheck(db, tables);
  if (check.sound()) check = checkSchema(db, tables);
  // What a stopped statement answered says nothing of the file.
  if (quit.stopped()) return {DatabaseCheck::State::Stopped, "the game was asked to end during the check"};
  return check;
}

}  // namespace os
