// The reports that wait in the data folder (gameservice.db.waiting) across starts: a start that changes none of them
// writes nothing, the reports that wait for another player never take the place of the signed-in player's, and a
// damaged one is told as a damaged file is.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/KeptWritesFile.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::GameService;
using vardle::test::OtherProgram;

class GameServiceWaiting : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDocuments_ = os::documentsDirectory();
    os::setDocumentsDirectory(documents_.str());
    service().closeStore();
    os::clearKeptAsideFiles();
  }
  void TearDown() override {
    os::KeptWritesFile::setWrite({});
    GameService::setWriteWaitingHandler({});
    os::setKeptAsideObserver({});
    os::setOwedBeforeKeptAside({});
    service().closeStore();
    service().setIdentity("", "", "");
    os::setDocumentsDirectory(previousDocuments_);
    os::clearKeptAsideFiles();
  }
  static GameService& service() { return GameService::shared(); }
  static std::string file(const std::string& name) { return os::documentsPath(name); }
  static std::string waiting() { return file(GameService::kWaitingReportsFile); }

  static os::KeptWrite report(const std::string& player, const std::string& id, double percent = 100) {
    return os::KeptWrite{"achievement\n" + player + "\n" + id, GameService::keptReports().at(0).text,
                         {player, id, percent}};
  }
  // A start of the game with the player signed in, settled: the store's check taken on the main queue, and the file
  // of the reports that wait as its writer leaves it.
  void start(const std::string& player) {
    service().closeStore();
    service().setIdentity(player, player, "");
    service().makeKeptReports();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (service().checkingStore() && std::chrono::steady_clock::now() < until) {
      os::MainQueue::shared().runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    os::WriteQueue::settleFiles();
  }
  // Zoe's store, and `count` reports of players the folder's list no longer names (its file gone) waiting for them.
  void strangersWait(size_t count) {
    service().setIdentity("zoe", "Zoe", "");
    ASSERT_TRUE(service().reportScore("rank", 5));
    service().closeStore();
    std::filesystem::remove(file(GameService::kPlayersFile));
    std::vector<os::KeptWrite> writes;
    for (size_t i = 0; i < count; ++i) writes.push_back(report("x" + std::to_string(i), "a"));
    ASSERT_TRUE(os::writeFileAtomically(waiting(), os::encodeKeptWrites(writes).value()));
  }
  // How many times `text` is in the file of the reports that wait (a key is kept as its bytes).
  static size_t inWaiting(std::string_view text) {
    std::string bytes;
    os::readFile(waiting(), bytes);
    size_t count = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++count;
    return count;
  }

  os::AutoreleasePool pool_;
  vardle::test::TempDir documents_;
  std::string previousDocuments_;
};

