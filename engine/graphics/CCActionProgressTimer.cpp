/*
 * Both actions set a progress timer's percentage on a straight line between a start and an end as
 * t runs from 0 to 1. CCProgressTo reads its start from the timer when it is started;
 * CCProgressFromTo fixes both ends at init. A target that is not a CCProgressTimer is left
 * untouched.
 */
#include "engine/graphics/CCActionProgressTimer.h"

#include "engine/graphics/CCProgressTimer.h"

namespace {
// Answers null for any other kind of node, and every caller checks for that.
CCProgressTimer* timerOf(CCNode* target) { return dynamic_cast<CCProgressTimer*>(target); }
}  // namespace

// ---- CCProgressTo

CCProgressTo* CCProgressTo::actionWithDuration(float duration, float percent) {
  return os::create<CCProgressTo>([&](CCProgressTo* a) { return a->initWithDuration(duration, percent); });
}

bool CCProgressTo::initWithDuration(float duration, float percent) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  to_ = percent;
  return true;
}

CCAction* CCProgressTo::copyWithZone(void*) const {
  return newOfSameClass<CCProgressTo>([&](CCProgressTo* a) { return a->initWithDuration(duration_, to_); });
}

void CCProgressTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  CCProgressTimer* timer = timerOf(target_);
  // The start is read when the action starts, not at init, so a copied or rerun action begins from
  // the timer's current value. A non-timer target gives 0.
  from_ = timer ? timer->percentage() : 0;
  // A full timer starts again from empty.
  if (from_ == 100) from_ = 0;
}

void CCProgressTo::update(float t) {
  // For example, going from 20 to 80, t = 0.5 gives 20 + 60·0.5 = 50.
  if (CCProgressTimer* timer = timerOf(target_)) timer->setPercentage(from_ + (to_ - from_) * t);
}

// ---- CCProgressFromTo

CCProgressFromTo* CCProgressFromTo::actionWithDuration(float duration, float fromPercentage, float toPercentage) {
  return os::create<CCProgressFromTo>(
      [&](CCProgressFromTo* a) { return a->initWithDuration(duration, fromPercentage, toPercentage); });
}

bool CCProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  to_ = toPercentage;
  from_ = fromPercentage;
  return true;
}

CCAction* CCProgressFromTo::copyWithZone(void*) const {
  return newOfSameClass<CCProgressFromTo>(
      [&](CCProgressFromTo* a) { return a->initWithDuration(duration_, from_, to_); });
}

CCActionInterval* CCProgressFromTo::reverse() {
  // Unlike copyWithZone, the reversed action is handed back autoreleased. From 70 to 10 becomes
  // from 10 to 70 over the same duration.
  return os::autorelease(
      newOfSameClass<CCProgressFromTo>([&](CCProgressFromTo* a) { return a->initWithDuration(duration_, to_, from_); }));
}

void CCProgressFromTo::update(float t) {
  // For example, from 100 to 0 at t = 0.25 gives 100 − 100·0.25 = 75.
  if (CCProgressTimer* timer = timerOf(target_)) timer->setPercentage(from_ + (to_ - from_) * t);
}
