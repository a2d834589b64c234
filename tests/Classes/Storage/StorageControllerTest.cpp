// Save storage: the statistics file written from memory, validated, loaded, merged, and the asynchronous load.

#include <cstring>

#include "Classes/Game/Statistics.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"
#include "os/FileIO.h"
#include "os/MainQueue.h"
#include "os/WorkQueue.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

using Bytes = std::vector<uint8_t>;
using gamedata_test::words;

// A statistics file of version 102 built field by field: packs of `cells` best moves each.
struct FileBuilder {
  Bytes bytes;
  explicit FileBuilder(uint32_t version = 102) { bytes = StorageController::header("_VDMS", version); }
  FileBuilder& u32(uint32_t v) {
    Bytes w = words({v});
    bytes.insert(bytes.end(), w.begin(), w.end());
    return *this;
  }
  FileBuilder& block(const std::vector<uint32_t>& cells) {
    u32(static_cast<uint32_t>(cells.size() * 4));
    Bytes w = words(cells);
    bytes.insert(bytes.end(), w.begin(), w.end());
    return *this;
  }
  FileBuilder& doubles(const std::vector<double>& values, bool withLength = true) {
    if (withLength) u32(static_cast<uint32_t>(values.size() * 8));
    size_t at = bytes.size();
    bytes.resize(at + values.size() * 8);
    std::memcpy(bytes.data() + at, values.data(), values.size() * 8);
    return *this;
  }
  FileBuilder& login(int32_t dayCount, int32_t streak, int64_t time) {
    u32(static_cast<uint32_t>(dayCount)).u32(static_cast<uint32_t>(streak));
    u32(static_cast<uint32_t>(time)).u32(static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32));
    return *this;
  }
};

// A version-102 file of 6 packs with the given relax cells in pack 0, one counter value, a daily block and a login.
Bytes statisticsFile(const std::vector<uint32_t>& relax0, double moves, int32_t dayCount, int32_t streak,
                     int64_t time) {
  FileBuilder file;
  file.u32(6);
  for (int pack = 0; pack < 6; ++pack) {
    std::vector<uint32_t> cells = pack == 0 ? relax0 : std::vector<uint32_t>(relax0.size(), 0);
    file.block(cells).block(std::vector<uint32_t>(cells.size(), 0));
  }
  std::vector<double> counters(27, 0);
  counters[19] = moves;  // "moves.count"
  file.doubles(counters).u32(1).block({0, 0, 0}).login(dayCount, streak, time);
  return file.bytes;
}

uint32_t cellAt(const Bytes& file, size_t offset) { return gamedata_test::wordsOf(Bytes(file.begin() + offset, file.begin() + offset + 4))[0]; }

// Offsets in statisticsFile's layout.
constexpr size_t kPackCount = 28;
constexpr size_t kFirstRelaxLength = kPackCount + 4;
constexpr size_t kFirstRelaxCell = kFirstRelaxLength + 4;

class SaveStorage : public ServicesTest {
 protected:
  StorageController* storage() { return StorageController::sharedStorageController(); }
  // Runs the background file work and the main-thread completions to the end.
  static void settle() {
    for (int i = 0; i < 4; ++i) {
      os::WorkQueue::global().waitUntilIdle();
      os::MainQueue::shared().drain();
    }
  }
  static Bytes withoutTime(Bytes file) {
    std::memset(file.data() + 5, 0, 19);
    return file;
  }
};

TEST_F(SaveStorage, AWrittenFileValidatesLoadsAndIsWrittenAgainAlike) {
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(3, 1, 0, 17);
  globals->setMovesForPuzzle(2, 0, 2, 9);
  globals->statistics()->setValue(42, "moves.count");
  Bytes file = storage()->statisticToData();
  ASSERT_EQ(std::string(file.begin(), file.begin() + 5), "_VDMS");
  EXPECT_TRUE(storage()->testStatisticsData(102, file.data() + 28, static_cast<int64_t>(file.size() - 28)));

  globals->setMovesForPuzzle(3, 1, 0, 30);
  ASSERT_TRUE(storage()->dataToStatistic(file));
  EXPECT_EQ(globals->movesForPuzzle(3, 1, 0), 17u);
  EXPECT_EQ(withoutTime(storage()->statisticToData()), withoutTime(file));
  // The best-move files were written from the packs.
  EXPECT_EQ(gamedata_test::wordsOf(readDocs("relax01.mvs"))[3], 17u);
}

