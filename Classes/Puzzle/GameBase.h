#pragma once
// The play layer base shared by the solo, tutorial and two-player scenes: it keeps the board and the puzzle node of
// the puzzle on screen and the number of moves made on it, and declares the hooks through which blocks and the
// puzzle talk back to whichever scene hosts them. Every hook does nothing here; a scene overrides what it needs.
//
// A concrete scene creates the board and the puzzle while it is built (and adds the puzzle node as its child);
// the layer holds one reference to each and releases them when it goes.

#include <cstdint>

#include "Classes/Widgets/PuzzleReadyHost.h"
#include "engine/CCLayer.h"
#include "os/foundation/Object.h"

class Board;
class Puzzle;

class GameBase : public CCLayer, public PuzzleReadyHost {
 public:
  Board* board() const { return board_.get(); }
  Puzzle* puzzle() const { return puzzle_.get(); }

  // Read and written without side effects: the caller sends updateMoveCount.
  uint32_t moveCount() const { return moveCount_; }
  void setMoveCount(uint32_t count) { moveCount_ = count; }

  // After moveCount changed (a drop into another cell, an undo, a restart).
  virtual void updateMoveCount() {}
  // When a puzzle starts.
  virtual void startTimer() {}
  // When a drop leaves the puzzle solved, before the key block slides out.
  virtual void stopTimer() {}
  // Once the key block has slid out of the board and hidden itself.
  virtual void puzzleSolved() {}
  // What the key block calls when it has slid out: counts the solve, reports "solved N" (N the count) and sends
  // puzzleSolved.
  void keyBlockDidLeave();
  // Puzzles solved on this layer; a scene that starts counting again (a new match) sets it back to 0.
  uint32_t solvedPuzzleCount() const { return solvedPuzzleCount_; }
  void setSolvedPuzzleCount(uint32_t count) { solvedPuzzleCount_ = count; }
  // The board and the scene's controls become usable (true) or are locked (false).
  void puzzleReady(bool ready) override { (void)ready; }

 protected:
  ~GameBase() override;

  os::Ref<Board> board_;
  os::Ref<Puzzle> puzzle_;
  uint32_t moveCount_ = 0;
  uint32_t solvedPuzzleCount_ = 0;
};
