/*
 * Sets the pack browser page's back target to the puzzle mode menu.
 */
#include "Classes/Menu/PuzzlePackMenu.h"

PuzzlePackMenu* PuzzlePackMenu::node() { return os::create<PuzzlePackMenu>(); }

uint32_t PuzzlePackMenu::backPage() const { return kPuzzleModeMenu; }
