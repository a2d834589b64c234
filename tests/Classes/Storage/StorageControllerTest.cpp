// Save storage: the statistics file written from memory, validated, loaded, merged; the asynchronous operations
// in the documents folder and in a cloud container; the multiplayer files through a fake match record; a reset
// while a load is under way.

#include <cstring>

#include "Classes/GameData/Statistics.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/MultiplayerRecord.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"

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

// The match record as the match manager keeps it: 52 bytes, merged byte by byte to the larger.
struct FakeRecord : MultiplayerRecord {
  Bytes record = Bytes(52, 0);
  std::vector<Bytes> adopted;
  int fileWrites = 0;
  Bytes toData() override { return record; }
  void initWithData(const Bytes& data) override {
    adopted.push_back(data);
    record = data;
    ++fileWrites;
  }
  Bytes mergeWithCurrentData(const Bytes& current, const Bytes& other) override {
    Bytes merged = current;
    for (size_t i = 0; i < merged.size() && i < other.size(); ++i) merged[i] = std::max(merged[i], other[i]);
    return merged;
  }
  void saveDataToFile() override { ++fileWrites; }
};

constexpr const char* kStoredStatistics = "vdms_statistics.dat";

class SaveStorage : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    StorageController::setMultiplayerRecord(&record_);
  }
  void TearDown() override {
    storage_test::settle();
    StorageController::setMultiplayerRecord(nullptr);
    os::CloudContainer::failNextWrites(0);
    os::CloudContainer::setRoot("");
    ServicesTest::TearDown();
  }
  StorageController* storage() { return StorageController::sharedStorageController(); }
  // Runs the background file work and the main-thread completions to the end.
  static void settle() { storage_test::settle(); }
  void writeStored(const Bytes& plain) { writeDocs(kStoredStatistics, StorageSecure::encodeWithData(plain)); }
  Bytes readStored(const std::string& path) {
    Bytes bytes;
    os::readFile(path, bytes);
    return StorageSecure::decodeWithData(bytes).value_or(Bytes());
  }

  FakeRecord record_;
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
  Bytes good = statisticsFile({15, 0, 17}, 1, 2, 1, 1700000000);
  ASSERT_TRUE(storage()->dataToStatistic(good));

  Bytes unequal = good;
  unequal[kFirstRelaxCell + 12] = 8;  // pack 0's challenge length 8, its relax length 12
  Bytes ninePacks = good;
  ninePacks[kPackCount] = 9;
  Bytes negativeTime = statisticsFile({15, 0, 17}, 1, 2, 1, -1);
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
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->movesForPuzzle(0, 0, 0), 15u);
}

TEST_F(SaveStorage, AnOldFileLoadsAndLeavesTheLoginRecordAlone) {
  AppGlobals* globals = start();
  RetentionData* login = RetentionManager::sharedRetentionManager()->dailyData();
  login->setDayCount(4);
  FileBuilder old(100);
  for (int pack = 0; pack < 6; ++pack) old.block({pack == 2 ? 16u : 0u}).block({0});
  std::vector<double> counters(27, 0);
  counters[19] = 77;
  old.doubles(counters, false);
  ASSERT_TRUE(storage()->dataToStatistic(old.bytes));
  EXPECT_EQ(globals->movesForPuzzle(0, 2, 0), 16u);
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

// What the conflict merge builds is bounded by its larger side, however many versions are merged in turn: every
// block of the result is the longer of the two sides' blocks, never their sum.
TEST_F(SaveStorage, MergingManyVersionsNeverOutgrowsTheLargestOne) {
  struct Case {
    const char* what;
    size_t currentCells;
    size_t otherCells;
  };
  const Case cases[] = {{"equal sides", 800, 800}, {"a longer other side", 10, 4000}, {"a longer current side", 4000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes current = statisticsFile(std::vector<uint32_t>(c.currentCells, 9), 1, 1, 1, 1700000000);
    Bytes other = statisticsFile(std::vector<uint32_t>(c.otherCells, 7), 2, 2, 1, 1700000000);
    const size_t largest = std::max(current.size(), other.size());
    Bytes merged = current;
    for (int version = 0; version < 20; ++version) {
      merged = *storage()->mergeStatisticsWithCurrentData(merged, other);
      ASSERT_LE(merged.size(), largest) << "after " << version + 1 << " versions";
    }
  }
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
  writeStored(statisticsFile({11, 16}, 500, 0, 0, 0));
  std::vector<bool> outcomes;
  storage()->loadStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  EXPECT_TRUE(outcomes.empty());  // it completes later
  settle();
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  EXPECT_EQ(globals->movesForPuzzle(0, 0, 0), 11u);
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 0), 16u);
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 500);
  EXPECT_EQ(gamedata_test::wordsOf(readDocs("relax00.mvs"))[0], 11u);

  // Saving writes the merge; deleting removes it.
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  Bytes saved = readStored(docs(kStoredStatistics));
  EXPECT_EQ(cellAt(saved, kFirstRelaxCell), 11u);
  storage()->deleteStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(os::fileExists(docs(kStoredStatistics)));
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

