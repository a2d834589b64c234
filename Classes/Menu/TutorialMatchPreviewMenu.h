#pragma once
// The two-player tutorial's preview page (page 15); back leads to the tutorial's match page.

#include "Classes/Menu/NavigationMenuLayer.h"

class TutorialMatchPreviewMenu : public NavigationMenuLayer {
 public:
  static TutorialMatchPreviewMenu* node();
  std::string getTitleLocalizeTextId() const override { return "str_menu_multiplayer_mode"; }
  uint32_t backPage() const override;
};
