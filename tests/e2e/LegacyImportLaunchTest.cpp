// The built game started headless on a data folder of an old version (game.sav and game.cfg beside a users.db of
// version 1.9.0 whose rows another program gave a cell past the database's bound): the old files are imported, the rows written anew,
// what the import changed told, nothing told as a failed save, and the game saves on.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string littleEndianWords(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t word : words) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
  }
  return bytes;
}

// Each case a 2 MiB cell of another program's in the profile row, the settings row or both. The start imports
// game.sav (challenge mode, relax pack 2 at puzzle 7, challenge pack 0 at puzzle 3) and game.cfg (music off, sound
// on, theme 4), plays the challenge puzzle to its end and quits.
TEST(LegacyImportLaunch, AnOldSaveIsImportedOverRowsWithAnOversizedCell) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  struct Case {
    const char* profileCell;
    const char* settingsCell;
  };
  const Case cases[] = {
      {"name = CAST(zeroblob(2097152) AS TEXT)", "sound = sound"},
      {"hslot = hslot", "newpacks = CAST(zeroblob(2097152) AS TEXT)"},
      {"hslot = zeroblob(2097152)", "language = zeroblob(2097152)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profileCell) + ", " + c.settingsCell);
    vardle::test::TempDir dir;
    const fs::path data = dir.path() / "Documents";
    const fs::path script = dir.path() / "script.txt";
    auto start = [&](const std::string& commands, std::string& output) {
      std::ofstream(script) << commands;
      return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                     " --headless --data-dir " + shellWord(data.string()) + " --bundle " +
                     shellWord(VARDLE_BUNDLE_DIR) + " --start-scene play --script " + shellWord(script.string()),
                 output);
    };
    std::string output;
    ASSERT_EQ(start("quit\n", output), 0) << output;
    // Saved games of an older version (1.9.0), into whose rows the old files are imported.
    ASSERT_TRUE(os::writeFileAtomically((data / "version.dat").string(), std::string_view("\x00\x00\x09\x01", 4)));
    const std::string users = (data / "users.db").string();
    ASSERT_TRUE(vardle::test::sqlExec(users, std::string("UPDATE profiles SET ") + c.profileCell +
                                                 " WHERE pk = 1; UPDATE config SET config_version = 17367040, " +
                                                 c.settingsCell));
    const std::string moves = "SELECT CAST(value AS INTEGER) FROM statistics WHERE name = 'moves.count'";
    const std::string movesBefore = vardle::test::sqlText(users, moves);
    std::vector<uint32_t> save(15, 0);
    save[0] = 1;      // challenge mode
    save[1] = 2;      // relax pack
    save[2] = 0;      // challenge pack
    save[3 + 4] = 7;  // the relax pack's puzzle
    save[4 + 0] = 3;  // the challenge pack's puzzle
    ASSERT_TRUE(os::writeFileAtomically((data / "game.sav").string(), littleEndianWords(save)));
    ASSERT_TRUE(os::writeFileAtomically((data / "game.cfg").string(), std::string_view("\x00\x01\x00\x04", 4)));

    // The import is told (one alert: the place and the settings), then the puzzle played.
    EXPECT_EQ(start("waitfor playing 300\nwait 1\nalert 0\nsolve 0.05\nwaitfor solved 1 300\nquit\n", output), 0)
        << output;
    EXPECT_EQ(output.find("can no longer save"), std::string::npos) << output;
    EXPECT_EQ(output.find("The game could not save:"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not save"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(data / "game.sav.vdk130"));
    EXPECT_TRUE(fs::exists(data / "game.cfg.vdk130"));
    EXPECT_EQ(vardle::test::sqlText(
                  users, "SELECT mode||'|'||pack1||'|'||puzzle1||'|'||pack2||'|'||puzzle2 FROM profiles WHERE pk = 1"),
              "1|2|7|0|3");
    EXPECT_EQ(vardle::test::sqlText(users, "SELECT music||'|'||sound||'|'||theme FROM config"), "0|1|4");
    EXPECT_EQ(vardle::test::sqlText(users,
                                    "SELECT max(length(CAST(name AS BLOB)), length(CAST(hslot AS BLOB))) "
                                    "< 4096 FROM profiles WHERE pk = 1"),
              "1")
        << "the profile row written anew";
    EXPECT_GT(std::stoll(vardle::test::sqlText(users, moves)), std::stoll(movesBefore)) << "the solve saved";
  }
}

// The profile row and the settings row missing, made again at the start: where an old save and old settings are
// imported into them, the notices say what they took from there (not that the place starts again from the first
// puzzles, nor that the settings are the defaults); without the old files, that they start again.
TEST(LegacyImportLaunch, RowsMadeAgainOverAnImportTellWhatTheyTookFromIt) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string profileAgain = "your place in the puzzle packs starts again from the first puzzles";
  const std::string profileImported = "your place in the puzzle packs was taken from the saved game of an older version";
  const std::string settingsAgain = "have been set again to their defaults";
  const std::string settingsImported = "the sound and the theme were taken from the settings of an older version";
  struct Case {
    bool oldFiles;
    std::string told, notTold;  // of the profile's notice; of the settings' notice
    std::string settingsTold, settingsNotTold;
    const char* places;  // mode|pack1|puzzle1|pack2|puzzle2 of the profile made again
    const char* settings;  // music|sound|theme
  };
  const Case cases[] = {
      {true, profileImported, profileAgain, settingsImported, settingsAgain, "1|2|7|0|3", "0|1|4"},
      {false, profileAgain, profileImported, settingsAgain, settingsImported, "0|5|0|5|0", "1|1|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldFiles ? "with the old files" : "without them");
    vardle::test::TempDir dir;
    const fs::path data = dir.path() / "Documents";
    const fs::path script = dir.path() / "script.txt";
    const std::string views = (dir.path() / "views.json").string();
    auto start = [&](const std::string& commands, std::string& output) {
      std::ofstream(script) << commands;
      return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " env LANG=C " + shellWord(game) +
                     " --headless --no-cloud --data-dir " + shellWord(data.string()) + " --bundle " +
                     shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script.string()),
                 output);
    };
    std::string output;
    ASSERT_EQ(start("quit\n", output), 0) << output;
    const std::string users = (data / "users.db").string();
    ASSERT_TRUE(vardle::test::sqlExec(users, "DELETE FROM profiles; DELETE FROM config;"));
    if (c.oldFiles) {
      std::vector<uint32_t> save(15, 0);
      save[0] = 1;      // challenge mode
      save[1] = 2;      // relax pack
      save[2] = 0;      // challenge pack
      save[3 + 4] = 7;  // the relax pack's puzzle
      save[4 + 0] = 3;  // the challenge pack's puzzle
      ASSERT_TRUE(os::writeFileAtomically((data / "game.sav").string(), littleEndianWords(save)));
      ASSERT_TRUE(os::writeFileAtomically((data / "game.cfg").string(), std::string_view("\x00\x01\x00\x04", 4)));
    }

    ASSERT_EQ(start("waitfor menu 60\nwait 2\nviews " + views + "\nquit\n", output), 0) << output;
    std::string shown;
    ASSERT_TRUE(os::readFile(views, shown));
    EXPECT_NE(shown.find(c.told), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.notTold), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.settingsTold), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.settingsNotTold), std::string::npos) << shown;
    EXPECT_EQ(vardle::test::sqlText(
                  users, "SELECT mode||'|'||pack1||'|'||puzzle1||'|'||pack2||'|'||puzzle2 FROM profiles WHERE pk = 1"),
              c.places);
    EXPECT_EQ(vardle::test::sqlText(users, "SELECT music||'|'||sound||'|'||theme FROM config"), c.settings);
  }
}

}  // namespace
