// The whole files a solve saves are written by the file writer's thread, not in the frame: a quit that comes in the
// frame after the solve waits for them. The headless game plays a relax solve and quits at once; the process gone,
// the best-move file holds the solve, the previews drawn while the puzzles loaded are whole PNG files, and the
// sealed hints hold what users.db holds; users.db's saves, made on their own thread, hold the solve.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::sqlText;

TEST(SavesOnQuit, AQuitRightAfterASolveFindsEveryFileItSavedWritten) {
  const vardle::test::Device& d = vardle::test::kDevices[1];
  vardle::test::TempDir dir;
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string data = (dir.path() / "Documents").string();
  const std::string script = (dir.path() / "script.txt").string();
  std::string output;
  auto play = [&](const std::string& commands) {
    std::ofstream(script) << commands;
    return run(shellWord(game) + " --headless --device " + d.name + " --data-dir " + shellWord(data) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --start-scene play --script " + shellWord(script),
               output);
  };
  ASSERT_EQ(play("quit\n"), 0) << output;
  // Relax, on the starter pack's first puzzle; the solve's last drag is the script's last step but the quit.
  ASSERT_TRUE(vardle::test::sqlExec(data + "/users.db", "UPDATE profiles SET mode=0, pack1=5, puzzle1=0"));
  size_t moves = 0;
  const std::string solve = vardle::test::solutionDrags(d, 5, 0, &moves);
  ASSERT_GT(moves, 0u);
  const std::string countedBefore = sqlText(data + "/users.db", "SELECT total(value) FROM statistics");
  ASSERT_EQ(play("wait 2\n" + solve + "quit\n"), 0) << output;
  // users.db's saves of the solve, made on their queue's thread, were waited for by the quit: its counters hold it.
  EXPECT_GT(std::stod(sqlText(data + "/users.db", "SELECT total(value) FROM statistics")), std::stod(countedBefore));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(os::readFile(data + "/relax05.mvs", bytes));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24,
            static_cast<uint32_t>(moves));

  // The previews of the puzzles loaded: whole PNG files.
  size_t previews = 0;
  for (const auto& entry : fs::directory_iterator(data + "/thumbs")) {
    ASSERT_TRUE(os::readFile(entry.path().string(), bytes));
    ASSERT_GT(bytes.size(), 8u) << entry.path();
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG") << entry.path();
    ++previews;
  }
  EXPECT_GE(previews, 1u);

  ASSERT_TRUE(os::readFile(data + "/profiles.scfg", bytes));
  const os::Value sealed = SecureConfig::decodeWithData(bytes);
  EXPECT_EQ(std::to_string(sealed["hintpoint"].integerValue()),
            sqlText(data + "/users.db", "SELECT hintpoint FROM profiles WHERE pk=1"));
}

}  // namespace
