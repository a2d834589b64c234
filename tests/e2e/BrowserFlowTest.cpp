// The browsers headless on each device class, on a data folder's second start: main menu -> puzzles -> challenge
// -> pack list -> Beginner -> its first sub-pack -> puzzle 3 -> the play scene, solved with the solver's moves as
// drags; the result dialog's menu button reopens the pack browser, where the same sub-pack shows the row checked
// with its stars; back from the pack list returns to the play scene (start page 3); then pause -> Exit -> puzzles
// -> daily -> a row -> play. Screenshots of each list and play scene; the profile row checked after each pick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameData/BoardText.h"
#include "Classes/Puzzle/BasicSolver.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {


// Where things are on a device, in points from the top left (the board's from the play scene's layout).
struct Device {
  const char* name;
  double w, h;
  double puzzlesY;              // the main menu's puzzles button
  double challengeY, dailyY;    // the mode menu's rows
  double barBottom;             // the lists' navigation bar
  double packTop, packRow;      // the pack lists' first row and row height
  double boardX, boardTop, cell;
  double pauseX, buttonsY;      // the pause button: from the centre, from the bottom
  double m;                     // the dialogs' scale: 2 on tablets
  double exitDy;                // the pause board's Exit button, below the centre
};

const Device kDevices[] = {
    {"iphone", 320, 480, 266, 191, 331, 44, 64, 45.5, 10, 122, 50, -120, 26, 1, 73},
    {"iphone5", 320, 568, 310, 191, 331, 44, 64, 45.5, 10, 166, 50, -120, 54, 1, 73},
    {"iphonex", 375, 812, 456, 191, 331, 44, 64, 45.5, 14, 270, 58, -120, 154, 1, 94},
    {"ipad", 768, 1024, 592, 336, 616, 44, 54, 80, 24, 204, 120, -260, 44, 2, 146},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

// The solver's moves for the puzzle as drags on the board, first move first.
std::string solveByDrags(const Device& d, int pack, int puzzle) {
  std::string text = vardle::test::sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db",
                                           os::format("SELECT board FROM puzzles WHERE pack=%d AND puzzle=%d", pack,
                                                      puzzle));
  std::vector<BlockRecord> blocks;
  if (!readBlockList(text, &blocks)) return "";
  CGPoint goal = CGPointZero;
  for (const BlockRecord& b : blocks)
    if (b.goal == 1) exitCellOfKeyBlock(b, 0, &goal);
  std::vector<uint64_t> moves = BasicSolver::searchMoves(writeSolverText(blocks), goal);
  std::string script;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    uint64_t m = *it;
    double column = static_cast<double>((m >> 12) & 15), row = static_cast<double>((m >> 8) & 15);
    uint64_t direction = (m >> 4) & 15;
    double distance = static_cast<double>(m & 15) * d.cell;
    double x = d.boardX + (column + 0.5) * d.cell, y = d.boardTop + (row + 0.5) * d.cell;
    double dx = direction == BasicSolver::kMoveLeft ? -distance : direction == BasicSolver::kMoveRight ? distance : 0;
    double dy = direction == BasicSolver::kMoveUp ? -distance : direction == BasicSolver::kMoveDown ? distance : 0;
    script += os::format("drag %g %g %g %g 0.3\nwait 0.4\n", x, y, x + dx, y + dy);
  }
  return script;
}

class BrowserFlow : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-browser"); }
  int play(const std::string& script) { return runScript(GetParam().name, script); }
  std::string profile(const std::string& column) const {
    return vardle::test::sqlText(data_ + "/users.db", "SELECT " + column + " FROM profiles WHERE pk=1");
  }
};

TEST_P(BrowserFlow, PacksToPlayAndBackThenTheDailyList) {
  const Device& d = GetParam();
  ASSERT_EQ(play("wait 3\nquit\n"), 0) << output_;  // the first start records the installation

  std::string prefix = shots_ + "/" + d.name + "-";
  auto shot = [&](const char* step) { return "screenshot " + prefix + step + ".png\n"; };
  auto tap = [&](double x, double y, double wait) { return os::format("tap %g %g\nwait %g\n", x, y, wait); };
  auto packRow = [&](int row) { return tap(d.w / 2, d.packTop + (row + 0.5) * d.packRow, 0.8); };
  auto puzzleRow = [&](int row) { return tap(d.w / 2, d.barBottom + (row + 0.5) * 46, 0.8); };
  std::string pause = tap(d.w / 2 + d.pauseX, d.h - d.buttonsY, 0.6);

  std::ostringstream script;
  script << "wait 2.5\n"
         << tap(d.w / 2, d.puzzlesY, 0.8) << tap(d.w / 2, d.challengeY, 0.8) << shot("01-packs")  //
         << packRow(0) << shot("02-subpacks")                                                      //
         << packRow(0) << "wait 1\n" << shot("03-puzzles")                                         //
         << puzzleRow(2) << "wait 1.5\n" << shot("04-game")                                        //
         << solveByDrags(d, 0, 2) << "wait 3\n" << shot("05-solved")                               //
         << tap(d.w / 2 - 87 * d.m, d.h / 2 + 83 * d.m, 1)  // the result dialog's menu button
         << shot("06-packs-again")                         //
         << packRow(0) << packRow(0) << "wait 1\n" << shot("07-puzzles-checked")                   //
         << "tap 30 " << d.barBottom - 22 << "\nwait 0.8\n"                                        // back to the sub-packs
         << "tap 30 " << d.barBottom - 22 << "\nwait 0.8\n"                                        // to the packs
         << "tap 30 " << d.barBottom - 22 << "\nwait 2\n" << shot("08-game-again")                 // to the play scene
         << pause << shot("09-paused") << tap(d.w / 2, d.h / 2 + d.exitDy, 1.5)                               //
         << tap(d.w / 2, d.puzzlesY, 0.8) << tap(d.w / 2, d.dailyY, 0.8) << "wait 1\n" << shot("10-daily")
         << puzzleRow(1) << "wait 1.5\n" << shot("11-daily-game") << "quit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;

  for (const char* step : {"01-packs", "03-puzzles", "04-game", "07-puzzles-checked", "08-game-again", "10-daily",
                           "11-daily-game"})
    EXPECT_GT(vardle::test::loadPicture(prefix + step + ".png").width, 0) << step;
  // The challenge pick, then the daily one: the profile keeps both.
  EXPECT_EQ(profile("mode"), "2");
  EXPECT_EQ(profile("pack2"), "0");
  EXPECT_EQ(profile("puzzle2"), "2");
  EXPECT_EQ(profile("pack3"), "0");
  EXPECT_EQ(profile("puzzle3"), "1");
  // Puzzle 3 of the beginner pack is recorded in challenge mode.
  std::ifstream in(data_ + "/challenge00.mvs", std::ios::binary);
  std::vector<char> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(record.size(), 12u);
  EXPECT_NE(record[8], 0) << "solved";
}

INSTANTIATE_TEST_SUITE_P(Devices, BrowserFlow, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
