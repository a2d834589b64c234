// Solving puzzles in the headless game (--start-scene play) on a phone and a tablet, with the game solver's
// shortest solutions played as drags. Challenge: a puzzle of the first pack solved in its minimum (three stars and
// the award row), Next to the following puzzle, a hint there (the toggle, its alert, the first hint's explanation, the guide)
// followed to the end (no award), then Retry. Relax: a solve, the banner, the next puzzle in place. Afterwards the
// saved state: the records in users.db and the best-move file, the hint points sealed in "profiles.scfg", and the
// analytics log. Screenshots of every step land in build/e2e-solve.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::Device;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::sqlText;

class PlaySolve : public ::testing::TestWithParam<Device> {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    data_ = (dir_.path() / "Documents").string();
    shots_ = os::executableDirectory() + "/e2e-solve/" + GetParam().name + "-";
    fs::create_directories(os::executableDirectory() + "/e2e-solve");
  }
  void TearDown() override { os::setDocumentsDirectory(""); }

  int play(const std::string& script) {
    std::string file = (dir_.path() / "script.txt").string();
    std::ofstream(file) << script;
    return run(shellWord(game_) + " --headless --device " + GetParam().name + " --data-dir " + shellWord(data_) +
                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --start-scene play --script " + shellWord(file),
               output_);
  }
  std::string shot(const std::string& step) const { return "screenshot " + shots_ + step + ".png\n"; }
  static std::string tap(double x, double y) { return os::format("tap %g %g\nwait 0.3\n", x, y); }
  std::string users(const std::string& query) const { return sqlText(data_ + "/users.db", query); }
  std::string stat(const std::string& name) const {
    return users("SELECT CAST(value AS INTEGER) FROM statistics WHERE name='" + name + "'");
  }
  // The record of a puzzle in a best-move file (0: never solved).
  uint32_t record(const std::string& file, int puzzle) const {
    std::vector<uint8_t> bytes;
    if (!os::readFile(data_ + "/" + file, bytes) || bytes.size() < static_cast<size_t>(puzzle + 1) * 4) return 0;
    const uint8_t* p = bytes.data() + puzzle * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static int minimum(int pack, int puzzle) {
    return std::stoi("0" + sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db",
                                   os::format("SELECT minmove FROM puzzles WHERE pack=%d AND puzzle=%d", pack, puzzle)));
  }

  vardle::test::TempDir dir_;
  std::string game_, data_, shots_, output_;
};

TEST_P(PlaySolve, ChallengeWithAwardAndHintThenRelax) {
  const Device& d = GetParam();
  // A first start makes the data folder; the profile then plays challenge on the first pack's first puzzle.
  ASSERT_EQ(play("quit\n"), 0) << output_;
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=1, pack2=0, puzzle2=0"));
  int points = std::stoi("0" + users("SELECT hintpoint FROM profiles WHERE pk=1"));
  ASSERT_GT(points, 0);
  ASSERT_LT(points, 5) << "the award needs a free slot";

  size_t firstMoves = 0, secondMoves = 0;
  std::string first = vardle::test::solutionDrags(d, 0, 0, &firstMoves);
  std::string second = vardle::test::solutionDrags(d, 0, 1, &secondMoves);
  ASSERT_EQ(static_cast<int>(firstMoves), minimum(0, 0));
  ASSERT_EQ(static_cast<int>(secondMoves), minimum(0, 1));
  // The first hint of a fresh install explains itself first: three pages, each closed by a tap.
  std::string page = tap(d.w / 2, d.h / 4);
  std::string script = "wait 2\n" + shot("01-challenge-start") + first + "wait 1.5\n" + shot("02-solved-award") +
                       tap(d.resultNextX(), d.resultButtonsY()) + "wait 1.5\n" + shot("03-next") +
                       tap(d.hintToggleX(), d.buttonRowY()) + shot("04-hint-alert") + "alert 0\nwait 1.5\n" +
                       shot("05-hint-explained") + page + page + page + "wait 0.7\n" + shot("06-hint-guide") + second + "wait 1.5\n" +
                       shot("07-solved-hinted") + tap(d.resultRetryX(), d.resultButtonsY()) + "wait 1.5\n" +
                       shot("08-retry") + "quit\n";
  ASSERT_EQ(play(script), 0) << output_;
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;

  // Both solves recorded at their minimum; Retry stayed on the second puzzle.
  EXPECT_EQ(record("challenge00.mvs", 0), static_cast<uint32_t>(minimum(0, 0)));
  EXPECT_EQ(record("challenge00.mvs", 1), static_cast<uint32_t>(minimum(0, 1)));
  EXPECT_EQ(users("SELECT puzzle2 FROM profiles WHERE pk=1"), "1");
  EXPECT_EQ(stat("challenge.beginner.count"), "2");
  EXPECT_EQ(stat("puzzlemaster.count"), "2");
  EXPECT_EQ(stat("puzzlemaster.in.a.row.count"), "2");
  // One point awarded by the first result, one spent on the hint: in the database and sealed alike.
  EXPECT_EQ(users("SELECT hintpoint FROM profiles WHERE pk=1"), std::to_string(points));
  os::setDocumentsDirectory(data_);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), points);
  EXPECT_EQ(users("SELECT tutorial_hint FROM config"), "0");
  for (const char* step : {"02-solved-award", "04-hint-alert", "05-hint-explained", "06-hint-guide", "07-solved-hinted",
                           "08-retry"})
    EXPECT_GT(vardle::test::loadPicture(shots_ + step + ".png").width, 0) << step;
  // The award row is the only difference the hint makes to the result: two pictures of two solves differ.
  EXPECT_FALSE(vardle::test::loadPicture(shots_ + "02-solved-award.png").rgba ==
               vardle::test::loadPicture(shots_ + "07-solved-hinted.png").rgba);

  // Relax, on the starter pack's first puzzle.
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=0, pack1=5, puzzle1=0"));
  size_t relaxMoves = 0;
  std::string relax = vardle::test::solutionDrags(d, 5, 0, &relaxMoves);
  ASSERT_GT(relaxMoves, 0u);
  // The last drag ends the solve; its wait is part of the banner's time.
  ASSERT_EQ(play("wait 2\n" + relax + "wait 0.6\n" + shot("09-relax-banner") + "wait 2.5\n" +
                 shot("10-relax-next") + "quit\n"),
            0)
      << output_;
  EXPECT_EQ(record("relax05.mvs", 0), static_cast<uint32_t>(relaxMoves));
  EXPECT_EQ(users("SELECT puzzle1 FROM profiles WHERE pk=1"), "1");
  EXPECT_EQ(stat("relax.starterpack.count"), "1");

  std::string log;
  ASSERT_TRUE(os::readFile(data_ + "/analytics.log", log));
  // One report a solve, through the usage client (the web client mirrors it).
  const std::string complete = R"("client":"usage","event":"Game Play Puzzle Complete")";
  size_t completes = 0;
  for (size_t at = log.find(complete); at != std::string::npos; at = log.find(complete, at + 1)) ++completes;
  EXPECT_EQ(completes, 3u) << log;
}

INSTANTIATE_TEST_SUITE_P(Devices, PlaySolve, ::testing::Values(vardle::test::kDevices[1], vardle::test::kDevices[3]),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
