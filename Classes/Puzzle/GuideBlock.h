#pragma once
// The block of the guided puzzles (the first puzzles of the beginner pack): when the player twice in a row drags
// it across its axis instead of along it, its possible moves are shown. A drag counts as across the axis when it
// leaves the block in its cell and the finger ended more than half a cell off the axis; a real move starts the
// count again, and every further such drag shows the arrows again.

#include <cstdint>

#include "Classes/Puzzle/Block.h"

class GuideBlock : public Block {
 public:
  static GuideBlock* guideBlockWithGame(GameBase* game, uint32_t data, int32_t theme);
  bool initWithGame(GameBase* game, uint32_t data, int32_t theme) override;

  // Keeps where the finger ended, then drops as a block does.
  void ccTouchEnded(UITouch* touch, UIEvent* event) override;
  // The wrong-drag rule, then the block's drop.
  void touchEndedHandler() override;

  uint64_t wrongCount() const { return mWrongCount; }

 protected:
  uint64_t mWrongCount = 0;
  CGPoint mTouchEndPoint;
};
