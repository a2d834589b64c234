/*
 * Block is a sprite for one puzzle block, built from a packed data word. It is placed on the board
 * grid, with column and row remapped for each puzzle type. While it is on stage and unlocked, it
 * registers for touches. A drag runs began, moved, ended: ccTouchBegan grabs, ccTouchMoved slides
 * the block within the board's play space, and touchEndedHandler rounds to the nearest cell, moves
 * it on the board, records undo and hint entries and counts the move. gridPos_ is the logical
 * cell, startPos_ the reset cell and hintPos_ the hint target. When the key block reaches an exit
 * while being dragged, the puzzle is marked solved and the block slides out.
 */
#include "Classes/Puzzle/Block.h"

#include <algorithm>
#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/Puzzle.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"

namespace {

// Asserted when a moved or ended touch arrives without a grab from ccTouchBegan.
constexpr const char* kUnexpectedTouchState = "Block - Unexpected touch state!";
constexpr const char* kMovesCounter = "moves.count";
constexpr const char* kMoveTheWorld = "com.tessaly.vardle.move_the_world";
// The moves.count statistic must reach this value before touchEndedHandler unlocks the
// achievement.
constexpr double kMoveTheWorldCount = 500000;

// Gives 0 when there is no profile; initWithGame does not set the goal position in mode 3.
uint32_t currentMode() {
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  return profile ? profile->currentMode() : 0;
}

}  // namespace

// --- Images ---

CCSprite* Block::spriteWithName(const std::string& name) {
  // A frame already in the sprite frame cache wins; otherwise the name is loaded as an image file.
  if (CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name)) {
    return CCSprite::spriteWithSpriteFrame(frame);
  }
  return CCSprite::spriteWithFile(name);
}

// Example: theme 2, length 3, goal 0, imageOrient 1 gives "b23010.png", or "b23010-ipad.png" on a
// pad.
std::string Block::frameName(int32_t theme, int32_t length, int32_t goal, int32_t imageOrient) {
  const char* format = os::currentDeviceProfile().isPad() ? "b%d%d%d%d0-ipad.png" : "b%d%d%d%d0.png";
  return os::format(format, theme, length, goal, imageOrient);
}

// --- Creation ---

Block* Block::blockWithGame(GameBase* game, uint32_t data, int32_t theme) {
  return os::create<Block>([&](Block* block) { return block->initWithGame(game, data, theme); });
}

// Data word layout: bits 0-1 length, bit 2 key block, bit 3 orientation, bits 4-7 row, bits 8-11
// column.
bool Block::initWithGame(GameBase* game, uint32_t data, int32_t theme) {
  Puzzle* puzzle = game ? game->puzzle() : nullptr;
  int32_t type = puzzle ? puzzle->puzzleType() : 0;
  imageOrient_ = static_cast<int32_t>((data >> 3) & 1);
  puzzleType_ = type;
  // Types 2, 3, 6 and 7 swap column and row in the shown cell below, so the image orientation
  // flips; orient_ keeps the data's orientation and steers dragging.
  if (type == 2 || type == 3 || type == 6 || type == 7) imageOrient_ = 1 - imageOrient_;

  int32_t length = static_cast<int32_t>(data & 3);
  int32_t goal = static_cast<int32_t>((data >> 2) & 1);
  CCSpriteFrame* frame =
      CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frameName(theme, length, goal, imageOrient_));
  // When the frame is missing, blockFrameRect_ keeps its old value, and rect() and hit testing use
  // it.
  if (frame) blockFrameRect_ = frame->rect();
  if (!initWithSpriteFrame(frame)) return false;

  board_ = game ? game->board() : nullptr;
  data_ = data;
  grabbed_ = false;
  orient_ = static_cast<int32_t>((data >> 3) & 1);
  goal_ = goal;
  length_ = length;
  GridCell start{static_cast<int64_t>((data >> 8) & 15), static_cast<int64_t>((data >> 4) & 15)};
  setGridPos(start);
  setStartPos(start);
  // A length code of 1 is a fixed block: setIsTouchEnabled never registers it with the dispatcher.
  isFixed_ = length == 1;
  isTouchEnabled_ = false;
  hintDisplayTimeScale_ = 1.0f;

  // Examples: in type 1, a vertical block of length 2 at column 1, row 0 is shown at {1, 6-0-2} =
  // {1, 4}, mirrored top to bottom; in type 5, a horizontal block of length 3 at column 0 is shown
  // at column 6-0-3 = 3.
  if (type >= 1 && type <= 7) {
    int64_t x = start.x, y = start.y, L = length;
    bool horizontalImage = imageOrient_ == 1;
    GridCell shown = start;
    switch (type) {
      case 1: shown = {x, 6 - y - (horizontalImage ? 1 : L)}; break;
      case 2: shown = {y, 6 - x - (horizontalImage ? 1 : L)}; break;
      case 3: shown = horizontalImage ? GridCell{6 - y - L, 5 - x} : GridCell{5 - y, 6 - x - L}; break;
      case 4: shown = horizontalImage ? GridCell{6 - x - L, 5 - y} : GridCell{5 - x, 6 - y - L}; break;
      case 5: shown = {6 - x - (horizontalImage ? L : 1), y}; break;
      case 6: shown = {6 - y - (horizontalImage ? L : 1), x}; break;
      case 7: shown = {y, x}; break;
      default: break;
    }
    setGridPos(shown);
    setStartPos(shown);
  }

  // The key block stores its shown start cell as the puzzle's goal position, except in mode 3 or
  // without a puzzle.
  if (goal_ == 1 && currentMode() != 3 && puzzle) puzzle->setGoalPosioton(startPos_);
  return true;
}

