// Packs and sub-packs: pack lists, marks, minimum moves and best-move files of every length.

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/SubPack.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using Packs = GameDataTest;

TEST_F(Packs, ListsFromThePuzzleDatabaseAndThePackLists) {
  AppGlobals* globals = start();
  ASSERT_EQ(globals->puzzlePacks().size(), 6u);
  ASSERT_EQ(globals->dailyPuzzlePacks().size(), 1u);
  Pack* advanced = globals->packFromId(2);
  EXPECT_EQ(advanced->packName(), "Advanced");
  EXPECT_EQ(advanced->numberOfPuzzlesInPack(), 10u);
  ASSERT_EQ(advanced->subPacks().size(), 2u);
  EXPECT_EQ(advanced->subPacks()[1]->packName(), "Expansion 1");
  EXPECT_EQ(advanced->subPacks()[1]->numberOfPuzzlesInPack(), 5u);  // start 9, end 5
  EXPECT_EQ(globals->numberOfSubPacksInPack(2), 2u);
  EXPECT_EQ(globals->numberOfSubPacksInPack(6), 0u);
  EXPECT_EQ(globals->packFromId(6), nullptr);
  EXPECT_EQ(globals->packFromId(1, true), nullptr);
  EXPECT_EQ(*globals->packName(0, true), "Daily");
  EXPECT_FALSE(globals->packName(7));
  EXPECT_EQ(globals->numberOfPuzzlesInPack(6), 0u);
  EXPECT_EQ(advanced->minimumMovesForPuzzle(9), 19u);
  EXPECT_EQ(advanced->minimumMovesForPuzzle(10), 0u);
}

TEST_F(Packs, SubPackSizes) {
  for (auto range : {std::pair{200, 399}, std::pair{399, 200}, std::pair{7, 7}}) {
    const int start = range.first, end = range.second;
    os::Ref<SubPack> subPack;
    subPack.adopt(os::createOwned<SubPack>([&](SubPack* s) { return s->initWithPackNumber(0, "Free", start, end, false); }));
    EXPECT_EQ(subPack->numberOfPuzzlesInPack(), start == end ? 1u : 200u);
  }
}

TEST_F(Packs, SubPackMarksNeedThePackMark) {
  start();
  execUsers("UPDATE config SET newpacks='0: 1: 2: 3:1 4: 5:', config_version=" +
            std::to_string(AppGlobals::packVersion("2.0.0")));
  AppGlobals* globals = restart();
  EXPECT_TRUE(globals->packFromId(3)->containNewPuzzles());
  EXPECT_FALSE(globals->packFromId(3)->subPacks()[0]->containNewPuzzles());
  EXPECT_TRUE(globals->packFromId(3)->subPacks()[1]->containNewPuzzles());
  EXPECT_FALSE(globals->packFromId(2)->containNewPuzzles());

  // The daily list never carries marks, whatever the configuration says for pack 0.
  execUsers("UPDATE config SET newpacks='0:0 1: 2: 3: 4: 5:'");
  globals = restart();
  EXPECT_TRUE(globals->packFromId(0)->subPacks()[0]->containNewPuzzles());
  EXPECT_FALSE(globals->packFromId(0, true)->subPacks()[0]->containNewPuzzles());
}

TEST_F(Packs, MissingListsAndMinimumFiles) {
  os::removeFile(bundleFile("subpacks.plist"));
  os::removeFile(bundleFile("minmoves001.dat"));
  os::writeFileAtomically(bundleFile("minmoves002.dat"), std::vector<uint8_t>{7, 8, 9});
  os::writeFileAtomically(bundleFile("minmoves003.dat"), std::vector<uint8_t>(50, 4));
  AppGlobals* globals = start();
  EXPECT_TRUE(globals->packFromId(0)->subPacks().empty());
  EXPECT_EQ(globals->packFromId(1)->minimumMovesForPuzzle(0), 0u);
  EXPECT_EQ(globals->packFromId(2)->minimumMovesForPuzzle(2), 9u);
  EXPECT_EQ(globals->packFromId(2)->minimumMovesForPuzzle(3), 0u);
  EXPECT_EQ(globals->packFromId(3)->minimumMoves().size(), 10u);
}

TEST_F(Packs, AMissingPackRowEndsTheStart) {
  execPuzzles("DELETE FROM packs WHERE pack=4");
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->loadSavedGameVersionFromFile();
  globals->createEditableCopyOfDatabaseIfNeeded();
  globals->initializeDatabase();
  globals->initializeConfiguration();
  EXPECT_THROW(globals->initializePuzzlePacks(), os::AssertionError);
}

// A pack of 650 puzzles over its own puzzle database.
class BestMoveFiles : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    execPuzzles("UPDATE packs SET puzzles=650 WHERE pack=0");
    start();
    pack = AppGlobals::sharedAppGlobals()->packFromId(0);
  }
  Pack* pack = nullptr;
};

