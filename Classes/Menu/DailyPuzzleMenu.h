#pragma once
// The daily puzzle browser page (page 4); back leads to the puzzle mode menu.

#include "Classes/Menu/NavigationMenuLayer.h"

class DailyPuzzleMenu : public NavigationMenuLayer {
 public:
  static DailyPuzzleMenu* node();
  std::string getTitleLocalizeTextId() const override { return "game_daily"; }
  uint32_t backPage() const override;
};
