// The cells of the user database as another program may leave them: each cell of the settings and of a profile is
// read on its own, so that one damaged cell (past the bound, or unreadable) costs that cell and the rest of the row
// stands; every number is held to its range; a profile's key is read whole; and a read that fails is defaults,
// logged, never the end of the game.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

class UserDatabaseCells : public GameDataTest {
 protected:
  // A played settings row and profile, every value away from its default.
  void storePlayedRows() {
    execUsers("UPDATE config SET music = 0, sound = 0, theme = 2, tutorial_hint = 0, tutorial_undo = 0, "
              "puzzle_preview = 0, xmas_notification = 0, newpacks = '2:3', config_version = " +
              std::to_string(AppGlobals::packVersion("2.0.0")) +
              ", state = '0:0', language = 2, never_reset_puzzle = 1");
    execUsers("UPDATE profiles SET name = 'Ann', mode = 1, pack1 = 1, puzzle1 = 9, pack2 = 0, puzzle2 = 4, pack3 = 1, "
              "puzzle3 = 7, hintpoint = 9, hslot = 12 WHERE pk = 1");
  }

  // Starts again on the table's hints (the sealed copy of them would override the table).
  AppGlobals* restartOnTheTables() {
    os::removeFile(docs("profiles.scfg"));
    return restart();
  }

  // The settings as the game holds them, in the order of the table's columns (newpacks as the mark of pack 2,
  // sub-pack 3; config_version as whether that mark survived; state as feature state 0).
  static std::vector<int64_t> settings(Config* config) {
    return {config->music(),          config->sound(),
            config->theme(),          config->tutorial_hint(),
            config->tutorial_undo(),  config->puzzle_preview(),
            config->show_notification(), config->isContainNewPuzzleInPack(2, 3),
            config->isContainNewPuzzleInPack(2, 3), config->getState(0),
            config->language(),       config->never_reset_puzzle()};
  }

  // The profile as the game holds it, in the order of the table's columns (the name as whether it is "Ann").
  static std::vector<int64_t> profileValues(PlayerProfile* profile) {
    std::vector<int64_t> values = {profile->playerName() == "Ann", profile->currentMode()};
    uint32_t mode = profile->currentMode();
    for (uint32_t slot = 0; slot < 3; ++slot) {
      profile->setCurrentMode(slot);
      values.push_back(profile->currentPack());
      values.push_back(profile->currentPuzzle());
    }
    profile->setCurrentMode(mode);
    values.push_back(profile->hintPoint());
    values.push_back(profile->hSlot());
    return values;
  }
};

const std::vector<std::string> kConfigColumns = {
    "music",          "sound", "theme",    "tutorial_hint", "tutorial_undo", "puzzle_preview", "xmas_notification",
    "newpacks",       "config_version",   "state",         "language",      "never_reset_puzzle"};
const std::vector<int64_t> kPlayedSettings = {0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 2, 1};
const std::vector<int64_t> kDefaultSettings = {1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0};

const std::vector<std::string> kProfileColumns = {"name",    "mode",  "pack1",   "puzzle1",   "pack2",
                                                  "puzzle2", "pack3", "puzzle3", "hintpoint", "hslot"};
const std::vector<int64_t> kPlayedProfile = {1, 1, 1, 9, 0, 4, 1, 7, 9, 12};
const std::vector<int64_t> kDefaultProfile = {0, 0, 5, 0, 5, 0, 0, 0, 3, 5};

