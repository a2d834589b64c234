#pragma once
// A menu item over a list of items of which one is shown; each activation shows the next (wrapping round) and then
// fires the toggle's action, which thus sees the new index. A toggle without items shows nothing, never advances
// and has no selected item.

#include <initializer_list>
#include <vector>

#include "engine/CCProtocols.h"
#include "engine/graphics/CCMenuItem.h"
#include "engine/support/CCArray.h"

class CCMenuItemToggle : public CCMenuItem, public CCRGBAProtocol {
 public:
  // The items up to the first null.
  static CCMenuItemToggle* itemWithTarget(os::Object* target, os::Selector selector,
                                          std::initializer_list<CCMenuItem*> items);
  static CCMenuItemToggle* itemWithBlock(Block block, std::initializer_list<CCMenuItem*> items);

  // Shows the first item.
  virtual bool initWithTarget(os::Object* target, os::Selector selector, const std::vector<CCMenuItem*>& items);
  virtual bool initWithBlock(Block block, const std::vector<CCMenuItem*>& items);

  // Shows the item at the index, centred, and takes its size. The shown item is swapped without cleanup, so its
  // actions survive. The current index, or one that names no item, changes nothing.
  void setSelectedIndex(uint64_t index);
  uint64_t selectedIndex() const { return selectedIndex_; }
  // The shown item, or null when the toggle has none.
  CCMenuItem* selectedItem() const;

  void selected() override;
  void unselected() override;
  void activate() override;
  void setIsEnabled(bool enabled) override;

  // Kept, and sent to every item.
  void setOpacity(uint8_t opacity) override;
  uint8_t opacity() const override { return opacity_; }
  void setColor(ccColor3B color) override;
  ccColor3B color() const override { return color_; }

  CCArray* subItems() const { return subItems_; }
  void setSubItems(CCArray* items) { subItems_ = items; }

 protected:
  using CCMenuItem::initWithBlock;
  using CCMenuItem::initWithTarget;

  uint64_t selectedIndex_ = 0;
  os::Ref<CCArray> subItems_;
  uint8_t opacity_ = 0;
  ccColor3B color_ = ccBLACK;
};