TEST_F(SaveStorage, InAContainerTheFileLeavesTheDocumentsFolder) {
  vardle::test::TempDir container;
  os::CloudContainer::setRoot(container.str());
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(0, 0, 0, 12);
  writeStored(statisticsFile({11, 16}, 500, 0, 0, 0));  // written before the container was there
  ASSERT_TRUE(storage()->iCloudSupported());
  settle();  // the local file moves into the container
  EXPECT_TRUE(storage()->isCloudSupportedAndShowMessage(true, "t", "m"));
  EXPECT_TRUE(services_.alerts.empty());
  std::vector<bool> outcomes;
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  std::string inContainer = container.str() + "/Documents/" + kStoredStatistics;
  EXPECT_FALSE(os::fileExists(docs(kStoredStatistics)));
  EXPECT_EQ(cellAt(readStored(inContainer), kFirstRelaxCell), 11u);
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 0), 16u);

  // A write that fails: Save reports NO and the game data stays as it was.
  globals->setMovesForPuzzle(2, 0, 0, 13);
  os::CloudContainer::failNextWrites(1);
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
  EXPECT_EQ(cellAt(readStored(inContainer), kFirstRelaxCell + 8), 0u);
}

TEST_F(SaveStorage, WithoutAContainerTheGateShowsWhy) {
  start();
  EXPECT_FALSE(storage()->isCloudSupportedAndShowMessage(false, "t", "m"));
  EXPECT_TRUE(services_.alerts.empty());
  EXPECT_FALSE(storage()->isCloudSupportedAndShowMessage(true, "Two players", "Needs the cloud"));
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"Two players|Needs the cloud|OK"});
}

TEST_F(SaveStorage, AResetUndoesNoLoadOrSaveUnderWay) {
  AppGlobals* globals = start();
  writeStored(statisticsFile({9, 6}, 500, 0, 0, 0));
  std::vector<bool> outcomes;
  storage()->loadStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  // The player confirms a reset before either has completed.
  globals->resetStatistics();
  EXPECT_EQ(services_.resetsNoted, 1);  // the application passes it on to save storage:
  storage()->statisticsWereReset();
  storage()->deleteStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(globals->movesForPuzzle(0, 0, 0), 0u);
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 0);
  EXPECT_FALSE(os::fileExists(docs(kStoredStatistics)));
  // What begins after the reset works as before.
  storage()->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  settle();
  EXPECT_EQ(outcomes.back(), true);
}