TEST_F(BestMoveFiles, FilesOfEveryLength) {
  std::vector<uint32_t> old(800);
  for (uint32_t i = 0; i < old.size(); ++i) old[i] = i + 1;
  std::vector<uint8_t> file = words(old);

  struct Case {
    size_t bytes;        // length of the stored file
    uint32_t complete;   // values taken whole
  };
  for (Case c : {Case{3200, 650}, Case{2600, 650}, Case{2601, 650}, Case{400, 100}, Case{6, 1}, Case{3, 0}}) {
    pack->resetStatistics();
    pack->setMovesForPuzzle(649, 0, 77);
    writeDocs("relax00.mvs", std::vector<uint8_t>(file.begin(), file.begin() + c.bytes));
    pack->initRelaxStatsWithFile(docs("relax00.mvs"));
    const auto& stats = *pack->relaxStats();
    ASSERT_EQ(stats.size(), 650u) << c.bytes;
    for (uint32_t i = 0; i < c.complete; ++i) ASSERT_EQ(stats[i], i + 1) << c.bytes << " bytes, value " << i;
    // A file shorter than the pack leaves the rest as it was.
    if (c.bytes < 2600) {
      EXPECT_EQ(stats[649], 77u) << c.bytes;
    }
  }
  // A blob from save storage is cut the same way.
  pack->initRelaxStatsWithData(file);
  EXPECT_EQ(pack->relaxStats()->back(), 650u);

  ASSERT_TRUE(pack->saveRelaxStatsToFile(docs("relax00.mvs")));
  EXPECT_EQ(readDocs("relax00.mvs").size(), 2600u);
  EXPECT_EQ(pack->relaxStatsToData()->size(), 2600u);
}

TEST_F(BestMoveFiles, MissingOrEmptyFilesLeaveTheArray) {
  pack->setMovesForPuzzle(3, 1, 12);
  os::removeFile(docs("challenge00.mvs"));
  pack->initChallengeStatsWithFile(docs("challenge00.mvs"));
  writeDocs("empty.mvs", {});
  pack->initChallengeStatsWithFile(docs("empty.mvs"));
  pack->initChallengeStatsWithData(std::nullopt);
  EXPECT_EQ(pack->movesForPuzzle(3, 1), 12u);
  EXPECT_EQ(pack->movesForPuzzle(650, 1), 0u);
  EXPECT_EQ(pack->movesForPuzzle(3, 3), 0u);
  // A normal pack has no daily array until one is given.
  EXPECT_FALSE(pack->dailyStatsToData());
  EXPECT_FALSE(pack->saveDailyStatsToFile(docs("daily00.mvs")));
  EXPECT_FALSE(os::fileExists(docs("daily00.mvs")));
}

TEST_F(BestMoveFiles, ResetAndTheFilesOfTheGameState) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->setMovesForPuzzle(2, 0, 2, 31);  // puzzle, pack, mode, moves
  globals->setMovesForPuzzle(1, 0, 1, 14);
  globals->setMovesForPuzzle(9, 3, 0, 3);
  EXPECT_EQ(wordsOf(readDocs("daily00.mvs"))[2], 31u);
  EXPECT_EQ(wordsOf(readDocs("challenge00.mvs"))[1], 14u);
  EXPECT_EQ(wordsOf(readDocs("relax03.mvs"))[9], 3u);
  EXPECT_EQ(readDocs("challenge00.mvs").size(), 2600u);
  EXPECT_EQ(globals->movesForPuzzle(2, 0, 2), 31u);
  EXPECT_EQ(globals->movesForPuzzle(2, 1, 2), 0u);  // daily moves only in daily pack 0
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 1), 14u);
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 5), 0u);

  pack->resetStatistics();
  EXPECT_EQ(pack->movesForPuzzle(1, 1), 0u);
  EXPECT_EQ(*pack->relaxStatsToData(), std::vector<uint8_t>(2600, 0));

  globals = restart();
  EXPECT_EQ(globals->movesForPuzzle(2, 0, 2), 31u);
  EXPECT_EQ(globals->movesForPuzzle(9, 3, 0), 3u);
}

TEST_F(BestMoveFiles, CollectionStopsAtThePackLimit) {
  execPuzzles("UPDATE packs SET puzzles=900 WHERE pack=3");
  AppGlobals* globals = restart();
  Pack* expert = globals->packFromId(3);
  for (uint32_t i = 0; i < 900; ++i) expert->setMovesForPuzzle(i, 0, 50);
  expert->collectGameStatistics();
  EXPECT_EQ(globals->statistics()->valueForStat("relax.expert.count"), 700);
  EXPECT_EQ(globals->statistics()->valueForStat("relax.expert.last.count"), 300);  // puzzles 400-699
  globals->statistics()->resetStatPack(3);
  expert->reCollectGameStatistics();
  EXPECT_EQ(globals->statistics()->valueForStat("relax.expert.count"), 900);
}

}  // namespace
}  // namespace gamedata_test
