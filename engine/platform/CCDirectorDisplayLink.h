#pragma once
// Frames driven by the display's refresh: every n-th refresh, n being the animation interval in sixtieths of a
// second (1/60 s gives every refresh, the paused 0.25 s every 15th).

#include <cstdint>

#include "engine/platform/CCDirectorIOS.h"
#include "os/foundation/RunLoop.h"

class CCDirectorDisplayLink : public CCDirectorIOS {
 public:
  // The director, made a CCDirectorDisplayLink when none exists yet.
  static CCDirector* sharedDirector();

  // Asserts "displayLink must be nil. Calling startAnimation twice?".
  void startAnimation() override;
  void stopAnimation() override;
  // Stores the interval; a running link is made again with it.
  void setAnimationInterval(double interval) override;
  // One frame.
  void mainLoop();

  bool isAnimating() const { return displayLink != 0; }
  // The refreshes per frame of the running link (0 when none runs).
  int64_t frameInterval() const { return displayLink ? frameInterval_ : 0; }

 protected:
  os::RunLoop::Id displayLink = 0;  // the run loop holds the link, and the link the director
  int64_t frameInterval_ = 0;
};