// Each cell of the settings row and of the profile in turn holds 2 MiB, past the connection's 1 MiB limit, as a
// blob (and, in the text columns, as a text): that cell takes its default, logged, and every other value of the row
// is the player's, in memory and in the file. (A long text in a number's column: the test after the next.)
TEST_F(UserDatabaseCells, OneDamagedCellCostsThatCellOnly) {
  start();
  const std::string kBlob = "zeroblob(2 * 1024 * 1024)";
  const std::string kText = "CAST(zeroblob(2 * 1024 * 1024) AS TEXT)";
  auto isText = [](const std::string& column) { return column == "newpacks" || column == "state" || column == "name"; };
  for (const std::string& huge : {kBlob, kText}) {
    for (size_t column = 0; column < kConfigColumns.size(); ++column) {
      if (huge == kText && !isText(kConfigColumns[column])) continue;
      SCOPED_TRACE(kConfigColumns[column] + " = " + huge);
      storePlayedRows();
      execUsers("UPDATE config SET " + kConfigColumns[column] + " = " + huge);
      vardle::test::LogCapture log;
      AppGlobals* globals = restartOnTheTables();
      std::vector<int64_t> expected = kPlayedSettings;
      expected[column] = kDefaultSettings[column];
      if (kConfigColumns[column] == "newpacks") expected[column + 1] = 0;        // the mark is one value
      if (kConfigColumns[column] == "config_version") expected[column - 1] = 0;  // an unknown version drops it
      EXPECT_EQ(settings(globals->config()), expected);
      EXPECT_EQ(profileValues(globals->currentProfile()), kPlayedProfile);
      EXPECT_TRUE(log.contains("config." + kConfigColumns[column] + " is longer than 4096 bytes"));
      // The row written back keeps the player's values.
      EXPECT_EQ(queryUsersInt("SELECT music + 2 * sound + 4 * theme + 16 * language FROM config"),
                expected[0] + 2 * expected[1] + 4 * expected[2] + 16 * expected[10]);
    }
    for (size_t column = 0; column < kProfileColumns.size(); ++column) {
      if (huge == kText && !isText(kProfileColumns[column])) continue;
      SCOPED_TRACE(kProfileColumns[column] + " = " + huge);
      storePlayedRows();
      execUsers("UPDATE profiles SET " + kProfileColumns[column] + " = " + huge + " WHERE pk = 1");
      vardle::test::LogCapture log;
      AppGlobals* globals = restartOnTheTables();
      std::vector<int64_t> expected = kPlayedProfile;
      expected[column] = kDefaultProfile[column];
      EXPECT_EQ(profileValues(globals->currentProfile()), expected);
      EXPECT_EQ(settings(globals->config()), kPlayedSettings);
      EXPECT_TRUE(log.contains("profiles." + kProfileColumns[column] + " is longer than 4096 bytes"));
    }
  }
}

// A counter whose value alone is damaged (written by another program while the game runs, read by the next
// reader) starts again from 0 and is counted and saved from there; the others stand.
TEST_F(UserDatabaseCells, AStatisticsRowWithADamagedValueKeepsItsCounter) {
  AppGlobals* globals = start();
  execUsers("UPDATE statistics SET value = 6 WHERE name = 'puzzlemaster.count'");
  execUsers("UPDATE statistics SET value = zeroblob(2 * 1024 * 1024) WHERE name = 'moves.count'");
  vardle::test::LogCapture log;
  os::Ref<Statistics> statistics;
  statistics.adopt(
      os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(globals->usersDB()); }));
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 6);
  EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
  EXPECT_TRUE(log.contains("statistics.value is longer than 4096 bytes"));
  EXPECT_TRUE(statistics->increaseValueForStat("moves.count", true));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name = 'moves.count'"), 1);
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics WHERE name = 'moves.count'"), 1);
}

// A counter's save reads its own row alone, by the key the reader found; a row that another program took away and
// added again is looked for only among the last rows of the table (and those up to the key), each name under the
// bound of the user database's texts, so that no other row costs a save more than that, however many and however
// long their names (a scan of them kept a start on its launch screen for 22 s). The save lands on the row found;
// every other row stands, the one whose name is past the connection's bound too, and the save fails nothing.
TEST_F(UserDatabaseCells, ASaveReadsItsOwnRowAndNoOther) {
  AppGlobals* globals = start();
  execUsers("UPDATE statistics SET value = 6 WHERE name = 'puzzlemaster.count';"
            "DELETE FROM statistics WHERE name = 'moves.count';"
            "INSERT INTO statistics VALUES ('moves.count', 41), (CAST(zeroblob(2097152) AS TEXT), 5), ('other', 7)");
  const int64_t rows = queryUsersInt("SELECT count(*) FROM statistics");
  EXPECT_TRUE(globals->statistics()->setValue(42, "moves.count"));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name = 'moves.count'"), 42) << "found where it went";
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics WHERE length(CAST(name AS BLOB)) > 4096"), 1);
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM statistics"), rows);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name = 'other'"), 7);
  EXPECT_TRUE(globals->statistics()->setValue(7, "puzzlemaster.count"));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name = 'puzzlemaster.count'"), 7) << "its own row";
  EXPECT_EQ(sql::keptSaveCount(), 0u);
}

