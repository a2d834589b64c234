// What the repair of users.db keeps, on files the test makes and repairs directly: each column's cell held to the
// range the game writes (at each end, and one past it either way), and the five profiles the game plays, the first by
// key, one row a key.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/UsersSchema.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/store/DatabaseRepair.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

class UsersRepairRules : public GameDataTest {
 protected:
  // The repaired file of a source made by `sql` (on a copy of the template where `onTemplate`), open in memory;
  // what it lacks of the game's rows in `lacking`.
  sqlite3* repair(const std::string& sql, bool onTemplate, users_schema::Repaired* lacking = nullptr) {
    std::vector<uint8_t> templateBytes;
    EXPECT_TRUE(os::readFile(os::pathForResource("users", "db"), templateBytes));
    const std::string source = docs("source.db");
    os::removeFile(source);
    if (onTemplate) writeDocs("source.db", templateBytes);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::optional<users_schema::Repaired> repaired = users_schema::repairedDatabase(db, templateBytes);
    sqlite3_close(db);
    EXPECT_TRUE(repaired);
    if (repaired && lacking) *lacking = *repaired;
    return repaired ? os::openDatabaseInMemory(repaired->bytes) : nullptr;
  }

  static std::string text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string out = "(none)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(statement, 0);
      out = value ? reinterpret_cast<const char*>(value) : "NULL";
    }
    sqlite3_finalize(statement);
    return out;
  }
};

// A column's values at its ends and one past each, and what the repair keeps of each: a code out of range takes
// the column's default, a count is taken into its range.
struct Held {
  const char* table;  // config (one row) or profiles (the row of key 1)
  const char* column;
  int64_t values[4][2];  // the lowest, the highest, one past the highest, one below the lowest: written, kept
};

const Held kHeld[] = {
    {"config", "music", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "sound", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "theme", {{0, 0}, {13, 13}, {14, 0}, {-1, 0}}},
    {"config", "tutorial_hint", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "tutorial_undo", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "puzzle_preview", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "xmas_notification", {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}},
    {"config", "config_version", {{0, 0}, {4294967295, 4294967295}, {4294967296, 0}, {-1, 0}}},
    {"config", "never_reset_puzzle", {{0, 0}, {1, 1}, {2, 0}, {-1, 0}}},
    {"profiles", "mode", {{0, 0}, {3, 3}, {4, 0}, {-1, 0}}},
    {"profiles", "pack1", {{0, 0}, {5, 5}, {6, 5}, {-1, 5}}},
    {"profiles", "puzzle1", {{0, 0}, {2147483647, 2147483647}, {2147483648, 2147483647}, {-1, 0}}},
    {"profiles", "pack2", {{0, 0}, {5, 5}, {6, 5}, {-1, 5}}},
    {"profiles", "puzzle2", {{0, 0}, {2147483647, 2147483647}, {2147483648, 2147483647}, {-1, 0}}},
    {"profiles", "hintpoint", {{0, 0}, {99999, 99999}, {100000, 99999}, {-1, 0}}},
    {"profiles", "hslot", {{0, 0}, {99999, 99999}, {100000, 99999}, {-1, 0}}},
    {"profiles", "pack3", {{0, 0}, {5, 5}, {6, 0}, {-1, 0}}},
    {"profiles", "puzzle3", {{0, 0}, {2147483647, 2147483647}, {2147483648, 2147483647}, {-1, 0}}},
};

TEST_F(UsersRepairRules, EachColumnIsHeldToItsRange) {
  const char* const kRounds[] = {"the lowest", "the highest", "one past the highest", "one below the lowest"};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(kRounds[round]);
    std::string sql;
    for (const Held& held : kHeld) {
      sql += std::string("UPDATE ") + held.table + " SET " + held.column + " = " +
             std::to_string(held.values[round][0]) + (std::string(held.table) == "profiles" ? " WHERE pk = 1" : "") +
             ";";
    }
    sqlite3* db = repair(sql, true);
    ASSERT_NE(db, nullptr);
    for (const Held& held : kHeld) {
      EXPECT_EQ(text(db, std::string("SELECT ") + held.column + " FROM " + held.table + " ORDER BY rowid LIMIT 1"),
                std::to_string(held.values[round][1]))
          << held.table << "." << held.column << " = " << held.values[round][0];
    }
    sqlite3_close(db);
  }
}

