#pragma once
// The credits page (page 10); back leads to the options.

#include "Classes/Menu/NavigationMenuLayer.h"

class CreditsMenu : public NavigationMenuLayer {
 public:
  static CreditsMenu* node();
  std::string getTitleLocalizeTextId() const override { return "menu_credits"; }
  uint32_t backPage() const override;
};
