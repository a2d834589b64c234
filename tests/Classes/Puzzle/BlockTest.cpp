#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

// The fixture puzzles of every pack: the key block at (0, 2), a horizontal block of three at (2, 3) and a vertical
// block of two at (4, 0).
constexpr int kStandard = 0;
// A key block at (0, 2) and a vertical block of two at (5, 0), with room to go.
constexpr int kOpen = 20;
// A key block at (3, 2) and a vertical block of two at (5, 3).
constexpr int kOpenLow = 21;

class BlockTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    if (!gl) return;
    execPuzzles("INSERT INTO puzzles VALUES (0, 20, 5, '0,2,1,1,2 5,0,0,0,2');"
                "INSERT INTO puzzles VALUES (0, 21, 5, '3,2,1,1,2 5,3,0,0,2');");
    startGame();
  }
  // The grid codes of a row, left to right.
  std::vector<int> row(int y) const {
    std::vector<int> codes;
    for (int x = 0; x < 6; ++x) codes.push_back(board()->grid()[y * 6 + x]);
    return codes;
  }
};

TEST_F(BlockTest, DragMovesSnapsUpdatesTheBoardAndRecordsAnUndoThatPutsItBack) {
  ASSERT_TRUE(load(kStandard));
  Block* three = block(1);  // cells 2 to 4 of row 3; two free cells on its left
  double moves = AppGlobals::sharedAppGlobals()->statistics()->valueForStat("moves.count");

  drag(three, -100, 0);
  EXPECT_EQ(three->gridPos(), (GridCell{0, 3}));
  EXPECT_EQ(row(3), (std::vector<int>{4, 4, 4, 0, 0, 0}));
  EXPECT_EQ(puzzleNode()->undoArray(), (std::vector<uint32_t>{2001u << 8 | 2 << 4 | 3}));
  EXPECT_EQ(game->moveCount(), 1u);
  EXPECT_EQ(game->moveUpdates, 1);
  EXPECT_EQ(services.played, (std::vector<std::string>{"touched.wav"}));
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->statistics()->valueForStat("moves.count"), moves + 1);
  settle();
  EXPECT_EQ(three->position().x, 75);  // centre of columns 0 to 2
  EXPECT_FALSE(three->isBlockMoving());

  puzzleNode()->undoMove();
  EXPECT_EQ(three->gridPos(), (GridCell{2, 3}));
  EXPECT_EQ(row(3), (std::vector<int>{0, 0, 4, 4, 4, 0}));
  EXPECT_TRUE(puzzleNode()->undoArray().empty());
  EXPECT_EQ(game->moveCount(), 0u);
  EXPECT_EQ(game->moveUpdates, 2);
  settle();
  EXPECT_EQ(three->position(), three->screenPosition());
  EXPECT_EQ(three->position().x, 175);
}

TEST_F(BlockTest, DragStopsAtTheFirstOccupiedCellOrTheEdge) {
  ASSERT_TRUE(load(kStandard));
  Block* three = block(1);
  Block* upright = block(2);  // (4, 0) and (4, 1); (4, 2) free, (4, 3) held by the block of three

  CGPoint from = centreOf(three);
  touchDown(from);
  touchMove(CGPointMake(from.x + 180, from.y));
  EXPECT_EQ(three->position().x, 175 + 50);  // one free cell on the right; the finger goes on alone
  touchUp();
  EXPECT_EQ(three->gridPos(), (GridCell{3, 3}));
  settle();

  drag(upright, 0, -180);
  EXPECT_EQ(upright->gridPos(), (GridCell{4, 1}));
  settle();
  drag(upright, 0, 120);
  EXPECT_EQ(upright->gridPos(), (GridCell{4, 0}));
}

TEST_F(BlockTest, OneBlockAtATimeAndUndoOrRestartWaitForTheDrop) {
  ASSERT_TRUE(load(kStandard));
  Block* three = block(1);
  Block* upright = block(2);
  for (bool restart : {false, true}) {
    drag(three, -50, 0);
    settle();
    ASSERT_EQ(three->gridPos(), (GridCell{1, 3})) << restart;

    // The first finger holds the upright block.
    touchDown(centreOf(upright));
    UITouch* first = touch;
    UIEvent* firstEvent = event;
    // A second finger on the block of three takes nothing, and its moves move nothing.
    CGPoint other = centreOf(three);
    touchDown(other);
    touchMove(CGPointMake(other.x + 50, other.y));
    EXPECT_FALSE(three->grabbed());
    EXPECT_EQ(centreOf(three), other);
    touchUp();

    // Asked while a block is held, the undo or restart waits for the drop.
    if (restart) {
      puzzleNode()->restartPuzzle();
    } else {
      puzzleNode()->undoMove();
    }
    settle();
    EXPECT_EQ(three->gridPos(), (GridCell{1, 3})) << restart;
    touch = first;
    event = firstEvent;
    touchUp();
    settle();
    EXPECT_EQ(three->gridPos(), (GridCell{2, 3})) << restart;
    EXPECT_EQ(upright->gridPos(), (GridCell{4, 0})) << restart;
    EXPECT_TRUE(puzzleNode()->undoArray().empty()) << restart;
  }
}

