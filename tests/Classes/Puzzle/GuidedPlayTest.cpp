#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Puzzle/GuideBlock.h"
#include "Classes/Puzzle/GuidePuzzle.h"
#include "Classes/Puzzle/TutorialBlock.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

// --- Possible-move arrows and wrong drags ---

class GuidedPuzzleTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    if (!gl) return;
    startGame([](GameBase* game) -> Puzzle* { return GuidePuzzle::guidePuzzleWithGame(game); });
    ASSERT_TRUE(load(0, 0, false, true));  // key (0, 2); horizontal three at (2, 3); vertical two at (4, 0)
  }
  GuidePuzzle* guide() const { return static_cast<GuidePuzzle*>(puzzleNode()); }
  CCSprite* arrowSprite(int k) const { return static_cast<CCSprite*>(game->getChildByTag(GuidePuzzle::kArrowTag + k)); }
  int arrowsShown() const {
    int shown = 0;
    for (uint32_t k = 0; k < guide()->arrowCount(); ++k) shown += arrowSprite(static_cast<int>(k)) != nullptr;
    return shown;
  }
};

TEST_F(GuidedPuzzleTest, ArrowsReachTheFreeCellsOnEachSide) {
  ASSERT_NE(dynamic_cast<GuideBlock*>(block(0)), nullptr);
  Block* three = block(1);  // two free cells on the left, one on the right
  guide()->showPosibleMove(three, board()->playGridSpace(three));
  EXPECT_EQ(guide()->arrowCount(), 4u);
  ASSERT_EQ(arrowsShown(), 4);

  CCSprite* leftHead = arrowSprite(0);
  CCSprite* leftLine = arrowSprite(1);
  double hh = leftHead->contentSize().height;
  // The block's centre in the layer is (10 + 175, 58 + 125); its left edge 75 points from it; two cells beyond.
  EXPECT_DOUBLE_EQ(leftHead->position().x, 185 - 2 * 50 - 75 + hh / 2);
  EXPECT_EQ(leftHead->rotation(), 270);
  EXPECT_TRUE(leftLine->visible());
  EXPECT_FLOAT_EQ(leftLine->scaleY(), static_cast<float>(50 / leftLine->contentSize().height));
  EXPECT_FALSE(arrowSprite(3)->visible());  // one cell: a head without a line
  EXPECT_EQ(arrowSprite(2)->rotation(), 90);

  Block* upright = block(2);  // nothing above, one cell below
  guide()->showPosibleMove(upright, board()->playGridSpace(upright));
  EXPECT_EQ(guide()->arrowCount(), 6u);
  EXPECT_TRUE(arrowSprite(4)->flipY());

  guide()->hidePosibleMove();
  EXPECT_EQ(arrowsShown(), 0);
  guide()->addArrow(upright, Block::kDirectionUp, 0);
  EXPECT_EQ(guide()->arrowCount(), 6u);
}

TEST_F(GuidedPuzzleTest, TheSecondDragAcrossTheAxisInARowShowsThePossibleMoves) {
  struct Drag {
    double dx, dy;
    uint64_t count;
    int arrows;
  };
  const Drag drags[] = {
      {0, 30, 1, 0},   // across: counts, nothing shown yet
      {0, 25, 1, 0},   // exactly half a cell across: does not count
      {0, -30, 2, 2},  // the second: the arrows (the key block can only go right)
      {0, 30, 3, 2},   // and again on every further one
      {50, 0, 0, 0},   // a real move starts over and hides them
      {0, 30, 1, 0},
  };
  auto* key = static_cast<GuideBlock*>(block(0));
  for (const Drag& d : drags) {
    vardle::test::LogCapture log;
    drag(key, d.dx, d.dy);
    settle();
    EXPECT_EQ(key->wrongCount(), d.count) << d.dx << "," << d.dy;
    EXPECT_EQ(arrowsShown(), d.arrows) << d.dx << "," << d.dy;
    EXPECT_EQ(log.contains("Wrong drag #" + std::to_string(d.count)), d.count >= 2);
  }
}

TEST_F(GuidedPuzzleTest, HintTargetsAndUndoHideThePossibleMoves) {
  guide()->showPosibleMove(block(0), board()->playGridSpace(block(0)));
  ASSERT_EQ(arrowsShown(), 2);
  block(0)->setHintPos({4, 2});
  guide()->displayHintTarget(block(0));
  EXPECT_EQ(arrowsShown(), 0);
  EXPECT_NE(game->getChildByTag(Puzzle::kHintTargetTag), nullptr);

  drag(block(1), -50, 0);
  settle();
  guide()->showPosibleMove(block(0), board()->playGridSpace(block(0)));
  guide()->undoMove();
  EXPECT_EQ(arrowsShown(), 0);
  EXPECT_EQ(block(1)->gridPos(), (GridCell{2, 3}));
}

