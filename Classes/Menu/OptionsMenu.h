#pragma once
// The options page (page 5); back leads to the main menu.

#include "Classes/Menu/NavigationMenuLayer.h"

class OptionsMenu : public NavigationMenuLayer {
 public:
  static OptionsMenu* node();
  std::string getTitleLocalizeTextId() const override { return "menu_options"; }
  uint32_t backPage() const override;
};