TEST_F(SaveStorage, DamagedFilesAreRefusedWhole) {
  start();
  Bytes good = statisticsFile({5, 0, 7}, 1, 2, 1, 1700000000);
  ASSERT_TRUE(storage()->dataToStatistic(good));

  Bytes unequal = good;
  unequal[kFirstRelaxCell + 12] = 8;  // pack 0's challenge length 8, its relax length 12
  Bytes ninePacks = good;
  ninePacks[kPackCount] = 9;
  Bytes negativeTime = statisticsFile({5, 0, 7}, 1, 2, 1, -1);
  Bytes noTime(good.begin(), good.end() - 8);
  Bytes wrongMagic = good;
  wrongMagic[1] = 'X';
  FileBuilder fiveDaily;
  fiveDaily.u32(0).doubles(std::vector<double>(27, 0)).u32(5);
  for (int j = 0; j < 5; ++j) fiveDaily.block({1});
  fiveDaily.login(0, 0, 0);
  for (const Bytes& bad : {unequal, ninePacks, negativeTime, noTime, wrongMagic, fiveDaily.bytes, Bytes(27, 0)}) {
    EXPECT_FALSE(storage()->dataToStatistic(bad));
  }
  EXPECT_FALSE(storage()->dataToStatistic(std::nullopt));
  // Nothing of them was loaded.
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->movesForPuzzle(0, 0, 0), 5u);
}

TEST_F(SaveStorage, AnOldFileLoadsAndLeavesTheLoginRecordAlone) {
  AppGlobals* globals = start();
  RetentionData* login = RetentionManager::sharedRetentionManager()->dailyData();
  login->setDayCount(4);
  FileBuilder old(100);
  for (int pack = 0; pack < 6; ++pack) old.block({pack == 2 ? 6u : 0u}).block({0});
  std::vector<double> counters(27, 0);
  counters[19] = 77;
  old.doubles(counters, false);
  ASSERT_TRUE(storage()->dataToStatistic(old.bytes));
  EXPECT_EQ(globals->movesForPuzzle(0, 2, 0), 6u);
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 77);
  EXPECT_EQ(login->dayCount(), 4);
}

TEST_F(SaveStorage, MergeKeepsTheBetterOfEachSide) {
  Bytes current = statisticsFile({12, 0, 5, 40}, 40, 3, 2, 1700000000);
  Bytes other = statisticsFile({9, 7, 0, 50}, 35, 8, 4, 1600000000);
  Bytes merged = *storage()->mergeStatisticsWithCurrentData(current, other);
  EXPECT_EQ(cellAt(merged, 24), 102u);
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell), 9u);       // 12 and 9
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell + 4), 7u);   // unsolved on the current side
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell + 8), 5u);   // unsolved on the other side
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell + 12), 40u);
  // The counter 40 against 35 merges to 40 whichever side is current; login: larger day count, current streak.
  for (const Bytes& file : {merged, *storage()->mergeStatisticsWithCurrentData(other, current)}) {
    ASSERT_TRUE(storage()->testStatisticsData(102, file.data() + 28, static_cast<int64_t>(file.size() - 28)));
  }
  Bytes reversed = *storage()->mergeStatisticsWithCurrentData(other, current);
  size_t login = merged.size() - 16;
  double moves = 0;
  size_t countersAt = login - 4 - 12 - 4 - 216;
  std::memcpy(&moves, merged.data() + countersAt + 19 * 8, 8);
  EXPECT_EQ(moves, 40);
  std::memcpy(&moves, reversed.data() + countersAt + 19 * 8, 8);
  EXPECT_EQ(moves, 40);
  EXPECT_EQ(cellAt(merged, login), 8u);
  EXPECT_EQ(cellAt(merged, login + 4), 2u);
  EXPECT_EQ(cellAt(merged, login + 8), 1700000000u);
  EXPECT_EQ(cellAt(reversed, login + 4), 4u);

  // Merging a file with itself changes nothing but the time.
  EXPECT_EQ(withoutTime(*storage()->mergeStatisticsWithCurrentData(current, current)), withoutTime(current));
}

