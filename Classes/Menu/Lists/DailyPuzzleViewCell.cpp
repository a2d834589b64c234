/*
 * Fills a daily puzzle row: it works out the display number and the minimum moves for the puzzle
 * index, then hands everything to the inherited fill.
 */
#include "Classes/Menu/Lists/DailyPuzzleViewCell.h"

#include "Classes/GameData/AppGlobals.h"

DailyPuzzleViewCell* DailyPuzzleViewCell::cell() {
  return os::create<DailyPuzzleViewCell>(
      [](DailyPuzzleViewCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kIdentifier); });
}

void DailyPuzzleViewCell::setPuzzle(uint64_t puzzle, uint64_t moves, uint64_t rank, uint64_t mode,
                                    bool hasRecorded) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t minimum = globals->minimumMovesForPuzzle(static_cast<uint32_t>(puzzle), 0, true);
  // Rows count from 1, so index 0 shows as the daily label followed by 1.
  std::string number = globals->getLocalizeString("game_daily") + " " + std::to_string(puzzle + 1);
  fill(moves, mode, rank, number, minimum, 0, static_cast<int32_t>(puzzle), true, hasRecorded);
}

// Named images are cached: this is made once.
UIImage* DailyPuzzleViewCell::checkmarkImage() const { return UIImage::imageNamed("checkmark.png"); }
