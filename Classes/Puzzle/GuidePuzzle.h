#pragma once
// The puzzle node of the solo play scene: besides the puzzle's own play state it can show possible-move arrows,
// which mark how far a block can slide on each side. An arrow is a pair of sprites on the play layer, a head and a
// line, tagged 16384 + k and 16385 + k with k the number of arrow sprites made before it; they stay until
// hidePosibleMove (a real move, a hint target, an undo, the start of the next puzzle).

#include <cstdint>

#include "Classes/Puzzle/Puzzle.h"

class GuidePuzzle : public Puzzle {
 public:
  static constexpr int64_t kArrowTag = 16384;

  // A new autoreleased guide puzzle of the play layer.
  static GuidePuzzle* guidePuzzleWithGame(GameBase* game);

  // One possible-move arrow beside the block: direction 1 left, 2 right, 4 up, 8 down, reaching `cells` free
  // cells; nothing below one cell, and a head without a line for one cell.
  void addArrow(Block* block, int32_t direction, int32_t cells);
  // Arrows on both sides of the block's axis for the free cells (a towards left or up, b towards right or down).
  void showPosibleMove(Block* block, CGPoint space);
  // Removes every arrow sprite made so far.
  void hidePosibleMove();
  // The puzzle's target markers, then the arrows hidden.
  void displayHintTarget(Block* block) override;
  // The puzzle's undo, then the arrows hidden.
  void undoMove() override;

  uint32_t arrowCount() const { return ArrowCount; }

 protected:
  uint32_t ArrowCount = 0;
};
