// Statistics counters: rows, the blob, the collection rules and the re-validation.

#include <cmath>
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
  execUsers("DELETE FROM statistics WHERE name='challenge.original.count'; UPDATE statistics SET value=3");
  restart();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='challenge.original.count'"), 0);
  EXPECT_EQ(queryUsersInt("SELECT SUM(value) FROM statistics"), 26 * 3);
  restart();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics"), 27);
}

TEST_F(StatisticsCounters, CountersWithoutARowAreIgnored) {
  start();
  execUsers("DELETE FROM statistics WHERE name='moves.count'");
  Statistics* statistics = restart()->statistics();
  // The upgrade adds only the six names of later versions.
  EXPECT_FALSE(statistics->increaseValueForStat("moves.count", true));
  EXPECT_FALSE(statistics->setValue(3, "moves.count"));
  EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM statistics WHERE name='moves.count'"), 0);

  EXPECT_TRUE(statistics->increaseValueForStat("puzzlemaster.count"));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='puzzlemaster.count'"), 0);  // memory only
  EXPECT_TRUE(statistics->increaseValueForStat("puzzlemaster.count", true));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='puzzlemaster.count'"), 2);
}

TEST_F(StatisticsCounters, TheBlobAndItsOlderLengths) {
  Statistics* statistics = start()->statistics();
  EXPECT_EQ(statistics->toData(), std::vector<uint8_t>(216, 0));

  std::vector<double> values(27);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i + 1);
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

TEST_F(StatisticsCounters, BlobCountersOutOfRangeAreClampedWithALogLine) {
  Statistics* statistics = start()->statistics();
  std::vector<double> values(27, 4);
  const size_t moves = 19, perfect = 18, daily = 24, row = 20, relax = 4;
  values[moves] = std::nan("");
  values[perfect] = 1e300;
  values[daily] = -5;
  values[row] = -std::numeric_limits<double>::infinity();
  values[relax] = std::numeric_limits<double>::infinity();
  vardle::test::LogCapture log;
  statistics->initWithData(blobOf(values));
  EXPECT_EQ(log.lines().size(), 5u);
  EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 0);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.in.a.row.count"), 0);
  for (const char* big : {"puzzlemaster.count", "relax.beginner.count"}) {
    double value = statistics->valueForStat(big);
    EXPECT_GT(value, 9e18) << big;
    EXPECT_LT(value, 9223372036854775807.0) << big;
    EXPECT_GT(static_cast<int64_t>(value), 0) << big;
  }
  EXPECT_EQ(statistics->valueForStat("relax.intermediate.count"), 4);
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
