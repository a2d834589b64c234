/*
 * Loads puzzles through the fixture's headless play layer and checks the block tags, the board
 * grid, the solver text, the exit marker, the thumbnails, restarts and the hint guide. SetUp adds
 * extra board texts to the puzzle database, then starts a recording game; each test then calls
 * load, drags blocks through the touch dispatcher and lets animations run with settle. The hint
 * tests install busy-panel callbacks that record each show and hide, take a hint the way the play
 * layer does, and call finishSearch so the solver's answer reaches the main thread before any hint
 * state is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/GameData/PreviewImage.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

// Puzzle numbers in pack 0 for load. Number 0 is not inserted below, so it comes from the fixture
// bundle's database; 30 to 32 are added by SetUp.
constexpr int kStandard = 0;     // key (0, 2); horizontal three at (2, 3); vertical two at (4, 0): one move
constexpr int kEmpty = 30;       // no block at all
constexpr int kUnsolvable = 31;  // a fixed block in the key block's row
constexpr int kTwoMoves = 32;    // a vertical two at (3, 1) in the key block's way: up one, then the key out

class PuzzleLoadTest : public PuzzleTest {
 protected:
  // The gl check matters because GTEST_SKIP in the base SetUp only returns from that function, so
  // this derived SetUp would otherwise go on without a GL surface.
  void SetUp() override {
    PuzzleTest::SetUp();
    if (!gl) return;
    // Rows 40 to 43 each hold a key block plus one bad record; the refusal test below loads them
    // in turn.
    execPuzzles("INSERT INTO puzzles VALUES (0, 30, 0, '');"
                "INSERT INTO puzzles VALUES (0, 31, 0, '0,2,1,1,2 3,2,0,0,1');"
                "INSERT INTO puzzles VALUES (0, 32, 2, '0,2,1,1,2, 3,1,0,0,2');"
                "INSERT INTO puzzles VALUES (0, 40, 1, '0,2,1,1,2 9,0,0,0,2');"
                "INSERT INTO puzzles VALUES (0, 41, 1, '0,2,1,1,2 1,0,0,0,3');"
                "INSERT INTO puzzles VALUES (0, 42, 1, '0,2,1,1,2 4,0,0');"
                "INSERT INTO puzzles VALUES (0, 43, 1, '0,2,1,1,2 4;0,0,0,2');");
    startGame();
  }
  // All 36 cells of the 6 by 6 grid must hold code 0.
  bool boardIsEmpty() const {
    for (int i = 0; i < 36; ++i) {
      if (board()->grid()[i] != 0) return false;
    }
    return true;
  }
};

// Puzzle 0 loaded as pack 3. Blocks are tagged 2000 plus their index, which is how block(i) finds
// them.
TEST_F(PuzzleLoadTest, ABlockListBecomesTaggedBlocksOnTheBoardAndItsSolverText) {
  ASSERT_TRUE(load(kStandard, 3));
  EXPECT_EQ(puzzleNode()->numBlocks(), 3u);
  EXPECT_EQ(puzzleNode()->minMoves(), 10u);
  EXPECT_EQ(puzzleNode()->packNo(), 3);
  EXPECT_EQ(puzzleNode()->puzzleNo(), 0);
  EXPECT_EQ(puzzleNode()->puzzleType(), 0);
  EXPECT_FALSE(puzzleNode()->solved());
  EXPECT_EQ(block(0)->data(), 0x02Eu);
  EXPECT_EQ(block(2)->data(), 0x402u);
  // Six characters per row, from the top row down: the key block is XX on row 2, the horizontal
  // three is 333 on row 3, and the vertical two is B in column 4 on rows 0 and 1.
  EXPECT_EQ(puzzleNode()->puzzleString(),
            "....B."
            "....B."
            "XX...."
            "..333."
            "......"
            "......");
  EXPECT_EQ(puzzleNode()->goalPosition(), CGPointMake(5, 2));
  // Grid cells are indexed row * 6 + column, so the key block's left cell (0, 2) is index 12.
  EXPECT_EQ(board()->grid()[2 * 6 + 0], 5);

  // The exit marker: beside the right edge at the key block's row, fading in.
  auto* exit = static_cast<CCSprite*>(game->getChildByTag(Puzzle::kExitMarkerTag));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->anchorPoint(), CGPointMake(1, 0.5));
  // The board's origin is (10, 58) and it is 300 points high. Row 2's centre lies 2 * 50 + 25 =
  // 125 points below its top edge, so y = 358 - 125 = 233; x = 321 places the right-anchored
  // marker just past the 320-point screen.
  EXPECT_EQ(exit->position(), CGPointMake(321, 58 + 300 - (2 * 50 + 25)));
  EXPECT_FALSE(exit->flipX());
}

// Compared with puzzle 0's layout, the columns run mirrored: the B is in column 1 and the key
// block fills columns 4 and 5. The goal moves to column 0, and the marker is anchored on its left
// edge at x = 0 and flipped.
TEST_F(PuzzleLoadTest, ADailyPuzzleOfTypeFiveIsMirroredWithItsExitOnTheLeft) {
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(2);
  ASSERT_TRUE(load(5, 0, true));
  EXPECT_EQ(puzzleNode()->puzzleType(), 5);
  EXPECT_EQ(puzzleNode()->minMoves(), 12u);
  EXPECT_EQ(puzzleNode()->puzzleString(),
            ".B...."
            ".B...."
            "....XX"
            "......"
            "......"
            "..#...");
  EXPECT_EQ(puzzleNode()->goalPosition(), CGPointMake(0, 2));
  auto* exit = static_cast<CCSprite*>(game->getChildByTag(Puzzle::kExitMarkerTag));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->anchorPoint(), CGPointMake(0, 0.5));
  EXPECT_EQ(exit->position().x, 0);
  EXPECT_TRUE(exit->flipX());
}

TEST_F(PuzzleLoadTest, NoExitMarkerInATwoPlayerMatchOrUnderTheLaterThemes) {
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(3);
  ASSERT_TRUE(load(kStandard));
  EXPECT_EQ(game->getChildByTag(Puzzle::kExitMarkerTag), nullptr);
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(0);
  AppGlobals::sharedAppGlobals()->config()->setTheme(6);
  // Called directly instead of through load, so the blocks of the previous load are not removed
  // first.
  ASSERT_TRUE(puzzleNode()->loadPuzzle(kStandard, 0, 0, false));  // blocks of theme 0 on a theme-6 configuration
  EXPECT_EQ(game->getChildByTag(Puzzle::kExitMarkerTag), nullptr);
}

// Loading standard first shows that the empty load clears the earlier blocks and grid codes as
// well.
TEST_F(PuzzleLoadTest, AnEmptyBoardTextLoadsNoBlock) {
  ASSERT_TRUE(load(kStandard));
  ASSERT_TRUE(load(kEmpty));
  EXPECT_EQ(puzzleNode()->numBlocks(), 0u);
  EXPECT_TRUE(boardIsEmpty());
  EXPECT_EQ(puzzleNode()->puzzleString(), std::string(36, '.'));
}

// Each round starts from a good puzzle with a dummy undo entry, so the failed load can be seen to
// clear the blocks, the children, the grid and the undo list while keeping the last puzzle number.
TEST_F(PuzzleLoadTest, ABadBoardTextIsRefusedWithALogLineAndNoBlock) {
  for (int puzzle : {40, 41, 42, 43}) {  // outside the grid, overlapping, cut mid-record, not a number
    ASSERT_TRUE(load(kStandard));
    puzzleNode()->undoArray().push_back(1);
    vardle::test::LogCapture log;
    EXPECT_FALSE(load(puzzle)) << puzzle;
    EXPECT_EQ(puzzleNode()->numBlocks(), 0u);
    EXPECT_EQ(puzzleNode()->children() ? puzzleNode()->children()->count() : 0u, 0u);
    EXPECT_TRUE(boardIsEmpty());
    EXPECT_TRUE(puzzleNode()->undoArray().empty());
    EXPECT_EQ(puzzleNode()->puzzleNo(), 0) << "the last puzzle loaded stays the one named";
    EXPECT_TRUE(log.contains("is not loaded: its board text is refused"));
  }
}

// Passes when closing the databases after both a pack load and a daily load logs no line
// containing "cannot close".
TEST_F(PuzzleLoadTest, ClosingTheDatabasesFinalizesTheCachedPuzzleStatements) {
  // A pack puzzle and a daily one leave the shared load statement prepared on the puzzle database.
  ASSERT_TRUE(load(kStandard, 3));
  ASSERT_TRUE(load(5, 0, true));
  vardle::test::LogCapture log;
  AppGlobals::sharedAppGlobals()->deinitializeDatabase();
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("cannot close"), std::string::npos) << line;
}

// Only the message's prefix is compared, through rfind at position 0; the text that follows comes
// from the database.
TEST_F(PuzzleLoadTest, APuzzleThatIsNotInTheDatabaseFailsTheAssertion) {
  try {
    load(99, 0);
    ADD_FAILURE() << "no assertion";
  } catch (const os::AssertionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: failed to load a puzzle #99 from pack #0 with message '", 0), 0u)
        << e.what();
  }
  // A second load after the throw must still succeed.
  EXPECT_TRUE(load(kStandard));  // the statement is usable again
}

// The path packs the pack and puzzle numbers into the file name: pack 2, puzzle 7 gives
// th02000007.png, and a daily puzzle uses a "da" part in place of the pack.
TEST_F(PuzzleLoadTest, WithPreviewsOnTheThumbnailIsDrawnOnceWhileLoading) {
  AppGlobals::sharedAppGlobals()->config()->setPuzzle_preview(1);
  std::string path = PuzzleThumbnail::path(2, 7, false);
  EXPECT_EQ(path, docs("thumbs/th02000007.png"));
  EXPECT_EQ(PuzzleThumbnail::path(0, 3, true), docs("thumbs/thda00000003.png"));
  ASSERT_FALSE(os::fileExists(path));

  ASSERT_TRUE(load(7, 2));
  // Handed to the file writer in the load: on the disk once it settles.
  os::FileWriter::settle();
  auto image = PreviewImage::imageWithContentsOfFile(path);
  ASSERT_NE(image, nullptr);
  auto base = PreviewImage::imageNamed("basepreview.png", 1);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(image->width(), base->width());
  // The key block's cell (column 0, row 2) is red: x 4 to 14, y 16 to 21.
  EXPECT_EQ(image->pixelAt(6, 18), 0xFFFF0000u);

  // Overwriting the file with text and reloading shows that a thumbnail already on disk is left
  // untouched.
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("kept")));
  ASSERT_TRUE(load(7, 2));
  std::string text;
  ASSERT_TRUE(os::readFile(path, text));
  EXPECT_EQ(text, "kept");
}

// The block of three moves two cells left (100 points over 50-point cells) and the key block one
// cell right, so restart has two moves to undo.
TEST_F(PuzzleLoadTest, RestartPutsEveryBlockBackAndEmptiesTheUndoListButNotTheHintEntries) {
  ASSERT_TRUE(load(kStandard));
  drag(block(1), -100, 0);
  settle();
  drag(block(0), 50, 0);
  settle();
  // A marker entry that restart must keep.
  puzzleNode()->undoHints().push_back(-1);

  puzzleNode()->restartPuzzle();
  EXPECT_TRUE(puzzleNode()->undoArray().empty());
  EXPECT_EQ(puzzleNode()->undoHints(), (std::vector<int64_t>{-1}));
  EXPECT_EQ(block(0)->gridPos(), (GridCell{0, 2}));
  EXPECT_EQ(block(1)->gridPos(), (GridCell{2, 3}));
  // The grid is back at once while the block is still animating; its position only matches
  // screenPosition after settle.
  EXPECT_TRUE(block(1)->isBlockMoving());
  EXPECT_EQ(puzzleNode()->puzzleString(),
            "....B."
            "....B."
            "XX...."
            "..333."
            "......"
            "......");
  settle();
  EXPECT_EQ(block(1)->position(), block(1)->screenPosition());
  int codes = 0;
  for (int i = 0; i < 36; ++i) codes += board()->grid()[i] != 0;
  // 7 = 2 cells for the key block + 3 for the horizontal three + 2 for the vertical two.
  EXPECT_EQ(codes, 7);
}

// --- Hints ---

class PuzzleHintTest : public PuzzleLoadTest {
 protected:
  void SetUp() override {
    PuzzleLoadTest::SetUp();
    if (!gl) return;
    Puzzle::HintViews views;
    // Records each panel call as "show <tag> <message>" or "hide <tag>", in order.
    views.showBusyPanel = [this](int64_t tag, const std::string& message) {
      panel.push_back("show " + std::to_string(tag) + " " + message);
    };
    views.hideBusyPanel = [this](int64_t tag) { panel.push_back("hide " + std::to_string(tag)); };
    Puzzle::setHintViews(views);
  }
  // What the play layer does when the player takes a hint.
  void takeHint() {
    // Same order as the play layer: activate the hint, report not ready, then start the search,
    // whose answer arrives only after finishSearch.
    puzzleNode()->setHintActivated(true);
    game->puzzleReady(false);
    puzzleNode()->solvePuzzle();
  }
  bool hasArrow(Block* b, int direction) const { return b->getChildByTag(Block::kHintGuideTag + direction) != nullptr; }
  // A target marker is two sprites, tagged kHintTargetTag and the tag after it.
  bool hasTargets() const {
    return game->getChildByTag(Puzzle::kHintTargetTag) && game->getChildByTag(Puzzle::kHintTargetTag + 1);
  }

  std::vector<std::string> panel;
};

TEST_F(PuzzleHintTest, AOneMoveHintShowsThatMoveAndNothingAfterIt) {
  ASSERT_TRUE(load(kStandard));
  takeHint();
  // While the search runs, no block is registered for touches.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(takesTouches(block(i)));
  EXPECT_EQ(panel, (std::vector<std::string>{"show 1001 Solving puzzle..."}));
  finishSearch();

  EXPECT_EQ(panel.back(), "hide 1001");
  // false comes from takeHint and true comes when the answer arrives.
  EXPECT_EQ(game->readyCalls, (std::vector<bool>{false, true}));
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 0u);
  EXPECT_EQ(puzzleNode()->currentHintStep(), 0x0224u);  // column 0, row 2, right, 4 cells
  EXPECT_EQ(puzzleNode()->hintOnTag(), 2000);
  EXPECT_EQ(block(0)->hintPos(), (GridCell{4, 2}));
  EXPECT_TRUE(takesTouches(block(0)));
  EXPECT_FALSE(takesTouches(block(1)));
  EXPECT_FALSE(takesTouches(block(2)));
  EXPECT_TRUE(hasArrow(block(0), Block::kDirectionRight));
  ASSERT_TRUE(hasTargets());
  // The markers frame the cells (4, 2) and (5, 2): the key block's span at its target.
  auto* first = static_cast<CCSprite*>(game->getChildByTag(Puzzle::kHintTargetTag));
  auto* second = static_cast<CCSprite*>(game->getChildByTag(Puzzle::kHintTargetTag + 1));
  double w = first->contentSize().width;
  // Column 4's left edge is 10 + 4 * 50 = 210, written as 10 + 250 - 50. The first marker's centre
  // is w / 2 inside that edge, and the second's is 100 - w further on, so together the two markers
  // span the two cells.
  EXPECT_EQ(first->position().x, 10 + 250 - 50 + w / 2);
  EXPECT_EQ(second->position().x, first->position().x + 100 - w);
  EXPECT_TRUE(second->flipX());

  // Switching the board's touches off and on again keeps the hint's locks.
  puzzleNode()->setIsTouchEnabled(true);
  puzzleNode()->setIsTouchEnabled(false);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(takesTouches(block(i)));
  puzzleNode()->setIsTouchEnabled(true);
  EXPECT_TRUE(takesTouches(block(0)));
  EXPECT_FALSE(takesTouches(block(1)));

  // 200 points is four cells, which takes the key block from column 0 to column 4, the goal.
  drag(block(0), 200, 0);
  EXPECT_TRUE(puzzleNode()->solved());
  EXPECT_FALSE(hasArrow(block(0), Block::kDirectionRight));
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 0u);
  // One entry, holding the hinted block's tag, for the move that followed the hint.
  EXPECT_EQ(puzzleNode()->undoHints(), (std::vector<int64_t>{2000}));
}

TEST_F(PuzzleHintTest, StepsAdvanceOnArrivalAndAnUndoOfACompletedStepGoesOneStepBack) {
  ASSERT_TRUE(load(kTwoMoves));
  takeHint();
  finishSearch();
  // The steps are taken from the end of the list down to index 0. Index 1 is the upright block's
  // one-cell move up, whose hint position is (3, 0); the key block's run to the right is last.
  ASSERT_EQ(puzzleNode()->basicSolver()->moveList(), (std::vector<uint64_t>{0x0224, 0x3141}));
  Block* key = block(0);
  Block* upright = block(1);
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 1u);
  EXPECT_TRUE(hasArrow(upright, Block::kDirectionUp));
  EXPECT_EQ(upright->hintPos(), (GridCell{3, 0}));

  // Past the target: the arrow turns round and the step stays.
  ASSERT_TRUE(load(kTwoMoves));
  takeHint();
  finishSearch();
  upright = block(1);
  key = block(0);
  // Engine y grows upward while grid rows grow downward, so -100 points moves the block two rows
  // down, from row 1 to row 3.
  drag(upright, 0, -100);  // down to row 3 instead of up
  EXPECT_EQ(upright->gridPos(), (GridCell{3, 3}));
  EXPECT_TRUE(hasArrow(upright, Block::kDirectionUp));
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 1u);
  settle();
  // 150 points is three rows, from row 3 back to row 0.
  drag(upright, 0, 150);  // up to row 0: the step is done
  EXPECT_EQ(upright->gridPos(), (GridCell{3, 0}));
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 0u);
  EXPECT_FALSE(hasArrow(upright, Block::kDirectionUp));
  EXPECT_TRUE(hasArrow(key, Block::kDirectionRight));
  EXPECT_TRUE(takesTouches(key));
  EXPECT_FALSE(takesTouches(upright));
  // One entry per move of the hinted block: both the wrong drag and the one that finished the
  // step.
  EXPECT_EQ(puzzleNode()->undoHints(), (std::vector<int64_t>{2001, 2001}));
  settle();

  // Undo of the move that completed the step: back one step, the arrow pointing from where the block stands.
  puzzleNode()->undoMove();
  EXPECT_EQ(upright->gridPos(), (GridCell{3, 3}));
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 1u);
  EXPECT_EQ(puzzleNode()->hintOnTag(), 2001);
  EXPECT_FALSE(hasArrow(key, Block::kDirectionRight));
  EXPECT_TRUE(hasArrow(upright, Block::kDirectionUp));
  EXPECT_TRUE(takesTouches(upright));
  EXPECT_FALSE(takesTouches(key));
  EXPECT_EQ(puzzleNode()->undoHints(), (std::vector<int64_t>{2001}));
}

TEST_F(PuzzleHintTest, UndoOfAMoveMadeBeforeTheHintLeavesTheGuideAlone) {
  ASSERT_TRUE(load(kTwoMoves));
  // The key block moves to column 1 before the hint; it is still blocked by the upright block in
  // column 3.
  drag(block(0), 50, 0);
  settle();
  takeHint();
  finishSearch();
  uint64_t step = puzzleNode()->currentHintStep();
  puzzleNode()->undoMove();
  EXPECT_EQ(block(0)->gridPos(), (GridCell{0, 2}));
  EXPECT_EQ(puzzleNode()->currentHintStep(), step);
  EXPECT_TRUE(hasArrow(block(1), Block::kDirectionUp));
  EXPECT_TRUE(puzzleNode()->hintActivated());
}

TEST_F(PuzzleHintTest, AnUnsolvablePositionEndsTheHintWithNothingShownAndTheBlocksUnlocked) {
  ASSERT_TRUE(load(kUnsolvable));
  takeHint();
  finishSearch();
  // An empty move list takes the failure path: the hint is switched off, the ready state is
  // restored, and the blocks are unlocked with no arrows.
  EXPECT_TRUE(puzzleNode()->basicSolver()->moveList().empty());
  EXPECT_FALSE(puzzleNode()->hintActivated());
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 0u);
  EXPECT_EQ(game->readyCalls, (std::vector<bool>{false, true}));
  EXPECT_EQ(panel.back(), "hide 1001");
  EXPECT_FALSE(hasTargets());
  EXPECT_TRUE(takesTouches(block(0)));
  EXPECT_EQ(block(0)->children() ? block(0)->children()->count() : 0u, 0u);
  EXPECT_FALSE(block(1)->isLocked());
  puzzleNode()->hintStepDidMove();  // nothing to advance
  EXPECT_EQ(puzzleNode()->hintStepIndex(), 0u);
}

TEST_F(PuzzleHintTest, AnAnswerArrivingAfterThePuzzleChangedIsDropped) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool endsTheHint;  // a scene left keeps its blocks as they were
  };
  // Each case changes the puzzle after the search starts and before its answer is handed over.
  const Case cases[] = {
      {"restart", [this] { puzzleNode()->restartPuzzle(); }, true},
      {"reload", [this] { load(kStandard); }, true},
      {"hint off", [this] { puzzleNode()->deactivateHintGuide(); }, true},
      {"scene left", [this] { game->removeChild(puzzleNode(), false); }, false},
  };
  for (const Case& c : cases) {
    // The scene-left case removes the node without cleanup, so it is added back before the next
    // round.
    if (!puzzleNode()->parent()) game->addChild(puzzleNode(), 2);
    ASSERT_TRUE(load(kTwoMoves));
    game->readyCalls.clear();
    panel.clear();
    takeHint();
    c.change();
    EXPECT_EQ(panel.back(), "hide 1001") << c.what;
    vardle::test::LogCapture log;
    finishSearch();
    // The dropped answer never sends the ready true call.
    EXPECT_EQ(game->readyCalls, (std::vector<bool>{false})) << c.what;
    EXPECT_EQ(game->getChildByTag(Puzzle::kHintTargetTag), nullptr) << c.what;
    EXPECT_EQ(puzzleNode()->hintActivated(), !c.endsTheHint) << c.what;
    for (int i = 0; i < static_cast<int>(puzzleNode()->numBlocks()); ++i) {
      EXPECT_EQ(block(i)->isLocked(), !c.endsTheHint) << c.what;
      EXPECT_EQ(block(i)->children() ? block(i)->children()->count() : 0u, 0u) << c.what;
    }
    EXPECT_TRUE(log.contains("A hint answer for another position is dropped")) << c.what;
  }
}

TEST_F(PuzzleHintTest, APuzzleGoneBeforeItsAnswerIsNeverCalled) {
  ASSERT_TRUE(load(kStandard));
  {
    // The local pool drains at the closing brace, releasing the only reference to the autoreleased
    // puzzle.
    os::AutoreleasePool local;
    os::Ref<Puzzle> other = Puzzle::puzzleWithGame(game);
    other->solvePuzzle();
  }  // the only reference goes: the solver loses its delegate
  finishSearch();
  EXPECT_TRUE(game->readyCalls.empty());
}

TEST_F(PuzzleHintTest, TheFirstHintWithTheHintTutorialOnShowsItsDialogInstead) {
  Puzzle::HintViews views;
  std::vector<Puzzle*> asked;
  views.hintTutorialDialog = [&](Puzzle* p) -> CCNode* {
    asked.push_back(p);
    return CCNode::node();
  };
  Puzzle::setHintViews(views);
  // With the hint tutorial flag on, the answer calls the dialog callback in place of drawing the
  // arrow.
  AppGlobals::sharedAppGlobals()->config()->setTutorial_hint(1);
  ASSERT_TRUE(load(kStandard));
  takeHint();
  finishSearch();
  EXPECT_EQ(asked, (std::vector<Puzzle*>{puzzleNode()}));
  // Both calls are false: the dialog, not the answer, is left to make the puzzle ready again.
  EXPECT_EQ(game->readyCalls, (std::vector<bool>{false, false}));
  EXPECT_FALSE(hasArrow(block(0), Block::kDirectionRight));
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->config()->tutorial_hint(), 0);
  // The flag is cleared both in memory and in the users database's config table.
  EXPECT_EQ(queryUsersInt("SELECT tutorial_hint FROM config"), 0);

  puzzleNode()->displayHintGuide();  // what the dialog does when it closes
  EXPECT_TRUE(hasArrow(block(0), Block::kDirectionRight));
}

TEST_F(PuzzleHintTest, TargetMarkersAreRedUnderTheRedThemesExceptOnDailyPuzzles) {
  struct Case {
    uint32_t mode;
    int32_t theme;
    bool red;
  };
  // Themes 6 and 12 give red markers and theme 5 does not; mode 2 (the daily case) stays plain
  // even under theme 6.
  for (Case c : {Case{0, 6, true}, Case{1, 12, true}, Case{2, 6, false}, Case{0, 5, false}}) {
    AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(c.mode);
    AppGlobals::sharedAppGlobals()->config()->setTheme(c.theme);
    ASSERT_TRUE(load(kStandard));
    // The texture cache hands back its cached texture for a file it has already loaded, so the
    // marker's texture can be compared by pointer.
    auto* plain = CCTextureCache::sharedTextureCache()->addImage("hintguide_horz.png");
    auto* red = CCTextureCache::sharedTextureCache()->addImage("hintguide_horz_red.png");
    puzzleNode()->displayHintTarget(block(0));
    auto* marker = static_cast<CCSprite*>(game->getChildByTag(Puzzle::kHintTargetTag));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->texture(), c.red ? red : plain) << c.mode << " " << c.theme;
  }
}

}  // namespace
}  // namespace puzzle_test
