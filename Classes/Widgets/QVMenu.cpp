/*
 * Builds button menus from a list that ends at its first nullptr. Touches are matched to enabled
 * children by their own rectangles. A press tracks only the item it began on: moving highlights or
 * unhighlights it, and lifting the finger fires it only over that same item.
 */
#include "Classes/Widgets/QVMenu.h"

#include <vector>

#include "engine/CCDirector.h"
#include "os/foundation/Touch.h"

QVMenu* QVMenu::menuWithItems(std::initializer_list<CCMenuItem*> items) {
  std::vector<CCMenuItem*> list;
  for (CCMenuItem* item : items) {
    // Collecting stops at the first null, so {a, nullptr, b} holds only a.
    if (!item) break;
    list.push_back(item);
  }
  return os::create<QVMenu>([&](QVMenu* menu) { return menu->initWithItems(list); });
}

CCMenuItem* QVMenu::itemForTouch(UITouch* touch) {
  if (!touch || !children_) return nullptr;
  CGPoint location = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
  for (os::Object* object : *children_) {
    auto* item = static_cast<CCMenuItem*>(object);
    if (!item->isEnabled()) continue;
    CGPoint local = item->convertToNodeSpace(location);
    CGRect r = item->rect();
    // The touch is already in the item's own space, so the rectangle is taken from the origin.
    r.origin = CGPointZero;
    if (CGRectContainsPoint(r, local)) return item;
  }
  return nullptr;
}

void QVMenu::ccTouchMoved(UITouch* touch, UIEvent*) {
  if (state_ != kCCMenuStateTrackingTouch || !selectedItem_) return;
  // Moving never changes the tracked item. It is highlighted while the finger is over it and
  // unhighlighted while it is off.
  if (itemForTouch(touch) == selectedItem_) {
    selectedItem_->selected();
  } else {
    selectedItem_->unselected();
  }
}

void QVMenu::ccTouchEnded(UITouch* touch, UIEvent*) {
  if (!touch) {
    if (selectedItem_) selectedItem_->unselected();
    selectedItem_ = nullptr;
    state_ = kCCMenuStateWaiting;
    return;
  }
  if (state_ != kCCMenuStateTrackingTouch) return;
  state_ = kCCMenuStateWaiting;
  if (!selectedItem_) return;
  os::Ref<CCMenuItem> item(selectedItem_);  // the action may take the item, or the whole menu, away
  os::Ref<QVMenu> self(this);
  // The pending item is cleared and unselected before activation, so the action runs with the menu
  // already idle.
  selectedItem_ = nullptr;
  item->unselected();
  if (itemForTouch(touch) == item.get()) item->activate();
}
