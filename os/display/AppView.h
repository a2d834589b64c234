#pragma once
// What the application asks of its root view: to lay itself out when it is first shown, and to take the touches
// and the mouse wheel of the screen. The GL view is the root view.

#include "os/foundation/Geometry.h"
#include "os/foundation/Touch.h"

namespace os {

class AppView {
 public:
  virtual ~AppView() = default;

  // Sent once the view is shown (on the main thread, in the run-loop pass after it became the root view).
  virtual void layoutSubviews() = 0;

  // Touch sets as they happen: every touch of a set is in the same phase. Locations are the screen's points.
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event) = 0;

  // The mouse wheel or a touchpad's scrolling at a point of the screen (points), in notches: positive to the right
  // and away from the user. Nothing by default.
  virtual void scrollWheel(CGPoint point, double notchesX, double notchesY) {
    (void)point;
    (void)notchesX;
    (void)notchesY;
  }

  // A view takes one touch at a time unless this is set: while one finger (or the mouse) is down, the others
  // are not delivered at all. Off by default.
  bool multipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

 private:
  bool multipleTouchEnabled_ = false;
};

}  // namespace os
