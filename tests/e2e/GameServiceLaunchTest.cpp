// A headless start with a player id: the game service reports the player available and the match manager loads
// that player's stored record into the local record file; a bad id ends the start with a command-line error. A
// damaged store is told as what it held.

#include <gtest/gtest.h>

#include <fstream>

#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/GameService.h"
#include "tests/e2e/E2ESupport.h"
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

}  // namespace
