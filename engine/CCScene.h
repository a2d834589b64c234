#pragma once
// The root node the director runs: as large as the window, its origin at its position, anchor point centred.

#include "engine/CCNode.h"

class CCScene : public CCNode {
 public:
  static CCScene* node();
  bool init() override;

  // Whether this scene is a transition between two others (CCTransitionScene answers true). The director does not
  // enter a scene that a transition replaces, nor exit the one a transition replaces: the transition does.
  virtual bool isTransitionScene() const { return false; }
};
