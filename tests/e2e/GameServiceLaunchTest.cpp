// A headless start with a player id: the game service reports the player available and the match manager loads
// that player's stored record into the local record file; a bad id ends the start with a command-line error.

#include <gtest/gtest.h>

#include <fstream>

#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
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
  std::vector<uint8_t> file = StorageController::header("_MTPY", StorageController::kMultiplayerVersion);
  std::vector<uint8_t> record(32, 0);
  record[0] = 'a', record[1] = 'n', record[2] = 'n';
  MPPlayerInfo::Bytes info = MPPlayerInfo{7, 1, 9, 250, 9}.encode();
  record.insert(record.end(), info.begin(), info.end());
  file.insert(file.end(), record.begin(), record.end());
  ASSERT_TRUE(os::writeFileAtomically(data + "/vdms_multiplayer_ann.dat", StorageSecure::encodeWithData(file)));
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

}  // namespace
