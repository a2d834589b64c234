// Statistics counters: rows, the blob, the collection rules and the re-validation.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Puzzle/Puzzle.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using StatisticsCounters = GameDataTest;

std::vector<uint8_t> blobOf(const std::vector<double>& values) {
  std::vector<uint8_t> bytes(values.size() * 8);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST_F(StatisticsCounters, UpgradeRowsAreAddedOnlyWhenMissing) {
  start();
  // Counts each counter can hold without records to count (the solves and perfect solves are rebuilt from the
  // records at the start).
  execUsers("DELETE FROM statistics WHERE name='challenge.original.count';"
            "UPDATE statistics SET value=2 WHERE name IN ('moves.count', 'puzzlemaster.in.a.row.count',"
            " 'puzzle.2star.in.a.row.count', 'puzzle.1star.in.a.row.count', 'multiplayer.puzzles.count')");
  restart();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.original.count'"), 0);
  EXPECT_EQ(queryUsersInt("SELECT SUM(value) FROM statistics"), 5 * 2);
  restart();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
}

// Counters whose rows another program removed are made again at the start, at 0, and the player told once; the six
// of later versions, which an older version's table lacks, are added without a word to the saved games of an older
// version (version.dat older than the game, or none), and told as any other in those of this version. A counter made
// again counts and saves as any other.
TEST_F(StatisticsCounters, CountersWithoutARowAreMadeAgainAndTold) {
  start();
  struct Case {
    const char* what;
    const char* removed;
    const char* savedBy;  // the version in version.dat; none for ""
    const char* rowsBy;   // the version the settings row says saved it; none for ""
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"moves and a streak removed", "'moves.count', 'puzzle.1star.in.a.row.count', 'multiplayer.puzzles.count'",
       "1.9.0", "1.9.0", {"save_notice_counters_made"}},
      {"a counter of a later version missing from an older version's file",
       "'multiplayer.puzzles.count', 'challenge.starterpack.count'", "1.9.0", "1.9.0", {}},
      {"the same in saved games of no version", "'multiplayer.puzzles.count', 'challenge.starterpack.count'", "", "",
       {}},
      {"the same in a file of this version", "'multiplayer.puzzles.count', 'challenge.starterpack.count'", "2.0.0",
       "2.0.0", {"save_notice_counters_made"}},
      // version.dat removed by another program: the rows say whose they are.
      {"the same in a file of this version without version.dat",
       "'multiplayer.puzzles.count', 'challenge.starterpack.count'", "", "2.0.0", {"save_notice_counters_made"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::removeFile(docs("version.dat"));
    if (*c.savedBy != '\0') writeDocs("version.dat", words({AppGlobals::packVersion(c.savedBy)}));
    execUsers("UPDATE config SET config_version=" +
              std::to_string(*c.rowsBy != '\0' ? AppGlobals::packVersion(c.rowsBy) : 0));
    execUsers(std::string("DELETE FROM statistics WHERE name IN (") + c.removed + ")");
    AppGlobals* globals = restart();
    EXPECT_EQ(globals->databaseNotices(), c.notices);
    EXPECT_EQ(queryUsersInt("SELECT COUNT(DISTINCT name) FROM statistics"), 27);
    EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
    Statistics* statistics = globals->statistics();
    EXPECT_TRUE(statistics->increaseValueForStat("moves.count", true));
    EXPECT_TRUE(statistics->increaseValueForStat("multiplayer.puzzles.count", true));
    EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='multiplayer.puzzles.count'"), 1);
    // Shown over the menu, and seen there: no later start owes it.
    globals->showDatabaseNotices();
    EXPECT_TRUE(restart()->databaseNotices().empty()) << "told once";
  }
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 5);

  Statistics* statistics = restart()->statistics();
  EXPECT_TRUE(statistics->increaseValueForStat("puzzlemaster.count"));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='puzzlemaster.count'"), 0);  // memory only
  EXPECT_TRUE(statistics->increaseValueForStat("puzzlemaster.count", true));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='puzzlemaster.count'"), 2);
}

TEST_F(StatisticsCounters, TheBlobAndItsOlderLengths) {
  // Packs of 4000 puzzles, so that each counter can hold a count of its own (its place, within what it can count).
  execPuzzles("UPDATE packs SET puzzles=4000");
  Statistics* statistics = start()->statistics();
  EXPECT_EQ(statistics->toData(), std::vector<uint8_t>(216, 0));

  std::vector<double> values(27);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::min(static_cast<double>(i + 1), Statistics::boundOf(i));
  std::vector<uint8_t> full = blobOf(values);
  struct Case {
    size_t length;
    size_t loaded;
  };
  for (Case c : {Case{183, 0}, Case{184, 23}, Case{191, 23}, Case{192, 24}, Case{200, 25}, Case{215, 25},
                 Case{216, 27}, Case{300, 27}}) {
    statistics->resetStats();
    std::vector<uint8_t> blob(full.begin(), full.begin() + std::min<size_t>(c.length, 216));
    blob.resize(c.length, 0xFF);
    statistics->initWithData(blob);
    for (size_t i = 0; i < 27; ++i) {
      EXPECT_EQ(statistics->valueForStat(Statistics::kStatNames[i]), i < c.loaded ? values[i] : 0)
          << c.length << " bytes, " << Statistics::kStatNames[i];
    }
  }
  statistics->initWithData(std::nullopt);
  EXPECT_EQ(statistics->toData(), full);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.starterpack.count'"), 27);
}

TEST_F(StatisticsCounters, ResetOfAPackAndCountsByMode) {
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();
  for (size_t i = 0; i < 27; ++i) statistics->setValue(2, Statistics::kStatNames[i]);
  statistics->resetStatPack(4);
  EXPECT_EQ(statistics->valueForStat("relax.original.count"), 0);
  EXPECT_EQ(statistics->valueForStat("challenge.original.count"), 0);
  EXPECT_EQ(statistics->valueForStat("relax.starterpack.count"), 2);
  statistics->resetStatPack(6);
  EXPECT_EQ(globals->countSolvedPuzzleInMode(0), 10u);  // five relax counters of 2, pack 4 zeroed
  EXPECT_EQ(globals->countSolvedPuzzleInMode(2), 2u);
  EXPECT_EQ(globals->countSolvedPuzzleInMode(3), 2u);
  EXPECT_EQ(globals->countSolvedPuzzleInMode(4), 0u);
  EXPECT_EQ(globals->getStatsSolveCountForPack(5, 7), 2);  // any mode but 0 is challenge
}

TEST_F(StatisticsCounters, CollectionRules) {
  // Pack 2 of 800 puzzles, puzzle 750 with minimum 20.
  execPuzzles("UPDATE packs SET puzzles=800 WHERE pack=2");
  std::vector<uint8_t> minimum(800, 20);
  os::writeFileAtomically(bundleFile("minmoves002.dat"), minimum);
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();

  globals->collectStatisticsForPuzzle(750, 2, 20, 1);  // a 3-star challenge record
  EXPECT_EQ(statistics->valueForStat("challenge.advanced.last.count"), 1);
  EXPECT_EQ(statistics->valueForStat("challenge.advanced.count"), 1);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 1);

  globals->collectStatisticsForPuzzle(100, 2, 21, 0);  // relax, outside the ".last" range, never rated
  EXPECT_EQ(statistics->valueForStat("relax.advanced.last.count"), 0);
  EXPECT_EQ(statistics->valueForStat("relax.advanced.count"), 1);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 1);

  globals->collectStatisticsForPuzzle(3, 0, 13, 2);  // daily, minimum 12: 2 stars
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 1);
  globals->collectStatisticsForPuzzle(3, 0, 0, 2);  // never solved
  globals->collectStatisticsForPuzzle(3, 0, 5, 4);  // another mode
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  // Collection stays in memory.
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.advanced.count'"), 0);
}

