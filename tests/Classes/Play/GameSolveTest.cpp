// The play scene's hint toggle and its alerts, the bookkeeping of a solve (records, counters, streaks,
// achievements), the two result dialogs, and the lifetimes of hint answers and of dialogs that remove themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/App/AppController.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/HintTutorialDialog.h"
#include "Classes/Play/PuzzleSolvedDialog.h"
#include "Classes/Play/RelaxPuzzleSolvedDialog.h"
#include "Classes/Widgets/MenuDialog.h"
#include "engine/CCLayer.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

namespace fs = std::filesystem;

// Fixture on PuzzleTest whose `layer` points at the Game node of the scene the latest play()
// opened. Every helper below reaches through `layer`, so each test calls play() before using them,
// and each play() call replaces the pointer.
class GameSolveTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    // The art is linked only when `gl` is set; otherwise the base setup stands alone.
    if (gl) linkArt();
  }

  void TearDown() override {
    // Alerts still on screen at the end are dismissed before the base class tears down.
    dismissAlerts();
    PuzzleTest::TearDown();
  }

  // A running play scene on the profile's (mode, pack, puzzle) with that many hint points.
  void play(uint32_t mode, uint32_t pack = 1, uint32_t puzzle = 0, uint32_t points = 3) {
    // start() runs only while the app has no config, so a second play() in the same test reuses
    // the started app and only rewrites the profile's fields.
    if (!AppGlobals::sharedAppGlobals()->config()) start();
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    // Preview and hint tutorial flags are cleared on every call; a test that wants the tutorial
    // must set its flag after play(), as the three-page test does.
    globals->config()->setPuzzle_preview(0);
    globals->config()->setTutorial_hint(0);
    PlayerProfile* p = globals->currentProfile();
    p->setCurrentMode(mode);
    p->setCurrentPack(pack);
    p->setCurrentPuzzle(puzzle);
    p->setHintPoint(points);
    // A slot limit of 5 leaves room for an award while points stay below it; the award test
    // depends on 2 points rising to 3.
    p->setHSlot(5);
    layer = openPlayScene();
  }

  PlayerProfile* profile() const { return AppGlobals::sharedAppGlobals()->currentProfile(); }
  Statistics* stats() const { return AppGlobals::sharedAppGlobals()->statistics(); }
  CCMenuItemToggle* toggle() const {
    // Both lookups are unchecked static_casts: the menu child and its toggle child must exist with
    // those tags, or this dereferences null.
    return static_cast<CCMenuItemToggle*>(layer->getChildByTag(Game::kMenuTag)->getChildByTag(Game::kHintToggleTag));
  }
  CCLabelTTF* toggleLabel(uint64_t item, int64_t tag) const {
    // `item` indexes the toggle's sub-items (0 is the off face with the count, 1 the on face) and
    // `tag` picks a label inside that item.
    return static_cast<CCLabelTTF*>(
        static_cast<CCNode*>(toggle()->subItems()->objectAtIndex(item))->getChildByTag(tag));
  }
  // A press of the toggle: it moves on one item, then its action runs.
  void pressToggle() {
    // The index wraps over three items (2 goes back to 0). The action may then move it again: the
    // tests expect 0 after a refused or declined press and 1 once the hint is on.
    toggle()->setSelectedIndex((toggle()->selectedIndex() + 1) % 3);
    layer->hintButtonDidPress(toggle());
  }
  // Blocks are tagged 2000 plus their index under the puzzle node. Past the last block this
  // returns null, which is what ends the lock-check loop in the stale-answer test.
  Block* block(int index) const { return static_cast<Block*>(layer->puzzle()->getChildByTag(2000 + index)); }
  // Moves a block one cell along its axis through the puzzle's own move path, as a drag would.
  void moveBlock(int index) {
    Block* b = block(index);
    // The touch starts on the block's centre in layer coordinates: the puzzle's offset plus the
    // block's own position.
    CGPoint from = CGPointMake(layer->puzzle()->position().x + b->position().x,
                               layer->puzzle()->position().y + b->position().y);
    // Orientation 1 moves 50 points to the right, any other orientation 50 points down. The drag
    // goes in four steps of 12.5 points so the move path sees a gradual drag, not a jump.
    double dx = b->orient() == 1 ? 50 : 0;
    double dy = b->orient() == 1 ? 0 : -50;
    touchDown(from);
    for (int i = 1; i <= 4; ++i) touchMove(CGPointMake(from.x + dx * i / 4, from.y + dy * i / 4));
    touchUp();
    settle();
  }
  // Seconds become frames at 60 per second, rounded to the nearest frame. For example, 1.3 s gives
  // 78.5, which truncates to 78 frames, and 11.5 s gives 690.
  void seconds(double s) { frame(static_cast<int>(s * 60 + 0.5)); }
  // A solve with that many moves after `counted` seconds on the clock.
  void solveWith(uint32_t moves, uint32_t counted = 30) {
    // The move and time counts are set directly and puzzleSolved() is called, so the solve
    // bookkeeping runs without the puzzle being played to its end.
    layer->setMoveCount(moves);
    layer->setTimeCount(counted);
    layer->puzzleSolved();
  }
  int count(const std::string& achievement) const {
    int n = 0;
    // Each matching id adds the bool as 0 or 1, so an achievement reported twice counts 2.
    for (const std::string& id : services.achievements) n += id == "com.tessaly.vardle." + achievement;
    return n;
  }
  // The fewest moves of the current puzzle that earn that rank.
  uint32_t movesForRank(int32_t rank) const {
    AppGlobals* g = AppGlobals::sharedAppGlobals();
    PlayerProfile* p = profile();
    // Scans upward from the puzzle's fewest moves to ten times that plus 20, exclusive. With a
    // best of 8 that is 8 through 99. It returns the first count with the asked rank, or 0 if none
    // matches, which the callers guard with ASSERT_GT.
    for (uint32_t moves = layer->bestMove(); moves < layer->bestMove() * 10 + 20; ++moves) {
      if (g->rankForPuzzle(p->currentPuzzle(), p->currentPack(), moves, p->currentMode()) == rank) return moves;
    }
    return 0;
  }

  Game* layer = nullptr;
};

