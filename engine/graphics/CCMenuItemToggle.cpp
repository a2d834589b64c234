/*
 * Holds a list of sub-items and shows one at a time as a child tagged kCCCurrentItemTag, sized and
 * centred in the toggle. activate advances the index cyclically before firing the toggle's own
 * action, so the action sees the new choice. Pressing goes to the shown item; enabling, opacity
 * and colour go to every sub-item.
 */
#include "engine/graphics/CCMenuItemToggle.h"

#include <limits>

CCMenuItemToggle* CCMenuItemToggle::itemWithTarget(os::Object* target, os::Selector selector,
                                                   std::initializer_list<CCMenuItem*> items) {
  std::vector<CCMenuItem*> list(items);
  return os::create<CCMenuItemToggle>(
      [&](CCMenuItemToggle* t) { return t->initWithTarget(target, selector, list); });
}

CCMenuItemToggle* CCMenuItemToggle::itemWithBlock(Block block, std::initializer_list<CCMenuItem*> items) {
  std::vector<CCMenuItem*> list(items);
  return os::create<CCMenuItemToggle>([&](CCMenuItemToggle* t) { return t->initWithBlock(std::move(block), list); });
}

bool CCMenuItemToggle::initWithTarget(os::Object* target, os::Selector selector,
                                      const std::vector<CCMenuItem*>& items) {
  if (!CCMenuItem::initWithTarget(target, selector)) return false;
  subItems_ = CCArray::arrayWithCapacity(2);
  for (CCMenuItem* item : items) {
    // A null entry ends the list: {a, nullptr, b} keeps only a.
    if (!item) break;
    subItems_->addObject(item);
  }
  if (subItems_->count() == 0) {
    selectedIndex_ = 0;  // nothing to show
    return true;
  }
  // Set out of range so setSelectedIndex(0) is not rejected as the current index and actually
  // shows the first item.
  selectedIndex_ = std::numeric_limits<uint64_t>::max();
  setSelectedIndex(0);
  return true;
}

bool CCMenuItemToggle::initWithBlock(Block block, const std::vector<CCMenuItem*>& items) {
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initWithTarget(block_, blockSelector(), items);
}

void CCMenuItemToggle::setSelectedIndex(uint64_t index) {
  if (index == selectedIndex_ || !subItems_ || index >= subItems_->count()) return;
  selectedIndex_ = index;
  // Removed without cleanup, since the sub-item stays in subItems_ to be shown again.
  if (CCNode* shown = getChildByTag(kCCCurrentItemTag)) removeChild(shown, false);
  auto* item = static_cast<CCMenuItem*>(subItems_->objectAtIndex(index));
  addChild(item, 0, kCCCurrentItemTag);
  CGSize s = item->contentSize();
  setContentSize(s);
  // Sub-items are anchored at their centre, so an 80x40 item sits at (40, 20) and fills the
  // toggle.
  item->setPosition(CGPointMake(s.width / 2, s.height / 2));
}

CCMenuItem* CCMenuItemToggle::selectedItem() const {
  if (!subItems_ || selectedIndex_ >= subItems_->count()) return nullptr;
  return static_cast<CCMenuItem*>(subItems_->objectAtIndex(selectedIndex_));
}

void CCMenuItemToggle::selected() {
  CCMenuItem::selected();
  if (CCMenuItem* item = selectedItem()) item->selected();
}

void CCMenuItemToggle::unselected() {
  CCMenuItem::unselected();
  if (CCMenuItem* item = selectedItem()) item->unselected();
}

void CCMenuItemToggle::activate() {
  if (isEnabled_ && subItems_ && subItems_->count() > 0) {
    // With three items, index 2 wraps to 0; a disabled toggle stays put, and the base call fires
    // nothing.
    setSelectedIndex((selectedIndex_ + 1) % subItems_->count());
  }
  CCMenuItem::activate();
}

void CCMenuItemToggle::setIsEnabled(bool enabled) {
  CCMenuItem::setIsEnabled(enabled);
  if (!subItems_) return;
  // Reaches every sub-item, shown or not, so a later switch shows one already in the right state.
  for (os::Object* item : *subItems_) static_cast<CCMenuItem*>(item)->setIsEnabled(enabled);
}

void CCMenuItemToggle::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  if (!subItems_) return;
  for (os::Object* item : *subItems_) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(item)) rgba->setOpacity(opacity);
  }
}

void CCMenuItemToggle::setColor(ccColor3B color) {
  color_ = color;
  if (!subItems_) return;
  for (os::Object* item : *subItems_) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(item)) rgba->setColor(color);
  }
}
