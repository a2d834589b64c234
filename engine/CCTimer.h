#pragma once
// A selector timer: calls one selector of a target (one float argument) every `interval` seconds, `repeat` + 1
// times in all or forever, optionally after a first `delay`. The scheduler owns the timers it advances.

#include <cstdint>
#include <string>

#include "engine/ccMacros.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

class CCTimer : public os::Object {
 public:
  // Timers need a target and a selector: the plain init asserts "CCTimer: Init not supported." and fails.
  bool init();

  // Autoreleased timers that fire forever with no delay, every tick or every `interval` seconds.
  static CCTimer* timerWithTarget(os::Object* target, os::Selector selector);
  static CCTimer* timerWithTarget(os::Object* target, os::Selector selector, float interval);

  bool initWithTarget(os::Object* target, os::Selector selector);
  bool initWithTarget(os::Object* target, os::Selector selector, float interval, uint32_t repeat, float delay);

  std::string description() const override;

  // Advances the timer by one time step and fires it when due; a counted timer that has fired repeat + 1 times
  // unschedules itself from the shared scheduler.
  void update(float dt);

  // The interval accessors; the getter carries a prefix because the field has the plain name.
  float getInterval() const { return interval; }
  void setInterval(float seconds) { interval = seconds; }

  os::Object* target = nullptr;  // not retained
  os::Selector impMethod;        // the target's implementation, taken once at creation
  float elapsed = -1;            // -1 before the first step
  bool runForever = false;
  bool useDelay = false;
  uint32_t nTimesExecuted = 0;
  uint32_t repeat = 0;
  float delay = 0;
  float interval = 0;
  os::Selector selector;
};