// --- Hints ---

TEST(HintToggleLabels, CountTextAndScaleByPoints) {
  struct Row {
    uint32_t points;
    const char* text;
    float scale;
  };
  // The bands: 0 points shows "+1"; 1 to 99 draw at full size; 100 to 999 at 0.75; 1000 and up at
  // 0.55.
  for (const Row& row : {Row{0, "+1", 1.0f}, Row{1, "1", 1.0f}, Row{99, "99", 1.0f}, Row{100, "100", 0.75f},
                         Row{150, "150", 0.75f}, Row{999, "999", 0.75f}, Row{1000, "1000", 0.55f},
                         Row{1200, "1200", 0.55f}}) {
    EXPECT_EQ(Game::hintCountText(row.points), row.text) << row.points;
    EXPECT_FLOAT_EQ(Game::hintCountScale(row.points), row.scale) << row.points;
  }
}

TEST_F(GameSolveTest, TheToggleAsksSpendsAndShowsThePoints) {
  struct Row {
    uint32_t points;
    int64_t answer;  // to alert 4119; -1 when none is asked
    bool hintOn;
    uint32_t pointsAfter;
    const char* countText;
  };
  // 0 points: the press asks nothing and the hint stays off. 1 point declined (answer 1): nothing
  // is spent. Accepted (answer 0): one point is spent and the count label shows the rest, with
  // "+1" once it reaches 0.
  for (const Row& row : {Row{0, -1, false, 0, "+1"}, Row{1, 1, false, 1, "1"}, Row{1, 0, true, 0, "+1"},
                         Row{150, 0, true, 149, "149"}, Row{1200, 0, true, 1199, "1199"}}) {
    play(1, 1, 0, row.points);
    pressToggle();
    if (row.answer < 0) {
      EXPECT_EQ(shownAlertTag(), 0) << row.points;
    } else {
      // pressAlert returns the tag of the alert it answered, so this also checks which alert the
      // press raised.
      EXPECT_EQ(pressAlert(row.answer), Game::kAlertHintConfirm) << row.points;
    }
    finishSearch();
    EXPECT_EQ(layer->puzzle()->hintActivated(), row.hintOn) << row.points;
    EXPECT_EQ(layer->useHint(), row.hintOn) << row.points;
    // Selected index 1 is the on face; every refused or declined press leaves the toggle back at
    // 0.
    EXPECT_EQ(toggle()->selectedIndex(), row.hintOn ? 1u : 0u) << row.points;
    EXPECT_EQ(profile()->hintPoint(), row.pointsAfter) << row.points;
    EXPECT_EQ(toggleLabel(0, Game::kHintCountLabelTag)->string(), row.countText) << row.points;
    // The on face shows the same mark at the same scale whatever the point count.
    EXPECT_EQ(toggleLabel(1, Game::kHintOnLabelTag)->string(), "||");
    EXPECT_FLOAT_EQ(toggleLabel(1, Game::kHintOnLabelTag)->scale(), 0.75f);
    if (row.answer == 0) {
      // Written through: the users database and the sealed profile file hold the new count.
      EXPECT_EQ(queryUsersInt("SELECT MIN(hintpoint) FROM profiles"), row.pointsAfter) << row.points;
      EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), row.pointsAfter);
    }
  }
}

