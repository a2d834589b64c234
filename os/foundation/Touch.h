#pragma once
// A finger on the screen, and the event that carries a set of them. Locations are in the view's points with the
// origin at the top left, as touches arrive on a phone.

#include <cstdint>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class UITouch : public os::Object {
 public:
  enum class Phase { Began, Moved, Stationary, Ended, Cancelled };

  // The touch's current and previous locations in the view's coordinates (the one view the engine draws into).
  CGPoint locationInView(const os::Object* view) const {
    (void)view;
    return location_;
  }
  CGPoint previousLocationInView(const os::Object* view) const {
    (void)view;
    return previousLocation_;
  }
  os::Object* view() const { return view_; }
  Phase phase() const { return phase_; }
  double timestamp() const { return timestamp_; }
  uint32_t tapCount() const { return tapCount_; }

  // Set by whoever turns input into touches.
  void moveTo(CGPoint location) {
    previousLocation_ = location_;
    location_ = location;
  }
  void setLocation(CGPoint location) { location_ = previousLocation_ = location; }
  void setView(os::Object* view) { view_ = view; }
  void setPhase(Phase phase) { phase_ = phase; }
  void setTimestamp(double seconds) { timestamp_ = seconds; }
  void setTapCount(uint32_t count) { tapCount_ = count; }

 private:
  CGPoint location_ = CGPointZero;
  CGPoint previousLocation_ = CGPointZero;
  os::Object* view_ = nullptr;  // not retained
  Phase phase_ = Phase::Began;
  double timestamp_ = 0;
  uint32_t tapCount_ = 0;
};

// The event a touch set arrives with.
class UIEvent : public os::Object {
 public:
  double timestamp() const { return timestamp_; }
  void setTimestamp(double seconds) { timestamp_ = seconds; }

 private:
  double timestamp_ = 0;
};

// The touches of one event, in the order they arrived. Whoever delivers a set keeps its touches alive for the call.
using UITouchSet = std::vector<UITouch*>;
