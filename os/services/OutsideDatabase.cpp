#include "os/services/OutsideDatabase.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "os/foundation/DataFolder.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

// The bare words of a statement, upper-cased, in order; quoted names and strings, and comments, are passed over.
std::vector<std::string> bareWords(const std::string& sql) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = sql.size();
  auto skipTo = [&](char close) {
    // Past the closing character; a doubled quote inside is part of the text.
    for (++i; i < n; ++i) {
      if (sql[i] != close) continue;
      if (close != ']' && i + 1 < n && sql[i + 1] == close) {
        ++i;
        continue;
      }
      ++i;
      return;
    }
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      skipTo(c);
    } else if (c == '[') {
      skipTo(']');
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$')) ++i;
      std::string word = sql.substr(start, i - start);
      for (char& letter : word) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      words.push_back(std::move(word));
    } else {
      ++i;
    }
  }
  return words;
}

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

DatabaseCheck quickCheck(sqlite3* db) {
  Query check(db, "PRAGMA quick_check(1)");
  if (check.prepared != SQLITE_OK) return failed(db, check.prepared);
  int step = sqlite3_step(check.statement);
  if (step != SQLITE_ROW) return failed(db, step);
  std::string verdict = text(check.statement, 0);
  if (verdict != "ok") return damaged(verdict.empty() ? "the check failed" : verdict);
  return {};
}

// The columns of a game table that is there: only the game's, none hidden or generated, the required ones present.
DatabaseCheck checkColumns(sqlite3* db, const DatabaseTable& table) {
  Query columns(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)");
  if (columns.prepared != SQLITE_OK) return failed(db, columns.prepared);
  sqlite3_bind_text(columns.statement, 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
  std::set<std::string> seen;
  int step;
  while ((step = sqlite3_step(columns.statement)) == SQLITE_ROW) {
    std::string name = text(columns.statement, 0);
    if (sqlite3_column_int(columns.statement, 1) != 0) {
      return damaged("the column " + table.name + "." + name + " is generated or hidden");
    }
    if (std::find(table.columns.begin(), table.columns.end(), name) == table.columns.end()) {
      return damaged("the table " + table.name + " has a column the game does not make: " + name);
    }
    seen.insert(name);
  }
  if (step != SQLITE_DONE) return failed(db, step);
  for (size_t i = 0; i < table.requiredColumns && i < table.columns.size(); ++i) {
    if (!seen.contains(table.columns[i])) return damaged("the column " + table.name + "." + table.columns[i] + " is missing");
  }
  return {};
}

// The words that make a table more than the game's plain columns.
bool isForeignClause(const std::string& word) {
  static const std::set<std::string> kWords = {"CHECK",  "COLLATE", "REFERENCES", "GENERATED",
                                               "AS",     "WITHOUT", "STRICT",     "VIRTUAL",
                                               "STORED", "FOREIGN", "AUTOINCREMENT"};
  return kWords.contains(word);
}

DatabaseCheck checkSchema(sqlite3* db, const std::vector<DatabaseTable>& tables) {
  std::map<std::string, const DatabaseTable*> game;
  for (const DatabaseTable& table : tables) game[table.name] = &table;
  std::map<std::string, size_t> indexes;
  std::set<std::string> present;
  std::vector<const DatabaseTable*> toCheck;
  {
    Query schema(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    if (schema.prepared != SQLITE_OK) return failed(db, schema.prepared);
    int step;
    while ((step = sqlite3_step(schema.statement)) == SQLITE_ROW) {
      std::string type = text(schema.statement, 0);
      std::string name = text(schema.statement, 1);
      std::string owner = text(schema.statement, 2);
      bool hasSql = sqlite3_column_type(schema.statement, 3) != SQLITE_NULL;
      std::string sql = text(schema.statement, 3);
      if (type == "table") {
        auto found = game.find(name);
        if (found == game.end()) return damaged("a table the game does not make: " + name);
        std::vector<std::string> words = bareWords(sql);
        if (words.size() < 2 || words[0] != "CREATE" || words[1] != "TABLE") {
          return damaged("the table " + name + " is not a plain table");
        }
        if (auto clause = std::find_if(words.begin(), words.end(), isForeignClause); clause != words.end()) {
          return damaged("the table " + name + " has " + *clause + " in its definition");
        }
        present.insert(name);
        toCheck.push_back(found->second);
      } else if (type == "index") {
        // Only the indexes a table's own constraints make: SQLite keeps no statement for them.
        if (hasSql || !game.contains(owner)) return damaged("an index the game does not make: " + name);
        ++indexes[owner];
      } else {
        return damaged("a " + type + " in the schema: " + name);
      }
    }
    if (step != SQLITE_DONE) return failed(db, step);
  }
  for (const DatabaseTable& table : tables) {
    if (!present.contains(table.name)) {
      if (table.required) return damaged("tables are missing");
      continue;
    }
    if (indexes[table.name] != table.constraintIndexes) {
      return damaged("the table " + table.name + " has constraints the game does not make");
    }
  }
  for (const DatabaseTable* table : toCheck) {
    DatabaseCheck columns = checkColumns(db, *table);
    if (!columns.sound()) return columns;
  }
  return {};
}

}  // namespace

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
  sqlite3_commit_hook(db, [](void*) { return dataFolderStillHeld() ? 0 : 1; }, nullptr);
  return db;
}

DatabaseCheck checkOutsideDatabase(sqlite3* db, const std::vector<DatabaseTable>& tables) {
  if (db == nullptr) return damaged("not open");
  DatabaseCheck check = quickCheck(db);
  if (!check.sound()) return check;
  return checkSchema(db, tables);
}

}  // namespace os