void Block::onEnter() {
  // A block locked before it reached the stage stays locked.
  setIsTouchEnabled(!isLocked_);
  CCSprite::onEnter();
}

void Block::onExit() {
  // Leaving the stage always drops the dispatcher registration, whatever the lock says.
  setIsTouchEnabled(false);
  CCSprite::onExit();
}

// The early return keeps registration to at most one per enable; the block registers at priority 0
// and swallows the touches it claims.
void Block::setIsTouchEnabled(bool enabled) {
  if (isTouchEnabled_ == enabled) return;
  isTouchEnabled_ = enabled;
  if (enabled && !isFixed_) {
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, 0, true);
  } else {
    CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
  }
}

void Block::setLock(bool locked) {
  // The flag is kept so that onEnter and updateLocked can restore the same state later.
  isLocked_ = locked;
  setIsTouchEnabled(!locked);
}

void Block::updateLocked() { setIsTouchEnabled(!isLocked_); }

// --- Positions ---

CGRect Block::rect() const {
  // The rectangle is centred on the origin to match the anchor-relative point from
  // convertTouchToNodeSpaceAR.
  CGSize size = blockFrameRect_.size;
  return CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height);
}

bool Block::containsTouchLocation(UITouch* touch) {
  return CGRectContainsPoint(rect(), convertTouchToNodeSpaceAR(touch));
}

namespace {

// The centre of a block of `length` cells whose top-left cell is `cell`, from whole-point sizes.
CGPoint centreOfCell(const Board* board, GridCell cell, int32_t length, bool horizontal) {
  // Integer arithmetic truncates. Example: cw 50, ch 50, height 300, horizontal block of length 2
  // at column 1, row 2: x = 50 + 100/2 = 100, y = 300 - 100 - 50/2 = 175. Rows count down from the
  // top.
  if (!board) return CGPointZero;
  int64_t cw = static_cast<int64_t>(board->cellWidth());
  int64_t ch = static_cast<int64_t>(board->cellHeight());
  int64_t H = static_cast<int64_t>(board->contentSize().height);
  int64_t x = cell.x * cw + (horizontal ? cw * length : cw) / 2;
  int64_t y = H - cell.y * ch - (horizontal ? ch : ch * length) / 2;
  return CGPointMake(static_cast<double>(x), static_cast<double>(y));
}

}  // namespace

// Uses the image orientation, while the hint position uses orient_.
CGPoint Block::screenPosition() const { return centreOfCell(board_, gridPos_, length_, imageOrient_ == 1); }

CGPoint Block::screenHintPosition() const { return centreOfCell(board_, hintPos_, length_, orient_ == 1); }

// Jumps without animation; the drop and undo paths animate instead.
void Block::setGridPos(GridCell cell) {
  gridPos_ = cell;
  setPosition(screenPosition());
}

void Block::moveBlockToPos(CGPoint position, double time, int32_t tag) {
  // The tag lets isBlockMoving find this action while it runs.
  CCAction* move = CCMoveTo::actionWithDuration(static_cast<float>(time), position);
  move->setTag(tag);
  runAction(move);
}

bool Block::isBlockMoving() {
  // Any of the four tagged moves still running blocks grabbing and undo.
  for (int64_t tag : {kSnapMoveTag, kUndoMoveTag, kResetMoveTag, kSlideOutMoveTag}) {
    if (getActionByTag(tag)) return true;
  }
  return false;
}