TEST_F(StatisticsCounters, VerificationRebuildsCountersFromTheRecords) {
  writeDocs("relax01.mvs", words({0, 30, 12, 0, 0, 0, 0, 0, 0, 40}));
  writeDocs("challenge03.mvs", words({13, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // minimum 10: 2 stars
  writeDocs("challenge04.mvs", words({10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // 3 stars
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();
  statistics->validateStats();  // the launch's: the counters made from the records read
  statistics->setValue(5, "puzzlemaster.count");
  statistics->setValue(1, "relax.beginner.count");

  statistics->validateStats();  // state 4 is 0: nothing
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 5);

  statistics->verifyStats();
  EXPECT_EQ(statistics->valueForStat("relax.intermediate.count"), 3);
  EXPECT_EQ(statistics->valueForStat("relax.beginner.count"), 0);
  EXPECT_EQ(statistics->valueForStat("challenge.expert.count"), 1);
  EXPECT_EQ(statistics->valueForStat("challenge.original.count"), 1);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 1);
  EXPECT_EQ(globals->config()->getState(4), 0);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='relax.intermediate.count'"), 3);
  for (uint32_t pack = 0; pack < 6; ++pack) EXPECT_TRUE(globals->packFromId(pack)->reCheckGameStatistics());
}

TEST_F(StatisticsCounters, TheRebuildGivesTheSameCountersHoweverOftenItRuns) {
  // Pack 3 of 800 puzzles, so that puzzle 450 counts among its last ones; every minimum is 20.
  execPuzzles("UPDATE packs SET puzzles=800 WHERE pack=3");
  os::writeFileAtomically(bundleFile("minmoves003.dat"), std::vector<uint8_t>(800, 20));
  std::vector<uint32_t> challenge(800, 0), relax(800, 0);
  challenge[450] = 20;  // 3 stars
  relax[450] = 25;
  writeDocs("challenge03.mvs", words(challenge));
  writeDocs("relax03.mvs", words(relax));
  writeDocs("daily00.mvs", words({0, 0, 0, 12, 0, 0, 0, 0, 0, 0}));  // daily puzzle 3, minimum 12: a perfect solve
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();

  std::vector<uint8_t> first;
  for (int run = 0; run < 3; ++run) {
    globals->config()->setState(4, 1);
    statistics->validateStats();
    EXPECT_EQ(statistics->valueForStat("challenge.expert.last.count"), 1) << run;
    EXPECT_EQ(statistics->valueForStat("relax.expert.last.count"), 1) << run;
    EXPECT_EQ(statistics->valueForStat("challenge.expert.count"), 1) << run;
    EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 2) << run;  // the challenge and the daily one
    if (run == 0) first = statistics->toData();
    EXPECT_EQ(statistics->toData(), first) << run;
  }
}

// A counter whose row is made again counts from 0, and what the records count of it is counted again: a ".last"
// counter too, which the start's comparison of the pack counters with the records does not look at. Every counter
// missing is one the records make: told as counted again from them, nothing starting again from zero.
TEST_F(StatisticsCounters, ACounterMadeAgainIsRebuiltFromTheRecords) {
  // Pack 3 of 800 puzzles, so that puzzle 450 counts among its last ones; every minimum is 20.
  execPuzzles("UPDATE packs SET puzzles=800 WHERE pack=3");
  os::writeFileAtomically(bundleFile("minmoves003.dat"), std::vector<uint8_t>(800, 20));
  std::vector<uint32_t> relax(800, 0);
  relax[450] = 25;
  writeDocs("relax03.mvs", words(relax));
  start()->statistics()->validateStats();
  ASSERT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='relax.expert.last.count'"), 1);
  execUsers("DELETE FROM statistics WHERE name='relax.expert.last.count'");
  AppGlobals* globals = restart();
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_counters_made_whole"});
  globals->statistics()->validateStats();
  EXPECT_EQ(globals->statistics()->valueForStat("relax.expert.last.count"), 1);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='relax.expert.last.count'"), 1);
}

TEST_F(StatisticsCounters, BlobCountersOutOfRangeReadAsZeroWithALogLine) {
  Statistics* statistics = start()->statistics();
  std::vector<double> values(27, 0);
  const size_t moves = 19, perfect = 18, daily = 24, row = 20, relax = 4, intermediate = 5;
  values[moves] = std::nan("");
  values[perfect] = 1e300;
  values[daily] = -5;
  values[row] = -std::numeric_limits<double>::infinity();
  values[relax] = std::numeric_limits<double>::infinity();
  values[intermediate] = 4;
  vardle::test::LogCapture log;
  statistics->initWithData(blobOf(values));
  EXPECT_EQ(log.lines().size(), 5u);
  for (const char* zero : {"moves.count", "dailypuzzle.puzzles.count", "puzzlemaster.in.a.row.count",
                           "puzzlemaster.count", "relax.beginner.count"}) {
    EXPECT_EQ(statistics->valueForStat(zero), 0) << zero;
  }
  EXPECT_EQ(statistics->valueForStat("relax.intermediate.count"), 4);
  // The counters the records make are rebuilt from them.
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->config()->getState(4), 1);
}

TEST_F(StatisticsCounters, AnUnfinishedRebuildRunsAgainAtTheNextStart) {
  writeDocs("relax00.mvs", words({22, 23, 0, 0, 0, 0, 0, 0, 0, 0}));
  AppGlobals* globals = start();
  globals->config()->setState(4, 1);
  globals = restart();
  globals->statistics()->validateStats();
  EXPECT_EQ(globals->statistics()->valueForStat("relax.beginner.count"), 2);
  EXPECT_EQ(globals->config()->getState(4), 0);
}

// Records of the fixture's packs of ten (minimum moves 10 + index, daily 12): challenge puzzle 0 perfect and puzzle 2
// of two stars, relax puzzles 0 and 1, daily puzzle 3 perfect.
class RecordedCounters : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    writeDocs("challenge00.mvs", words({10, 0, 13, 0, 0, 0, 0, 0, 0, 0}));
    writeDocs("relax00.mvs", words({22, 23, 0, 0, 0, 0, 0, 0, 0, 0}));
    writeDocs("daily00.mvs", words({0, 0, 0, 12, 0, 0, 0, 0, 0, 0}));
  }
  // A start as the launch makes it: the records read, then the rebuild they owe.
  AppGlobals* launch(bool again = true) {
    AppGlobals* globals = again ? restart() : start();
    globals->statistics()->validateStats();
    return globals;
  }
  double stored(const std::string& name) {
    return static_cast<double>(queryUsersInt("SELECT value FROM statistics WHERE name='" + name + "'"));
  }
};

