#pragma once
// Frames driven by a repeating timer of the animation interval on the main run loop.

#include "engine/platform/CCDirectorIOS.h"
#include "os/foundation/RunLoop.h"

class CCDirectorTimer : public CCDirectorIOS {
 public:
  // The director, made a CCDirectorTimer when none exists yet.
  static CCDirector* sharedDirector();

  // Asserts "animationTimer must be nil. Calling startAnimation twice?".
  void startAnimation() override;
  void stopAnimation() override;
  // Stores the interval; a running timer is made again with it.
  void setAnimationInterval(double interval) override;
  // One frame.
  void mainLoop();

  bool isAnimating() const { return animationTimer != 0; }

 protected:
  os::RunLoop::Id animationTimer = 0;  // the run loop holds the timer, and the timer the director
};
