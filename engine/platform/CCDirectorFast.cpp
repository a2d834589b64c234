/*
 * Runs frames from a loop on the main thread. startAnimation sets isRunning_ and queues mainLoop
 * on the main queue; mainLoop then drains the run loop, draws and drains again, pass after pass,
 * until stopAnimation clears the flag. Pausing only adds a 0.25 s sleep per pass, and drawScene
 * still runs.
 */
#include "engine/platform/CCDirectorFast.h"

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"

CCDirector* CCDirectorFast::sharedDirector() { return makeSharedDirector<CCDirectorFast>(); }

bool CCDirectorFast::init() {
  if (!CCDirectorIOS::init()) return false;
  isRunning_ = false;
  return true;
}

void CCDirectorFast::startAnimation() {
  currentTime(lastUpdate_);
  CCAssert(!isRunning_, "isRunning must be NO. Calling startAnimation twice?");
  isRunning_ = true;
  os::dispatchMain([] {
    // The director is looked up when the task runs. If the shared director is not a CCDirectorFast
    // by then, nothing runs.
    if (auto* fast = dynamic_cast<CCDirectorFast*>(CCDirector::sharedDirector())) fast->mainLoop();
  });
}

void CCDirectorFast::mainLoop() {
  // Keeps the director alive for the whole loop, however long it runs.
  os::Ref<CCDirectorFast> self(this);
  os::RunLoop& loop = os::RunLoop::main();
  while (isRunning_) {
    os::AutoreleasePool pool;
    while (loop.runOnce()) {
    }
    if (isPaused_) loop.sleep(0.25);
    drawScene();
    while (loop.runOnce()) {
    }
  }
}

void CCDirectorFast::stopAnimation() { isRunning_ = false; }

void CCDirectorFast::setAnimationInterval(double interval) {
  (void)interval;
  CCLOG("FastDirectory doesn't support setAnimationInterval, yet");
}
