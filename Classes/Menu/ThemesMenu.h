#pragma once
// The themes page (page 7); back leads to the options.

#include "Classes/Menu/NavigationMenuLayer.h"

class ThemesMenu : public NavigationMenuLayer {
 public:
  static ThemesMenu* node();
  std::string getTitleLocalizeTextId() const override { return "menu_themes"; }
  uint32_t backPage() const override;
};
