/*
 * Drives frames from a display link on the main run loop. startAnimation adds a link that calls
 * mainLoop every frameInterval_ refreshes, and stopAnimation invalidates it. A nonzero displayLink
 * marks a running link.
 */
#include "engine/platform/CCDirectorDisplayLink.h"

#include <cmath>

#include "os/foundation/Assert.h"

CCDirector* CCDirectorDisplayLink::sharedDirector() { return makeSharedDirector<CCDirectorDisplayLink>(); }

void CCDirectorDisplayLink::startAnimation() {
  currentTime(lastUpdate_);
  CCAssert(displayLink == 0, "displayLink must be nil. Calling startAnimation twice?");
  // Below 1/60 s this gives 0, which the run loop takes as every refresh.
  frameInterval_ = static_cast<int64_t>(std::floor(animationInterval_ * 60.0));
  // The link holds a reference to the director, so the director lives while the link does.
  os::Ref<CCDirectorDisplayLink> self(this);
  displayLink = os::RunLoop::main().addDisplayLink(frameInterval_, [self] { self->mainLoop(); });
}

void CCDirectorDisplayLink::stopAnimation() {
  os::RunLoop::Id link = displayLink;
  displayLink = 0;
  os::RunLoop::main().invalidate(link);
}

void CCDirectorDisplayLink::setAnimationInterval(double interval) {
  animationInterval_ = interval;
  if (displayLink) {
    stopAnimation();
    startAnimation();
  }
}

void CCDirectorDisplayLink::mainLoop() {
  drawSceneUnlessItStands();
}