void Block::resetPosition() {
  // Animates only when the block is off its start cell, but always puts the block back on the
  // board.
  if (!(gridPos_ == startPos_)) {
    gridPos_ = startPos_;
    moveBlockToPos(screenPosition(), 0.15, static_cast<int32_t>(kResetMoveTag));
  }
  if (board_) board_->putBlock(this);
}

void Block::hideBlock() { setVisible(false); }

// Null when the parent is not a Puzzle.
Puzzle* Block::puzzle() const { return dynamic_cast<Puzzle*>(parent()); }

GameBase* Block::game() const {
  Puzzle* owner = puzzle();
  return owner ? owner->game() : nullptr;
}

// --- Touches ---

CGPoint Block::touchLocation(UITouch* touch) {
  return CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
}

bool Block::ccTouchBegan(UITouch* touch, UIEvent*) {
  Puzzle* owner = puzzle();
  // Refuses a touch when the block is already grabbed, the puzzle is solved, the touch is outside
  // the block, or the block is still animating.
  if (grabbed_ || (owner && owner->solved()) || !containsTouchLocation(touch) || isBlockMoving()) return false;
  // One block at a time: two fingers must never drop two blocks on the same cells.
  if (owner && owner->isBlockHeld()) return false;
  grabbed_ = true;
  grabPoint_ = touchLocation(touch);
  // offset_ keeps the grabbed point under the finger while dragging.
  offset_ = CGPointMake(position().x - grabPoint_.x, position().y - grabPoint_.y);
  return true;
}

void Block::ccTouchMoved(UITouch* touch, UIEvent*) {
  CCAssert(grabbed_, kUnexpectedTouchState);
  Puzzle* owner = puzzle();
  if ((owner && owner->solved()) || !board_) return;

  CGPoint p = touchLocation(touch);
  // The two values of playSpace bound the finger's travel from grabPoint_ in each direction along
  // the block's axis.
  CGPoint space = board_->playSpace(this);
  if (orient_ == 1) {
    double x = std::clamp(p.x, grabPoint_.x - space.x, grabPoint_.x + space.y);
    setPosition(CGPointMake(x + offset_.x, position().y));
  } else {
    double y = std::clamp(p.y, grabPoint_.y - space.y, grabPoint_.y + space.x);
    setPosition(CGPointMake(position().x, y + offset_.y));
  }

  // Only a horizontal key block can exit. Example: cw 50, length 2, x 250 gives c = floor(200/50 +
  // 0.5) = 4, and 4 + 2 >= 6 on a 6-column board is a right exit, snapped to x = 200 + 50 = 250.
  if (orient_ == 1 && goal_ == 1) {
    int64_t cw = static_cast<int64_t>(board_->cellWidth());
    if (cw > 0) {
      int64_t c = static_cast<int64_t>(
          std::floor((position().x - static_cast<double>((length_ * cw) / 2)) / static_cast<double>(cw) + 0.5));
      bool rightExit = (puzzleType_ == 0 || puzzleType_ == 1) && c + length_ >= board_->column();
      bool leftExit = (puzzleType_ == 4 || puzzleType_ == 5) && c <= 0;
      if (rightExit || leftExit) {
        stopAllActions();
        double x =
            rightExit ? static_cast<double>(c * cw + (length_ * cw) / 2) : static_cast<double>((length_ * cw) / 2);
        moveBlockToPos(CGPointMake(x, position().y), 0.08, static_cast<int32_t>(kSnapMoveTag));
        if (owner) owner->setSolved(true);
      }
    }
  }
  onMove();
}

void Block::ccTouchEnded(UITouch*, UIEvent*) {
  CCAssert(grabbed_, kUnexpectedTouchState);
  os::Ref<Block> keep(this);  // the drop may take the block off its puzzle
  touchEndedHandler();
  grabbed_ = false;
  // The puzzle is told only after grabbed_ has been cleared.
  if (Puzzle* owner = puzzle()) owner->blockDropped();
}

void Block::ccTouchCancelled(UITouch* touch, UIEvent* event) { ccTouchEnded(touch, event); }

// Rounds the block's current point position to the nearest cell along its axis. Example, vertical:
// height 300, ch 50, length 3, y 170 gives floor((130 - 75)/50 + 0.5) = 1. With no board or a zero
// cell size it falls back to gridPos_.
int64_t Block::dropCoordinate() const {
  if (!board_) return orient_ == 1 ? gridPos_.x : gridPos_.y;
  int64_t cw = static_cast<int64_t>(board_->cellWidth());
  int64_t ch = static_cast<int64_t>(board_->cellHeight());
  int64_t H = static_cast<int64_t>(board_->contentSize().height);
  if (orient_ == 1) {
    if (cw <= 0) return gridPos_.x;
    return static_cast<int64_t>(
        std::floor((position().x - static_cast<double>((length_ * cw) / 2)) / static_cast<double>(cw) + 0.5));
  }
  if (ch <= 0) return gridPos_.y;
  return static_cast<int64_t>(std::floor(
      ((static_cast<double>(H) - position().y) - static_cast<double>((length_ * ch) / 2)) / static_cast<double>(ch) +
      0.5));
}