// A counter holds no more than the game can count: the puzzles of its pack, the daily puzzles, the challenge and
// daily puzzles for the perfect solves, a streak's length, a lifetime of moves and matches. A stored value past its
// bound, negative or not whole is damage of that counter: rebuilt from the records where they make it, else 0,
// logged, and written so. A value the game can have counted stands.
TEST_F(RecordedCounters, ACounterPastWhatTheGameCanCountIsRebuiltFromTheRecords) {
  launch(false);
  struct Case {
    const char* name;
    const char* stored;
    double read;
  };
  const Case cases[] = {
      {"challenge.beginner.count", "1e300", 2},  // the two challenge records
      {"challenge.beginner.count", "11", 2},     // a pack of ten
      {"challenge.beginner.count", "1.5", 2},
      {"challenge.beginner.count", "-1", 2},
      {"relax.beginner.count", "9223372036854774784", 2},
      {"dailypuzzle.puzzles.count", "1e300", 1},
      {"dailypuzzle.puzzles.count", "11", 1},  // ten daily puzzles
      {"puzzlemaster.count", "1e300", 2},      // challenge puzzle 0 and daily puzzle 3
      {"puzzlemaster.count", "71", 2},         // sixty challenge puzzles and ten daily ones
      {"relax.beginner.last.count", "1", 0},   // a pack of ten has none of the last puzzles
      {"moves.count", "1e300", 0},
      {"moves.count", "100000000001", 0},
      {"moves.count", "41", 41},
      {"puzzlemaster.in.a.row.count", "4", 0},  // three in a row start over
      {"puzzlemaster.in.a.row.count", "3", 3},
      {"puzzle.1star.in.a.row.count", "6", 0},
      {"puzzle.1star.in.a.row.count", "5", 5},
      {"multiplayer.puzzles.count", "1e300", 0},
      {"multiplayer.puzzles.count", "7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.stored);
    execUsers(std::string("UPDATE statistics SET value=") + c.stored + " WHERE name='" + c.name + "'");
    vardle::test::LogCapture log;
    Statistics* statistics = launch()->statistics();
    EXPECT_EQ(statistics->valueForStat(c.name), c.read);
    EXPECT_EQ(stored(c.name), c.read);
    EXPECT_EQ(log.contains(std::string("Statistics: ") + c.name + " held"), c.read != std::atof(c.stored));
    // The rest stand as the records make them.
    EXPECT_EQ(statistics->valueForStat("relax.beginner.count"), 2);
    EXPECT_EQ(statistics->valueForStat("challenge.beginner.count"), 2);
    EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
    EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 2);
    EXPECT_EQ(AppGlobals::sharedAppGlobals()->config()->getState(4), 0);
    execUsers(std::string("UPDATE statistics SET value=0 WHERE name='") + c.name + "'");
  }
}

