#pragma once
// The layer that turns touches into button presses. Its children are menu items only. It registers as a targeted
// touch delegate at priority -128 that swallows the touches it claims, follows the finger from item to item while
// it is down, and activates the item under the finger when it is lifted. It also lays its items out in a column,
// a row, or a grid given by counts per row or per column, and passes opacity and colour on to its items.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCProtocols.h"
#include "engine/graphics/CCMenuItem.h"

// The menu's touch states.
inline constexpr int32_t kCCMenuStateWaiting = 0;
inline constexpr int32_t kCCMenuStateTrackingTouch = 1;

inline constexpr int32_t kCCMenuTouchPriority = -128;

class CCMenu : public CCLayer, public CCRGBAProtocol {
 public:
  // The items up to the first null, with z orders 0, 1, 2, ...
  static CCMenu* menuWithItems(std::initializer_list<CCMenuItem*> items);

  // Refused: asserts "CCMenu: Init not supported.".
  bool init() override;
  // Window-sized, centred on the window, anchor (0.5, 0.5) not relative, touches on.
  virtual bool initWithItems(const std::vector<CCMenuItem*>& items);

  using CCNode::addChild;
  // Asserts "Menu only supports MenuItem objects as children".
  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  // A press in progress is let go (the item is unselected) before the menu leaves.
  void onExit() override;

  void registerWithTouchDispatcher() override;
  // The first visible, enabled child whose rectangle holds the touch, or null.
  virtual CCMenuItem* itemForTouch(UITouch* touch);

  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  void ccTouchEnded(UITouch* touch, UIEvent* event) override;
  void ccTouchCancelled(UITouch* touch, UIEvent* event) override;
  void ccTouchMoved(UITouch* touch, UIEvent* event) override;
  int32_t implementedTargetedTouchMethods() const override { return 15; }

  // A column centred on the menu's origin, the first item at the top; 5 points apart by default.
  void alignItemsVertically();
  void alignItemsVerticallyWithPadding(float padding);
  // A row centred on the menu's origin, the first item at the left.
  void alignItemsHorizontally();
  void alignItemsHorizontallyWithPadding(float padding);
  // Rows from the top holding the given numbers of items, spread across the window's width.
  void alignItemsInColumns(std::initializer_list<uint64_t> columns);
  void alignItemsInColumns(const std::vector<uint64_t>& columns);
  // Columns from the left holding the given numbers of items.
  void alignItemsInRows(std::initializer_list<uint64_t> rows);
  void alignItemsInRows(const std::vector<uint64_t>& rows);

  // Sent to every child that takes them; the menu keeps the last value only to answer it.
  void setOpacity(uint8_t opacity) override;
  uint8_t opacity() const override { return opacity_; }
  void setColor(ccColor3B color) override;
  ccColor3B color() const override { return color_; }

  int32_t state() const { return state_; }
  CCMenuItem* selectedItem() const { return selectedItem_; }

 protected:
  int32_t state_ = kCCMenuStateWaiting;
  CCMenuItem* selectedItem_ = nullptr;  // not retained
  uint8_t opacity_ = 0;
  ccColor3B color_ = ccBLACK;
};
