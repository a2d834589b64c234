// Packs and sub-packs: pack lists, marks, minimum moves, and best-move files whole and damaged.

#include <filesystem>
#include <random>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/SubPack.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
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
  bool firstScreen = false;
  try {
    AppGlobals::sharedAppGlobals()->startUp([&] { firstScreen = true; });
    ADD_FAILURE() << "the start went on";
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "Error: failed to retrieve pack data with message 'no more rows available'.");
  }
  EXPECT_FALSE(firstScreen) << "no first screen";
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

TEST_F(BestMoveFiles, AWholeFileIsTakenAndABlobIsCutToThePack) {
  std::vector<uint32_t> old(800);
  for (uint32_t i = 0; i < old.size(); ++i) old[i] = 100 + i;
  std::vector<uint8_t> file = words(old);
  writeDocs("relax00.mvs", std::vector<uint8_t>(file.begin(), file.begin() + 2600));
  pack->initRelaxStatsWithFile(docs("relax00.mvs"));
  ASSERT_EQ(pack->relaxStats()->size(), 650u);
  EXPECT_EQ(*pack->relaxStats(), std::vector<uint32_t>(old.begin(), old.begin() + 650));

  // A blob from save storage: one longer than the pack is cut to it, a shorter one fills the start (whole values
  // only) and leaves the rest as it was.
  struct Case {
    size_t bytes;       // of the blob
    uint32_t complete;  // values taken
  };
  for (Case c : {Case{3200, 650}, Case{2601, 650}, Case{400, 100}, Case{6, 1}, Case{3, 0}}) {
    pack->resetStatistics();
    pack->setMovesForPuzzle(649, 0, 77);
    pack->setMovesForPuzzle(1, 0, 77);
    pack->initRelaxStatsWithData(std::vector<uint8_t>(file.begin(), file.begin() + c.bytes));
    const auto& stats = *pack->relaxStats();
    for (uint32_t i = 0; i < c.complete; ++i) ASSERT_EQ(stats[i], 100 + i) << c.bytes << " bytes, value " << i;
    if (c.complete <= 1) {
      EXPECT_EQ(stats[1], 77u) << c.bytes;
    }
    if (c.bytes < 2600) {
      EXPECT_EQ(stats[649], 77u) << c.bytes;
    }
  }
  // A blob holding one value that no record can be is not taken at all.
  pack->resetStatistics();
  std::vector<uint32_t> blob(650, 0);
  blob[0] = 30;
  blob[7] = ranges::kMaxRecordMoves + 1;
  pack->initRelaxStatsWithData(words(blob));
  EXPECT_EQ(*pack->relaxStats(), std::vector<uint32_t>(650, 0));

  pack->initRelaxStatsWithData(file);
  ASSERT_TRUE(pack->saveRelaxStatsToFile(docs("relax00.mvs"), {}));
  os::FileWriter::settle();
  EXPECT_EQ(readDocs("relax00.mvs").size(), 2600u);
  EXPECT_EQ(pack->relaxStatsToData()->size(), 2600u);
}

TEST_F(BestMoveFiles, MissingFilesLeaveTheArray) {
  pack->setMovesForPuzzle(3, 1, 13);
  os::removeFile(docs("challenge00.mvs"));
  pack->initChallengeStatsWithFile(docs("challenge00.mvs"));
  pack->initChallengeStatsWithData(std::nullopt);
  EXPECT_EQ(pack->movesForPuzzle(3, 1), 13u);
  EXPECT_EQ(pack->movesForPuzzle(650, 1), 0u);
  EXPECT_EQ(pack->movesForPuzzle(3, 3), 0u);
  // A normal pack has no daily array until one is given.
  EXPECT_FALSE(pack->dailyStatsToData());
  EXPECT_FALSE(pack->saveDailyStatsToFile(docs("daily00.mvs"), {}));
  EXPECT_FALSE(os::fileExists(docs("daily00.mvs")));
}

// A record is 0 or a count the puzzle allows: its fewest moves up to the bound, both taken. A solve past the bound
// is recorded at it, and one below the fewest moves (a minimum-move resource that is wrong) at them, so that the
// file written is read back.
TEST_F(BestMoveFiles, RecordsAtTheBoundsAreTakenAndEveryRecordWrittenIsOne) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->setMovesForPuzzle(3, 0, 1, 13);  // puzzle 3's fewest
  globals->setMovesForPuzzle(4, 0, 1, ranges::kMaxRecordMoves);
  globals->setMovesForPuzzle(5, 0, 1, 50000);
  globals->setMovesForPuzzle(6, 0, 1, 2);
  globals->setMovesForPuzzle(700, 0, 1, 1);  // no fewest moves known past the resource: any count from 1
  globals = restart();
  EXPECT_FALSE(os::fileExists(docs("challenge00.mvs.damaged")));
  EXPECT_EQ(globals->movesForPuzzle(3, 0, 1), 13u);
  EXPECT_EQ(globals->movesForPuzzle(4, 0, 1), 9999u);
  EXPECT_EQ(globals->movesForPuzzle(5, 0, 1), 9999u);
  EXPECT_EQ(globals->movesForPuzzle(6, 0, 1), 16u);
  EXPECT_EQ(globals->movesForPuzzle(700, 0, 1), 0u) << "beyond the pack";
  EXPECT_EQ(readDocs("challenge00.mvs").size(), 2600u);
}

