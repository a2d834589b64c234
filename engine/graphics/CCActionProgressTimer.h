#pragma once
// Interval actions that animate a progress timer's percentage: to a value from wherever the timer stands (a full
// timer restarts from empty), or from one value to another.

#include "engine/CCActionInterval.h"

class CCProgressTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCProgressTo)
  using CCActionInterval::initWithDuration;

  static CCProgressTo* actionWithDuration(float duration, float percent);
  virtual bool initWithDuration(float duration, float percent);
  CCAction* copyWithZone(void* zone) const override;
  // The start is the timer's percentage, except that 100 starts from 0.
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  float to_ = 0;
  float from_ = 0;
};

class CCProgressFromTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCProgressFromTo)
  using CCActionInterval::initWithDuration;

  static CCProgressFromTo* actionWithDuration(float duration, float fromPercentage, float toPercentage);
  virtual bool initWithDuration(float duration, float fromPercentage, float toPercentage);
  CCAction* copyWithZone(void* zone) const override;
  // The same duration with the two percentages exchanged.
  CCActionInterval* reverse() override;
  void update(float t) override;

  float from() const { return from_; }
  float to() const { return to_; }

 protected:
  float to_ = 0;
  float from_ = 0;
};