TEST_F(SaveStorage, RemaindersMergeAsWholeValues) {
  // A statistics block of 220 bytes (27 values and 4 bytes) and a best-move block of 14 bytes.
  FileBuilder odd;
  odd.u32(1);
  Bytes cells = words({5, 6, 7});
  cells.resize(14, 0xFF);
  odd.u32(14);
  odd.bytes.insert(odd.bytes.end(), cells.begin(), cells.end());
  odd.u32(14);
  odd.bytes.insert(odd.bytes.end(), cells.begin(), cells.end());
  std::vector<double> counters(27, 1);
  odd.doubles(counters);
  odd.bytes[odd.bytes.size() - 216 - 4] = 220;  // the length field
  odd.bytes.insert(odd.bytes.end(), {1, 2, 3, 4});
  odd.u32(0).login(0, 0, 0);
  Bytes current = statisticsFile({4, 0, 9}, 2, 0, 0, 0);
  vardle::test::LogCapture log;
  Bytes merged = *storage()->mergeStatisticsWithCurrentData(current, odd.bytes);
  ASSERT_TRUE(storage()->testStatisticsData(102, merged.data() + 28, static_cast<int64_t>(merged.size() - 28)));
  EXPECT_EQ(cellAt(merged, kFirstRelaxLength), 12u);
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell), 4u);
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell + 4), 6u);
  EXPECT_EQ(cellAt(merged, kFirstRelaxCell + 8), 7u);
  size_t login = merged.size() - 16;
  EXPECT_EQ(cellAt(merged, login - 4 - 12 - 4 - 216 - 4), 216u);
  EXPECT_TRUE(log.contains("remainder ignored"));
}

TEST(StorageNames, MultiplayerFileNames) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::string("G:12345"), "multiplayer_G12345.dat"},
      {std::nullopt, "multiplayer_0.dat"},
      {std::string("ann.b-c_1"), "multiplayer_ann.b-c_1.dat"},
      {std::string("a/b"), ""},
      {std::string(".."), ""},
      {std::string(":.hidden"), ""},
      {std::string("ann bob"), ""},
      {std::string("\xC3\xA9"), ""},
      {std::string(33, 'a'), ""},
  };
  for (const auto& [id, name] : cases) {
    EXPECT_EQ(StorageController::multiplayerFileNameWithLocalPlayerId(id), name) << id.value_or("<nil>");
  }
  // Every id that signs in has its own file, named after it whole.
  for (const std::string& id : std::vector<std::string>{"a..b", "x.", "A-_.9", "...", std::string(32, 'z')}) {
    std::string name = StorageController::multiplayerFileNameWithLocalPlayerId(id);
    EXPECT_EQ(os::GameService::isValidPlayerId(id), name == "multiplayer_" + id + ".dat") << id;
  }
}

TEST_F(SaveStorage, AnIdWithTwoDotsHasItsRecord) {
  start();
  record_.record[32] = 7;
  std::vector<bool> outcomes;
  auto note = [&](bool ok) { outcomes.push_back(ok); };
  storage()->saveMultiplayerWithPlayerId(std::string("a..b"), note);
  settle();
  EXPECT_TRUE(os::fileExists(docs("vdms_multiplayer_a..b.dat")));
  storage()->loadMultiplayerWithLocalPlayerId(std::string("a..b"), note);
  storage()->deleteMultiplayerWithPlayerId(std::string("a..b"), note);
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(os::fileExists(docs("vdms_multiplayer_a..b.dat")));
}

