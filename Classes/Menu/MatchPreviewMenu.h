#pragma once
// The match preview page (page 13); back leads to the match menu.

#include "Classes/Menu/NavigationMenuLayer.h"

class MatchPreviewMenu : public NavigationMenuLayer {
 public:
  static MatchPreviewMenu* node();
  std::string getTitleLocalizeTextId() const override { return "str_menu_multiplayer_mode"; }
  uint32_t backPage() const override;
};
