// The built game on a played users.db that another program has analysed (SQLite's statistics table beside the
// game's): the start repairs it and says so once, the player's counters and position go on in the file the game
// uses, and a solve counts on top of them; where the file no longer held a row of the game's, the repair says so.
// Screenshots land in build/e2e-repaired.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/Value.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::Device;
using vardle::test::shellWord;
using vardle::test::sqlExec;
using vardle::test::sqlText;

class RepairedDatabaseLaunch : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-repaired"); }
  int play(const std::string& script) { return runScript(GetParam().name, script, " --start-scene play"); }
  std::string users() const { return data_ + "/users.db"; }
};

TEST_P(RepairedDatabaseLaunch, APlayedFileAfterAnalyzeKeepsItsCounters) {
  ASSERT_EQ(play("quit\n"), 0) << output_;
  // Played: a relax puzzle of the second pack after three solved before it (their records and their counter), 42
  // moves made; then analysed by another program.
  const auto puzzles = static_cast<size_t>(
      std::stoul(sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db", "SELECT puzzles FROM packs WHERE pack=1")));
  std::vector<uint32_t> records(puzzles, 0);
  records[0] = records[1] = records[2] = 9999;
  ASSERT_TRUE(os::writeFileAtomically(data_ + "/relax01.mvs", records.data(), records.size() * sizeof(uint32_t)));
  ASSERT_TRUE(vardle::test::sqlExec(users(), "UPDATE profiles SET mode=0, pack1=1, puzzle1=3;"
                                             "UPDATE statistics SET value=42 WHERE name='moves.count';"
                                             "UPDATE statistics SET value=3 WHERE name='relax.intermediate.count';"
                                             "ANALYZE;"));
  ASSERT_EQ(sqlText(users(), "SELECT count(*) FROM sqlite_schema WHERE name='sqlite_stat1'"), "1");
  const std::string views = (dir_.path() / "views.json").string();
  ASSERT_EQ(play("waitfor playing 5\nviews " + views + "\nscreenshot " + shots_ + "/" + GetParam().name +
                 "-told.png\nalert 0\nsolve 0.2\nwaitfor solved 1 3\nquit\n"),
            0)
      << output_;
  std::string shown;
  os::readFile(views, shown);
  EXPECT_NE(shown.find("Some of your saved data was damaged and has been repaired"), std::string::npos) << shown;
  EXPECT_TRUE(std::filesystem::exists(users() + ".damaged"));
  // The file the game uses is the game's own, with the player's counters and the solve on top of them.
  EXPECT_EQ(sqlText(users(), "SELECT count(*) FROM sqlite_schema"), "3");
  EXPECT_GT(std::stod("0" + sqlText(users(), "SELECT value FROM statistics WHERE name='moves.count'")), 42.0);
  EXPECT_EQ(sqlText(users(), "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='relax.intermediate.count'"),
            "4");
  EXPECT_EQ(sqlText(users(), "SELECT pack1 || '/' || puzzle1 FROM profiles WHERE pk=1"), "1/3");
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;
}

// Another program removes a row or a table of the game's from a played users.db and leaves a schema of its own
// (an ANALYZE, or the table gone), so that the start repairs the file. What the file no longer held is not taken
// from the template: each row is made again as the start makes any row missing, and told so (the profile with the
// sealed hints, its place from an old game.sav imported in the same start). The repair's own notice names nothing
// lost: it says that everything the file still held was kept and tells what was missing below, in the same alert
// (one event, one alert, one OK); "Nothing was lost" only where every row was copied.
TEST(RepairedDatabaseRows, ARepairTellsWhatTheFileNoLongerHeld) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string kNothingLost = "has been repaired. Nothing was lost";
  const std::string kPartMissing = "has been repaired:\\n\\nStatistics, hints and settings\\n\\nEverything it still "
                                   "held was kept. What was missing from it is told below.";
  const std::string kCounters = "Some of your statistics were missing from your saved games";
  const std::string kProfile = "Your player profile was missing from your saved games and has been made again: your "
                               "place in the puzzle packs starts again";
  const std::string kProfileImported = "your place in the puzzle packs was taken from the saved game of an older";
  const std::string kSettings = "Your settings were missing from your saved games and have been set again";
  struct Case {
    const char* what;
    const char* damage;
    bool oldSave;              // a game.sav of an older version beside it: relax pack 2 at puzzle 7
    std::vector<std::string> told;
    const char* moves;         // moves.count
    const char* place;         // mode|pack1|puzzle1 of the first profile
    const char* settings;      // music|sound
  };
  const Case cases[] = {
      {"analysed only", "ANALYZE", false, {kNothingLost}, "22", "0|1|3", "0|0"},
      {"the moves row removed", "DELETE FROM statistics WHERE name='moves.count'; ANALYZE", false,
       {kPartMissing, kCounters}, "0", "0|1|3", "0|0"},
      {"a row the records make removed", "DELETE FROM statistics WHERE name='relax.intermediate.count'; ANALYZE", false,
       {kPartMissing, kCounters}, "22", "0|1|3", "0|0"},
      {"the first profile removed", "DELETE FROM profiles WHERE pk=1; ANALYZE", false, {kPartMissing, kProfile}, "22",
       "0|5|0", "0|0"},
      {"the settings row removed", "DELETE FROM config; ANALYZE", false, {kPartMissing, kSettings}, "22", "0|1|3",
       "1|1"},
      {"the statistics table dropped", "DROP TABLE statistics", false, {kPartMissing, kCounters}, "0", "0|1|3", "0|0"},
      {"the profiles table dropped", "DROP TABLE profiles", false, {kPartMissing, kProfile}, "22", "0|5|0", "0|0"},
      {"the settings table dropped", "DROP TABLE config", false, {kPartMissing, kSettings}, "22", "0|1|3", "1|1"},
      {"the first profile removed, an old game.sav imported", "DELETE FROM profiles WHERE pk=1; ANALYZE", true,
       {kPartMissing, kProfileImported}, "22", "0|2|7", "0|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vardle::test::TempDir dir;
    const std::string data = dir.str() + "/Documents";
    const std::string script = dir.str() + "/script.txt";
    const std::string views = dir.str() + "/views.json";
    const std::string users = data + "/users.db";
    auto start = [&](const std::string& commands, std::string& output) {
      std::ofstream(script) << commands;
      return vardle::test::run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " env LANG=C " +
                                   shellWord(game) + " --headless --no-cloud --data-dir " + shellWord(data) +
                                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                               output);
    };
    std::string output;
    ASSERT_EQ(start("waitfor menu 60\nquit\n", output), 0) << output;
    // Played: 22 moves, 5 hints (sealed too), relax pack 1 at puzzle 3 after its first three solved (their records
    // and their counter), music and sound off.
    const auto puzzles = static_cast<size_t>(std::stoul(
        sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db", "SELECT puzzles FROM packs WHERE pack=1")));
    std::vector<uint32_t> records(puzzles, 0);
    records[0] = records[1] = records[2] = 9999;
    ASSERT_TRUE(os::writeFileAtomically(data + "/relax01.mvs", records.data(), records.size() * sizeof(uint32_t)));
    ASSERT_TRUE(sqlExec(users, "UPDATE statistics SET value=22 WHERE name='moves.count';"
                               "UPDATE statistics SET value=3 WHERE name='relax.intermediate.count';"
                               "UPDATE profiles SET mode=0, pack1=1, puzzle1=3, hintpoint=5 WHERE pk=1;"
                               "UPDATE config SET music=0, sound=0"));
    os::setDocumentsDirectory(data);
    ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 5}, {"hintslot", 5}}),
                                          "profiles.scfg"));
    ASSERT_TRUE(sqlExec(users, c.damage));
    if (c.oldSave) {
      std::vector<uint32_t> save(15, 0);
      save[1] = 2;      // relax pack
      save[3 + 4] = 7;  // its puzzle
      std::string bytes;
      for (uint32_t word : save) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
      }
      ASSERT_TRUE(os::writeFileAtomically(data + "/game.sav", std::string_view(bytes)));
    }

    ASSERT_EQ(start("waitfor menu 60\nwait 1\nviews " + views + "\nquit\n", output), 0) << output;
    std::string shown;
    ASSERT_TRUE(os::readFile(views, shown));
    for (const std::string& told : c.told) EXPECT_NE(shown.find(told), std::string::npos) << told << "\n" << shown;
    size_t alerts = 0;
    for (size_t at = shown.find("{\"tag\":"); at != std::string::npos; at = shown.find("{\"tag\":", at + 1)) ++alerts;
    EXPECT_EQ(alerts, 1u) << "the repair and what it no longer held, one alert: " << shown;
    for (const std::string& text : {kNothingLost, kPartMissing, kCounters, kProfile, kProfileImported, kSettings}) {
      if (std::find(c.told.begin(), c.told.end(), text) != c.told.end()) continue;
      EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
    // Hints and settings are never named lost: the repair kept every row the file held.
    EXPECT_EQ(shown.find("could not be kept"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(users + ".damaged"));
    EXPECT_EQ(sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"), c.moves);
    EXPECT_EQ(sqlText(users, "SELECT count(DISTINCT name) FROM statistics"), "27");
    EXPECT_EQ(sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='relax.intermediate.count'"),
              "3")
        << "made by the records";
    EXPECT_EQ(sqlText(users, "SELECT hintpoint FROM profiles WHERE pk=1"), "5") << "the sealed hints";
    EXPECT_EQ(sqlText(users, "SELECT mode||'|'||pack1||'|'||puzzle1 FROM profiles WHERE pk=1"), c.place);
    EXPECT_EQ(sqlText(users, "SELECT music||'|'||sound FROM config"), c.settings);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, RepairedDatabaseLaunch, ::testing::Values(vardle::test::kDevices[1]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
