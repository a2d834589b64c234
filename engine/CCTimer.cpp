/*
 * Builds selector timers and advances them one frame at a time. The first update only arms the
 * timer. Each later update adds dt and, once the delay or interval is reached, calls the target's
 * selector with the time accumulated so far. A counted timer then removes itself through the
 * shared scheduler.
 */
#include "engine/CCTimer.h"

#include "engine/CCScheduler.h"
#include "os/foundation/Assert.h"

bool CCTimer::init() {
  CCAssert(false, "CCTimer: Init not supported.");
  return false;
}

CCTimer* CCTimer::timerWithTarget(os::Object* target, os::Selector selector) {
  return os::create<CCTimer>([&](CCTimer* t) { return t->initWithTarget(target, selector); });
}

CCTimer* CCTimer::timerWithTarget(os::Object* target, os::Selector selector, float interval) {
  return os::create<CCTimer>(
      [&](CCTimer* t) { return t->initWithTarget(target, selector, interval, kCCRepeatForever, 0); });
}

bool CCTimer::initWithTarget(os::Object* target_, os::Selector selector_) {
  return initWithTarget(target_, selector_, 0, kCCRepeatForever, 0);
}

bool CCTimer::initWithTarget(os::Object* target_, os::Selector selector_, float seconds, uint32_t repeat_,
                             float delay_) {
  target = target_;
  selector = selector_;
  impMethod = selector_;
  elapsed = -1;
  interval = seconds;
  delay = delay_;
  useDelay = delay_ > 0;
  repeat = repeat_;
  runForever = repeat_ == kCCRepeatForever;
  return true;
}

std::string CCTimer::description() const {
  return os::format("<%s = %08X | target:%s selector:(%s)>", ccClassName(this).c_str(), ccAddress(this),
                    ccClassName(target).c_str(), selector.name().c_str());
}

void CCTimer::update(float dt) {
  // Arming step: the dt of this first frame is dropped, so counting starts on the next update.
  if (elapsed == -1) {
    elapsed = 0;
    nTimesExecuted = 0;
    return;
  }
  elapsed += dt;
  // The forever, no-delay path never counts firings, so the repeat check below is never reached
  // from it.
  if (runForever && !useDelay) {
    if (elapsed >= interval) {
      impMethod.invoke(target, elapsed);
      elapsed = 0;
    }
    return;
  }
  if (useDelay) {
    if (elapsed >= delay) {
      impMethod.invoke(target, elapsed);
      // Overshoot past the delay carries into the interval phase, e.g. delay 1 and elapsed 1.25
      // leaves 0.25; the interval branch resets to 0 and drops its overshoot.
      elapsed = elapsed - delay;
      nTimesExecuted += 1;
      useDelay = false;
    }
  } else if (elapsed >= interval) {
    impMethod.invoke(target, elapsed);
    elapsed = 0;
    nTimesExecuted += 1;
  }
  // With repeat 2 the timer fires at counts 1, 2 and 3, and after the third firing 3 > 2 removes
  // it.
  if (nTimesExecuted > repeat) CCScheduler::sharedScheduler()->unscheduleSelector(selector, target);
}
