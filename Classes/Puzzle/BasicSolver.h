#pragma once
// The hint solver: a breadth-first search over board positions written as solver text (Classes/GameData/BoardText.h)
// that answers the moves from a position to one with the key block on the exit cell.
//
// Order of the search, which decides which of several shortest solutions is shown: the positions of one depth
// in the order they were reached; within a position the cells row by row from the top, each row from the left;
// a vertical block tries up then down, a horizontal one left then right, each direction one cell, two cells, ...
// A position counts as the goal when it is reached; the start position is never tested. Two positions are the
// same exactly when their 36 characters are.
//
// Move code of one move: bits 12-15 column and bits 8-11 row of the moving block's top-left cell before the move,
// bits 4-7 the direction (1 left, 2 right, 4 up, 8 down), bits 0-3 the number of cells. The move list holds the
// last move first.
//
// Each search runs on a work thread and hands its answer to the main thread, where the delegate reads it. Every
// search gets a generation number: an answer is dropped when a newer search has been started meanwhile, and a
// caller that stopped caring (puzzle reset, reloaded, scene left) compares moveListGeneration() with the number
// solvePuzzleWithState gave it. A delegate that goes away before its answer arrives must clear itself with
// setDelegate(nullptr) first; the solver keeps itself alive until the answer is handed over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class BasicSolver;

class BasicSolverDelegate {
 public:
  virtual ~BasicSolverDelegate() = default;
  // On the main thread, when a search has finished: the solver's moveList() holds its answer.
  virtual void puzzleDidSolve(BasicSolver* solver) { (void)solver; }
};

class BasicSolver : public os::Object {
 public:
  // Direction codes (bits 4-7 of a move code).
  static constexpr uint64_t kMoveLeft = 1;
  static constexpr uint64_t kMoveRight = 2;
  static constexpr uint64_t kMoveUp = 4;
  static constexpr uint64_t kMoveDown = 8;

  bool init();

  // Empties moveList, stores the exit cell (x column, y row) and starts the search of `state` on a work thread;
  // returns at once with the search's generation number (1, 2, ... for this solver).
  uint64_t solvePuzzleWithState(const std::string& state, CGPoint goalPosition);

  // The whole search on the calling thread: the move codes, last move first; empty when no goal position can be
  // reached or the text is not a 6 by 6 board. Logs nothing.
  static std::vector<uint64_t> searchMoves(const std::string& state, CGPoint goalPosition);

  const std::vector<uint64_t>& moveList() const { return moveList_; }
  // The generation of the search whose answer moveList holds; 0 while none has arrived since the last start.
  uint64_t moveListGeneration() const { return moveListGeneration_; }
  // The generation of the latest search started; 0 before the first.
  uint64_t generation() const { return generation_; }

  BasicSolverDelegate* delegate() const { return delegate_; }
  void setDelegate(BasicSolverDelegate* delegate) { delegate_ = delegate; }

  // Helpers on solver text.
  static int32_t indexFromRow(int32_t row, int32_t column) { return row * 6 + column; }
  static bool isValue(int32_t value, int32_t bound) { return value >= 0 && value < bound; }
  static bool isEntity(char entity, std::string_view type) { return type.find(entity) != std::string_view::npos; }
  // 1 for "#", 3 for "3" and "C", 2 for anything else (the key block included).
  static int32_t lengthOfBlock(char entity);
  // The character at that cell, or "@" outside the 6 by 6 board or the text.
  static char entityFromString(const std::string& state, int32_t row, int32_t column);
  // The move code that leads from `previous` to `state`, one move apart; 0 when they do not differ by a move.
  static uint64_t movementFromState(const std::string& state, const std::string& previous);
  // Block list text ("%d,%d,%d,%d,%d " a block) of solver text; cells of the text that are not 6-column cells
  // are never written.
  static std::string convertStateToBlock(const std::string& state);

 private:
  // The search thread's work: search, log the moves, hand the answer to the main thread.
  void solvePuzzleThread(const std::string& state, CGPoint goalPosition, uint64_t generation);
  // On the main thread.
  void didFinishSolvePuzzle(std::vector<uint64_t> moves, uint64_t generation);

  CGPoint _goalPosition;
  std::vector<uint64_t> moveList_;
  BasicSolverDelegate* delegate_ = nullptr;  // not retained
  uint64_t generation_ = 0;                  // main thread only, like the two fields below it
  uint64_t moveListGeneration_ = 0;
};
