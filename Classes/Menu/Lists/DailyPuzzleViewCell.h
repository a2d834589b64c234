#pragma once
// A row of the daily puzzle list: the puzzle list's cell with the daily texts, the daily thumbnails ("thda"), the
// challenge layout in every mode and the phone's check mark on every device.

#include "Classes/Menu/Lists/PuzzleViewCell.h"

class DailyPuzzleViewCell : public PuzzleViewCell {
 public:
  static DailyPuzzleViewCell* cell();
  // Daily puzzle index, best moves (0: none), star rank, mode and whether a record exists.
  void setPuzzle(uint64_t puzzle, uint64_t moves, uint64_t rank, uint64_t mode, bool hasRecorded);
  UIImage* checkmarkImage() const override;
  const char* className() const override { return "DailyPuzzleViewCell"; }

 protected:
  bool challengeLayout() const override { return true; }
};
