#pragma once
// The two-player tutorial's match page (page 14); back leads to the menu the tutorial was started from (playSelected: 1 the play menu, 2 the puzzle mode menu, else the tutorial menu).

#include "Classes/Menu/NavigationMenuLayer.h"

class TutorialMatchMenu : public NavigationMenuLayer {
 public:
  static TutorialMatchMenu* node();
  std::string getTitleLocalizeTextId() const override { return "str_menu_multiplayer_mode"; }
  uint32_t backPage() const override;
};
