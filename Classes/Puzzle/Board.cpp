/*
 * Implements the occupancy grid. Blocks reach it through the header templates as a Span (top-left
 * cell, length, axis, code), and the span helpers write, move and scan cells through setCell and
 * cellAt, which skip writes outside the grid and read 0 there. Cell sizes exist only after
 * setContentSize, so playSpace answers 0 point distances before it. Screen placement depends only
 * on the device class.
 */
#include "Classes/Puzzle/Board.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "os/foundation/Device.h"

namespace {

// Screen heights of the phone classes are compared within the double epsilon.
bool screenIsTall(const os::DeviceProfile& device, double height) {
  // In effect only a screen height exactly equal to the given 812 or 568 points counts as that
  // phone class.
  return std::fabs(device.screenHeight - height) < DBL_EPSILON;
}

}  // namespace

bool Board::initWithColumn(int32_t column, int32_t row) {
  // A zero count passes and gives an empty grid, where every inGrid test fails.
  if (column < 0 || row < 0) return false;
  column_ = column;
  row_ = row;
  grid_.assign(static_cast<size_t>(column) * static_cast<size_t>(row), 0);
  return true;
}

void Board::clear() { std::fill(grid_.begin(), grid_.end(), 0); }

uint8_t Board::cellCode(bool horizontal, bool key, int64_t length) {
  // The key flag matters only for horizontal blocks; e.g. vertical length 3 gives 2, a fixed
  // one-cell block gives 2, and a horizontal key block gives 5 whatever its length.
  if (!horizontal) return length == 2 ? 1 : 2;
  if (key) return 5;
  return length == 2 ? 3 : 4;
}

void Board::setCell(int64_t x, int64_t y, uint8_t code) {
  // Row-major index; e.g. (2, 3) on a 6-column board is cell 20.
  if (inGrid(x, y)) grid_[y * column_ + x] = code;
}

void Board::putSpan(const Span& span) {
  for (int64_t i = 0; i < span.length; ++i) {
    if (span.horizontal)
      setCell(span.x + i, span.y, span.code);
    else
      setCell(span.x, span.y + i, span.code);
  }
}

void Board::moveSpan(const Span& span, int64_t target) {
  int64_t from = span.horizontal ? span.x : span.y;
  if (target == from) return;  // copying a span onto itself and clearing it would wipe the block out
  auto copy = [&](int64_t i) {
    if (span.horizontal) {
      setCell(target + i, span.y, cellAt(span.x + i, span.y));
      setCell(span.x + i, span.y, 0);
    } else {
      setCell(span.x, target + i, cellAt(span.x, span.y + i));
      setCell(span.x, span.y + i, 0);
    }
  };
  // Towards larger indices the far end goes first, so that a cell is read before the copy overwrites it.
  if (target > from) {
    // E.g. moving a span at x 1, length 2, to x 2: i 1 copies cell 2 to 3 and clears 2, then i 0
    // copies 1 to 2 and clears 1; going the other way would copy 1 over 2 before 2 is read.
    for (int64_t i = span.length - 1; i >= 0; --i) copy(i);
  } else {
    // Towards smaller indices the near end goes first; e.g. from x 3 to 2: cell 3 to 2, then cell
    // 4 to 3.
    for (int64_t i = 0; i < span.length; ++i) copy(i);
  }
}

CGPoint Board::freeCells(const Span& span) const {
  int64_t dx = span.horizontal ? 1 : 0;
  int64_t dy = span.horizontal ? 0 : 1;
  double before = 0;
  // Counts from the cell just before the span until the grid edge or the first non-zero cell.
  for (int64_t x = span.x - dx, y = span.y - dy; inGrid(x, y) && cellAt(x, y) == 0; x -= dx, y -= dy) before += 1.0;
  double after = 0;
  // Starts at the first cell past the span's far end.
  for (int64_t x = span.x + dx * span.length, y = span.y + dy * span.length; inGrid(x, y) && cellAt(x, y) == 0;
       x += dx, y += dy)
    after += 1.0;
  return CGPointMake(before, after);
}

void Board::setContentSize(CGSize size) {
  contentSize_ = size;
  // E.g. a width of 300 over 6 columns gives 50, and 58.5 on the 812-point phone.
  cellWidth_ = size.width / column_;
  cellHeight_ = size.height / row_;
  os::DeviceProfile device = os::currentDeviceProfile();
  if (!device.isPad() && screenIsTall(device, 812)) {
    cellWidth_ *= 1.17;
    cellHeight_ *= 1.17;
  }
}

CGPoint Board::getBoardPosition() const {
  os::DeviceProfile device = os::currentDeviceProfile();
  // Any phone of neither tall height gets (10, 58).
  if (device.isPad()) return CGPointMake(24, 100);
  if (screenIsTall(device, 812)) return CGPointMake(15, 244);
  if (screenIsTall(device, 568)) return CGPointMake(10, 102);
  return CGPointMake(10, 58);
}