// Flips the arrow when the block has passed its hint target, e.g. the guide points up but the
// block is now above the target, so down is shown.
void Block::reverseGuideTowardsTarget() {
  int32_t shown = 0;
  if (guideDir_ == kDirectionUp && gridPos_.y < hintPos_.y) shown = kDirectionDown;
  if (guideDir_ == kDirectionDown && gridPos_.y > hintPos_.y) shown = kDirectionUp;
  if (guideDir_ == kDirectionLeft && gridPos_.x < hintPos_.x) shown = kDirectionRight;
  if (guideDir_ == kDirectionRight && gridPos_.x > hintPos_.x) shown = kDirectionLeft;
  if (shown == 0) return;
  removeAllChildrenWithCleanup(true);
  displayHintGuide(shown);
}

void Block::touchEndedHandler() {
  Puzzle* owner = puzzle();
  GameBase* layer = game();
  GridCell old = gridPos_;
  int64_t target = dropCoordinate();
  int64_t current = orient_ == 1 ? old.x : old.y;

  // Only a drop onto a different cell counts as a move: undo, hints, move count, sound and
  // statistics.
  if (target != current && board_) {
    board_->moveBlockGrid(this, static_cast<int32_t>(orient_ == 1 ? target : old.x),
                          static_cast<int32_t>(orient_ == 1 ? old.y : target));
    if (owner) {
      // Undo entry: tag from bit 8 up, old column in bits 4-7, old row in bits 0-3. This differs
      // from the data word layout.
      owner->undoArray().push_back(static_cast<uint32_t>(tag()) << 8 | static_cast<uint32_t>(old.x & 15) << 4 |
                                   static_cast<uint32_t>(old.y & 15));
      if (owner->hintActivated()) {
        if (tag() != owner->hintOnTag()) {
          // One undoHints entry is pushed per undo entry: -1 for a move of another block, the tag
          // for the hinted block.
          owner->undoHints().push_back(-1);
        } else {
          if (gridPos_ == hintPos_) {
            removeAllChildrenWithCleanup(true);
            owner->hintStepDidMove();
          } else {
            reverseGuideTowardsTarget();
          }
          owner->undoHints().push_back(tag());
        }
      }
    }
    if (layer) {
      layer->setMoveCount(layer->moveCount() + 1);
      layer->updateMoveCount();
    }
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    globals->playSound("touched.wav");
    if (Statistics* statistics = globals->statistics()) {
      statistics->increaseValueForStat(kMovesCounter);
      if (statistics->valueForStat(kMovesCounter) >= kMoveTheWorldCount) {
        AppGlobals::services()->unlockAchievement(kMoveTheWorld);
      }
    }
  }

  // Also cancels the exit snap started in ccTouchMoved, so a solved block slides out from where it
  // stands.
  stopAllActions();
  if (owner && owner->solved()) {
    if (layer) layer->stopTimer();
    puzzleDidSolved(owner);
  } else {
    moveBlockToPos(screenPosition(), 0.08, static_cast<int32_t>(kSnapMoveTag));
  }
  onTouchEnded();
}

// --- Undo ---

bool Block::undoMoveWithPositionX(int32_t x, int32_t y) {
  // Returns false while the block is animating, so the caller can retry; returns true without any
  // work when already at the cell.
  if (isBlockMoving()) return false;
  if (gridPos_.x == x && gridPos_.y == y) return true;
  if (board_) board_->moveBlockGrid(this, x, y);
  gridPos_ = GridCell{x, y};
  moveBlockToPos(screenPosition(), 0.15, static_cast<int32_t>(kUndoMoveTag));

  Puzzle* owner = puzzle();
  if (owner && owner->hintActivated() && tag() == owner->hintOnTag()) {
    if (gridPos_ == hintPos_) {
      removeAllChildrenWithCleanup(true);
      owner->hintStepDidMove();
    } else {
      reverseGuideTowardsTarget();
    }
  }
  return true;
}

// --- Hint arrow ---

