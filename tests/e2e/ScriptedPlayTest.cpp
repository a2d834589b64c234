// The game's own script commands in the built game: "solve" plays puzzles of the solo play scene with the hint
// solver's moves and "waitfor" follows the game's reports; a report that does not come ends the run with status 1,
// a bad argument refuses the script. Screenshots land in build/e2e-scripted.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"

namespace {

using vardle::test::Device;

class ScriptedPlay : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-scripted"); }
  int play(const std::string& script) { return runScript(GetParam().name, script, " --start-scene play"); }
  std::string shot(const std::string& step) const {
    return "screenshot " + shots_ + "/" + GetParam().name + "-" + step + ".png\n";
  }
  uint32_t record(const std::string& file, int puzzle) const {
    std::string bytes = dataFile(file);
    if (bytes.size() < static_cast<size_t>(puzzle + 1) * 4) return 0;
    auto p = reinterpret_cast<const uint8_t*>(bytes.data()) + puzzle * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static uint32_t minimum(int pack, int puzzle) {
    return static_cast<uint32_t>(std::stoi(
        "0" + vardle::test::sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db",
                                    os::format("SELECT minmove FROM puzzles WHERE pack=%d AND puzzle=%d", pack, puzzle))));
  }
};

TEST_P(ScriptedPlay, SolveAndWaitforPlayTwoRelaxPuzzles) {
  ASSERT_EQ(play("quit\n"), 0) << output_;
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=0, pack1=1, puzzle1=0"));
  ASSERT_EQ(play("waitfor playing 5\n" + shot("1-start") +
                 "solve 0.2\n"
                 "waitfor solved 1 2\n"
                 "waitfor result 2\n"
                 "wait 0.5\n" +
                 shot("2-solved") +
                 "waitfor playing 5\n"  // the next puzzle slides in
                 "solve 0.1\n"
                 "waitfor solved 2 2\n"
                 "quit\n"),
            0)
      << output_;
  // Shortest solutions, found from the board as it stood.
  EXPECT_EQ(record("relax01.mvs", 0), minimum(1, 0));
  EXPECT_EQ(record("relax01.mvs", 1), minimum(1, 1));
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;
}

// One device tells it all.
class ScriptedRunFailure : public ScriptedPlay {};

TEST_P(ScriptedRunFailure, AReportThatDoesNotComeFailsTheRun) {
  std::string after = shots_ + "/never.png";
  std::filesystem::remove(after);
  EXPECT_EQ(play("waitfor playing 5\nwaitfor lobby 0.5\nscreenshot " + after + "\n"), 1) << output_;
  EXPECT_NE(output_.find("script line 2: waitfor: \"lobby\" was not reported within 0.5 s (the last report: "
                         "\"playing\")"),
            std::string::npos)
      << output_;
  EXPECT_FALSE(std::filesystem::exists(after)) << "the run ends at the failed command";
  EXPECT_EQ(play("frames 1\nsolve 0\n"), 2) << output_;
  EXPECT_NE(output_.find("line 2: solve needs the seconds between moves, from 0.05 to 86400"), std::string::npos)
      << output_;
}

INSTANTIATE_TEST_SUITE_P(Devices, ScriptedPlay,
                         ::testing::Values(vardle::test::kDevices[1], vardle::test::kDevices[3]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Phone, ScriptedRunFailure, ::testing::Values(vardle::test::kDevices[1]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
