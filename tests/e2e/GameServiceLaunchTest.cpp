// A headless start with a player id: the game service reports the player available and the match manager loads
// that player's stored record into the local record file; a bad id ends the start with a command-line error. A
// damaged store is told as what it held. While another program holds gameservice.db, the leaderboard says that it
// cannot be read now (not that it is empty), and an achievement whose report waits from an earlier run is not
// unlocked a second time. Screenshots of the board land in build/e2e-leaderboard for a look by eye.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::run;
using vardle::test::shellWord;

TEST(GameServiceLaunch, APlayerIdSignsInAndLoadsThatPlayersRecord) {
  vardle::test::TempDir dir;
  std::string game = os::executableDirectory() + "/vardle";
  std::string data = dir.str() + "/Documents";
  ASSERT_TRUE(os::createDirectories(data));
  // Ann's stored match record: 7 wins.
  ASSERT_TRUE(os::writeFileAtomically(data + "/vdms_multiplayer_ann.dat",
                                      vardle::test::matchRecordFile("ann", MPPlayerInfo{7, 1, 9, 250, 9})));
  std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "wait 2\nquit\n";

  std::string base = shellWord(game) + " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                     shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script);
  std::string output;
  EXPECT_EQ(run(base + " --player-id 'ann.b' --player-id " + std::string(33, 'x'), output), 2);
  EXPECT_NE(output.find("--player-id takes"), std::string::npos) << output;
  ASSERT_EQ(run(base + " --player-id ann --player-name Ann", output), 0) << output;

  std::vector<uint8_t> sealed;
  ASSERT_TRUE(os::readFile(data + "/multiplayer.dat", sealed)) << output;
  std::optional<std::vector<uint8_t>> plain = StorageSecure::decodeWithData(sealed);
  ASSERT_TRUE(plain);
  EXPECT_EQ(MPPlayerInfo::decode(plain->data(), plain->size()), (MPPlayerInfo{7, 1, 9, 250, 9}));
}

// A store that is no database, opened at the start for the reports that wait: kept aside and started again, the
// reports made in the new one, and the notice names what the store held, the achievements and the scores.
TEST(GameServiceLaunch, ADamagedStoreIsToldAsTheAchievementsAndScoresItHeld) {
  vardle::test::TempDir dir;
  const std::string game = os::executableDirectory() + "/vardle";
  const std::string data = dir.str() + "/Documents";
  ASSERT_TRUE(os::createDirectories(data));
  const std::string script = dir.str() + "/script.txt";
  const std::string views = dir.str() + "/views.json";
  std::ofstream(script) << "wait 3\nviews " << views << "\nquit\n";
  ASSERT_TRUE(os::writeFileAtomically(data + "/gameservice.db", std::string(5000, 'Z')));
  ASSERT_TRUE(os::writeFileAtomically(
      data + "/gameservice.db.waiting",
      vardle::test::keptWritesFile({{"achievement\nann\ncom.tessaly.vardle.first_time",
                                     os::GameService::keptReports().at(0).text,
                                     {std::string("ann"), std::string("com.tessaly.vardle.first_time"), 100.0}}})));
  std::string output;
  ASSERT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                    " --headless --no-cloud --player-id ann --data-dir " + shellWord(data) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                output),
            0)
      << output;
  std::string shown;
  os::readFile(views, shown);
  EXPECT_NE(shown.find("\"message\":\"Some of your saved data was damaged and has been started again:\\n\\n"
                       "Achievements and leaderboard scores\\n\\nThe damaged data was kept in the game's data folder."),
            std::string::npos)
      << shown << output;
  EXPECT_TRUE(os::fileExists(data + "/gameservice.db.damaged"));
  EXPECT_EQ(vardle::test::sqlText(data + "/gameservice.db", "SELECT percent FROM achievements WHERE player = 'ann'"),
            "100.0");
}

// The game service's store as the game makes it, with the scores of ann and bob on the game's board.
const std::string kStoreWithScores =
    "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
    "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
    "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
    "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
    "INSERT INTO scores VALUES ('ann', '" + std::string(MatchManager::kLeaderboardId) + "', 'Ann', 5);"
    "INSERT INTO scores VALUES ('bob', '" + std::string(MatchManager::kLeaderboardId) + "', 'Bobby', 9);";
// The achievements of ann's in the store, in order, a space between.
const char* const kEarned =
    "SELECT group_concat(identifier, ' ') FROM (SELECT identifier FROM achievements WHERE player='ann' "
    "ORDER BY identifier)";
// Another program's lock on the whole store: no read gets through while it lasts.
const char* const kWholeLock = "BEGIN EXCLUSIVE; UPDATE scores SET score=score";

