#pragma once
// The tables of the user database "users.db" as the game makes them, said once. The check of the player's file
// against the game's schema, the upgrades that bring an older file's tables up to date, the repair of a file whose
// schema is not the game's, and (held by a test) the template resources/users.sql all follow from this one
// description: a column added here is added everywhere.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/OutsideDatabase.h"

namespace users_schema {

// How a cell of a column is held to what the game writes there, when the rows of a file are copied into a repaired
// one. A cell the file lacks or that is past the bound of the game's texts takes the column's default.
struct Hold {
  enum class Kind {
    Code,      // an integer within [lo, hi], else the default
    Count,     // an integer, taken into [lo, hi]
    Language,  // an interface language code, else the default
    Counter,   // a statistics counter: a whole number from 0 up (ranges::counter)
    Text,      // well-formed UTF-8 text (a number as its text), else the default; NULL stays NULL
    Key,       // the row's integer key: a row without one is left out
  };
  Kind kind = Kind::Code;
  int64_t lo = 0;
  int64_t hi = 0;
};

// A column: its name, what follows the name in the game's CREATE TABLE, its hold, and the value the game gives it
// when it has none of its own: the declared default where the declaration has one (a test holds them equal).
struct Column {
  const char* name;
  const char* declaration;
  Hold hold;
  os::DatabaseCell fallback;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  size_t requiredColumns;  // the columns of every version; the rest are added by upgrades, in order
};

// The game's tables of users.db: config, profiles, statistics.
const std::vector<Table>& description();
// The same as the check of outside databases reads it.
const std::vector<os::DatabaseTable>& tables();

// Adds the columns of `table` that the file lacks, each by its upgrade (sql::upgradeColumns): answers false when
// one could not be added (logged), and the caller then keeps its defaults.
bool addMissingColumns(sqlite3* db, const std::string& table);

// A repaired users.db, and which of the rows the game reads it lacks: rows the damaged file no longer held (none in
// its table, or no such table), never taken from the template. The start makes each again and tells it as it does
// for any row missing from users.db (the settings from the defaults, the profile with the sealed hints, a counter at
// 0 with the rebuild from the records).
struct Repaired {
  std::vector<uint8_t> bytes;
  bool settingsMissing = false;
  bool profileMissing = false;
  std::vector<size_t> countersMissing;  // by their place in Statistics::kStatNames
};

// The repaired users.db for a file whose schema is not the game's (`source`, open and checked): the template's
// tables (`templateBytes`) holding the rows the game reads from each of its tables that `source` holds, each cell
// read under the bound of the game's texts and held to its range: the configuration row, the first five profiles by
// key (the ones the game plays), and the row of each counter the game keeps (the last of its name). What the file
// does not hold is not in the repaired file, and said so (Repaired). Nothing when none of the game's tables could
// be read, or the file cannot be made (logged).
std::optional<Repaired> repairedDatabase(sqlite3* source, const std::vector<uint8_t>& templateBytes);

}  // namespace users_schema