TEST_F(BlockTest, HalfCellsRoundTowardsTheLargerColumnOrRow) {
  struct Case {
    int puzzle;
    int index;
    double dx, dy;
    GridCell expected;
  };
  const Case cases[] = {
      {kOpen, 0, 75, 0, {2, 2}},     // 1.5 cells right: two on
      {kOpenLow, 0, -75, 0, {2, 2}},  // 1.5 cells left: one back
      {kOpen, 1, 0, -75, {5, 2}},    // 1.5 cells down: two on
      {kOpenLow, 1, 0, 75, {5, 2}},   // 1.5 cells up: one back
      {kOpen, 0, 24, 0, {0, 2}},     // under half a cell: back where it was
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(load(c.puzzle));
    drag(block(c.index), c.dx, c.dy);
    EXPECT_EQ(block(c.index)->gridPos(), c.expected) << c.puzzle << " " << c.dx << "," << c.dy;
    settle();
  }
}

TEST_F(BlockTest, ADropBackInItsCellRecordsNothingCountsNothingAndPlaysNothing) {
  ASSERT_TRUE(load(kOpen));
  drag(block(0), 20, 0);
  EXPECT_TRUE(puzzleNode()->undoArray().empty());
  EXPECT_EQ(game->moveCount(), 0u);
  EXPECT_EQ(game->moveUpdates, 0);
  EXPECT_TRUE(services.played.empty());
  EXPECT_TRUE(block(0)->isBlockMoving());  // snapping back
  settle();
  EXPECT_EQ(block(0)->position(), block(0)->screenPosition());
}

TEST_F(BlockTest, ASnappingBlockRefusesTouchesAndUndo) {
  ASSERT_TRUE(load(kOpen));
  Block* key = block(0);
  drag(key, 50, 0);
  ASSERT_TRUE(key->isBlockMoving());

  touchDown(centreOf(key));
  EXPECT_FALSE(key->grabbed());
  touchUp();

  puzzleNode()->undoMove();
  EXPECT_EQ(puzzleNode()->undoArray().size(), 1u);
  EXPECT_EQ(game->moveCount(), 1u);
  EXPECT_EQ(key->gridPos(), (GridCell{1, 2}));

  settle();
  puzzleNode()->undoMove();
  EXPECT_EQ(key->gridPos(), (GridCell{0, 2}));
  EXPECT_TRUE(puzzleNode()->undoArray().empty());
}

TEST_F(BlockTest, TheKeyBlockAtTheExitSolvesBeforeTheFingerLiftsThenSlidesOut) {
  ASSERT_TRUE(load(kStandard));
  Block* key = block(0);
  CGPoint from = centreOf(key);
  touchDown(from);
  touchMove(CGPointMake(from.x + 100, from.y));
  EXPECT_FALSE(puzzleNode()->solved());
  touchMove(CGPointMake(from.x + 180, from.y));  // column 3.6 rounds to 4: at the exit
  EXPECT_TRUE(puzzleNode()->solved());
  EXPECT_EQ(game->timerStops, 0);
  touchUp();

  EXPECT_EQ(key->gridPos(), (GridCell{4, 2}));
  EXPECT_EQ(game->moveCount(), 1u);
  EXPECT_EQ(game->timerStops, 1);
  EXPECT_EQ(game->readyCalls, (std::vector<bool>{false}));
  EXPECT_EQ(game->solves, 0);
  double before = key->position().x;
  settle();
  EXPECT_EQ(key->position().x, before + 125);  // its length and a half: (2 + 0.5) x 50
  EXPECT_FALSE(key->visible());
  EXPECT_EQ(game->solves, 1);

  touchDown(centreOf(key));  // a solved puzzle takes no more touches
  EXPECT_FALSE(key->grabbed());
  touchUp();
}