TEST_F(SaveStorage, MergeFallsBackToOneSideWhenTheFilesCannotBeCombined) {
  Bytes current = statisticsFile({12}, 1, 0, 0, 0);
  Bytes other = statisticsFile({3}, 1, 0, 0, 0);
  Bytes broken = other;
  broken[kFirstRelaxCell + 4] = 8;  // relax and challenge lengths differ
  Bytes truncated(other.begin(), other.begin() + 60);
  EXPECT_EQ(storage()->mergeStatisticsWithCurrentData(std::nullopt, other), other);
  EXPECT_EQ(storage()->mergeStatisticsWithCurrentData(current, std::nullopt), current);
  EXPECT_EQ(storage()->mergeStatisticsWithCurrentData(current, broken), current);
  EXPECT_EQ(storage()->mergeStatisticsWithCurrentData(current, truncated), current);
  EXPECT_EQ(storage()->mergeStatisticsWithCurrentData(current, Bytes(other.begin(), other.begin() + 20)), current);
}

TEST_F(SaveStorage, AnOldStoredFileMergesIntoTheNewestLayout) {
  Bytes current = statisticsFile({12, 0}, 5, 6, 3, 1700000000);
  FileBuilder old(100);
  for (int pack = 0; pack < 6; ++pack) old.block({pack == 0 ? 4u : 0u, 0}).block({0, 0});
  std::vector<double> counters(27, 9);
  old.doubles(counters, false);
  Bytes merged = *storage()->mergeStatisticsWithCurrentData(current, old.bytes);
  EXPECT_EQ(merged.size(), current.size());
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell), 4u);
  size_t login = merged.size() - 16;
  EXPECT_EQ(cellAt(merged, login), 6u);
  EXPECT_EQ(cellAt(merged, login + 4), 3u);
  double value = 0;
  std::memcpy(&value, merged.data() + login - 4 - 12 - 4 - 216 + 19 * 8, 8);
  EXPECT_EQ(value, 9);  // 5 against 9
}

TEST_F(SaveStorage, LoadingMergesTheStoredCopyIntoMemoryAndReports) {
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(0, 0, 0, 12);
  writeDocs(StorageController::kStatisticsFileName, statisticsFile({9, 6}, 500, 0, 0, 0));
  std::vector<bool> outcomes;
  storage()->loadStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  EXPECT_TRUE(outcomes.empty());  // it completes later
  settle();
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  EXPECT_EQ(globals->movesForPuzzle(0, 0, 0), 9u);
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 0), 6u);
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 500);
  EXPECT_EQ(gamedata_test::wordsOf(readDocs("relax00.mvs"))[0], 9u);

  // Saving writes the merge; deleting removes it.
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  Bytes saved = readDocs(StorageController::kStatisticsFileName);
  EXPECT_EQ(cellAt(saved, kFirstRelaxCell), 9u);
  storage()->deleteStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(os::fileExists(docs(StorageController::kStatisticsFileName)));
}

TEST_F(SaveStorage, WithoutAStoredCopyLoadingKeepsMemory) {
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(4, 3, 1, 21);
  bool done = false;
  storage()->loadStatisticsWithBlock(nullptr);
  storage()->loadStatisticsWithBlock([&](bool ok) { done = ok; });
  settle();
  EXPECT_TRUE(done);
  EXPECT_EQ(globals->movesForPuzzle(4, 3, 1), 21u);
}

TEST(StorageNames, MultiplayerFileNames) {
  EXPECT_EQ(StorageController::multiplayerFileNameWithLocalPlayerId(std::string("G:12345")), "multiplayer_G12345.dat");
  EXPECT_EQ(StorageController::multiplayerFileNameWithLocalPlayerId(std::nullopt), "multiplayer_0.dat");
}

}  // namespace
}  // namespace services_test