// A damaged best-moves file (noise, a length not the pack's, a record below its puzzle's fewest moves or past the
// bound) is kept aside and told, and nothing it holds reaches the lists or the counters rebuilt from the records:
// every pack's records and every counter are what they were before.
using DamagedBestMoveFiles = GameDataTest;

TEST_F(DamagedBestMoveFiles, AreKeptAsideToldAndChangeNoRecordNorCounter) {
  execPuzzles("UPDATE packs SET puzzles=150 WHERE pack=5");
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(2, 0, 0, 20);  // puzzle, pack, mode, moves
  globals->setMovesForPuzzle(0, 0, 1, 10);  // a perfect solve
  globals->setMovesForPuzzle(1, 0, 1, 15);
  globals->setMovesForPuzzle(4, 5, 1, 20);
  globals->statistics()->verifyStats();
  auto records = [](AppGlobals* g) {
    std::vector<std::optional<Pack::Bytes>> all;
    for (uint32_t n = 0; n < 6; ++n) {
      all.push_back(g->packFromId(n)->relaxStatsToData());
      all.push_back(g->packFromId(n)->challengeStatsToData());
    }
    all.push_back(g->packFromId(0, true)->dailyStatsToData());
    return all;
  };
  auto counters = [](AppGlobals* g) {
    std::vector<double> all;
    for (const char* name : Statistics::kStatNames) all.push_back(g->statistics()->valueForStat(name));
    return all;
  };
  const auto recordsBefore = records(globals);
  const auto countersBefore = counters(globals);
  ASSERT_EQ(globals->statistics()->valueForStat("puzzlemaster.count"), 1);
  ASSERT_EQ(globals->statistics()->valueForStat("challenge.starterpack.count"), 1);
  const std::vector<uint8_t> starterPack = readDocs("challenge05.mvs");

  std::mt19937 noise(81);
  auto random = [&noise](size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out) b = static_cast<uint8_t>(noise());
    return out;
  };
  auto withRecord = [](size_t puzzles, uint32_t puzzle, uint32_t moves) {
    std::vector<uint32_t> values(puzzles, 0);
    values[puzzle] = moves;
    return words(values);
  };
  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"noise of the pack's length", "challenge05.mvs", random(600)},
      {"noise of another length", "relax05.mvs", random(300)},
      {"one record short", "relax03.mvs", withRecord(9, 0, 30)},
      {"one record too many", "challenge04.mvs", withRecord(11, 0, 30)},
      {"empty", "relax04.mvs", {}},
      {"a record below its puzzle's fewest moves", "relax03.mvs", withRecord(10, 3, 12)},
      {"a record past the bound", "challenge04.mvs", withRecord(10, 0, ranges::kMaxRecordMoves + 1)},
      {"a daily record below its puzzle's fewest moves", "daily00.mvs", withRecord(10, 9, 11)},
      {"a record past the bound in a pack that has one", "challenge05.mvs", withRecord(150, 149, 1342334226)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool replaces = os::fileExists(docs(c.file));
    writeDocs(c.file, c.bytes);
    services_.alerts.clear();
    globals = restart();
    globals->statistics()->verifyStats();
    globals->showDatabaseNotices();
    // Named by its pack's records (the fixture's bundle has no texts: each shows as its id).
    const std::string words =
        std::string(c.file).starts_with("daily") ? "save_notice_daily_records" : "save_notice_pack_records";
    EXPECT_EQ(services_.alerts,
              std::vector<std::string>{"save_notice_title|save_notice_reset\n\n" + words + "\n\nsave_notice_kept|OK"});
    EXPECT_FALSE(os::fileExists(docs(c.file)));
    EXPECT_EQ(readDocs(std::string(c.file) + ".damaged"), c.bytes);
    std::filesystem::remove(docs(std::string(c.file) + ".damaged"));
    if (replaces) {
      // The file it replaced held the starter pack's one record: the pack now holds none, and so do its counters.
      EXPECT_EQ(globals->movesForPuzzle(4, 5, 1), 0u);
      EXPECT_EQ(globals->statistics()->valueForStat("challenge.starterpack.count"), 0);
      globals->setMovesForPuzzle(4, 5, 1, 20);
      globals->statistics()->verifyStats();
      ASSERT_EQ(readDocs("challenge05.mvs"), starterPack);
    }
    EXPECT_EQ(records(globals), recordsBefore);
    EXPECT_EQ(counters(globals), countersBefore);
  }
}

TEST_F(BestMoveFiles, ResetAndTheFilesOfTheGameState) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->setMovesForPuzzle(2, 0, 2, 31);  // puzzle, pack, mode, moves
  globals->setMovesForPuzzle(1, 0, 1, 14);
  globals->setMovesForPuzzle(9, 3, 0, 23);
  os::FileWriter::settle();  // the files are written by the file writer's thread
  EXPECT_EQ(wordsOf(readDocs("daily00.mvs"))[2], 31u);
  EXPECT_EQ(wordsOf(readDocs("challenge00.mvs"))[1], 14u);
  EXPECT_EQ(wordsOf(readDocs("relax03.mvs"))[9], 23u);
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
  EXPECT_EQ(globals->movesForPuzzle(9, 3, 0), 23u);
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
