#pragma once
// The pack browser page (page 3); back leads to the puzzle mode menu.

#include "Classes/Menu/NavigationMenuLayer.h"

class PuzzlePackMenu : public NavigationMenuLayer {
 public:
  static PuzzlePackMenu* node();
  std::string getTitleLocalizeTextId() const override { return "menu_puzzle_packs"; }
  uint32_t backPage() const override;
};
