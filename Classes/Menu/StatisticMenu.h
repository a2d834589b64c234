#pragma once
// The statistics page (page 8); back leads to the options.

#include "Classes/Menu/NavigationMenuLayer.h"

class StatisticMenu : public NavigationMenuLayer {
 public:
  static StatisticMenu* node();
  std::string getTitleLocalizeTextId() const override { return "menu_statistics"; }
  uint32_t backPage() const override;
};
