#pragma once
// The result dialog of a solve in challenge and daily modes: a result-form dialog titled by the star rank, with
// the stars, the move count (or the best-solution line for three stars), the minimum and the previous record in
// two columns meeting at the panel's centre line, and, for a first or improved perfect solve without a hint while
// the profile has a free hint slot, the award of one hint point, granted as the dialog is built. Its buttons are
// the result form's: menus, next, retry and share.

#include <cstdint>

#include "Classes/Widgets/BaseDialog.h"

class PuzzleSolvedDialog : public BaseDialog {
 public:
  static constexpr int64_t kAwardIconTag = 10010;

  static PuzzleSolvedDialog* dialogWithMoveCount(uint32_t moves, uint32_t perfectMove, uint32_t previousMoves,
                                                 uint32_t rank, bool isHint);
  // rank is 1 to 3; previousMoves 0 when the puzzle had no record in this mode.
  bool initWithMoveCount(uint32_t moves, uint32_t perfectMove, uint32_t previousMoves, uint32_t rank, bool isHint);

  // Whether the solve earns a hint point: a first solve or a new record, three stars, no hint, a free slot.
  static bool awardsHint(uint32_t moves, uint32_t previousMoves, uint32_t rank, bool isHint, uint32_t hintPoint,
                         uint32_t hintSlots);
};
