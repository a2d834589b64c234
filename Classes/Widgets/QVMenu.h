#pragma once
// The button menu of the play screens. A press stays on the item it began on: sliding onto another button does not
// press that one, and the press fires only when the finger is lifted over the item it began on. Items are found
// by rectangle among the enabled ones, shown or not.

#include <initializer_list>

#include "engine/graphics/CCMenu.h"

class QVMenu : public CCMenu {
 public:
  static QVMenu* menuWithItems(std::initializer_list<CCMenuItem*> items);

  // The first enabled child, in child order, whose own rectangle holds the touch; visibility is not tested.
  CCMenuItem* itemForTouch(UITouch* touch) override;

  void ccTouchMoved(UITouch* touch, UIEvent* event) override;
  // Without a touch (nullptr) a press left pending is let go without firing; the menu waits again either way.
  void ccTouchEnded(UITouch* touch, UIEvent* event) override;
};
