/*
 * Paces frames from a background thread. On each pass the thread queues a drawScene on the main
 * queue and blocks until that task reports the frame done. A Pacing record, shared by the thread,
 * the queued tasks and the director, carries the frameDone and cancelled flags under its mutex.
 * stopAnimation sets cancelled to wake any waiter, then joins the thread.
 */
#include "engine/platform/CCDirectorFastThreaded.h"

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"

CCDirector* CCDirectorFastThreaded::sharedDirector() { return makeSharedDirector<CCDirectorFastThreaded>(); }

bool CCDirectorFastThreaded::init() {
  if (!CCDirectorIOS::init()) return false;
  isRunning_ = false;
  return true;
}

CCDirectorFastThreaded::~CCDirectorFastThreaded() { stopAnimation(); }

void CCDirectorFastThreaded::startAnimation() {
  currentTime(lastUpdate_);
  CCAssert(!isRunning_, "isRunning must be NO. Calling startAnimation twice?");
  isRunning_ = true;
  // A fresh record is made for each run, so a cancel from an earlier run is not seen. The thread
  // holds its own copy, which outlives pacing_.reset().
  pacing_ = std::make_shared<Pacing>();
  thread_ = std::thread([this, pacing = pacing_] { pace(pacing); });
}

void CCDirectorFastThreaded::mainLoop() {
  if (pacing_) pace(pacing_);
}

void CCDirectorFastThreaded::pace(const std::shared_ptr<Pacing>& pacing) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pacing->mutex);
      if (pacing->cancelled) return;
      // frameDone is cleared before queueing, so the wait below is satisfied only by this pass's
      // task.
      pacing->frameDone = false;
    }
    if (isRunning_) {
      // The frame is drawn by the main thread; the task keeps the director until it has run.
      os::Ref<CCDirectorFastThreaded> self(this);
      os::dispatchMain([self, pacing] {
        bool cancelled;
        {
          std::lock_guard<std::mutex> lock(pacing->mutex);
          cancelled = pacing->cancelled;
        }
        // A task queued before a stop draws nothing but still sets frameDone, so its waiter wakes.
        if (!cancelled) self->drawScene();
        std::lock_guard<std::mutex> lock(pacing->mutex);
        pacing->frameDone = true;
        pacing->changed.notify_all();
      });
      std::unique_lock<std::mutex> lock(pacing->mutex);
      pacing->changed.wait(lock, [&] { return pacing->frameDone || pacing->cancelled; });
      if (pacing->cancelled) return;
    }
    if (isPaused_) os::RunLoop::main().sleep(0.25);
  }
}

void CCDirectorFastThreaded::stopAnimation() {
  isRunning_ = false;
  if (pacing_) {
    std::lock_guard<std::mutex> lock(pacing_->mutex);
    // The cancel is what frees a pacing thread that is blocked waiting for a frame while the main
    // thread sits in join below.
    pacing_->cancelled = true;
    pacing_->changed.notify_all();
  }
  if (thread_.joinable()) {
    // A thread cannot join itself, so when the stop comes from the pacing thread it is detached
    // instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  pacing_.reset();
}

void CCDirectorFastThreaded::setAnimationInterval(double interval) {
  (void)interval;
  CCLOG("FastDirector doesn't support setAnimationInterval, yet");
}