struct Board {
  const char* device;
  double crownX, crownY;  // the main menu's leaderboard button, points from the top left
};

class GameServiceHeld : public vardle::test::HeadlessGameTest<Board> {
 protected:
  void SetUp() override {
    prepare("e2e-leaderboard");
    // The first start records the installation (its menu comes in late); the store is the test's.
    ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
    store_ = data_ + "/" + os::GameService::kStoreFileName;
  }
  int start(const std::string& script, const std::string& options = "") {
    return runScript(GetParam().device, script, " --no-cloud --player-id ann --player-name Ann" + options);
  }
  std::string text(const std::string& path) const {
    std::string content;
    os::readFile(path, content);
    return content;
  }
  std::string store_;
};

// Both scores are in the store; another program holds it whole while the board is shown: the board says it cannot be
// read now and shows no row; once the lock is gone it shows both.
TEST_P(GameServiceHeld, TheBoardSaysItCannotBeReadNotThatItIsEmpty) {
  const Board& b = GetParam();
  ASSERT_TRUE(vardle::test::sqlExec(store_, kStoreWithScores));
  const std::string shot = shots_ + "/" + b.device;
  auto script = [&](const std::string& name) {
    return os::format("wait 2.5\ntap %g %g\nwait 1\nviews %s.json\nscreenshot %s.png\nquit\n", b.crownX, b.crownY,
                      (shot + name).c_str(), (shot + name).c_str());
  };
  {
    vardle::test::OtherProgram other(store_);
    ASSERT_TRUE(other.exec(kWholeLock));
    ASSERT_EQ(start(script("-board-held")), 0) << output_;
  }
  const std::string held = text(shot + "-board-held.json");
  EXPECT_NE(held.find("The leaderboard cannot be read now: another program is using it."), std::string::npos)
      << held << output_;
  EXPECT_EQ(held.find("No scores yet"), std::string::npos) << held;
  EXPECT_EQ(held.find("Bobby"), std::string::npos) << held;

  ASSERT_EQ(start(script("-board")), 0) << output_;
  const std::string shown = text(shot + "-board.json");
  EXPECT_NE(shown.find("\"text\":\"Bobby\""), std::string::npos) << shown << output_;
  EXPECT_NE(shown.find("\"text\":\"Ann\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("cannot be read now"), std::string::npos) << shown;
}

// An earlier run's report of the first solve's achievements waits in gameservice.db.waiting, and another program
// still holds the store whole at this start: the first solve answers their progress from the report that waits and
// shows no banner of them a second time; once the lock is gone the report is made.
TEST_P(GameServiceHeld, AnAchievementWhoseReportWaitsIsNotUnlockedAgain) {
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=0, pack1=0, puzzle1=0"));
  ASSERT_TRUE(vardle::test::sqlExec(store_, kStoreWithScores));
  const std::string views = shots_ + "/" + GetParam().device + "-solved.json";
  // Under the lock the player is told first that the reports wait (an alert, closed).
  auto script = [&](bool held) {
    return "waitfor playing 300\n" + std::string(held ? "alert 0\n" : "") + "solve 0.1\nwaitfor solved 1 300\nviews " +
           views + "\nquit\n";
  };
  // The achievements a first quick solve earns, unlocked by a run without the lock.
  ASSERT_EQ(start(script(false), " --start-scene play"), 0) << output_;
  const std::string earned =
      vardle::test::sqlText(store_, kEarned);
  ASSERT_NE(earned.find("fast_thinking"), std::string::npos) << earned << output_;
  std::vector<os::KeptWrite> reports;
  std::istringstream ids(earned);
  for (std::string id; ids >> id;) {
    reports.push_back(
        {"achievement\nann\n" + id, os::GameService::keptReports().at(0).text, {std::string("ann"), id, 100.0}});
  }
  ASSERT_TRUE(vardle::test::sqlExec(store_, "DELETE FROM achievements"));
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=0, pack1=0, puzzle1=0"));
  ASSERT_TRUE(os::writeFileAtomically(data_ + "/" + os::GameService::kWaitingReportsFile,
                                      std::string_view(vardle::test::keptWritesFile(reports))));
  {
    vardle::test::OtherProgram other(store_);
    ASSERT_TRUE(other.exec(kWholeLock));
    ASSERT_EQ(start(script(true), " --start-scene play"), 0) << output_;
  }
  const std::string shown = text(views);
  EXPECT_EQ(shown.find("AchievementBanner"), std::string::npos) << shown << output_;
  // The next start, free of the lock, makes the reports that waited.
  ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(store_, kEarned),
            earned);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, GameServiceHeld,
                         ::testing::Values(Board{"iphone5", 193, 435}, Board{"ipad", 450, 845}),
                         [](const auto& info) { return std::string(info.param.device); });

}  // namespace
