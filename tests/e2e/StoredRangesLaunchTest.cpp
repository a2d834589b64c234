// The game started on a users.db whose theme cell holds a theme the game does not have: the puzzle opens on the
// default theme, a block moves, and the run ends with status 0, saying once what it read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

TEST(StoredRangesLaunch, AThemeOutOfRangePlaysOnTheDefaultTheme) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string shots = os::executableDirectory() + "/e2e-ranges";
  fs::create_directories(shots);
  for (const char* theme : {"-1", "14", "2147483647"}) {
    SCOPED_TRACE(theme);
    vardle::test::TempDir dir;
    const std::string data = (dir.path() / "Documents").string();
    const std::string script = (dir.path() / "script.txt").string();
    auto start = [&](const std::string& commands, bool play, std::string& output) {
      std::ofstream(script) << commands;
      return run(shellWord(game) + " --headless --data-dir " + shellWord(data) + " --bundle " +
                     shellWord(VARDLE_BUNDLE_DIR) + (play ? " --start-scene play" : "") + " --script " +
                     shellWord(script),
                 output);
    };
    std::string output;
    ASSERT_EQ(start("quit\n", false, output), 0) << output;
    ASSERT_TRUE(vardle::test::sqlExec(data + "/users.db", std::string("UPDATE config SET theme=") + theme));

    const std::string shot = shots + "/theme" + theme + ".png";
    // The starter pack's first puzzle: its red block moves one cell left, which the profile's row does not show but
    // the undo button does (drawn enabled).
    ASSERT_EQ(start("wait 2\ndrag 110 290 60 290 0.2\nwait 0.5\nscreenshot " + shot + "\nquit\n", true, output), 0)
        << output;
    EXPECT_EQ(output.find("Invalid spriteFrame"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("The configured theme held ") + theme), std::string::npos) << output;
    EXPECT_GT(vardle::test::loadPicture(shot).width, 0);
  }
}

}  // namespace
