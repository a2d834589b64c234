/*
 * Holds a pack's puzzle range, name and new-puzzle flag, all set together by initWithPackNumber,
 * and counts the puzzles in that range.
 */
#include "Classes/GameData/SubPack.h"

#include <algorithm>

bool SubPack::initWithPackNumber(int32_t packNumber, const std::string& name, int32_t start, int32_t end,
                                 bool containNewPuzzles) {
  setPackNumber(packNumber);
  setPackName(name);
  setStartPuzzle(start);
  setEndPuzzle(end);
  setContainNewPuzzles(containNewPuzzles);
  return true;
}

uint32_t SubPack::numberOfPuzzlesInPack() const {
  // Widened to 64 bits so that subtracting two int32 bounds cannot overflow. Bounds count the same
  // in either order: start 12 and end 10 give 3.
  int64_t high = std::max(startPuzzle_, endPuzzle_);
  int64_t low = std::min(startPuzzle_, endPuzzle_);
  return static_cast<uint32_t>(high - low + 1);
}
