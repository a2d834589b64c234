// The start's check of the game service's store, where the store's schema is not the game's: the repair runs on the
// check's thread (the main queue untouched meanwhile), a quit heard in it leaves the store as it is, and the reports
// made while it ran are made in the repaired store before anything reads it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"
#include "os/services/gameservice/GameService.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::GameService;

// A store of the game's tables with SQLite's statistics of ANALYZE in it (not the game's schema): ann's rows, and
// `others` scores of other players.
std::string storeToRepair(int others) {
  return "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
         "PRIMARY KEY (player, identifier));"
         "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
         "PRIMARY KEY (player, board));"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(others) +
         ") INSERT INTO scores SELECT 'p' || i, 'rank', 'P', i FROM n;"
         "INSERT INTO scores VALUES ('ann', 'rank', 'Ann', 7); INSERT INTO achievements VALUES ('ann', 'old', 40);"
         "ANALYZE";
}

// Waits, at most kHungRunSeconds, until `state` holds; answers whether it came.
template <typename State>
bool waitUntil(State state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!state() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return state();
}

class GameServiceStartRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDocuments_ = os::documentsDirectory();
    os::setDocumentsDirectory(documents_.str());
    service().closeStore();
    os::clearKeptAsideFiles();
    store_ = documents_.str() + "/" + GameService::kStoreFileName;
  }
  void TearDown() override {
    os::clearQuitRequest();
    service().closeStore();
    service().setIdentity("", "", "");
    os::MainQueue::shared().clear();
    os::setDocumentsDirectory(previousDocuments_);
    os::clearKeptAsideFiles();
  }
  static GameService& service() { return GameService::shared(); }
  // The check's verdict taken on the main queue (at most kHungRunSeconds).
  static void settle() {
    waitUntil([] {
      os::MainQueue::shared().runPending();
      return !service().checkingStore();
    });
  }

  os::AutoreleasePool pool_;
  vardle::test::TempDir documents_;
  std::string previousDocuments_, store_;
};

// The repaired store is in place while the main queue has not run once: the repair is the check's thread's. A
// report made meanwhile waits, and is made in the repaired store as the verdict is taken, with the player's rows
// the repair kept.
TEST_F(GameServiceStartRepair, TheStartsRepairRunsOnTheChecksThread) {
  ASSERT_TRUE(vardle::test::OtherProgram(store_).exec(storeToRepair(2000)));
  service().setIdentity("ann", "Ann", "");
  service().checkStoreAtStart();
  ASSERT_TRUE(service().checkingStore());
  EXPECT_TRUE(service().reportAchievement("com.tessaly.vardle.novice", 100));
  EXPECT_FALSE(service().scores("rank").has_value()) << "read while it is checked";
  ASSERT_TRUE(waitUntil([&] { return os::fileExists(store_ + ".damaged"); })) << "not repaired off the main queue";
  EXPECT_TRUE(service().checkingStore());

  settle();
  EXPECT_EQ(service().achievementProgress("old"), 40.0);
  EXPECT_EQ(service().achievementProgress("com.tessaly.vardle.novice"), 100.0);
  vardle::test::OtherProgram repaired(store_);
  EXPECT_EQ(repaired.query("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'sqlite_stat%'"), 0);
  EXPECT_EQ(repaired.query("SELECT percent FROM achievements WHERE player = 'ann' AND identifier = "
                           "'com.tessaly.vardle.novice'"),
            100);
  EXPECT_EQ(repaired.query("SELECT count(*) FROM scores"), 2001);
  std::optional<std::vector<os::GameServiceScore>> board = service().scores("rank");
  ASSERT_TRUE(board.has_value());
  EXPECT_EQ(board->size(), GameService::kMaxScoresShown + 1);  // ann's own row below the best
  std::vector<os::KeptAsideFile> kept = os::takeKeptAsideFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].repaired);
}

// A quit heard as the repair begins: nothing is put in place, the store is left as it is and not opened, and the
// next start repairs it.
TEST_F(GameServiceStartRepair, AQuitDuringTheStartsRepairLeavesTheStoreAsItIs) {
  ASSERT_TRUE(vardle::test::OtherProgram(store_).exec(storeToRepair(2000)));
  const std::string before = [&] {
    std::string bytes;
    os::readFile(store_, bytes);
    return bytes;
  }();
  service().setIdentity("ann", "Ann", "");
  {
    // The quit comes on the check's thread, as it says that it repairs.
    std::atomic<bool> repairing{false};
    os::LogSink previous = os::setLogSink([&](const std::string& line) {
      if (line.find("it is repaired on the check's thread") != std::string::npos) {
        repairing = true;
        os::requestQuit();
      }
    });
    service().checkStoreAtStart();
    settle();
    os::setLogSink(previous);
    ASSERT_TRUE(repairing);
  }
  std::string after;
  os::readFile(store_, after);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(os::fileExists(store_ + ".damaged"));
  EXPECT_TRUE(os::takeKeptAsideFiles().empty());

  os::clearQuitRequest();
  service().closeStore();
  service().checkStoreAtStart();
  settle();
  EXPECT_TRUE(os::fileExists(store_ + ".damaged"));
  EXPECT_EQ(service().achievementProgress("old"), 40.0);
}

}  // namespace
