#pragma once
// The root node the director runs: as large as the window, its origin at its position, anchor point centred.

#include "engine/CCNode.h"

class CCScene : public CCNode {
 public:
  static CCScene* node();
  bool init() override;
};