// Reports of players the lost list no longer names wait on, judged by nobody; two starts of ann change none of them,
// and write neither their file nor, the second, the players' list.
TEST_F(GameServiceWaiting, AStartThatChangesNoWaitingReportWritesNothing) {
  strangersWait(3);
  std::atomic<int> writes{0};
  os::KeptWritesFile::setWrite([&](const std::string& path, const std::vector<uint8_t>& bytes) {
    ++writes;
    return os::writeFileAtomically(path, bytes);
  });
  std::string before, after;
  ASSERT_TRUE(os::readFile(waiting(), before));
  start("ann");
  EXPECT_FALSE(service().folderPlayers().whole());
  struct stat listed {};
  ASSERT_EQ(::stat(file(GameService::kPlayersFile).c_str(), &listed), 0);
  start("ann");
  EXPECT_EQ(writes.load(), 0);
  ASSERT_TRUE(os::readFile(waiting(), after));
  EXPECT_EQ(after, before) << "the three reports wait on";
  struct stat again {};
  ASSERT_EQ(::stat(file(GameService::kPlayersFile).c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, listed.st_ino) << "the players' list as it was";
}

// The file at its bound, of reports that wait for players the lost list does not name: they are bounded on their own
// (the oldest let go, logged), and ann's reports kept for another program's lock go into the file, nobody told that
// they cannot be kept.
TEST_F(GameServiceWaiting, ReportsThatWaitForAnotherPlayerNeverTakeTheSignedInPlayersPlace) {
  const size_t strangers = os::kMaxKeptWrites - 1;
  strangersWait(strangers);
  int toldWaiting = 0, toldUnkept = 0;
  GameService::setWriteWaitingHandler([&] { ++toldWaiting; }, [&] { ++toldUnkept; });
  vardle::test::LogCapture log;
  start("ann");
  EXPECT_TRUE(log.contains("that wait for a later start to judge them are let go, the oldest"));
  EXPECT_EQ(inWaiting("achievement\nx"), os::kMaxUnjudgedKeptWrites);
  EXPECT_EQ(inWaiting("achievement\nx0\n"), 0u) << "the oldest let go";
  EXPECT_EQ(inWaiting("achievement\nx" + std::to_string(strangers - 1) + "\n"), 1u);

  OtherProgram other(file(GameService::kStoreFileName));
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET score = score"));
  EXPECT_TRUE(service().reportAchievement("a", 100));
  EXPECT_TRUE(service().reportScore("rank", 7));
  os::WriteQueue::settleFiles();
  EXPECT_EQ(toldUnkept, 0) << "no full disk told";
  EXPECT_EQ(toldWaiting, 1);
  EXPECT_EQ(inWaiting("achievement\nann\na"), 1u);
  EXPECT_EQ(inWaiting("score\nann\nrank"), 1u);
  ASSERT_TRUE(other.exec("ROLLBACK"));
  service().retryKeptReports();
  os::WriteQueue::settleFiles();
  EXPECT_EQ(other.query("SELECT count(*) FROM achievements WHERE player = 'ann' AND percent = 100"), 1);
  EXPECT_EQ(inWaiting("achievement\nx"), os::kMaxUnjudgedKeptWrites) << "waiting on for their players";
}

// The same file while another program holds the store from the start on, so that nobody judges its reports: ann's
// two reports kept for the lock take the place of the oldest of another player's, let go and logged.
TEST_F(GameServiceWaiting, AnotherPlayersReportsReadBackMakeWayForTheSignedInPlayers) {
  strangersWait(os::kMaxKeptWrites - 1);
  int toldUnkept = 0;
  GameService::setWriteWaitingHandler([] {}, [&] { ++toldUnkept; });
  OtherProgram other(file(GameService::kStoreFileName));
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; UPDATE scores SET score = score"));
  start("ann");
  vardle::test::LogCapture log;
  EXPECT_TRUE(service().reportAchievement("a", 100));
  EXPECT_TRUE(service().reportScore("rank", 7));
  os::WriteQueue::settleFiles();
  EXPECT_EQ(toldUnkept, 0) << "no full disk told";
  EXPECT_TRUE(log.contains("1 write(s) of another read back from gameservice.db.waiting are let go, the oldest"));
  EXPECT_EQ(inWaiting("achievement\nx0\n"), 0u);
  EXPECT_EQ(inWaiting("achievement\nx"), os::kMaxKeptWrites - 2);
  EXPECT_EQ(inWaiting("achievement\nann\na"), 1u);
  EXPECT_EQ(inWaiting("score\nann\nrank"), 1u);
  ASSERT_TRUE(other.exec("ROLLBACK"));
}

// A damaged report among ann's: its notice is owed on the folder's ledger before it is kept aside (looked at as the
// keep-aside is recorded), and where it cannot be kept (every name taken, as a full disk would leave it) it is told as
// a damaged file that could not be kept; ann's report is made either way.
TEST_F(GameServiceWaiting, ADamagedReportIsOwedBeforeItIsKeptAsideAndToldWhereItCannotBe) {
  os::setOwedBeforeKeptAside([](const std::string&) { return true; });
  for (bool namesTaken : {false, true}) {
    SCOPED_TRACE(namesTaken ? "every name taken" : "kept aside");
    vardle::test::TempDir folder;
    os::setDocumentsDirectory(folder.str());
    start("ann");
    service().closeStore();
    const std::vector<os::KeptWrite> reports = {report("ann", "a"), report("carol", "a", 1000)};
    ASSERT_TRUE(os::writeFileAtomically(waiting(), os::encodeKeptWrites(reports).value()));
    if (namesTaken) vardle::test::takeEveryKeptName(waiting(), os::kMaxKeptAside);
    os::clearKeptAsideFiles();
    std::vector<std::string> ledgers;
    os::setKeptAsideObserver([&] {
      std::string text;
      os::readFile(file(os::kOwedNoticesName), text);
      ledgers.push_back(text);
    });
    start("ann");
    os::setKeptAsideObserver({});
    EXPECT_EQ(service().achievementProgress("a"), 100.0);
    std::vector<os::KeptAsideFile> told = os::keptAsideFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, waiting());
    EXPECT_EQ(told[0].keptAs, namesTaken ? "" : waiting() + ".damaged");
    ASSERT_EQ(ledgers.size(), 1u);
    EXPECT_EQ(ledgers[0], namesTaken ? "" : "kept\tgameservice.db.waiting\tgameservice.db.waiting.damaged\n");
    service().closeStore();
    os::setDocumentsDirectory(documents_.str());
  }
  os::setOwedBeforeKeptAside({});
}

}  // namespace
