/*
 * Converts boards between block list text, solver text and the packed block word. readBlockList
 * turns numbers into validated records, and writeSolverText paints those records into one
 * character per cell. blockListOfSolverText reverses that by scanning cells and erasing each block
 * it emits. solverCharacterOfBlock is the one mapping that both writing directions share.
 */
#include "Classes/GameData/BoardText.h"

#include <cstddef>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

uint32_t BlockRecord::dataWord() const {
  // Example: column 2, row 3, horizontal key block of length 2 packs as 512 + 48 + 8 + 4 + 2 =
  // 574. Each field is assumed to fit its bits; larger values spill into the neighbouring field.
  return static_cast<uint32_t>(column) << 8 | static_cast<uint32_t>(row) << 4 | static_cast<uint32_t>(orient) << 3 |
         static_cast<uint32_t>(goal) << 2 | static_cast<uint32_t>(length);
}

BlockRecord BlockRecord::fromDataWord(uint32_t data) {
  BlockRecord r;
  // Each field is masked back to its width, so column and row come out as 0 to 15 and length as 0
  // to 3, whatever the higher bits hold.
  r.column = static_cast<int32_t>((data >> 8) & 15);
  r.row = static_cast<int32_t>((data >> 4) & 15);
  r.orient = static_cast<int32_t>((data >> 3) & 1);
  r.goal = static_cast<int32_t>((data >> 2) & 1);
  r.length = static_cast<int32_t>(data & 3);
  return r;
}

namespace {

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the text into numbers; false when something else stands between the separators.
bool readNumbers(const std::string& text, std::vector<int64_t>* numbers) {
  size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    // A lone '-' or a '-' followed by a non-digit makes the whole text unreadable, as does a digit
    // run that touches any non-separator, such as "3a".
    bool negative = text[i] == '-';
    if (negative) ++i;
    if (i >= text.size() || !isDigit(text[i])) return false;
    int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (value < 1000000) value = value * 10 + (text[i] - '0');  // anything this large is off the board anyway
    }
    if (i < text.size() && !isSeparator(text[i])) return false;
    numbers->push_back(negative ? -value : value);
  }
  return true;
}

bool isFlag(int64_t v) { return v == 0 || v == 1; }

}  // namespace

bool readBlockList(const std::string& text, std::vector<BlockRecord>* records, int32_t columns, int32_t rows) {
  records->clear();
  std::vector<int64_t> numbers;
  if (!readNumbers(text, &numbers)) {
    os::log("Board text refused: it holds something other than numbers: \"%s\"", text.c_str());
    return false;
  }
  if (numbers.size() % 5 != 0) {
    os::log("Board text refused: it ends in the middle of a record (%zu numbers): \"%s\"", numbers.size(),
            text.c_str());
    return false;
  }
  // The occupancy grid holds, for each cell, the index of the block covering it, or -1 when the
  // cell is empty. Overlap is found by checking it before claiming a cell.
  std::vector<int32_t> owner(static_cast<size_t>(columns) * static_cast<size_t>(rows), -1);
  std::vector<BlockRecord> read;
  int32_t key = -1;
  for (size_t n = 0; n < numbers.size(); n += 5) {
    int64_t x = numbers[n], y = numbers[n + 1], orient = numbers[n + 2], goal = numbers[n + 3],
            length = numbers[n + 4];
    int32_t index = static_cast<int32_t>(n / 5);
    // Flags and length are checked before the bounds, so the sums are taken only with a length of
    // 1 to 3. Example: a horizontal block of length 3 at x=4 needs 4+3=7 columns, which is more
    // than 6, so it is refused.
    bool fits = isFlag(orient) && isFlag(goal) && length >= 1 && length <= 3 && x >= 0 && y >= 0 &&
                x + (orient == 1 ? length : 1) <= columns && y + (orient == 1 ? 1 : length) <= rows;
    if (!fits) {
      os::log("Board text refused: block %d (%lld,%lld,%lld,%lld,%lld) does not fit the %dx%d grid", index,
              static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(orient),
              static_cast<long long>(goal), static_cast<long long>(length), columns, rows);
      records->clear();
      return false;
    }
    // The key block is two cells long, and a board has one.
    if (goal == 1 && length != 2) {
      os::log("Board text refused: the key block %d is %lld cells long, not 2", index, static_cast<long long>(length));
      records->clear();
      return false;
    }
    if (goal == 1 && key >= 0) {
      os::log("Board text refused: block %d is a second key block after block %d", index, key);
      records->clear();
      return false;
    }
    if (goal == 1) key = index;
    for (int64_t i = 0; i < length; ++i) {
      int64_t cx = orient == 1 ? x + i : x;
      int64_t cy = orient == 1 ? y : y + i;
      // This index stays inside the grid because `fits` has already placed every cell of the block
      // on the board.
      int32_t& cell = owner[static_cast<size_t>(cy * columns + cx)];
      if (cell >= 0) {
        os::log("Board text refused: block %d overlaps block %d at column %lld, row %lld", index, cell,
                static_cast<long long>(cx), static_cast<long long>(cy));
        // `records` is still empty here, because it was cleared on entry and accepted blocks
        // collect in `read` until the end.
        return false;
      }
      cell = index;
    }
    read.push_back(BlockRecord{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(orient),
                               static_cast<int32_t>(goal), static_cast<int32_t>(length)});
  }
  *records = std::move(read);
  return true;
}

