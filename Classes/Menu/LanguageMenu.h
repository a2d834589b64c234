#pragma once
// The language page (page 6); back leads to the main menu when its flag opened the page, else to the options.

#include "Classes/Menu/NavigationMenuLayer.h"

class LanguageMenu : public NavigationMenuLayer {
 public:
  static LanguageMenu* node();
  std::string getTitleLocalizeTextId() const override { return "language"; }
  uint32_t backPage() const override;
};
