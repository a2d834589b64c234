#pragma once
// The occupancy grid of the play field: one byte a cell that says which cells a block covers, the size of a cell
// in points, and where the board sits on the screen of each device class. It draws nothing and takes no touches.
//
// Cells are numbered row-major, (x, y) at y * column + x, column 0 on the left and row 0 at the top, as a block's
// cells are. Codes a block leaves in its cells (the free-space questions only tell 0 from the rest):
//   0 nothing, 1 vertical block of length 2, 2 any other vertical block (3 long, or a one-cell fixed block),
//   3 horizontal block of length 2, 4 any other horizontal block, 5 the key block when it is horizontal.
//
// The block operations take any object with the block's properties (see BoardBlock below); cells that would lie
// outside the grid are never written.

#include <concepts>
#include <cstdint>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

// What the board asks of a block: its axis (orient 1 horizontal, 0 vertical), the key-block flag, its length in
// cells, its top-left cell, and the two setters that move it.
template <class B>
concept BoardBlock = requires(B& block, int64_t cell) {
  { block.orient() } -> std::convertible_to<int64_t>;
  { block.goal() } -> std::convertible_to<int64_t>;
  { block.length() } -> std::convertible_to<int64_t>;
  { block.gridPos().x } -> std::convertible_to<int64_t>;
  { block.gridPos().y } -> std::convertible_to<int64_t>;
  block.setGridPosX(cell);
  block.setGridPosY(cell);
};

class Board : public os::Object {
 public:
  // Allocates a cleared grid of column x row cells; cell and content sizes stay 0 until setContentSize.
  // Negative counts are refused.
  bool initWithColumn(int32_t column, int32_t row);

  int32_t gridSize() const { return column_ * row_; }
  // Sets every cell to 0.
  void clear();

  // Writes the block's code into every cell it covers; other cells are left alone.
  template <BoardBlock B>
  void putBlock(B* block) {
    putSpan(spanOf(*block));
  }

  // Moves the block's cells along its axis so that its top-left cell becomes `column` (horizontal block) or `row`
  // (vertical block), the codes travelling with it, then tells the block its new cell. Overlapping spans come out
  // right. A target equal to the current cell changes nothing.
  template <BoardBlock B>
  void moveBlockGrid(B* block, int32_t column, int32_t row) {
    Span span = spanOf(*block);
    if (span.horizontal) {
      moveSpan(span, column);
      block->setGridPosX(column);
    } else {
      moveSpan(span, row);
      block->setGridPosY(row);
    }
  }

  // The free distance along the block's axis in points: x towards smaller indices (left or up), y towards larger
  // ones (right or down). The block's own cells are never tested.
  template <BoardBlock B>
  CGPoint playSpace(B* block) const {
    Span span = spanOf(*block);
    CGPoint cells = freeCells(span);
    double size = span.horizontal ? cellWidth_ : cellHeight_;
    return CGPointMake(cells.x * size, cells.y * size);
  }
  // The same distances counted in cells.
  template <BoardBlock B>
  CGPoint playGridSpace(B* block) const {
    return freeCells(spanOf(*block));
  }

  // Stores the size and derives the cell size from it; on the 812-point phone the cells are 1.17 times larger
  // while the content size stays as given.
  void setContentSize(CGSize size);
  // The board's screen origin in points on the current device.
  CGPoint getBoardPosition() const;

  int32_t column() const { return column_; }
  int32_t row() const { return row_; }
  double cellWidth() const { return cellWidth_; }
  double cellHeight() const { return cellHeight_; }
  CGSize contentSize() const { return contentSize_; }
  // The occupancy codes, gridSize() bytes, row-major.
  const uint8_t* grid() const { return grid_.data(); }

 private:
  struct Span {
    int64_t x = 0;
    int64_t y = 0;
    int64_t length = 0;
    bool horizontal = false;
    uint8_t code = 0;
  };

  template <BoardBlock B>
  static Span spanOf(B& block) {
    Span span;
    span.x = block.gridPos().x;
    span.y = block.gridPos().y;
    span.length = block.length();
    span.horizontal = block.orient() == 1;
    span.code = cellCode(span.horizontal, block.goal() == 1, span.length);
    return span;
  }
  static uint8_t cellCode(bool horizontal, bool key, int64_t length);

  bool inGrid(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < column_ && y < row_; }
  uint8_t cellAt(int64_t x, int64_t y) const { return inGrid(x, y) ? grid_[y * column_ + x] : 0; }
  void setCell(int64_t x, int64_t y, uint8_t code);

  void putSpan(const Span& span);
  void moveSpan(const Span& span, int64_t target);
  CGPoint freeCells(const Span& span) const;

  int32_t column_ = 0;
  int32_t row_ = 0;
  double cellWidth_ = 0;
  double cellHeight_ = 0;
  CGSize contentSize_;
  std::vector<uint8_t> grid_;
};
