/*
 * Builds a menu from its items and registers it as a targeted delegate that swallows touches, at
 * its own priority.
 */
#include "Classes/Widgets/SwallowTouchMenu.h"

#include <vector>

#include "engine/platform/CCTouchDispatcher.h"

SwallowTouchMenu* SwallowTouchMenu::menuWithItems(std::initializer_list<CCMenuItem*> items) {
  std::vector<CCMenuItem*> list;
  for (CCMenuItem* item : items) {
    // A null item ends the list: any items after it are dropped.
    if (!item) break;
    list.push_back(item);
  }
  return os::create<SwallowTouchMenu>([&](SwallowTouchMenu* menu) { return menu->initWithItems(list); });
}

void SwallowTouchMenu::registerWithTouchDispatcher() {
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, touchPriority_, true);
}