// --- Tutorial blocks ---

struct RecordingTutorial : Puzzle, TutorialPuzzleProtocol {
  static RecordingTutorial* make(GameBase* game) {
    return os::create<RecordingTutorial>([&](RecordingTutorial* p) { return p->initWithGame(game); });
  }
  bool isHintTutorialMode() const override { return hintMode; }
  void nextTutorialStep() override { ++steps; }
  void completeTutorial() override { ++completions; }
  bool hintMode = false;
  int steps = 0;
  int completions = 0;
};

class TutorialBlockTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    if (!gl) return;
    startGame([](GameBase* game) -> Puzzle* { return RecordingTutorial::make(game); });
    // The key block at (0, 2) and a vertical block of two at (2, 2), each tagged with its data word.
    for (uint32_t data : {0x2Eu, 0x222u}) {
      TutorialBlock* b = TutorialBlock::tutorialBlockWithGame(game, data, 0);
      b->setTag(data);
      tutorial()->addBlock(b);
    }
    frame();
  }
  RecordingTutorial* tutorial() const { return static_cast<RecordingTutorial*>(puzzleNode()); }
  TutorialBlock* tutorialBlock(uint32_t data) const {
    return static_cast<TutorialBlock*>(puzzleNode()->getChildByTag(data));
  }
  bool fingerShown() const { return puzzleNode()->getChildByTag(TutorialBlock::kFingerTag) != nullptr; }
  // The script's step: the upright block is to go up two cells.
  TutorialBlock* guideUpright() {
    TutorialBlock* upright = tutorialBlock(0x222);
    tutorial()->setHintOnTag(0x222);
    upright->setHintPos({2, 0});
    upright->displayHintGuide(Block::kDirectionUp);
    return upright;
  }
};

TEST_F(TutorialBlockTest, TheFingerLeavesOnDraggingComesBackShortOfTheTargetAndTheTargetAdvancesTheScript) {
  TutorialBlock* upright = guideUpright();
  ASSERT_TRUE(fingerShown());
  auto* finger = static_cast<CCSprite*>(puzzleNode()->getChildByTag(TutorialBlock::kFingerTag));
  EXPECT_EQ(finger->anchorPoint(), CGPointMake(0, 1));
  EXPECT_FLOAT_EQ(finger->scale(), 0.8f);
  EXPECT_EQ(finger->position(), CGPointMake(0.9 * upright->screenPosition().x, upright->screenPosition().y - 25));
  upright->displayHintGuide(Block::kDirectionUp);  // a finger already shown: no second one
  EXPECT_EQ(puzzleNode()->children()->count(), 3u);

  CGPoint from = centreOf(upright);
  touchDown(from);
  touchMove(CGPointMake(from.x, from.y + 20));
  EXPECT_FALSE(fingerShown());
  EXPECT_EQ(game->getChildByTag(Puzzle::kHintTargetTag), nullptr);
  touchUp();  // short of the target
  EXPECT_TRUE(fingerShown());
  EXPECT_EQ(tutorial()->steps, 0);
  settle();

  drag(upright, 0, 100);
  EXPECT_EQ(upright->gridPos(), (GridCell{2, 0}));
  EXPECT_FALSE(fingerShown());
  EXPECT_TRUE(upright->isLocked());
  EXPECT_FALSE(takesTouches(upright));
  EXPECT_EQ(tutorial()->steps, 1);
}

TEST_F(TutorialBlockTest, TheHintTutorialUsesTheBlockArrow) {
  tutorial()->hintMode = true;
  TutorialBlock* upright = guideUpright();
  EXPECT_FALSE(fingerShown());
  EXPECT_NE(upright->getChildByTag(Block::kHintGuideTag + Block::kDirectionUp), nullptr);
  EXPECT_FALSE(upright->removeTutorGuide());
  EXPECT_NE(upright->getChildByTag(Block::kHintGuideTag + Block::kDirectionUp), nullptr);
}

TEST_F(TutorialBlockTest, TheKeyBlockCompletesTheTutorialInsteadOfReportingASolve) {
  drag(tutorialBlock(0x222), 0, 150);  // out of the key block's row
  settle();
  drag(tutorialBlock(0x2E), 200, 0);
  EXPECT_TRUE(puzzleNode()->solved());
  settle();
  EXPECT_FALSE(tutorialBlock(0x2E)->visible());
  EXPECT_EQ(tutorial()->completions, 1);
  EXPECT_EQ(game->solves, 0);
  EXPECT_TRUE(game->readyCalls.empty());
}

}  // namespace
}  // namespace puzzle_test