// The save storage's blob is held the same way, and a counter raised never passes its bound.
TEST_F(RecordedCounters, ABlobPastWhatTheGameCanCountIsRebuiltAndCountersStopAtTheirBound) {
  Statistics* statistics = launch(false)->statistics();
  std::vector<double> values(27, 0);
  values[13] = 1e300;  // challenge.beginner.count
  values[24] = std::nan("");  // dailypuzzle.puzzles.count
  values[19] = 12;  // moves.count
  statistics->initWithData(blobOf(values));
  EXPECT_EQ(statistics->valueForStat("challenge.beginner.count"), 0);
  EXPECT_EQ(statistics->valueForStat("moves.count"), 12);
  statistics->verifyStats();
  EXPECT_EQ(statistics->valueForStat("challenge.beginner.count"), 2);
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  EXPECT_EQ(stored("challenge.beginner.count"), 2);

  for (int i = 0; i < 20; ++i) statistics->increaseValueForStat("challenge.beginner.count", true);
  EXPECT_EQ(statistics->valueForStat("challenge.beginner.count"), 10);
  EXPECT_EQ(stored("challenge.beginner.count"), 10);
}

// A best-moves file kept aside as damaged empties its records: the counters they made follow, the daily ones too,
// at the next start and on the statistics screen (verifyStats) alike.
TEST_F(RecordedCounters, TheDailyCountersFollowTheDailyRecords) {
  Statistics* statistics = launch(false)->statistics();
  ASSERT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  ASSERT_EQ(statistics->valueForStat("puzzlemaster.count"), 2);

  writeDocs("daily00.mvs", words({0, 0, 0, 12, 0}));  // a length not the pack's: kept aside at the start
  statistics = launch()->statistics();
  EXPECT_FALSE(readDocs("daily00.mvs.damaged").empty());
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 0);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 1);
  EXPECT_EQ(stored("dailypuzzle.puzzles.count"), 0);
  EXPECT_EQ(stored("puzzlemaster.count"), 1);

  // Counters that the records do not make, met by the statistics screen.
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->setMovesForPuzzle(5, 0, 2, 12);  // a perfect daily solve, its counters not raised
  statistics->verifyStats();
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 2);
  statistics->setValue(3, "dailypuzzle.puzzles.count");
  statistics->verifyStats();
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 1);
  EXPECT_TRUE(statistics->agreesWithRecords());
}

TEST_F(StatisticsCounters, WritesAfterTheDatabaseClosedAreSkipped) {
  // A scene leaving at quit writes its counters after the databases closed.
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();
  globals->deinitializeDatabase();
  EXPECT_TRUE(statistics->setValue(7, "moves.count"));
  statistics->updateStatWithName("moves.count");
  statistics->updateAllStats();
  EXPECT_EQ(statistics->valueForStat("moves.count"), 7);
}

}  // namespace
}  // namespace gamedata_test
