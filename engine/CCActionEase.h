#pragma once
// Easing actions: wrap one interval action, run it over the same duration and hand it a reshaped progress f(t).
// Overshooting curves (elastic, back) hand values below 0 or above 1. All curves are single precision.

#include "engine/CCActionInterval.h"

class CCActionEase : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCActionEase)
  using CCActionInterval::initWithDuration;

  static CCActionEase* actionWithAction(CCActionInterval* action);
  // Asserts "Ease: arguments must be non-nil"; takes the inner action's duration.
  virtual bool initWithAction(CCActionInterval* action);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void stop() override;
  // Hands t on unchanged.
  void update(float t) override;
  // The same class around the reversed inner action.
  CCActionInterval* reverse() override;

  CCActionInterval* innerAction() const { return other; }

 protected:
  os::Ref<CCActionInterval> other;
};

class CCEaseRateAction : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseRateAction)
  using CCActionEase::initWithAction;

  static CCEaseRateAction* actionWithAction(CCActionInterval* action, float rate);
  virtual bool initWithAction(CCActionInterval* action, float rate);
  CCAction* copyWithZone(void* zone) const override;
  // The same class around the reversed inner action, with rate 1 / rate.
  CCActionInterval* reverse() override;

  float rate() const { return rate_; }
  void setRate(float rate) { rate_ = rate; }

 protected:
  float rate_ = 0;  // the rate
};

// t to the power rate.
class CCEaseIn : public CCEaseRateAction {
 public:
  CC_ACTION_ALLOC(CCEaseIn)
  static CCEaseIn* actionWithAction(CCActionInterval* action, float rate);
  void update(float t) override;
};

// t to the power 1 / rate.
class CCEaseOut : public CCEaseRateAction {
 public:
  CC_ACTION_ALLOC(CCEaseOut)
  static CCEaseOut* actionWithAction(CCActionInterval* action, float rate);
  void update(float t) override;
};

// The in curve on the first half, mirrored on the second; meant for whole-number rates.
class CCEaseInOut : public CCEaseRateAction {
 public:
  CC_ACTION_ALLOC(CCEaseInOut)
  static CCEaseInOut* actionWithAction(CCActionInterval* action, float rate);
  void update(float t) override;
  // The same rate.
  CCActionInterval* reverse() override;
};

class CCEaseExponentialIn : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseExponentialIn)
  static CCEaseExponentialIn* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseExponentialOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseExponentialOut)
  static CCEaseExponentialOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseExponentialInOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseExponentialInOut)
  static CCEaseExponentialInOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
};

class CCEaseSineIn : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseSineIn)
  static CCEaseSineIn* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseSineOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseSineOut)
  static CCEaseSineOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseSineInOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseSineInOut)
  static CCEaseSineInOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
};

// Elastic curves swing with a period (0.3 by default). A period of 0 stands for the default of the curve.
class CCEaseElastic : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseElastic)

  static CCEaseElastic* actionWithAction(CCActionInterval* action);
  static CCEaseElastic* actionWithAction(CCActionInterval* action, float period);
  bool initWithAction(CCActionInterval* action) override;
  virtual bool initWithAction(CCActionInterval* action, float period);
  CCAction* copyWithZone(void* zone) const override;
  // Asserts "Override me" and answers null.
  CCActionInterval* reverse() override;

  float period() const { return period_; }
  void setPeriod(float period) { period_ = period; }

 protected:
  float period_ = 0.3f;
};

class CCEaseElasticIn : public CCEaseElastic {
 public:
  CC_ACTION_ALLOC(CCEaseElasticIn)
  static CCEaseElasticIn* actionWithAction(CCActionInterval* action);
  static CCEaseElasticIn* actionWithAction(CCActionInterval* action, float period);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseElasticOut : public CCEaseElastic {
 public:
  CC_ACTION_ALLOC(CCEaseElasticOut)
  static CCEaseElasticOut* actionWithAction(CCActionInterval* action);
  static CCEaseElasticOut* actionWithAction(CCActionInterval* action, float period);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

// Replaces a period of 0 by 0.45 at its first update and keeps it.
class CCEaseElasticInOut : public CCEaseElastic {
 public:
  CC_ACTION_ALLOC(CCEaseElasticInOut)
  static CCEaseElasticInOut* actionWithAction(CCActionInterval* action);
  static CCEaseElasticInOut* actionWithAction(CCActionInterval* action, float period);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseBounce : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseBounce)
  static CCEaseBounce* actionWithAction(CCActionInterval* action);
  // A ball bouncing to rest: 0 at 0, touching 1 at 1/2.75, 2/2.75, 2.5/2.75 and at 1.
  float bounceTime(float t);
};

class CCEaseBounceIn : public CCEaseBounce {
 public:
  CC_ACTION_ALLOC(CCEaseBounceIn)
  static CCEaseBounceIn* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseBounceOut : public CCEaseBounce {
 public:
  CC_ACTION_ALLOC(CCEaseBounceOut)
  static CCEaseBounceOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseBounceInOut : public CCEaseBounce {
 public:
  CC_ACTION_ALLOC(CCEaseBounceInOut)
  static CCEaseBounceInOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
};

class CCEaseBackIn : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseBackIn)
  static CCEaseBackIn* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseBackOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseBackOut)
  static CCEaseBackOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

class CCEaseBackInOut : public CCActionEase {
 public:
  CC_ACTION_ALLOC(CCEaseBackInOut)
  static CCEaseBackInOut* actionWithAction(CCActionInterval* action);
  void update(float t) override;
};
