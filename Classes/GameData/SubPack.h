#pragma once
// A named range of puzzles of a pack, as the pack browser lists it.

#include <cstdint>
#include <string>

#include "os/foundation/Object.h"

class SubPack : public os::Object {
 public:
  bool initWithPackNumber(int32_t packNumber, const std::string& name, int32_t start, int32_t end,
                          bool containNewPuzzles);

  // The larger of start and end, minus the smaller, plus 1.
  uint32_t numberOfPuzzlesInPack() const;

  int32_t packNumber() const { return packNumber_; }
  void setPackNumber(int32_t value) { packNumber_ = value; }
  int32_t startPuzzle() const { return startPuzzle_; }
  void setStartPuzzle(int32_t value) { startPuzzle_ = value; }
  int32_t endPuzzle() const { return endPuzzle_; }
  void setEndPuzzle(int32_t value) { endPuzzle_ = value; }
  bool containNewPuzzles() const { return containNewPuzzles_; }
  void setContainNewPuzzles(bool value) { containNewPuzzles_ = value; }
  const std::string& packName() const { return packName_; }
  void setPackName(const std::string& value) { packName_ = value; }

 private:
  int32_t packNumber_ = 0;
  int32_t startPuzzle_ = 0;
  int32_t endPuzzle_ = 0;
  bool containNewPuzzles_ = false;
  std::string packName_;
};
