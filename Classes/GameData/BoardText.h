#pragma once
// The two text forms of a board and the block data word.
//
// Block list text: records of five decimal integers (column and row of the top-left cell, 1 for horizontal,
// 1 for the key block, length: 1 for a one-cell fixed block, else 2 or 3); commas, spaces and line breaks all
// separate numbers, a record is simply the next five.
//
// Solver text: one character a cell, row by row from the top, left to right: "." nothing, "#" a one-cell fixed
// block, "B"/"C" a vertical block of length 2/3, "2"/"3" a horizontal block of length 2/3, "X" the key block.
//
// Block data word: column in bits 8-11, row in bits 4-7, horizontal in bit 3, key block in bit 2, length in
// bits 0-1.

#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/Geometry.h"

// Every board of the game is 6 by 6 cells.
inline constexpr int32_t kBoardColumns = 6;
inline constexpr int32_t kBoardRows = 6;

// One block as the block list text describes it.
struct BlockRecord {
  int32_t column = 0;
  int32_t row = 0;
  int32_t orient = 0;  // 1 horizontal, 0 vertical
  int32_t goal = 0;    // 1 for the key block
  int32_t length = 0;  // 1 fixed, 2 or 3

  uint32_t dataWord() const;
  static BlockRecord fromDataWord(uint32_t data);

  bool operator==(const BlockRecord&) const = default;
};

// Reads block list text into records, in the order written. A text that ends in the middle of a record, holds
// anything but numbers and separators, or has a block that does not fit the grid (a cell outside it, a length
// other than 1 to 3, a flag other than 0 or 1) or overlaps an earlier one is refused: the answer is false, a log
// line says why, and `records` is left empty.
bool readBlockList(const std::string& text, std::vector<BlockRecord>* records, int32_t columns = kBoardColumns,
                   int32_t rows = kBoardRows);

// The solver text of blocks standing on a board of columns x rows cells: a horizontal block is "X" when it is
// the key block, else "2" or "3" by length; a vertical one "B" or "C"; a one-cell block is always "#". Cells
// outside the board are not written.
std::string writeSolverText(const std::vector<BlockRecord>& blocks, int32_t columns = kBoardColumns,
                            int32_t rows = kBoardRows);

// The block list text of solver text on a 6-column board, cell by cell from the top left: each block written once,
// from its first cell. Cells of the text that are not 6-column cells are never written.
std::string blockListOfSolverText(const std::string& state);

// The character a block is written with in solver text.
char solverCharacterOfBlock(int32_t orient, int32_t goal, int32_t length);

// The exit cell that the solver is given for a horizontal key block: the right column of its row for puzzle
// symmetry types 0 and 1, the left column for types 4 and 5. Answers false (and leaves `exit` alone) for a
// block that is not a horizontal key block, or any other type.
bool exitCellOfKeyBlock(const BlockRecord& key, int32_t puzzleType, CGPoint* exit, int32_t columns = kBoardColumns);
