#pragma once
// The grid effect a node can be drawn through. For now only the face that node drawing uses: whether the effect
// is on, and the two calls around the node's drawing (capture, then draw the captured image through the grid).
// This base captures and draws nothing; the grid effects derive from it.

#include "os/Object.h"

class CCNode;

class CCGridBase : public os::Object {
 public:
  virtual bool active() const { return active_; }
  virtual void setActive(bool active) { active_ = active; }
  // Starts capturing the following drawing.
  virtual void beforeDraw() {}
  // Ends the capture and draws it for the target node.
  virtual void afterDraw(CCNode* target) { (void)target; }

 protected:
  bool active_ = false;
};
