#include "Classes/GameData/UsersSchema.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

#include "Classes/GameData/Database.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Log.h"
#include "os/foundation/Utf8.h"

namespace users_schema {

namespace {

using Cell = os::DatabaseCell;
using Kind = Hold::Kind;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

Column flag(const char* name, const char* declaration, int64_t fallback) {
  return {name, declaration, {Kind::Code, 0, 1}, Cell::ofInteger(fallback)};
}
Column code(const char* name, const char* declaration, int64_t lo, int64_t hi, int64_t fallback) {
  return {name, declaration, {Kind::Code, lo, hi}, Cell::ofInteger(fallback)};
}
Column count(const char* name, const char* declaration, int64_t lo, int64_t hi, int64_t fallback) {
  return {name, declaration, {Kind::Count, lo, hi}, Cell::ofInteger(fallback)};
}
Column text(const char* name, const char* declaration, std::optional<std::string> fallback) {
  return {name, declaration, {Kind::Text, 0, 0}, fallback ? Cell::ofText(*fallback) : Cell::null()};
}

// A number's text, as SQLite writes it for a number read as text.
std::string numberText(const Cell& cell) {
  if (cell.kind == Cell::Kind::Integer) return std::to_string(cell.integer);
  char* text = sqlite3_mprintf("%!.15g", cell.real);
  std::string out = text ? text : "";
  sqlite3_free(text);
  return out;
}

// A cell of `column` as the game could have written it; a Missing cell for a row to leave out (no key).
Cell held(const Table& table, const Column& column, const Cell& cell) {
  const std::string what = std::string("users.db ") + table.name + "." + column.name;
  if (!cell.hasValue()) {
    if (cell.kind == Cell::Kind::TooLong) os::log("%s is longer than the game writes: its default is taken", what.c_str());
    return column.fallback;
  }
  switch (column.hold.kind) {
    case Kind::Code:
      return Cell::ofInteger(ranges::within(cell.integer, column.hold.lo, column.hold.hi, column.fallback.integer,
                                            what.c_str()));
    case Kind::Count:
      return Cell::ofInteger(ranges::clamped(cell.integer, column.hold.lo, column.hold.hi, what.c_str()));
    case Kind::Language:
      if (ranges::isLanguageCode(cell.integer)) return Cell::ofInteger(cell.integer);
      os::log("%s held %lld, which is no language code; read as %lld", what.c_str(),
              static_cast<long long>(cell.integer), static_cast<long long>(column.fallback.integer));
      return column.fallback;
    case Kind::Counter:
      return Cell::ofReal(ranges::counter(cell.real, what.c_str()));
    case Kind::Text:
      if (cell.kind == Cell::Kind::Null) return Cell::null();
      if (cell.kind == Cell::Kind::Integer || cell.kind == Cell::Kind::Real) return Cell::ofText(numberText(cell));
      if (os::isUtf8(cell.bytes)) return Cell::ofText(cell.bytes);
      os::log("%s is not text the game writes: its default is taken", what.c_str());
      return column.fallback;
    case Kind::Key:
      return cell;  // keyOf has found it a whole number
  }
  return column.fallback;
}

// The key the game finds a row by: a whole number, whatever the file stored it as; nothing for none.
std::optional<int64_t> keyOf(const Cell& cell) {
  if (cell.kind == Cell::Kind::Integer) return cell.integer;
  if (cell.kind == Cell::Kind::Real && std::trunc(cell.real) == cell.real && std::fabs(cell.real) < 9.0e18) {
    return static_cast<int64_t>(cell.real);
  }
  if (cell.kind == Cell::Kind::Text && !cell.bytes.empty() && cell.bytes == std::to_string(cell.integer)) {
    return cell.integer;
  }
  return std::nullopt;
}

const Table& tableNamed(const char* name) {
  for (const Table& table : description()) {
    if (std::string(table.name) == name) return table;
  }
  std::abort();  // the tables above are the game's own
}

os::DatabaseTable asChecked(const Table& table) {
  os::DatabaseTable out;
  out.name = table.name;
  for (const Column& column : table.columns) out.columns.push_back({column.name, column.declaration});
  out.requiredColumns = table.requiredColumns;
  out.required = true;
  return out;
}

// Every cell of a row held (its key found already).
void holdRow(const Table& table, os::DatabaseRow& row) {
  for (size_t i = 0; i < table.columns.size(); ++i) row[i] = held(table, table.columns[i], row[i]);
}

}  // namespace

const std::vector<Table>& description() {
  static const std::vector<Table> tables = {
      {"config",
       {
           flag("music", "INTEGER", 1),
           flag("sound", "INTEGER", 1),
           code("theme", "INTEGER", 0, ranges::kNumberOfThemes - 1, 0),
           flag("tutorial_hint", "INTEGER DEFAULT 1", 1),
           flag("tutorial_undo", "INTEGER DEFAULT 1", 1),
           flag("puzzle_preview", "INTEGER DEFAULT 1", 1),
           flag("xmas_notification", "INTEGER DEFAULT 1", 1),
           text("newpacks", "TEXT(255) DEFAULT ''", ""),
           // The packed version of the run that wrote the row last.
           code("config_version", "INTEGER DEFAULT 0", 0, std::numeric_limits<uint32_t>::max(), 0),
           text("state", "TEXT(255) DEFAULT NULL", std::nullopt),
           {"language", "INTEGER DEFAULT 0", {Kind::Language, 0, 0}, Cell::ofInteger(0)},
           flag("never_reset_puzzle", "INTEGER DEFAULT 0", 0),
       },
       3},
      {"profiles",
       {
           {"pk", "INTEGER PRIMARY KEY", {Kind::Key, 0, 0}, Cell::null()},
           text("name", "TEXT", "Player"),
           code("mode", "INTEGER", 0, ranges::kNumberOfModes - 1, 0),
           // The packs 0 to 5 and a puzzle of one; the pack's own number of puzzles holds the puzzle when played.
           code("pack1", "INTEGER", 0, 5, 5),
           count("puzzle1", "INTEGER", 0, kInt32Max, 0),
           code("pack2", "INTEGER", 0, 5, 5),
           count("puzzle2", "INTEGER", 0, kInt32Max, 0),
           count("hintpoint", "INTEGER", 0, ranges::kMaxHints, 3),
           count("hslot", "INTEGER DEFAULT 5", 0, ranges::kMaxHints, 5),
           code("pack3", "INTEGER DEFAULT 0", 0, 5, 0),
           count("puzzle3", "INTEGER DEFAULT 0", 0, kInt32Max, 0),
       },
       8},
      {"statistics",
       {
           text("name", "TEXT", std::nullopt),
           {"value", "REAL", {Kind::Counter, 0, 0}, Cell::ofReal(0)},
       },
       2},
  };
  return tables;
}

const std::vector<os::DatabaseTable>& tables() {
  static const std::vector<os::DatabaseTable> checked = [] {
    std::vector<os::DatabaseTable> out;
    for (const Table& table : description()) out.push_back(asChecked(table));
    return out;
  }();
  return checked;
}

bool addMissingColumns(sqlite3* db, const std::string& name) {
  bool ready = true;
  for (const os::DatabaseTable& table : tables()) {
    if (table.name != name) continue;
    for (size_t i = table.requiredColumns; i < table.columns.size(); ++i) {
      ready &= sql::upgradeColumns(db, "SELECT " + table.columns[i].name + " FROM " + table.name,
                                   {os::addColumnStatement(table, i)});
    }
  }
  return ready;
}

namespace {

// The rows of the game's that the repaired file `bytes` lacks, as the start will find them (or nothing, logged,
// where the file cannot be read back: a file that cannot be read is no repair).
std::optional<Repaired> lacking(std::vector<uint8_t> bytes) {
  sqlite3* db = os::openDatabaseInMemory(bytes);
  if (db == nullptr) return std::nullopt;
  Repaired repaired{std::move(bytes), true, true, {}};
  bool read = true;
  auto count = [&](const char* query) {
    sqlite3_stmt* statement = nullptr;
    int64_t rows = 0;
    read &= sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW;
    if (statement != nullptr) rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return rows;
  };
  repaired.settingsMissing = count("SELECT count(*) FROM config") == 0;
  repaired.profileMissing = count("SELECT count(*) FROM profiles") == 0;
  for (size_t i = 0; i < Statistics::kNumberOfStats; ++i) {
    const std::string name = Statistics::kStatNames[i];  // fixed names of the game's, never outside input
    if (count(("SELECT count(*) FROM statistics WHERE name='" + name + "'").c_str()) == 0) {
      repaired.countersMissing.push_back(i);
    }
  }
  sqlite3_close(db);
  if (!read) {
    os::log("The repaired users.db cannot be read back");
    return std::nullopt;
  }
  return repaired;
}

}  // namespace

std::optional<Repaired> repairedDatabase(sqlite3* source, const std::vector<uint8_t>& templateBytes) {
  std::vector<os::RepairedRows> repaired;
  bool anyRead = false;
  auto read = [&](const char* name, const std::function<bool(os::DatabaseRow&)>& row) {
    const Table& table = tableNamed(name);
    bool found = os::readRowsForRepair(source, asChecked(table), sql::kMaxTextCellBytes, row);
    if (!found) os::log("users.db: the table %s cannot be read; its rows are made again at the start", name);
    anyRead |= found;
    return found;
  };

  // Each table of the repaired file holds only rows of the file's: one the file lacks is none of the template's
  // (the start makes it again, and says so). The configuration row the game reads: the first.
  const Table& config = tableNamed("config");
  os::RepairedRows configRows{asChecked(config), {}};
  read("config", [&](os::DatabaseRow& row) {
    holdRow(config, row);
    configRows.rows.push_back(row);
    return false;
  });
  repaired.push_back(std::move(configRows));

  // The profiles the game plays: the first five by key, one row a key. The rows past them are passed over unread
  // beyond their key, as are those without one (counted).
  const Table& profiles = tableNamed("profiles");
  std::map<int64_t, os::DatabaseRow> byKey;
  size_t keyless = 0;
  read("profiles", [&](os::DatabaseRow& row) {
    std::optional<int64_t> key = keyOf(row[0]);
    if (!key) {
      ++keyless;
      return true;
    }
    if (byKey.contains(*key) || (byKey.size() == 5 && *key > byKey.rbegin()->first)) return true;
    row[0] = os::DatabaseCell::ofInteger(*key);
    holdRow(profiles, row);
    byKey.emplace(*key, row);
    if (byKey.size() > 5) byKey.erase(std::prev(byKey.end()));
    return true;
  });
  if (keyless > 0) os::log("users.db: %zu profiles without a key the game makes are left out", keyless);
  os::RepairedRows profileRows{asChecked(profiles), {}};
  for (auto& [key, row] : byKey) profileRows.rows.push_back(std::move(row));
  repaired.push_back(std::move(profileRows));

  // The row of each counter the game keeps that the file holds: the row the game itself reads
  // (Statistics::CounterRows). A row of another name is nothing the game reads: passed over.
  const Table& statistics = tableNamed("statistics");
  Statistics::CounterRows counters;
  int64_t order = 0;  // the walk is in rowid order
  read("statistics", [&](os::DatabaseRow& row) {
    ++order;
    if (row[0].kind != os::DatabaseCell::Kind::Text) return true;
    std::optional<size_t> counter = Statistics::counterIndex(row[0].bytes);
    if (!counter) return true;
    holdRow(statistics, row);
    counters.take(*counter, order, row[1].real);
    return true;
  });
  os::RepairedRows statisticRows{asChecked(statistics), {}};
  for (size_t i = 0; i < Statistics::kNumberOfStats; ++i) {
    if (!counters.found(i)) continue;
    statisticRows.rows.push_back(
        {os::DatabaseCell::ofText(Statistics::kStatNames[i]), os::DatabaseCell::ofReal(counters.value(i))});
  }
  repaired.push_back(std::move(statisticRows));

  if (!anyRead) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = os::makeRepairedDatabase(templateBytes, "", repaired);
  if (!bytes) return std::nullopt;
  return lacking(std::move(*bytes));
}

}  // namespace users_schema