TEST_F(GameSolveTest, LeavingTheHintByEachAlert) {
  struct Row {
    const char* name;
    int64_t alert;
    int64_t button;
    bool hintOn;
    uint32_t moves;  // after one move made before the hint
  };
  // 4106: the toggle pressed while on; 4105: undo with no move under the hint; 4103: reset.
  for (const Row& row : {Row{"4106 yes", Game::kAlertHintOff, 0, false, 1},
                         Row{"4106 no", Game::kAlertHintOff, 1, true, 1},
                         Row{"4105 undo", Game::kAlertUndoPastHint, 0, true, 0},
                         Row{"4105 restart", Game::kAlertUndoPastHint, 1, true, 0},
                         Row{"4105 cancel", Game::kAlertUndoPastHint, 2, true, 1},
                         Row{"4103 yes", Game::kAlertResetWithHint, 0, true, 0},
                         Row{"4103 no", Game::kAlertResetWithHint, 1, true, 1}}) {
    // Each row opens a fresh scene with 2 points, makes one move, then turns the hint on, which
    // spends one point and leaves 1.
    play(1, 1, 0, 2);
    moveBlock(0);
    ASSERT_EQ(layer->moveCount(), 1u) << row.name;
    pressToggle();
    pressAlert(0);
    finishSearch();
    ASSERT_TRUE(layer->puzzle()->hintActivated()) << row.name;
    // Each row takes one of three ways to raise its alert: the toggle again, an undo, or the reset
    // button.
    if (row.alert == Game::kAlertHintOff) {
      pressToggle();
    } else if (row.alert == Game::kAlertUndoPastHint) {
      layer->undoMove();
    } else {
      layer->resetButtonDidPress(nullptr);
    }
    EXPECT_EQ(pressAlert(row.button), row.alert) << row.name;
    finishSearch();
    EXPECT_EQ(layer->puzzle()->hintActivated(), row.hintOn) << row.name;
    EXPECT_EQ(toggle()->selectedIndex(), row.hintOn ? 1u : 0u) << row.name;
    EXPECT_EQ(layer->moveCount(), row.moves) << row.name;
    // Every row ends on 1 point: turning the hint off, undoing or resetting under it spends and
    // returns nothing.
    EXPECT_EQ(profile()->hintPoint(), 1u) << row.name << ": re-solving spends nothing";
  }
}

TEST_F(GameSolveTest, TheFirstHintExplainsItselfInThreePagesThenShowsItsFirstStep) {
  play(1, 1, 0, 2);
  // The hint views are connected before the tutorial flag is raised; play() has already cleared
  // that flag, so it is set again here.
  AppController::connectHintViews();  // the game's own hint views, the explanation among them
  AppGlobals::sharedAppGlobals()->config()->setTutorial_hint(1);
  pressToggle();
  pressAlert(0);
  finishSearch();
  HintTutorialDialog* dialog = nullptr;
  for (os::Object* child : *layer->children()) {
    if (auto* d = dynamic_cast<HintTutorialDialog*>(child)) dialog = d;
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->zOrder(), 20);
  // Showing the explanation once clears the stored tutorial flag, so the next hint skips it.
  EXPECT_EQ(queryUsersInt("SELECT tutorial_hint FROM config"), 0);
  // While the explanation is up, the game menu takes no touches.
  EXPECT_FALSE(static_cast<CCMenu*>(layer->getChildByTag(Game::kMenuTag))->isTouchEnabled());

  AppGlobals* g = AppGlobals::sharedAppGlobals();
  seconds(1.3);
  for (int page : {2, 3}) {
    // A tap at this point turns the page; during pages 2 and 3 the guide's target frame is not yet
    // placed.
    touchDown(CGPointMake(160, 470));
    touchUp();
    EXPECT_EQ(dialog->textLabel()->string(), g->getLocalizeString("game_hint_tutorial" + std::to_string(page)));
    EXPECT_EQ(layer->getChildByTag(Puzzle::kHintTargetTag), nullptr);
  }
  // The third tap closes the explanation; half a second later it has left the layer, and only then
  // do the target frame and the menu come back.
  touchDown(CGPointMake(160, 470));
  touchUp();
  seconds(0.5);
  for (os::Object* child : *layer->children()) EXPECT_EQ(dynamic_cast<HintTutorialDialog*>(child), nullptr);
  // The guide's first step: the hinted block unlocked, its target framed; the controls usable again.
  EXPECT_NE(layer->getChildByTag(Puzzle::kHintTargetTag), nullptr);
  EXPECT_TRUE(static_cast<CCMenu*>(layer->getChildByTag(Game::kMenuTag))->isTouchEnabled());

  // The next hint goes straight to its guide.
  pressToggle();
  pressAlert(0);
  pressToggle();
  pressAlert(0);
  finishSearch();
  for (os::Object* child : *layer->children()) EXPECT_EQ(dynamic_cast<HintTutorialDialog*>(child), nullptr);
  EXPECT_NE(layer->getChildByTag(Puzzle::kHintTargetTag), nullptr);
}

