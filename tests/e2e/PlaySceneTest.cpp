// The play scene, opened straight after the launch (--start-scene play) on each device class, in relax mode (the
// profile as a fresh install has it) and in challenge mode (the profile row set first): blocks are dragged, a move
// is undone, the puzzle reset through its confirmation, the next and previous puzzles reached through theirs, the
// pause board opened and left. A screenshot is taken at each step; the profile row tells where the arrows led.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::BlockSpec;
using vardle::test::Device;
using vardle::test::kDevices;
using vardle::test::blocksOf;

struct Mode {
  const char* name;
  int mode;
  int pack, puzzle;  // where the profile starts
  const char* puzzleColumn;
};

const Mode kModes[] = {
    {"relax", 0, 5, 0, "puzzle1"},  // a fresh profile: the starter pack's first puzzle
    {"challenge", 1, 1, 3, "puzzle2"},
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// A "drag" command moving some block of the puzzle one free cell along its axis; with `offCentre`, a block away
// from the middle of the screen, where the alerts' panel stands.
std::string dragOneCell(const Device& d, int pack, int puzzle, bool offCentre = false) {
  std::vector<BlockSpec> blocks = blocksOf(pack, puzzle);
  bool grid[6][6] = {};
  for (const BlockSpec& b : blocks) {
    for (int i = 0; i < b.length; ++i) grid[b.horizontal ? b.row : b.row + i][b.horizontal ? b.column + i : b.column] = true;
  }
  auto freeCell = [&](int c, int r) { return c >= 0 && c < 6 && r >= 0 && r < 6 && !grid[r][c]; };
  for (const BlockSpec& b : blocks) {
    if (b.length < 2) continue;
    int step = 0;
    if (b.horizontal) {
      step = freeCell(b.column - 1, b.row) ? -1 : freeCell(b.column + b.length, b.row) ? 1 : 0;
    } else {
      step = freeCell(b.column, b.row - 1) ? -1 : freeCell(b.column, b.row + b.length) ? 1 : 0;
    }
    if (step == 0) continue;
    double c = d.cell;
    CGPoint centre = vardle::test::blockCentre(d, b);
    double x = centre.x, y = centre.y;
    if (offCentre && std::fabs(y - d.h / 2) < 140) continue;
    double dx = b.horizontal ? step * c : 0, dy = b.horizontal ? 0 : step * c;
    return os::format("drag %g %g %g %g 0.2\nwait 0.3\n", x, y, x + dx, y + dy);
  }
  ADD_FAILURE() << "no movable block in " << pack << "/" << puzzle;
  return "";
}

class PlayScene : public ::testing::TestWithParam<std::tuple<Device, Mode>> {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    data_ = (dir_.path() / "Documents").string();
    shots_ = os::executableDirectory() + "/e2e-play";
    fs::create_directories(shots_);
  }

  int play(const std::string& script, bool startScene) {
    std::string file = (dir_.path() / "script.txt").string();
    std::ofstream(file) << script;
    return run(shellWord(game_) + " --headless --device " + std::get<0>(GetParam()).name + " --data-dir " +
                   shellWord(data_) + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) +
                   (startScene ? " --start-scene play" : "") + " --script " + shellWord(file),
               output_);
  }

  vardle::test::TempDir dir_;
  std::string game_, data_, shots_, output_;
};

