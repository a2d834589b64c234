/*
 * Gives the blocks of tutorial boards their finger guide and touch handling. Each override first
 * asks the puzzle, cast to TutorialPuzzleProtocol, whether the hint tutorial runs, and if so
 * defers to Block. Otherwise the finger sprite is a child of the puzzle, not of the block, under
 * kFingerTag, so clearing the block's children is overridden to take it too. onMove records
 * whether a move took the guide away, and onTouchEnded uses that to show it again after a short
 * drop.
 */
#include "Classes/Puzzle/TutorialBlock.h"

#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/Puzzle.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "os/foundation/Device.h"

TutorialBlock* TutorialBlock::tutorialBlockWithGame(GameBase* game, uint32_t data, int32_t theme) {
  return os::create<TutorialBlock>([&](TutorialBlock* block) { return block->initWithGame(game, data, theme); });
}

// Null when there is no puzzle or it does not implement the protocol; isHintTutorial then answers
// false, so such a block follows the basic-tutorial path.
TutorialPuzzleProtocol* TutorialBlock::tutorialPuzzle() const {
  return dynamic_cast<TutorialPuzzleProtocol*>(puzzle());
}

bool TutorialBlock::isHintTutorial() const {
  TutorialPuzzleProtocol* tutorial = tutorialPuzzle();
  return tutorial && tutorial->isHintTutorialMode();
}

CCSprite* TutorialBlock::getHintGuide(int32_t direction) {
  if (isHintTutorial()) return Block::getHintGuide(direction);
  Puzzle* owner = puzzle();
  // At most one finger: when the puzzle already holds a child with the tag, no second one is made.
  if (!owner || owner->getChildByTag(kFingerTag)) return nullptr;
  CCSprite* finger = spriteWithName(os::currentDeviceProfile().isPad() ? "touch-hd.png" : "touch.png");
  if (!finger) return nullptr;
  finger->setScale(0.8f);
  // The sprite's top-left corner is the point getGuide places.
  finger->setAnchorPoint(CGPointMake(0, 1));
  owner->addChild(finger, 1, kFingerTag);
  return finger;
}

// Places the guide near the block's screen position and answers how far it should travel. Example:
// a block 100 wide at x 200, direction left, puts the guide at 230 with travel -80, so it ends at
// 150. Up and down scale x by 0.9 rather than offsetting it.
CGPoint TutorialBlock::getGuide(CCSprite* guide, int32_t direction) {
  if (isHintTutorial()) return Block::getGuide(guide, direction);
  CGPoint at = screenPosition();
  double bw = contentSize().width, bh = contentSize().height;
  CGPoint place = at, travel = CGPointZero;
  switch (direction) {
    case kDirectionLeft:
      place = CGPointMake(at.x + 0.3 * bw, at.y);
      travel = CGPointMake(-0.8 * bw, 0);
      break;
    case kDirectionRight:
      place = CGPointMake(at.x - 0.4 * bw, at.y);
      travel = CGPointMake(0.6 * bw, 0);
      break;
    case kDirectionUp:
      place = CGPointMake(0.9 * at.x, at.y - 0.25 * bh);
      travel = CGPointMake(0, 0.7 * bh);
      break;
    case kDirectionDown:
      place = CGPointMake(0.9 * at.x, at.y + 0.45 * bh);
      travel = CGPointMake(0, -0.7 * bh);
      break;
    // An unknown direction leaves the guide on the block with zero travel.
    default: break;
  }
  guide->setPosition(place);
  // Left invisible.
  guide->setOpacity(0);
  return travel;
}

bool TutorialBlock::removeTutorGuide() {
  if (isHintTutorial()) return false;
  removeAllChildrenWithCleanup(true);
  if (Puzzle* owner = puzzle()) owner->removeTargetGuide();
  return true;
}

// Stored on every move; in the hint tutorial it becomes false, so onTouchEnded never redisplays
// the guide.
void TutorialBlock::onMove() { bGuideRemoved = removeTutorGuide(); }

void TutorialBlock::onTouchEnded() {
  Puzzle* owner = puzzle();
  TutorialPuzzleProtocol* tutorial = tutorialPuzzle();
  // Only the block the puzzle currently hints, its tag equal to hintOnTag, reacts.
  if (!owner || !tutorial || tag() != owner->hintOnTag()) return;
  if (gridPos_ == hintPos_) {
    removeAllChildrenWithCleanup(true);
    // Locked so the finished block cannot be dragged again before the script moves on.
    setLock(true);
    tutorial->nextTutorialStep();
  } else if (bGuideRemoved) {
    displayHintGuide(guideDir_);
  }
}

void TutorialBlock::removeAllChildrenWithCleanup(bool cleanup) {
  // The finger belongs to the puzzle, so it is removed there before the block's own children.
  if (Puzzle* owner = puzzle()) owner->removeChildByTag(kFingerTag, true);
  Block::removeAllChildrenWithCleanup(cleanup);
}

void TutorialBlock::puzzleDidSolved(Puzzle*) {
  double cellWidth = board_ ? board_->cellWidth() : 0;
  // Slide distance is (length + 0.5) cells, truncated toward zero: length 2 with cells 40 wide
  // gives 100. Without a board it is 0.
  double d = static_cast<double>(static_cast<int64_t>((length_ + 0.5) * cellWidth));
  CCAction* slide = CCMoveBy::actionWithDuration(0.1f, CGPointMake(d, 0));
  slide->setTag(kSlideOutMoveTag);
  runAction(slide);
  // The 0.1 s delay matches the slide, so the block is hidden and the tutorial completed only
  // after it has moved out.
  runAction(CCSequence::actions({
      CCDelayTime::actionWithDuration(0.1f),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(Block, hideBlock)),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(TutorialBlock, completeTutorialOfPuzzle)),
  }));
}

void TutorialBlock::completeTutorialOfPuzzle() {
  // Nothing happens when the puzzle is not a tutorial board.
  if (TutorialPuzzleProtocol* tutorial = tutorialPuzzle()) tutorial->completeTutorial();
}
