#pragma once
// Frames driven by a loop on the main thread that does not return to the run loop while it runs: between frames it
// handles whatever the run loop has pending without waiting. While paused it sleeps 0.25 s a pass.

#include <atomic>

#include "engine/platform/CCDirectorIOS.h"

class CCDirectorFast : public CCDirectorIOS {
 public:
  // The director, made a CCDirectorFast when none exists yet.
  static CCDirector* sharedDirector();

  bool init() override;
  // Asserts "isRunning must be NO. Calling startAnimation twice?"; the loop starts in the main queue's next pass.
  void startAnimation() override;
  // The loop ends after its current pass.
  void stopAnimation() override;
  // Not supported: logs and keeps the interval.
  void setAnimationInterval(double interval) override;
  void mainLoop();

  bool isRunning() const { return isRunning_.load(); }

 protected:
  std::atomic<bool> isRunning_{false};
};