// --- Solve handling ---

TEST_F(GameSolveTest, StreaksReportOnTheirLengthAndStartOver) {
  play(1);
  struct Row {
    std::vector<int32_t> ranks;
    const char* achievement;
    int reports;
  };
  // Thresholds read from the table: three perfects in a row report triple_perfect and six report
  // it twice; four two-star solves in a row report consistent_solver; five one-star solves report
  // scraping_by. A solve of another rank breaks the run, as the 3 inside the last row shows.
  for (const Row& row : {Row{{3, 3, 3}, "triple_perfect", 1}, Row{{3, 3, 2, 3}, "triple_perfect", 0},
                         Row{{3, 3, 3, 3, 3, 3}, "triple_perfect", 2}, Row{{2, 2, 2}, "consistent_solver", 0},
                         Row{{2, 2, 2, 2}, "consistent_solver", 1}, Row{{1, 1, 1, 1}, "scraping_by", 0},
                         Row{{1, 1, 1, 1, 1}, "scraping_by", 1}, Row{{1, 1, 3, 1, 1, 1}, "scraping_by", 0}}) {
    for (const char* streak : {"puzzlemaster.in.a.row.count", "puzzle.2star.in.a.row.count",
                               "puzzle.1star.in.a.row.count"}) {
      // All three streak counters go back to 0 before each row, so no row inherits a run from the
      // last.
      stats()->setValue(0, streak);
    }
    services.achievements.clear();
    for (int32_t rank : row.ranks) Game::countRank(rank, false);
    EXPECT_EQ(count(row.achievement), row.reports) << row.achievement << " after " << row.ranks.size();
  }
}

