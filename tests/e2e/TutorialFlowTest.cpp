// The first-run tutorial headless on each device class, from a fresh data folder: the main menu's Play, then
// Challenge opens the tutorial (first install); Start, the instructions tapped through, the five guided drags of
// the basic lesson, the congratulation, the hint lesson's introduction, the hint button, its five guided drags, and
// the finale's Next hands over to the play scene with "config_open_starter_pack" set. A second fresh run goes
// through the Puzzles page and skips the welcome to the pack page. Screenshots of each stage land in
// build/e2e-tutorial for a look by eye.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "os/foundation/Assert.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Points from the top left of the screen.
struct Device {
  const char* name;
  double w, h;
  double playY, puzzlesY, modeRowY, challengeRowY;
  double m;                    // dialog size factor
  double boardX, boardTop, cell;  // the board's left edge, top edge and cell size as the blocks are placed
  double hintX, hintY;          // the hint button
};

const Device kDevices[] = {
    {"iphone", 320, 480, 228, 266, 121, 190, 1, 10, 122, 50, 120, 454},
    {"iphone5", 320, 568, 270, 308, 121, 190, 1, 10, 166, 50, 120, 514},
    {"iphonex", 375, 812, 406, 444, 121, 190, 1, 14, 270, 58, 147.5, 658},
    {"ipad", 768, 1024, 512, 592, 196, 330, 2, 24, 204, 120, 299, 980},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

// A block by its top-left cell, length and axis.
struct Cell {
  int column, row, length;
  bool horizontal;
};

class TutorialFlow : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-tutorial"); }
  int play(const std::string& script) { return runScript(GetParam().name, script); }
  std::string file(const std::string& name) const { return dataFile(name); }

  std::string shot(const std::string& step) const {
    return "screenshot " + shots_ + "/" + GetParam().name + "-" + step + ".png\n";
  }
  std::string tap(double x, double y, double then) const { return os::format("tap %g %g\nwait %g\n", x, y, then); }
  std::string tapMiddle(double then) const { return tap(GetParam().w / 2, GetParam().h / 2, then); }
  // The introduction's and the finale's buttons: left (Start, Retry) and right (Skip, Next).
  std::string dialogButton(bool right, double then) const {
    const Device& d = GetParam();
    return tap(d.w / 2 + (right ? 60 : -60) * d.m, d.h / 2 + 85 * d.m, then);
  }
  // A drag of the block on a cell by a number of cells along its axis (negative: left or up).
  std::string drag(const Cell& c, double cells) const {
    const Device& d = GetParam();
    double x = d.boardX + c.column * d.cell + (c.horizontal ? d.cell * c.length : d.cell) / 2;
    double y = d.boardTop + c.row * d.cell + (c.horizontal ? d.cell : d.cell * c.length) / 2;
    double dx = c.horizontal ? cells * d.cell : 0, dy = c.horizontal ? 0 : cells * d.cell;
    return os::format("drag %g %g %g %g 0.5\nwait 1\n", x, y, x + dx, y + dy);
  }
};

TEST_P(TutorialFlow, ChallengeOnFirstInstallRunsBothLessonsAndHandsOverToPlay) {
  const Device& d = GetParam();
  const Cell key{0, 2, 2, true};
  std::ostringstream script;
  script << "wait 3\n"
         << tap(d.w / 2, d.playY, 1) << tap(d.w / 2, d.challengeRowY, 3.5) << shot("01-welcome")
         << dialogButton(false, 2.8) << shot("02-goal-markers")  // Start; the goal, page 1
         << tapMiddle(0.5) << shot("03-goal-target")               // page 2: where the key goes
         << tapMiddle(2.8) << shot("04-horizontal-arrows") << tapMiddle(2.8) << shot("05-vertical-arrows")
         << tapMiddle(2.8) << shot("06-counter-guides") << tapMiddle(2.8)  // challenge: the counters
         << tapMiddle(1.5) << shot("07-finger-guide")                       // solve it
         << drag({3, 5, 3, true}, -3) << drag({1, 0, 2, true}, 3) << drag({2, 2, 2, false}, -2)
         << drag({5, 1, 3, false}, 2) << shot("08-key-guide") << drag(key, 4.4)
         << "wait 0.5\n" << shot("09-congratulation")
         << tapMiddle(2) << shot("10-hint-introduction") << dialogButton(false, 4.5) << shot("11-hint-button")
         << tapMiddle(2) << tap(d.hintX, d.hintY, 1.2) << shot("12-hint-arrow")
         << drag({3, 3, 2, true}, -2) << drag({3, 4, 2, true}, -2) << drag({2, 1, 2, false}, -1)
         << drag({3, 1, 2, false}, 2) << drag(key, 4.4) << "wait 0.5\n"
         << tapMiddle(2) << shot("13-finale") << dialogButton(true, 2.5) << shot("14-play") << "quit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;
  std::string defaults = file("UserDefaults.plist");
  os::Value starter = os::propertyListFromBytes(defaults.data(), defaults.size())["config_open_starter_pack"];
  EXPECT_EQ(starter, os::Value(1)) << starter.debugText();
  std::string events = file("analytics.log");
  EXPECT_NE(events.find("Introduce Tutorial Start"), std::string::npos) << events;
  EXPECT_NE(events.find("Game Play - Puzzle Start"), std::string::npos) << "the play scene ran its puzzle";
}

TEST_P(TutorialFlow, SkipOnTheWelcomeFromThePuzzlesPageOpensThePackPage) {
  const Device& d = GetParam();
  std::ostringstream script;
  script << "wait 3\n"
         << tap(d.w / 2, d.puzzlesY, 1) << tap(d.w / 2, d.modeRowY, 3.5) << shot("20-welcome-from-puzzles")
         << dialogButton(true, 1.5) << shot("21-pack-page") << "quit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  std::string events = file("analytics.log");
  size_t skip = events.find("Introduce Tutorial Skip");
  ASSERT_NE(skip, std::string::npos) << events;
  // The menus come back on the pack page: neither the main menu nor the play scene follows.
  EXPECT_EQ(events.find("Main Menu", skip), std::string::npos) << events;
  EXPECT_EQ(events.find("Game Play", skip), std::string::npos) << events;
  EXPECT_EQ(file("UserDefaults.plist").find("config_open_starter_pack"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, TutorialFlow, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
