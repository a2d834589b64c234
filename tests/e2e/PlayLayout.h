#pragma once
// Where the play scene puts things on each device, for the headless play tests, and the drags that move its
// blocks: one free cell for any block, or a whole shortest solution found by the game's own solver.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameData/BoardText.h"
#include "Classes/Puzzle/BasicSolver.h"
#include "os/foundation/Assert.h"
#include "tests/e2e/E2ESupport.h"

namespace vardle::test {

// In points from the top left unless said otherwise.
struct Device {
  const char* name;
  double w, h;
  double boardX, boardY;  // the board box's origin, engine coordinates (from the bottom)
  double box, cell;       // the box's side and a whole cell
  double buttonsY;        // the button row, from the bottom
  double pauseX, hintX, undoX, resetX;  // the buttons, from the centre
  double arrowsRow;  // row D, from the top
  double relaxLeft, relaxRight, challengeLeft, challengeRight;
  double resumeX, resumeY;  // the pause board's Resume button
  double resultRowDrop;     // the result dialog's button row below the centre
  double resultShare;       // the width of its share button, which spaces the row

  double hintToggleX() const { return w / 2 + hintX; }
  double buttonRowY() const { return h - buttonsY; }
  // The result dialog's Next and Retry buttons.
  double resultNextX() const { return w / 2 - 0.45 * resultShare; }
  double resultRetryX() const { return w / 2 + 0.45 * resultShare - 5 * (resultShare / 60); }
  double resultButtonsY() const { return h / 2 + resultRowDrop; }
};

inline const Device kDevices[] = {
    {"iphone", 320, 480, 10, 58, 300, 50, 26, -120, -40, 40, 120, 68, -100, 100, -130, 35, 160, 193, 85, 60},
    {"iphone5", 320, 568, 10, 102, 300, 50, 54, -120, -40, 40, 120, 100, -100, 100, -130, 35, 160, 237, 85, 60},
    {"iphonex", 375, 812, 14, 242, 300, 58, 154, -120, -40, 40, 120, 195, -100, 100, -145, 35, 187.5, 350, 85, 60},
    {"ipad", 768, 1024, 24, 100, 720, 120, 44, -260, -85, 85, 260, 110, -300, 300, -300, 50, 384, 422, 170, 120},
};

inline void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

// One block of a puzzle's board text ("column,row,horizontal,key,length" entries).
struct BlockSpec {
  int column, row;
  bool horizontal;
  int length;
  bool key = false;
};

inline std::vector<BlockSpec> blocksOf(int pack, int puzzle) {
  std::string text = sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db",
                             os::format("SELECT board FROM puzzles WHERE pack=%d AND puzzle=%d", pack, puzzle));
  std::vector<BlockSpec> blocks;
  std::istringstream in(text);
  std::string entry;
  while (in >> entry) {
    int c = 0, r = 0, h = 0, k = 0, l = 0;
    if (std::sscanf(entry.c_str(), "%d,%d,%d,%d,%d", &c, &r, &h, &k, &l) == 5)
      blocks.push_back({c, r, h == 1, l, k == 1});
  }
  return blocks;
}

// The centre of a block on the screen.
inline CGPoint blockCentre(const Device& d, const BlockSpec& b) {
  double c = d.cell;
  return CGPointMake(d.boardX + b.column * c + (b.horizontal ? c * b.length : c) / 2,
                     d.h - (d.boardY + d.box - b.row * c - (b.horizontal ? c : c * b.length) / 2));
}

// The puzzle's shortest solution from its start, as the game's solver finds it, one "drag" (and a short wait) a
// move; `moves` tells how many. Empty when the board cannot be read or solved.
inline std::string solutionDrags(const Device& d, int pack, int puzzle, size_t* moves = nullptr) {
  std::vector<BlockSpec> blocks = blocksOf(pack, puzzle);
  std::vector<BlockRecord> records;
  CGPoint exit = CGPointZero;
  for (const BlockSpec& b : blocks) {
    BlockRecord r{b.column, b.row, b.horizontal ? 1 : 0, b.key ? 1 : 0, b.length};
    records.push_back(r);
    if (b.key) exitCellOfKeyBlock(r, 0, &exit);
  }
  std::vector<uint64_t> codes = BasicSolver::searchMoves(writeSolverText(records), exit);
  std::reverse(codes.begin(), codes.end());  // the list holds the last move first
  if (moves) *moves = codes.size();
  std::string script;
  for (uint64_t code : codes) {
    int column = static_cast<int>(code >> 12 & 15), row = static_cast<int>(code >> 8 & 15);
    int direction = static_cast<int>(code >> 4 & 15), cells = static_cast<int>(code & 15);
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [&](const BlockSpec& b) { return b.column == column && b.row == row; });
    if (it == blocks.end()) return "";
    int dc = direction == 1 ? -cells : direction == 2 ? cells : 0;
    int dr = direction == 4 ? -cells : direction == 8 ? cells : 0;
    CGPoint from = blockCentre(d, *it);
    script += os::format("drag %g %g %g %g 0.3\nwait 0.4\n", from.x, from.y, from.x + dc * d.cell,
                         from.y + dr * d.cell);
    it->column += dc;
    it->row += dr;
  }
  return script;
}

}  // namespace vardle::test