// A cell past the connection's bound in a column of any type (a blob where a REAL counter is, a text where an
// INTEGER is; 2 and 10 MiB) is no damage of the file: SQLite's check at the start meets the game's own bound, and the
// start goes on. That cell takes its default, logged; every other value is the player's, and the file is not started
// again, with or without SQLite's statistics of ANALYZE (a schema repaired, the cell as the repair reads it).
TEST_F(UserDatabaseCells, AnOversizedCellOfAnyColumnTypeCostsThatCellAtTheStart) {
  struct Case {
    const char* what;
    std::string sql;
    const char* counter;  // the counter that starts again from 0, or none
    bool hints;           // the profile's hints take their default
    bool music;           // the music setting takes its default
  };
  const Case cases[] = {
      {"a 2 MiB blob as a counter (REAL)", "UPDATE statistics SET value = zeroblob(2097152) WHERE name = 'moves.count'",
       "moves.count", false, false},
      {"a 10 MiB blob as a counter (REAL)",
       "UPDATE statistics SET value = zeroblob(10485760) WHERE name = 'moves.count'", "moves.count", false, false},
      {"a 2 MiB text as the hints (INTEGER)",
       "UPDATE profiles SET hintpoint = CAST(zeroblob(2097152) AS TEXT) WHERE pk = 1", nullptr, true, false},
      {"a 2 MiB text as a setting (INTEGER)", "UPDATE config SET music = CAST(zeroblob(2097152) AS TEXT)", nullptr,
       false, true},
  };
  for (const Case& c : cases) {
    for (bool analyzed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (analyzed ? ", after ANALYZE" : ""));
      removeUsersDb();
      std::filesystem::remove(docs("users.db.damaged"));
      start();
      AppGlobals::purgeSharedAppGlobals();
      execUsers("UPDATE config SET music = 0; UPDATE profiles SET name = 'Ann', hintpoint = 9 WHERE pk = 1;"
                "UPDATE statistics SET value = 42 WHERE name = 'moves.count';"
                "UPDATE statistics SET value = 6 WHERE name = 'multiplayer.puzzles.count'");
      execUsers(c.sql);
      if (analyzed) execUsers("ANALYZE");
      vardle::test::LogCapture log;
      AppGlobals* globals = restartOnTheTables();
      EXPECT_EQ(globals->databaseNotices(),
                analyzed ? std::vector<std::string>{"save_notice_repaired"} : std::vector<std::string>{});
      EXPECT_EQ(os::fileExists(docs("users.db.damaged")), analyzed);
      EXPECT_FALSE(log.contains("users.db is damaged"));
      EXPECT_TRUE(log.contains("longer than 4096 bytes"));
      EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), c.counter ? 0 : 42);
      EXPECT_EQ(globals->statistics()->valueForStat("multiplayer.puzzles.count"), 6);
      EXPECT_EQ(globals->currentProfile()->playerName(), "Ann");
      EXPECT_EQ(globals->currentProfile()->hintPoint(), c.hints ? 3u : 9u);
      EXPECT_EQ(globals->config()->music(), c.music ? 1 : 0);
      AppGlobals::purgeSharedAppGlobals();
    }
  }
}

// Stored numbers the game never writes are held to their ranges: flags 0 or 1, positions within the packs, the
// version within 32 bits. Numbers past 32 bits are not cut to their low bits.
TEST_F(UserDatabaseCells, NumbersOutOfRangeAreHeld) {
  struct Case {
    const char* table;
    const char* column;
    const char* stored;
    int64_t read;
  };
  const Case cases[] = {
      {"config", "music", "7", 1},
      {"config", "sound", "-1", 1},
      {"config", "tutorial_hint", "4294967296", 1},  // whose low 32 bits are 0
      {"config", "tutorial_undo", "2", 1},
      {"config", "puzzle_preview", "-4294967295", 1},  // whose low 32 bits are 1
      {"config", "xmas_notification", "99", 1},
      {"config", "never_reset_puzzle", "4294967297", 0},
      {"config", "config_version", "4294967296", 0},  // an unknown version: the marks go
      {"profiles", "pack1", "4294967297", 5},         // whose low 32 bits are pack 1
      {"profiles", "puzzle1", "-1", 0},
      {"profiles", "pack2", "6", 5},
      {"profiles", "puzzle2", "100000", 0},
      {"profiles", "pack3", "4294967298", 0},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
    storePlayedRows();
    execUsers(std::string("UPDATE ") + c.table + " SET " + c.column + " = " + c.stored);
    vardle::test::LogCapture log;
    AppGlobals* globals = restartOnTheTables();
    Config* config = globals->config();
    PlayerProfile* profile = globals->currentProfile();
    const std::string column = c.column;
    int64_t read = 0;
    if (column == "music") read = config->music();
    if (column == "sound") read = config->sound();
    if (column == "tutorial_hint") read = config->tutorial_hint();
    if (column == "tutorial_undo") read = config->tutorial_undo();
    if (column == "puzzle_preview") read = config->puzzle_preview();
    if (column == "xmas_notification") read = config->show_notification();
    if (column == "never_reset_puzzle") read = config->never_reset_puzzle();
    if (column == "config_version") read = config->isContainNewPuzzleInPack(2, 3);
    if (std::string(c.table) == "profiles") {
      profile->setCurrentMode(static_cast<uint32_t>(column.back() - '1'));
      read = column.starts_with("pack") ? profile->currentPack() : profile->currentPuzzle();
    }
    EXPECT_EQ(read, c.read);
    EXPECT_TRUE(log.contains("read as")) << "a value moved is logged";
  }
}

