#pragma once
// Stand-in blocks for Board, and a board set up from solver text on which solver moves can be replayed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/GameData/BoardText.h"
#include "Classes/Puzzle/BasicSolver.h"
#include "Classes/Puzzle/Board.h"
#include "os/foundation/Object.h"

namespace vardle::test {

struct FakeCell {
  int64_t x = 0;
  int64_t y = 0;
};

// A block as the board sees one: axis, key flag, length and top-left cell.
struct FakeBlock {
  int32_t orient_ = 0;
  int32_t goal_ = 0;
  int32_t length_ = 2;
  FakeCell pos_;

  static FakeBlock of(const BlockRecord& r) { return FakeBlock{r.orient, r.goal, r.length, {r.column, r.row}}; }
  int32_t orient() const { return orient_; }
  int32_t goal() const { return goal_; }
  int32_t length() const { return length_; }
  FakeCell gridPos() const { return pos_; }
  void setGridPosX(int64_t x) { pos_.x = x; }
  void setGridPosY(int64_t y) { pos_.y = y; }
};

inline os::Ref<Board> makeBoard(int32_t columns = 6, int32_t rows = 6) {
  os::Ref<Board> board;
  board.adopt(os::createOwned<Board>([&](Board* b) { return b->initWithColumn(columns, rows); }));
  return board;
}

// A 6 by 6 board holding the blocks of a solver text.
struct BoardPosition {
  os::Ref<Board> board = makeBoard();
  std::vector<FakeBlock> blocks;

  explicit BoardPosition(const std::string& solverText) {
    std::vector<BlockRecord> records;
    EXPECT_TRUE(readBlockList(BasicSolver::convertStateToBlock(solverText), &records)) << solverText;
    for (const BlockRecord& r : records) blocks.push_back(FakeBlock::of(r));
    for (FakeBlock& b : blocks) board->putBlock(&b);
  }

  std::string solverText() const {
    std::vector<BlockRecord> records;
    for (const FakeBlock& b : blocks)
      records.push_back(BlockRecord{static_cast<int32_t>(b.pos_.x), static_cast<int32_t>(b.pos_.y), b.orient_,
                                    b.goal_, b.length_});
    return writeSolverText(records);
  }

  // Plays one move code as a player would: the block standing at the code's cell slides along its own axis
  // within the free space the board reports. Answers false when the move is not possible.
  bool play(uint64_t code) {
    int64_t column = (code >> 12) & 15, row = (code >> 8) & 15, direction = (code >> 4) & 15, distance = code & 15;
    for (FakeBlock& b : blocks) {
      if (b.pos_.x != column || b.pos_.y != row) continue;
      bool horizontal = direction == BasicSolver::kMoveLeft || direction == BasicSolver::kMoveRight;
      if (b.length_ == 1 || horizontal != (b.orient_ == 1) || distance == 0) return false;
      CGPoint space = board->playGridSpace(&b);
      bool backwards = direction == BasicSolver::kMoveLeft || direction == BasicSolver::kMoveUp;
      if ((backwards ? space.x : space.y) < static_cast<double>(distance)) return false;
      int64_t target = (horizontal ? column : row) + (backwards ? -distance : distance);
      board->moveBlockGrid(&b, static_cast<int32_t>(horizontal ? target : column),
                           static_cast<int32_t>(horizontal ? row : target));
      return true;
    }
    return false;
  }

  // Whether the key block covers the cell.
  bool keyCovers(int32_t column, int32_t row) const {
    return board->grid()[row * board->column() + column] == 5;
  }
};

}  // namespace vardle::test