TEST_F(GameSolveTest, PerfectCountAndFirstSolveCountersReportAtTheirThresholds) {
  // Packs large enough for every threshold: a counter holds no more than the puzzles it counts.
  execPuzzles("UPDATE packs SET puzzles=8000; UPDATE daily_packs SET puzzles=8000");
  play(1);
  struct Row {
    const char* counter;
    double before;
    uint32_t pack;
    uint32_t mode;
    const char* achievement;  // nullptr: none of the table
  };
  // Each row's counter sits one short of, or at, its threshold; the call adds one. Pack 4 and mode
  // 2 rows report nothing even from 5000.
  for (const Row& row : {Row{"challenge.beginner.count", 1998, 0, 1, nullptr},
                         Row{"challenge.beginner.count", 1999, 0, 1, "novice"},
                         Row{"relax.beginner.count", 3999, 0, 0, "so_easy"},
                         Row{"relax.intermediate.count", 998, 1, 0, nullptr},
                         Row{"relax.intermediate.count", 999, 1, 0, "apprentice"},
                         Row{"challenge.intermediate.count", 1999, 1, 1, "more_difficulties_please"},
                         Row{"challenge.advanced.count", 499, 2, 1, "expert"},
                         Row{"relax.advanced.count", 999, 2, 0, "make_them_harder"},
                         Row{"challenge.expert.count", 398, 3, 1, nullptr},
                         Row{"challenge.expert.count", 399, 3, 1, "grand_master"},
                         Row{"relax.expert.count", 799, 3, 0, "im_a_genius"},
                         Row{"relax.original.count", 5000, 4, 0, nullptr},
                         Row{"dailypuzzle.puzzles.count", 5000, 0, 2, nullptr}}) {
    stats()->resetStats();
    stats()->setValue(row.before, row.counter);
    services.achievements.clear();
    // The return value tells whether any achievement was reported; the counter named by the pack
    // and mode is incremented in every row.
    bool reported = layer->achievementsCheckForPuzzle(0, row.pack, row.mode);
    EXPECT_EQ(stats()->valueForStat(row.counter), row.before + 1) << row.counter;
    EXPECT_EQ(reported, row.achievement != nullptr) << row.counter << " " << row.before;
    if (row.achievement) {
      EXPECT_EQ(services.achievements, std::vector<std::string>{std::string("com.tessaly.vardle.") + row.achievement});
    } else {
      EXPECT_TRUE(services.achievements.empty()) << row.counter;
    }
  }

  // Every pack 0-3 counter at the pack's size in both modes: "vardle_addicted", whatever else happened.
  stats()->resetStats();
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  for (uint32_t pack = 0; pack <= 3; ++pack) {
    for (bool challenge : {false, true}) {
      // Each pack's counters are set to the pack's size, except the pack 2 challenge counter,
      // which is one short. The call for pack 2 in mode 1 completes it and should report
      // vardle_addicted.
      double need = g->numberOfPuzzlesInPack(pack) - (pack == 2 && challenge ? 1 : 0);
      stats()->setValue(need, Statistics::packCounterName(pack, challenge));
    }
  }
  services.achievements.clear();
  EXPECT_TRUE(layer->achievementsCheckForPuzzle(0, 2, 1));
  EXPECT_EQ(count("vardle_addicted"), 1);

  // puzzlemaster.count reports at 2000, 4000 and 8000. Its streak is cleared each time so
  // triple_perfect cannot join in.
  for (const auto& [before, achievement] : std::vector<std::pair<double, const char*>>{
           {1998, nullptr}, {1999, "collection"}, {3999, "ultimate_collection"}, {7999, "perfectionist"}}) {
    stats()->setValue(before, "puzzlemaster.count");
    stats()->setValue(0, "puzzlemaster.in.a.row.count");
    services.achievements.clear();
    Game::countRank(3, true);
    EXPECT_EQ(stats()->valueForStat("puzzlemaster.count"), before + 1);
    if (achievement) {
      EXPECT_EQ(count(achievement), 1) << before;
    }
    // Every perfect solve also reports puzzle_master, so the total is 2 when a threshold is hit
    // and 1 otherwise.
    EXPECT_EQ(services.achievements.size(), achievement ? 2u : 1u) << before << ": with puzzle_master";
  }
}

TEST_F(GameSolveTest, TheRecordRuleAndThePerfectCount) {
  play(1, 1, 0, 5);
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  uint32_t minimum = layer->bestMove();
  struct Row {
    const char* name;
    uint32_t record;  // before; 0 = never solved
    uint32_t moves;
    uint32_t recordAfter;
    double perfectCount;  // "puzzlemaster.count" after, from 0
    double firstSolves;   // "challenge.intermediate.count" after, from 0
  };
  // The record is replaced only by fewer moves, or when none is stored. The perfect count grows
  // only for a perfect solve that sets a new record, and the first-solve counter only when no
  // record existed.
  for (const Row& row : {Row{"first perfect", 0, minimum, minimum, 1, 1},
                         Row{"better perfect", minimum + 3, minimum, minimum, 1, 0},
                         Row{"equal perfect", minimum, minimum, minimum, 0, 0},
                         Row{"worse", minimum, minimum + 5, minimum, 0, 0}}) {
    stats()->resetStats();
    // The arguments are (puzzle, pack, mode), the same order movesForPuzzle reads back.
    g->setMovesForPuzzle(0, 1, 1, row.record);
    // The earlier result dialog is removed first, because a solve made under the dialog changes
    // nothing.
    layer->removeChildByTag(Game::kResultDialogTag, true);
    solveWith(row.moves);
    EXPECT_EQ(g->movesForPuzzle(0, 1, 1), row.recordAfter) << row.name;
    EXPECT_EQ(stats()->valueForStat("puzzlemaster.count"), row.perfectCount) << row.name;
    EXPECT_EQ(stats()->valueForStat("challenge.intermediate.count"), row.firstSolves) << row.name;
    EXPECT_NE(dynamic_cast<PuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag)), nullptr);
  }
}