// A profile whose key does not fit 32 bits is the profile played, and its row is the one written.
TEST_F(UserDatabaseCells, AProfileKeyPast32BitsIsPlayedAndWrittenBack) {
  start();
  storePlayedRows();
  execUsers("UPDATE profiles SET pk = 4294967297 WHERE pk = 1");
  AppGlobals* globals = restartOnTheTables();
  PlayerProfile* profile = globals->currentProfile();
  EXPECT_EQ(profile->primaryKey(), 4294967297);
  EXPECT_EQ(profileValues(profile), kPlayedProfile);
  profile->setHintPoint(4);
  profile->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk = 4294967297"), 4);
  EXPECT_EQ(queryUsersInt("SELECT count(*) FROM profiles"), 1);
}

// Reads that the library refuses (a column it may not read, a table another program dropped while the game runs)
// are the values' defaults, logged: never an abort.
TEST_F(UserDatabaseCells, AReadThatFailsIsItsDefaultNeverAnAbort) {
  AppGlobals* globals = start();
  storePlayedRows();
  globals = restartOnTheTables();
  sqlite3* users = globals->usersDB();
  struct Denied {
    const char* table;
    const char* column;
  };
  static Denied denied;
  sqlite3_set_authorizer(
      users,
      [](void*, int action, const char* table, const char* column, const char*, const char*) {
        bool deny = action == SQLITE_READ && table && column && std::string(table) == denied.table &&
                    std::string(column) == denied.column;
        return deny ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);

  // A column the settings or the profile may not read: that value is its default, the rest is read.
  denied = {"config", "music"};
  {
    vardle::test::LogCapture log;
    os::Ref<Config> config;
    EXPECT_NO_THROW(config.adopt(os::createOwned<Config>([&](Config* c) { return c->initWithDatabase(users); })));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->music(), 1);
    EXPECT_EQ(config->sound(), 0);
    EXPECT_TRUE(log.contains("config.music could not be read"));
  }
  denied = {"profiles", "mode"};
  {
    vardle::test::LogCapture log;
    PlayerProfile::finalizeStatements();  // the next profile prepares its reads anew
    os::Ref<PlayerProfile> profile;
    EXPECT_NO_THROW(profile.adopt(
        os::createOwned<PlayerProfile>([&](PlayerProfile* p) { return p->initWithPrimaryKey(1, users); })));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->currentMode(), 0u);
    EXPECT_EQ(profile->hintPoint(), 9u);
    EXPECT_TRUE(log.contains("profiles.mode could not be read"));
  }
  sqlite3_set_authorizer(users, nullptr, nullptr);

  // The statistics table dropped by another program, which the game's connection sees at its next read: no counter
  // is known, and none is added.
  execUsers("DROP TABLE statistics");
  ASSERT_EQ(sqlite3_exec(users, "SELECT count(*) FROM profiles", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    vardle::test::LogCapture log;
    os::Ref<Statistics> statistics;
    EXPECT_NO_THROW(
        statistics.adopt(os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(users); })));
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
    EXPECT_FALSE(statistics->increaseValueForStat("moves.count"));
    EXPECT_TRUE(log.contains("Reading the statistics failed"));
  }
}

}  // namespace
}  // namespace gamedata_test
