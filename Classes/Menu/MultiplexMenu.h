#pragma once
// The menu scene's multiplex of the sixteen menu pages (index = page, see MenuLayer::Page). It owns the pages
// through its list; only the shown page is its child.

#include <cstdint>
#include <vector>

#include "engine/CCLayer.h"

class MenuLayer;

class MultiplexMenu : public CCLayerMultiplex {
 public:
  static MultiplexMenu* layerWithLayers(const std::vector<CCLayer*>& layers);
  // `initMenus` of every page, index 0 upwards.
  void initMenus();
  // The shown page.
  MenuLayer* currentMenu() const;
  // The page at the index, shown or not; nullptr outside the list.
  MenuLayer* menuAtIndex(uint64_t index) const;
};
