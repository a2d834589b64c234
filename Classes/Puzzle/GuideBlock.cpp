/*
 * Adds the wrong-drag count to the block's drop. ccTouchEnded keeps where the finger ended before
 * the block's drop runs, so touchEndedHandler can compare that point with the grab point and then
 * leave the snap and the undo record to Block::touchEndedHandler.
 */
#include "Classes/Puzzle/GuideBlock.h"

#include <cmath>

#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GuidePuzzle.h"
#include "os/foundation/Log.h"

GuideBlock* GuideBlock::guideBlockWithGame(GameBase* game, uint32_t data, int32_t theme) {
  return os::create<GuideBlock>([&](GuideBlock* block) { return block->initWithGame(game, data, theme); });
}

bool GuideBlock::initWithGame(GameBase* game, uint32_t data, int32_t theme) {
  if (!Block::initWithGame(game, data, theme)) return false;
  mWrongCount = 0;
  return true;
}

void GuideBlock::ccTouchEnded(UITouch* touch, UIEvent* event) {
  mTouchEndPoint = touchLocation(touch);
  Block::ccTouchEnded(touch, event);
}

void GuideBlock::touchEndedHandler() {
  auto* guided = dynamic_cast<GuidePuzzle*>(puzzle());
  // Both are read before the base drop moves the block, so they tell whether this drop changes its
  // cell.
  int64_t target = dropCoordinate();
  int64_t current = orient_ == 1 ? gridPos_.x : gridPos_.y;
  if (target != current) {
    mWrongCount = 0;
    if (guided) guided->hidePosibleMove();
  } else if (board_) {
    // Cell sizes are cut to whole points; e.g. a cell height of 58.5 gives 58, so a horizontal
    // block's drag counts as across when the finger ends more than 29 points above or below the
    // grab point.
    double cw = static_cast<double>(static_cast<int64_t>(board_->cellWidth()));
    double ch = static_cast<double>(static_cast<int64_t>(board_->cellHeight()));
    bool across = orient_ == 1 ? std::fabs(mTouchEndPoint.y - grabPoint_.y) > ch * 0.5
                               : std::fabs(mTouchEndPoint.x - grabPoint_.x) > cw * 0.5;
    if (across) ++mWrongCount;
    // From the second such drag on, every further one removes the shown arrows and draws them
    // again.
    if (mWrongCount >= 2) {
      os::log("Wrong drag #%lu", static_cast<unsigned long>(mWrongCount));
      if (guided) {
        guided->hidePosibleMove();
        guided->showPosibleMove(this, board_->playGridSpace(this));
      }
    }
  }
  Block::touchEndedHandler();
}