// Two players on one data folder, each with a container of their own: a start moves the signed-in player's match
// record and the folder's statistics into the container, and leaves another player's record where it is.
TEST_F(SaveStorage, OnlyTheSignedInPlayersRecordMovesIntoTheContainer) {
  auto recordFile = [](uint8_t wins) {
    Bytes file = StorageController::header("_MTPY", StorageController::kMultiplayerVersion);
    Bytes record(52, 0);
    record[32] = wins;
    file.insert(file.end(), record.begin(), record.end());
    return file;
  };
  writeDocs("vdms_multiplayer_bob.dat", StorageSecure::encodeWithData(recordFile(7)));
  writeDocs("vdms_multiplayer_ann.dat", StorageSecure::encodeWithData(recordFile(2)));
  writeStored(statisticsFile({9}, 0, 0, 0, 0));
  vardle::test::TempDir annCloud, bobCloud;
  auto inCloud = [](const vardle::test::TempDir& cloud, const std::string& name) {
    return cloud.str() + "/Documents/" + name;
  };

  os::GameService::shared().setIdentity("ann", "", "");
  os::CloudContainer::setRoot(annCloud.str());
  start();
  storage();
  settle();
  EXPECT_EQ(readStored(inCloud(annCloud, "vdms_multiplayer_ann.dat")).at(28 + 32), 2);
  EXPECT_EQ(cellAt(readStored(inCloud(annCloud, kStoredStatistics)), kFirstRelaxCell), 9u);
  EXPECT_FALSE(os::fileExists(docs("vdms_multiplayer_ann.dat")) || os::fileExists(docs(kStoredStatistics)));
  EXPECT_FALSE(os::fileExists(inCloud(annCloud, "vdms_multiplayer_bob.dat")));
  EXPECT_TRUE(os::fileExists(docs("vdms_multiplayer_bob.dat")));

  // Bob's next start on the folder, with his container: his record follows him there whole.
  StorageController::purgeSharedStorageController();
  os::GameService::shared().setIdentity("bob", "", "");
  os::CloudContainer::setRoot(bobCloud.str());
  storage();
  settle();
  os::GameService::shared().setIdentity("", "", "");
  EXPECT_EQ(readStored(inCloud(bobCloud, "vdms_multiplayer_bob.dat")), recordFile(7));
  EXPECT_FALSE(os::fileExists(docs("vdms_multiplayer_bob.dat")));
}

TEST_F(SaveStorage, MultiplayerFilesGoThroughTheMatchRecord) {
  start();
  record_.record[32] = 5;  // wins
  std::vector<bool> outcomes;
  auto note = [&](bool ok) { outcomes.push_back(ok); };
  // No id, an empty id or one that makes no file name: NO at once, no file.
  storage()->saveMultiplayerWithPlayerId(std::nullopt, note);
  storage()->saveMultiplayerWithPlayerId(std::string(), note);
  storage()->loadMultiplayerWithLocalPlayerId(std::string("../x"), note);
  storage()->deleteMultiplayerWithPlayerId(std::string("a/b"), note);
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false, false, false}));
  outcomes.clear();

  storage()->saveMultiplayerWithPlayerId(std::string("G:7"), note);
  settle();
  Bytes stored = readStored(docs("vdms_multiplayer_G7.dat"));
  ASSERT_EQ(stored.size(), 28u + 52u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 5), "_MTPY");
  EXPECT_EQ(stored[32 + 28], 5);

  // Another device's record raises the draws; loading merges it in and adopts the merge.
  Bytes other = stored;
  other[28 + 36] = 3;
  writeDocs("vdms_multiplayer_G7.dat", StorageSecure::encodeWithData(other));
  storage()->loadMultiplayerWithLocalPlayerId(std::string("G:7"), note);
  settle();
  EXPECT_EQ(record_.record[32], 5);
  EXPECT_EQ(record_.record[36], 3);

  // A stored file of another version is not merged; data that is no multiplayer file is refused.
  Bytes newer = other;
  newer[24] = 101;
  newer[28 + 40] = 9;
  EXPECT_EQ(storage()->mergeMultiplayerWithCurrentData(storage()->multiplayerToData(), newer).value()[28 + 40], 0);
  int writes = record_.fileWrites;
  EXPECT_FALSE(storage()->dataToMultiplayer(Bytes(40, 'x')));
  EXPECT_EQ(record_.fileWrites, writes + 1);
  // The merge by name.
  Bytes current = storage()->multiplayerToData();
  EXPECT_EQ(storage()->storage(nullptr, "other.dat", current, other), current);
  EXPECT_EQ(storage()->storage(nullptr, "multiplayer_G7.dat", current, other).value()[28 + 36], 3);

  storage()->deleteMultiplayerWithPlayerId(std::string("G:7"), note);
  settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(os::fileExists(docs("vdms_multiplayer_G7.dat")));
}

}  // namespace
}  // namespace services_test