CCSprite* Block::getHintGuide(int32_t direction) {
  // An unknown direction gives null and adds nothing; the arrow is a child tagged kHintGuideTag
  // plus the direction.
  bool pad = os::currentDeviceProfile().isPad();
  const char* name = nullptr;
  switch (direction) {
    case kDirectionLeft: name = pad ? "hintguide_left-hd.png" : "hintguide_left.png"; break;
    case kDirectionRight: name = pad ? "hintguide_right-hd.png" : "hintguide_right.png"; break;
    case kDirectionUp: name = pad ? "hintguide_up-hd.png" : "hintguide_up.png"; break;
    case kDirectionDown: name = pad ? "hintguide_down-hd.png" : "hintguide_down.png"; break;
    default: return nullptr;
  }
  CCSprite* guide = spriteWithName(name);
  if (guide) addChild(guide, 0, kHintGuideTag + direction);
  return guide;
}

CGPoint Block::getGuide(CCSprite* guide, int32_t direction) {
  // Centres the arrow, hides it and returns the travel from centre to edge. Example: block width
  // 100, arrow 20, right gives 40.
  CGSize block = contentSize();
  CGSize arrow = guide->contentSize();
  guide->setPosition(CGPointMake(block.width / 2, block.height / 2));
  guide->setOpacity(0);
  switch (direction) {
    case kDirectionLeft: return CGPointMake(-(block.width / 2) + arrow.width / 2, 0);
    case kDirectionRight: return CGPointMake(block.width / 2 - arrow.width / 2, 0);
    case kDirectionUp: return CGPointMake(0, block.height / 2 - arrow.height / 2);
    case kDirectionDown: return CGPointMake(0, -(block.height / 2) + arrow.height / 2);
    default: return CGPointZero;
  }
}

void Block::displayHintGuide(int32_t direction) {
  CCSprite* guide = getHintGuide(direction);
  if (!guide) return;
  CGPoint travel = getGuide(guide, direction);
  guideDir_ = direction;
  float t = hintDisplayTimeScale_;
  // Each round resets to the centre, fades in while travelling, pauses, fades out, waits, then
  // undoes the travel instantly; it repeats until the children are removed.
  auto* sequence = static_cast<CCActionInterval*>(CCSequence::actions({
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(Block, repositionHintGuide)),
      CCFadeIn::actionWithDuration(t),
      CCMoveBy::actionWithDuration(t, travel),
      CCDelayTime::actionWithDuration(t / 2),
      CCFadeOut::actionWithDuration(t),
      CCDelayTime::actionWithDuration(t),
      CCMoveBy::actionWithDuration(0, CGPointMake(-travel.x, -travel.y)),
  }));
  guide->runAction(CCRepeatForever::actionWithAction(sequence));
  if (Puzzle* owner = puzzle()) owner->displayHintTarget(this);
}

// Resets every child, not only the arrow, and does nothing once hints are off.
void Block::repositionHintGuide() {
  Puzzle* owner = puzzle();
  if (!owner || !owner->hintActivated() || !children()) return;
  CGPoint centre = CGPointMake(contentSize().width / 2, contentSize().height / 2);
  for (os::Object* object : *children()) {
    auto* child = static_cast<CCNode*>(object);
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(child)) rgba->setOpacity(0);
    child->setPosition(centre);
  }
}

// --- Solve ---

void Block::puzzleDidSolved(Puzzle* solvedPuzzle) {
  // Slide distance is truncated. Example: length 2, cell 50 gives 125 to the right; types 4 and 5
  // exit to the left. After 0.1 seconds the block hides, and then the game is told.
  GameBase* layer = solvedPuzzle ? solvedPuzzle->game() : game();
  double cellWidth = board_ ? board_->cellWidth() : 0;
  double d = static_cast<double>(static_cast<int64_t>((length_ + 0.5) * cellWidth));
  if (puzzleType_ == 4 || puzzleType_ == 5) d = -d;
  CCAction* slide = CCMoveBy::actionWithDuration(0.1f, CGPointMake(d, 0));
  slide->setTag(kSlideOutMoveTag);
  runAction(slide);
  if (layer) {
    layer->puzzleReady(false);
    runAction(CCSequence::actions({
        CCDelayTime::actionWithDuration(0.1f),
        CCCallFunc::actionWithTarget(this, OS_SELECTOR(Block, hideBlock)),
        CCCallFunc::actionWithTarget(layer, OS_SELECTOR(GameBase, keyBlockDidLeave)),
    }));
  } else {
    runAction(CCSequence::actions(
        {CCDelayTime::actionWithDuration(0.1f), CCCallFunc::actionWithTarget(this, OS_SELECTOR(Block, hideBlock))}));
  }
}