char solverCharacterOfBlock(int32_t orient, int32_t goal, int32_t length) {
  // A length of 1 is checked first, so a one-cell block is '#' even when its key flag is set. A
  // vertical key block falls through to 'B' or 'C'.
  if (length == 1) return '#';
  if (orient == 1) {
    if (goal == 1) return 'X';
    return length == 2 ? '2' : '3';
  }
  return length == 2 ? 'B' : 'C';
}

std::string writeSolverText(const std::vector<BlockRecord>& blocks, int32_t columns, int32_t rows) {
  if (columns < 0 || rows < 0) return std::string();
  std::string text(static_cast<size_t>(columns) * static_cast<size_t>(rows), '.');
  for (const BlockRecord& b : blocks) {
    char c = solverCharacterOfBlock(b.orient, b.goal, b.length);
    for (int64_t i = 0; i < b.length; ++i) {
      int64_t x = b.orient == 1 ? int64_t{b.column} + i : b.column;
      int64_t y = b.orient == 1 ? b.row : int64_t{b.row} + i;
      // Out-of-board cells are skipped instead of wrapping into the next row. Where blocks
      // overlap, the later block's character wins.
      if (x >= 0 && y >= 0 && x < columns && y < rows) text[static_cast<size_t>(y * columns + x)] = c;
    }
  }
  return text;
}

bool exitCellOfKeyBlock(const BlockRecord& key, int32_t puzzleType, CGPoint* exit, int32_t columns) {
  if (key.orient != 1 || key.goal != 1) return false;
  if (puzzleType == 0 || puzzleType == 1) {
    *exit = CGPointMake(columns - 1, key.row);
    return true;
  }
  if (puzzleType == 4 || puzzleType == 5) {
    *exit = CGPointMake(0, key.row);
    return true;
  }
  return false;
}

std::string blockListOfSolverText(const std::string& state) {
  // The working copy is changed as blocks are found, so the caller's text stays untouched.
  std::string work = state;
  std::string blocks;
  for (size_t i = 0; i < work.size(); ++i) {
    char e = work[i];
    if (e == '.') continue;
    int32_t row = static_cast<int32_t>(i) / kBoardColumns, column = static_cast<int32_t>(i) % kBoardColumns;
    int32_t length = e == '#' ? 1 : (e == '3' || e == 'C') ? 3 : 2;
    int32_t orient = (e == '2' || e == '3' || e == 'X') ? 1 : 0;
    int32_t goal = e == 'X' ? 1 : 0;
    blocks += os::format("%d,%d,%d,%d,%d ", column, row, orient, goal, length);
    for (int32_t k = 0; k < length; ++k) {
      int32_t r = orient ? row : row + k, c = orient ? column + k : column;
      size_t index = static_cast<size_t>(r) * kBoardColumns + static_cast<size_t>(c);
      // Every covered cell is blanked so that later cells of the same block are not emitted again.
      // Example: "XX" at the start of row 0 gives "0,0,1,1,2 " once. The column check stops a
      // horizontal block from running into the next row.
      if (c < kBoardColumns && index < work.size()) work[index] = '.';
    }
  }
  return blocks;
}
