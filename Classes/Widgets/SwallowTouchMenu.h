#pragma once
// A menu that registers at a priority of its own choosing (0 unless set), swallowing the touches it claims. The
// priority is read when the menu enters the stage: a change while it is on the stage applies from its next entry.

#include <cstdint>
#include <initializer_list>

#include "engine/graphics/CCMenu.h"

class SwallowTouchMenu : public CCMenu {
 public:
  static SwallowTouchMenu* menuWithItems(std::initializer_list<CCMenuItem*> items);

  void registerWithTouchDispatcher() override;

  int32_t touchPriority() const { return touchPriority_; }
  void setTouchPriority(int32_t priority) { touchPriority_ = priority; }

 private:
  int32_t touchPriority_ = 0;
};
