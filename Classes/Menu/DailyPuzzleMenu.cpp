/*
 * Builds the daily puzzle page, whose back button leads to the puzzle mode menu.
 */
#include "Classes/Menu/DailyPuzzleMenu.h"

DailyPuzzleMenu* DailyPuzzleMenu::node() { return os::create<DailyPuzzleMenu>(); }

uint32_t DailyPuzzleMenu::backPage() const { return kPuzzleModeMenu; }