TEST_F(GameSolveTest, DailySolvesAreRatedAndRecordedWithoutPackAchievements) {
  // Pack 0 is enlarged so "novice" could be reached if a daily solve were counted against it.
  execPuzzles("UPDATE packs SET puzzles=2000 WHERE pack=0");  // room for the first pack's threshold
  play(2, 0, 0);
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  stats()->resetStats();
  stats()->setValue(1999, "challenge.beginner.count");  // one more would report "novice" for the first pack
  services.achievements.clear();
  uint32_t minimum = layer->bestMove();
  ASSERT_GT(minimum, 0u);
  solveWith(minimum);
  EXPECT_EQ(stats()->valueForStat("dailypuzzle.puzzles.count"), 1);
  // The daily solve adds to its own counter; the first pack's counter stays at 1999 and "novice"
  // is not reported.
  EXPECT_EQ(stats()->valueForStat("challenge.beginner.count"), 1999);
  EXPECT_EQ(stats()->valueForStat("puzzlemaster.in.a.row.count"), 1);
  EXPECT_EQ(services.achievements, std::vector<std::string>{"com.tessaly.vardle.puzzle_master"});
  EXPECT_NE(dynamic_cast<PuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag)), nullptr);
  EXPECT_EQ(g->movesForPuzzle(0, 0, 2), minimum);
  std::vector<uint8_t> file;
  ASSERT_TRUE(os::readFile(os::documentsPath("daily00.mvs"), file));
  ASSERT_GE(file.size(), 4u);
  // The file starts with the record as a little-endian 32-bit count; for 12 moves its bytes are 0C
  // 00 00 00. The last byte is widened to uint32_t before the 24-bit shift so a high bit does not
  // overflow int.
  EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24, minimum);

  // A worse repeat: no record, no first-solve count, but its own stars move the streaks.
  layer->removeChildByTag(Game::kResultDialogTag, true);
  // The repeat uses the fewest moves that rank two stars. That count is worse than the record, so
  // it leaves the record and the daily counter alone but breaks the perfect streak and starts the
  // two-star one.
  uint32_t twoStars = movesForRank(2);
  ASSERT_GT(twoStars, minimum);
  solveWith(twoStars);
  EXPECT_EQ(g->movesForPuzzle(0, 0, 2), minimum);
  EXPECT_EQ(stats()->valueForStat("dailypuzzle.puzzles.count"), 1);
  EXPECT_EQ(stats()->valueForStat("puzzlemaster.in.a.row.count"), 0);
  EXPECT_EQ(stats()->valueForStat("puzzle.2star.in.a.row.count"), 1);
}

TEST_F(GameSolveTest, ASecondSolveUnderTheDialogChangesNothingAndFastThinkingNeedsTenCountedSeconds) {
  // The puzzle clock counts whole seconds from the start of the puzzle.
  play(1);
  // 11.5 s of frames puts 11 whole seconds on the clock, and the solve at 11 s does not earn
  // fast_thinking.
  seconds(11.5);
  ASSERT_EQ(layer->timeCount(), 11u);
  solveWith(layer->bestMove(), layer->timeCount());
  EXPECT_EQ(count("fast_thinking"), 0);
  CCNode* dialog = layer->getChildByTag(Game::kResultDialogTag);
  double moves = stats()->valueForStat("puzzlemaster.in.a.row.count");
  // The dialog is still up, so this second solve keeps the same dialog and streak and reports
  // nothing, even with 3 s on the clock.
  solveWith(layer->bestMove(), 3);
  EXPECT_EQ(layer->getChildByTag(Game::kResultDialogTag), dialog);
  EXPECT_EQ(stats()->valueForStat("puzzlemaster.in.a.row.count"), moves);
  EXPECT_EQ(count("fast_thinking"), 0);

  // A fresh scene: at 10 s the clock is 10 and fast_thinking is reported, so 10 counted seconds
  // qualifies and 11 does not.
  play(1);
  seconds(10.5);
  ASSERT_EQ(layer->timeCount(), 10u);
  solveWith(layer->bestMove(), layer->timeCount());
  EXPECT_EQ(count("fast_thinking"), 1);
}