TEST_F(BlockTest, OnAMirroredDailyBoardTheExitAndTheSlideOutAreOnTheLeft) {
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(2);
  ASSERT_TRUE(load(5, 0, true));  // type 5: mirrored left to right; the key block shows at (4, 2)
  Block* key = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (block(i)->goal() == 1) key = block(i);
  }
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->gridPos(), (GridCell{4, 2}));

  drag(key, -200, 0);
  EXPECT_TRUE(puzzleNode()->solved());
  EXPECT_EQ(key->gridPos(), (GridCell{0, 2}));
  double before = key->position().x;
  settle();
  EXPECT_EQ(key->position().x, before - 125);
  EXPECT_EQ(game->solves, 1);
}

TEST_F(BlockTest, DailySymmetryTypesPlaceEveryCellWhereTheSymmetryShowsIt) {
  // The stored board: a vertical block of two at (4, 0), the key block at (0, 2), a fixed block at (3, 5).
  struct Stored {
    int x, y, length;
    bool horizontal;
  };
  const Stored stored[] = {{4, 0, 2, false}, {0, 2, 2, true}, {3, 5, 1, false}};
  auto shown = [](int type, int c, int r) -> GridCell {
    switch (type) {
      case 1: return {c, 5 - r};
      case 2: return {r, 5 - c};
      case 3: return {5 - r, 5 - c};
      case 4: return {5 - c, 5 - r};
      case 5: return {5 - c, r};
      case 6: return {5 - r, c};
      case 7: return {r, c};
      default: return {c, r};
    }
  };
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(2);
  for (int type = 0; type < 8; ++type) {
    ASSERT_TRUE(load(type, 0, true));  // daily puzzle n has type n % 8
    ASSERT_EQ(puzzleNode()->puzzleType(), type);
    ASSERT_EQ(puzzleNode()->numBlocks(), 3u);
    bool swapped = type == 2 || type == 3 || type == 6 || type == 7;
    for (const Stored& s : stored) {
      GridCell topLeft{99, 99};
      for (int i = 0; i < s.length; ++i) {
        GridCell cell = shown(type, s.horizontal ? s.x + i : s.x, s.horizontal ? s.y : s.y + i);
        topLeft = {std::min(topLeft.x, cell.x), std::min(topLeft.y, cell.y)};
      }
      Block* found = nullptr;
      for (int i = 0; i < 3; ++i) {
        if (block(i)->length() == s.length && block(i)->goal() == (s.horizontal ? 1 : 0)) found = block(i);
      }
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->gridPos(), topLeft) << "type " << type << " block at " << s.x << "," << s.y;
      EXPECT_EQ(found->startPos(), topLeft);
      EXPECT_EQ(found->orient(), s.horizontal ? 1 : 0);
      EXPECT_EQ(found->imageOrient(), (s.horizontal != swapped) ? 1 : 0) << "type " << type;
    }
  }
}

TEST_F(BlockTest, AFixedBlockNeverTakesTouchesLockedOrNot) {
  AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(2);
  ASSERT_TRUE(load(0, 0, true));
  Block* fixed = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (block(i)->isFixed()) fixed = block(i);
  }
  ASSERT_NE(fixed, nullptr);
  EXPECT_FALSE(takesTouches(fixed));
  fixed->setLock(true);
  fixed->setLock(false);
  EXPECT_FALSE(takesTouches(fixed));
}

TEST_F(BlockTest, TheHalfMillionthMoveUnlocksTheAchievement) {
  ASSERT_TRUE(load(kOpen));
  AppGlobals::sharedAppGlobals()->statistics()->setValue(499998, "moves.count");
  drag(block(0), 50, 0);
  EXPECT_TRUE(services.achievements.empty());
  settle();
  drag(block(0), 50, 0);
  EXPECT_EQ(services.achievements, (std::vector<std::string>{"com.tessaly.vardle.move_the_world"}));
}

TEST_F(BlockTest, MoveCallsWithoutATouchFailTheAssertion) {
  ASSERT_TRUE(load(kOpen));
  auto* t = os::autorelease(new UITouch());
  vardle::test::expectAssertion([&] { block(0)->ccTouchMoved(t, nullptr); }, "Block - Unexpected touch state!");
  vardle::test::expectAssertion([&] { block(0)->ccTouchEnded(t, nullptr); }, "Block - Unexpected touch state!");
}

}  // namespace
}  // namespace puzzle_test