TEST_P(PlayScene, DragsUndoesResetsMovesOnAndBackAndPauses) {
  const Device& d = std::get<0>(GetParam());
  const Mode& m = std::get<1>(GetParam());
  if (m.mode != 0) {
    // A first start makes the data folder; then the profile is set on the challenge puzzle.
    ASSERT_EQ(play("quit\n", false), 0) << output_;
    ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db",
                                      os::format("UPDATE profiles SET mode=%d, pack2=%d, puzzle2=%d", m.mode, m.pack,
                                                 m.puzzle)));
  }
  std::string prefix = shots_ + "/" + d.name + "-" + m.name + "-";
  auto shot = [&](const char* step) { return "screenshot " + prefix + step + ".png\n"; };
  auto tap = [&](double x, double y) { return os::format("tap %g %g\nwait 0.25\n", x, y); };
  auto button = [&](double x) { return tap(d.w / 2 + x, d.h - d.buttonsY); };
  bool relax = m.mode == 0;
  std::string next = tap(d.w / 2 + (relax ? d.relaxRight : d.challengeRight), d.arrowsRow);
  std::string previous = tap(d.w / 2 + (relax ? d.relaxLeft : d.challengeLeft), d.arrowsRow);
  std::string move = dragOneCell(d, m.pack, m.puzzle);

  // The first undo explains itself; a tap once its tap line shows closes it and undoes the move.
  std::string script = "wait 2\n" + shot("01-start") +
                       move + shot("02-moved") +
                       button(d.undoX) + shot("03-undo-explained") + "wait 1.0\n" + tap(d.w / 2, d.h / 4) +
                       "wait 0.3\n" + shot("03-undone") +
                       move + button(d.resetX) + shot("04-reset-asked") + dragOneCell(d, m.pack, m.puzzle, true) + shot("04-dragged-under-alert") +
                       "alert 0\nwait 0.3\n" + shot("05-reset") +
                       move + next + "alert 1\nwait 0.3\n" + shot("06-kept") +
                       next + "alert 0\nwait 0.3\n" + shot("07-next") +
                       next + shot("08-next-again") +
                       dragOneCell(d, m.pack, m.puzzle + 2) + previous + "alert 0\nwait 0.3\n" + shot("09-previous") +
                       button(d.pauseX) + "wait 0.3\n" + shot("10-paused") +
                       tap(d.resumeX, d.resumeY) + shot("11-resumed") +
                       dragOneCell(d, m.pack, m.puzzle + 1) + shot("12-played") + "quit\n";
  ASSERT_EQ(play(script, true), 0) << output_;
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;

  // Next (after "dlg_no" kept the puzzle), next, previous: one puzzle on, written at once.
  std::string row = vardle::test::sqlText(data_ + "/users.db", std::string("SELECT ") + m.puzzleColumn +
                                                                   " FROM profiles WHERE pk=1");
  EXPECT_EQ(row, std::to_string(m.puzzle + 1));
  for (const char* step : {"01-start", "05-reset", "09-previous", "12-played"}) {
    vardle::test::Picture picture = vardle::test::loadPicture(prefix + step + ".png");
    EXPECT_GT(picture.width, 0) << step;
  }
  // The reset confirmation takes the touches: a drag under it moves nothing.
  vardle::test::Picture asked = vardle::test::loadPicture(prefix + "04-reset-asked.png");
  vardle::test::Picture dragged = vardle::test::loadPicture(prefix + "04-dragged-under-alert.png");
  ASSERT_GT(asked.width, 0);
  EXPECT_TRUE(asked.rgba == dragged.rgba);
  // The explanation covers the board; once it has closed the move is undone: the start's board again.
  EXPECT_FALSE(vardle::test::loadPicture(prefix + "03-undo-explained.png").rgba ==
               vardle::test::loadPicture(prefix + "02-moved.png").rgba);
  EXPECT_TRUE(vardle::test::loadPicture(prefix + "01-start.png").rgba ==
              vardle::test::loadPicture(prefix + "03-undone.png").rgba);
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT tutorial_undo FROM config"), "0");
  // The start and the reset show the same board.
  EXPECT_TRUE(vardle::test::loadPicture(prefix + "01-start.png").rgba ==
              vardle::test::loadPicture(prefix + "05-reset.png").rgba);
}

// The first hint on a fresh install: the confirmation, the three pages of its explanation, then the guide's first
// step on the board.
TEST_P(PlayScene, TheFirstHintExplainsItselfThenShowsTheGuide) {
  if (std::get<1>(GetParam()).mode != 0) GTEST_SKIP() << "the explanation is the same in every mode";
  const Device& d = std::get<0>(GetParam());
  std::string prefix = shots_ + "/" + d.name + "-hint-";
  auto shot = [&](const char* step) { return "screenshot " + prefix + step + ".png\n"; };
  std::string page = os::format("tap %g %g\nwait 0.3\n", d.w / 2, d.h / 4);
  std::string script = "wait 2\n" + shot("01-start") +
                       os::format("tap %g %g\nwait 0.3\n", d.w / 2 + d.hintX, d.h - d.buttonsY) +
                       "alert 0\nwait 1.5\n" + shot("02-page1") + page + page + shot("03-page3") + page +
                       "wait 0.7\n" + shot("04-guide") + "quit\n";
  ASSERT_EQ(play(script, true), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT tutorial_hint FROM config"), "0");
  vardle::test::Picture start = vardle::test::loadPicture(prefix + "01-start.png");
  vardle::test::Picture first = vardle::test::loadPicture(prefix + "02-page1.png");
  vardle::test::Picture third = vardle::test::loadPicture(prefix + "03-page3.png");
  vardle::test::Picture guide = vardle::test::loadPicture(prefix + "04-guide.png");
  ASSERT_GT(guide.width, 0);
  EXPECT_FALSE(first.rgba == third.rgba);
  EXPECT_FALSE(guide.rgba == start.rgba);  // the markers and the arrow
  EXPECT_FALSE(guide.rgba == third.rgba);
}

INSTANTIATE_TEST_SUITE_P(Devices, PlayScene, ::testing::Combine(::testing::ValuesIn(kDevices), ::testing::ValuesIn(kModes)),
                         [](const ::testing::TestParamInfo<std::tuple<Device, Mode>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
