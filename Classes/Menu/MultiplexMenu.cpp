#include "Classes/Menu/MultiplexMenu.h"

#include "Classes/Menu/MenuLayer.h"

MultiplexMenu* MultiplexMenu::layerWithLayers(const std::vector<CCLayer*>& layers) {
  return os::create<MultiplexMenu>([&](MultiplexMenu* m) { return m->initWithLayers(layers); });
}

void MultiplexMenu::initMenus() {
  for (uint64_t i = 0; i < layers_.size(); ++i)
    if (MenuLayer* layer = menuAtIndex(i)) layer->initMenus();
}

MenuLayer* MultiplexMenu::currentMenu() const { return menuAtIndex(enabledLayer_); }

MenuLayer* MultiplexMenu::menuAtIndex(uint64_t index) const {
  if (index >= layers_.size()) return nullptr;
  return dynamic_cast<MenuLayer*>(layers_[index].get());
}