// Profiles in any order of keys, with a key twice, one without a key and one whose key is stored as a real: the
// five with the lowest keys are kept, each the first row of its key.
TEST_F(UsersRepairRules, TheFiveProfilesTheGamePlaysAreKept) {
  sqlite3* db = repair(
      "CREATE TABLE profiles (pk, name);"
      "INSERT INTO profiles VALUES (9, 'nine'), (3, 'three'), (7, 'seven'), (1, 'one'), (5, 'five'), (11, 'eleven'),"
      "(2, 'two'), ('x', 'keyless'), (4.0, 'four'), (3, 'three again'), (6, 'six')",
      false);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(text(db, "SELECT group_concat(pk || ' ' || name, ', ') FROM (SELECT * FROM profiles ORDER BY pk)"),
            "1 one, 2 two, 3 three, 4 four, 5 five");
  sqlite3_close(db);
}

// Rows the game reads that the damaged file no longer holds (none in their table, or no table) are none of the
// template's in the repaired file: each is said to be missing, for the start to make it again and tell it.
TEST_F(UsersRepairRules, WhatTheFileNoLongerHeldIsMissingNotTakenFromTheTemplate) {
  struct Case {
    const char* what;
    const char* sql;  // on a copy of the template, whose schema it makes another's
    bool settings, profile;
    std::vector<std::string> counters;
  };
  const Case cases[] = {
      {"every row kept", "ANALYZE", false, false, {}},
      {"the moves row removed", "DELETE FROM statistics WHERE name='moves.count'; ANALYZE", false, false,
       {"moves.count"}},
      {"the settings row removed", "DELETE FROM config; ANALYZE", true, false, {}},
      {"the first profile removed", "DELETE FROM profiles WHERE pk=1; ANALYZE", false, true, {}},
      {"no profile with a key", "DROP TABLE profiles; CREATE TABLE profiles (pk, name); "
                                "INSERT INTO profiles VALUES ('x', 'keyless')", false, true, {}},
      {"the settings table dropped", "DROP TABLE config", true, false, {}},
      {"the profiles table dropped", "DROP TABLE profiles", false, true, {}},
      {"a counter's name made another's", "UPDATE statistics SET name='x' WHERE name='puzzlemaster.count'; ANALYZE",
       false, false, {"puzzlemaster.count"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    users_schema::Repaired lacking;
    sqlite3* db = repair(c.sql, true, &lacking);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(lacking.settingsMissing, c.settings);
    EXPECT_EQ(lacking.profileMissing, c.profile);
    std::vector<std::string> counters;
    for (size_t counter : lacking.countersMissing) counters.push_back(Statistics::kStatNames[counter]);
    EXPECT_EQ(counters, c.counters);
    EXPECT_EQ(text(db, "SELECT count(*) FROM config"), c.settings ? "0" : "1");
    EXPECT_EQ(text(db, "SELECT count(*) FROM profiles"), c.profile ? "0" : "1");
    EXPECT_EQ(text(db, "SELECT count(*) FROM statistics"), std::to_string(27 - c.counters.size()));
    sqlite3_close(db);
  }
  // No statistics table: every counter is missing.
  users_schema::Repaired lacking;
  sqlite3* db = repair("DROP TABLE statistics", true, &lacking);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(lacking.countersMissing.size(), Statistics::kNumberOfStats);
  EXPECT_EQ(text(db, "SELECT count(*) FROM statistics"), "0");
  sqlite3_close(db);
}

}  // namespace
}  // namespace gamedata_test