TEST_F(GameSolveTest, TheAwardNeedsAllFourConditions) {
  struct Row {
    const char* name;
    uint32_t previous, moves, rank;
    bool hint;
    uint32_t points, slots;
    bool award;
  };
  for (const Row& row : {Row{"first perfect", 0, 10, 3, false, 2, 5, true},
                         Row{"improved perfect", 14, 10, 3, false, 2, 5, true},
                         Row{"equal perfect", 10, 10, 3, false, 2, 5, false},
                         Row{"two stars", 0, 12, 2, false, 2, 5, false},
                         Row{"hinted", 0, 10, 3, true, 2, 5, false},
                         Row{"slots full", 0, 10, 3, false, 5, 5, false}}) {
    // The arguments are (moves, previous, rank, hint, points, slots). An award needs all of these:
    // three stars, no hint, a new record (no previous one, or fewer moves), and points below the
    // slot limit.
    EXPECT_EQ(PuzzleSolvedDialog::awardsHint(row.moves, row.previous, row.rank, row.hint, row.points, row.slots),
              row.award)
        << row.name;
  }

  play(1, 1, 0, 2);
  // Creating the awarding dialog grants the point on the spot: the profile goes from 2 to 3 and
  // the sealed file holds 3.
  PuzzleSolvedDialog* awarded = PuzzleSolvedDialog::dialogWithMoveCount(10, 10, 0, 3, false);
  EXPECT_NE(awarded->panel()->getChildByTag(PuzzleSolvedDialog::kAwardIconTag), nullptr);
  EXPECT_EQ(profile()->hintPoint(), 3u);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 3);
  // A two-star dialog has no award icon and leaves the count at 3.
  PuzzleSolvedDialog* plain = PuzzleSolvedDialog::dialogWithMoveCount(12, 10, 0, 2, false);
  EXPECT_EQ(plain->panel()->getChildByTag(PuzzleSolvedDialog::kAwardIconTag), nullptr);
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), 3u);
}

// --- Lifetimes ---

TEST_F(GameSolveTest, AStaleAnswerLandsOnNothing) {
  // Restart with the hint kept, then next through 4108 before the answer: the old answer is dropped.
  play(1, 1, 0, 2);
  // The global work queue is drained before the moves start.
  os::WorkQueue::global().waitUntilIdle();
  moveBlock(0);
  pressToggle();
  pressAlert(0);
  finishSearch();
  layer->resetButtonDidPress(nullptr);
  pressAlert(0);  // 4103: restart with the hint kept; the search runs and the main queue is held
  // With the hint's search still running, pressing Next raises 4108; accepting it moves on to
  // puzzle 1. When the old answer then arrives it turns nothing on, frames no target and locks no
  // block, and the point spent earlier is not returned.
  layer->nextPuzzleButtonDidPress(nullptr);
  EXPECT_EQ(pressAlert(0), Game::kAlertNextWithHint);
  finishSearch();
  EXPECT_FALSE(layer->puzzle()->hintActivated());
  EXPECT_EQ(toggle()->selectedIndex(), 0u);
  EXPECT_EQ(profile()->hintPoint(), 1u);
  EXPECT_EQ(profile()->currentPuzzle(), 1u);
  EXPECT_EQ(layer->getChildByTag(Puzzle::kHintTargetTag), nullptr);
  for (int i = 0; block(i); ++i) EXPECT_FALSE(block(i)->isLocked()) << i;

  // Two re-solves in a row: only the second answer guides.
  pressToggle();
  pressAlert(0);
  finishSearch();
  layer->resetButtonDidPress(nullptr);
  pressAlert(0);
  // Each accepted reset replaces the pending search id. After the search finishes, the hint is on
  // and the pending id is back to 0.
  uint64_t first = layer->puzzle()->pendingSearch();
  layer->resetButtonDidPress(nullptr);
  pressAlert(0);
  EXPECT_NE(layer->puzzle()->pendingSearch(), first);
  finishSearch();
  EXPECT_TRUE(layer->puzzle()->hintActivated());
  EXPECT_EQ(layer->puzzle()->pendingSearch(), 0u);

  // The scene left through the pause board's Exit before the answer: the answer finds no scene to guide.
  uint32_t points = profile()->hintPoint();
  layer->resetButtonDidPress(nullptr);
  pressAlert(0);
  layer->pauseButtonDidPress(nullptr);
  auto* board = dynamic_cast<MenuDialog*>(layer->getChildByTag(Game::kPauseDialogTag));
  ASSERT_NE(board, nullptr);
  board->exitButtonDidPress(nullptr);
  // The exit takes the play scene away, so `layer` is cleared; 90 frames (1.5 s) let the scene
  // change run.
  layer = nullptr;
  frame(90);
  EXPECT_EQ(director()->runningScene()->getChildByTag(Game::kLayerTag), nullptr) << "still on the play scene";
  // The fixture's `scene` is pointed at the new running scene before the old search is finished.
  scene = director()->runningScene();
  finishSearch();
  frame();
  // The answer spends nothing when it arrives after the scene is gone.
  EXPECT_EQ(profile()->hintPoint(), points);
}

