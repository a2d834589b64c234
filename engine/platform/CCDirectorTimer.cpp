/*
 * Drives the director's frames with a repeating timer on the main run loop. startAnimation
 * registers the timer, which holds a reference to the director and calls mainLoop once per
 * animation interval; stopAnimation invalidates it, and setAnimationInterval restarts a running
 * timer.
 */
#include "engine/platform/CCDirectorTimer.h"

#include "os/foundation/Assert.h"

CCDirector* CCDirectorTimer::sharedDirector() { return makeSharedDirector<CCDirectorTimer>(); }

void CCDirectorTimer::startAnimation() {
  currentTime(lastUpdate_);
  CCAssert(animationTimer == 0, "animationTimer must be nil. Calling startAnimation twice?");
  os::Ref<CCDirectorTimer> self(this);
  animationTimer = os::RunLoop::main().addTimer(animationInterval_, [self] { self->mainLoop(); });
}

void CCDirectorTimer::stopAnimation() {
  os::RunLoop::Id timer = animationTimer;
  animationTimer = 0;
  os::RunLoop::main().invalidate(timer);
}

void CCDirectorTimer::setAnimationInterval(double interval) {
  animationInterval_ = interval;
  if (animationTimer) {
    // The stop has to come first: it clears animationTimer, which startAnimation asserts is zero
    // before it registers the timer again at the new interval.
    stopAnimation();
    startAnimation();
  }
}

void CCDirectorTimer::mainLoop() {
  drawSceneUnlessItStands();
}
