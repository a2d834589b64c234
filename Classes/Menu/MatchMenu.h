#pragma once
// The match menu (page 12). Entering it clears the multiplayer tutorial's due state (feature state 13); back leads to the menu recorded in backFromMatchMenu (1 or 2) and clears that record.

#include "Classes/Menu/NavigationMenuLayer.h"

class MatchMenu : public NavigationMenuLayer {
 public:
  static MatchMenu* node();
  std::string getTitleLocalizeTextId() const override { return "str_menu_multiplayer_mode"; }
  uint32_t backPage() const override;
  void onEnter() override;
  void switchBack() override;
};