TEST_F(GameSolveTest, TheResultButtonsAndTheBannerMessageTheirFormerParentOnce) {
  for (const char* button : {"next", "retry", "menu"}) {
    play(1);
    solveWith(layer->bestMove());
    auto* dialog = static_cast<PuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag));
    ASSERT_NE(dialog, nullptr);
    std::string which = button;
    if (which == "next") dialog->onNext(nullptr);
    if (which == "retry") dialog->onRetry(nullptr);
    if (which == "menu") dialog->onMenu(nullptr);
    // Each button takes the dialog off the layer at once. Two seconds later Next has moved to
    // puzzle 1 and Retry has stayed on 0; Menu leaves the scene, so its puzzle is not checked.
    EXPECT_EQ(layer->getChildByTag(Game::kResultDialogTag), nullptr) << button;
    seconds(2);
    if (which != "menu") {
      EXPECT_EQ(profile()->currentPuzzle(), which == "next" ? 1u : 0u);
    }
  }

  // The banner: the next puzzle starts moving at 2.0 s, the banner is gone at 3.0 s.
  play(0);
  // In relax mode (0) a solve reports first_time and shows the relax dialog, whose stamp is tilted
  // less than 10 degrees either way.
  solveWith(5);
  EXPECT_EQ(count("first_time"), 1);
  ASSERT_NE(dynamic_cast<RelaxPuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag)), nullptr);
  CCNode* stamp = layer->getChildByTag(Game::kResultDialogTag)
                      ->getChildByTag(RelaxPuzzleSolvedDialog::kPanelTag)
                      ->getChildByTag(RelaxPuzzleSolvedDialog::kStampTag);
  ASSERT_NE(stamp, nullptr);
  EXPECT_LT(std::abs(stamp->rotation()), 10.0f);
  auto* veil = static_cast<CCLayerColor*>(
      layer->getChildByTag(Game::kResultDialogTag)->getChildByTag(RelaxPuzzleSolvedDialog::kBackdropTag));
  ASSERT_NE(veil, nullptr);
  CGPoint board = layer->puzzle()->position();
  // At 1.95 s the board has not moved and the veil still stands at 200. By 2.15 s the board is
  // moving left, the dialog is still there, and the veil is fading between 200 and 0.
  seconds(1.95);
  EXPECT_EQ(layer->puzzle()->position().x, board.x);
  EXPECT_EQ(veil->opacity(), 200);
  seconds(0.2);
  EXPECT_LT(layer->puzzle()->position().x, board.x);
  EXPECT_NE(layer->getChildByTag(Game::kResultDialogTag), nullptr);
  // The veil fades from where it stood, never darker on the way.
  EXPECT_LT(veil->opacity(), 200);
  EXPECT_GT(veil->opacity(), 0);
  // By 3.1 s the banner has removed itself and the profile is on the next puzzle.
  seconds(0.95);
  EXPECT_EQ(layer->getChildByTag(Game::kResultDialogTag), nullptr);
  EXPECT_EQ(profile()->currentPuzzle(), 1u);
}

TEST_F(GameSolveTest, AHigherRankIsDrawnOverTheEarlierBestAfterARetry) {
  // Three stars, next; two stars, retry (the two-star best shows again); a perfect solve.
  play(1);
  // star(1) is the two-star picture and star(2) the three-star one. After the retry on puzzle 1
  // only the two-star best shows.
  solveWith(movesForRank(3));
  static_cast<PuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag))->onNext(nullptr);
  seconds(2);
  ASSERT_EQ(profile()->currentPuzzle(), 1u);
  solveWith(movesForRank(2));
  static_cast<PuzzleSolvedDialog*>(layer->getChildByTag(Game::kResultDialogTag))->onRetry(nullptr);
  seconds(1);
  ASSERT_TRUE(layer->star(1)->visible());
  ASSERT_FALSE(layer->star(2)->visible());
  solveWith(movesForRank(3));
  seconds(1);
  // The children in drawing order: the three-star picture comes after (over) the two-star one.
  auto drawnAt = [&](CCNode* node) {
    for (uint64_t i = 0; i < layer->children()->count(); ++i) {
      if (layer->children()->objectAtIndex(i) == node) return static_cast<int64_t>(i);
    }
    return int64_t{-1};
  };
  EXPECT_TRUE(layer->star(1)->visible());
  EXPECT_TRUE(layer->star(2)->visible());
  // A later index is drawn later, so the three-star picture lies over the two-star one.
  EXPECT_GT(drawnAt(layer->star(2)), drawnAt(layer->star(1)));
}

}  // namespace
}  // namespace puzzle_test
