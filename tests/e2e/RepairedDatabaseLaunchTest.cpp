// The built game on a played users.db that another program has analysed (SQLite's statistics table beside the
// game's): the start repairs it and says so once, the player's counters and position go on in the file the game
// uses, and a solve counts on top of them. Screenshots land in build/e2e-repaired.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"

namespace {

using vardle::test::Device;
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

INSTANTIATE_TEST_SUITE_P(Devices, RepairedDatabaseLaunch, ::testing::Values(vardle::test::kDevices[1]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
