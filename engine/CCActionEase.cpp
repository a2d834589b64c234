/*
 * Wraps one interval action and replays it with reshaped progress. The wrapper takes the inner
 * action's duration and starts and stops the inner alongside itself. On each update it hands the
 * inner update a curve value f(t) instead of t. Subclasses differ only in update and in how they
 * reverse: in and out curves reverse into each other around the reversed inner action, while rate
 * and elastic curves carry their rate (inverted on reverse) or period into copies and reverses.
 * Every factory goes through easeAround, which builds the object and runs the matching
 * initWithAction.
 */
#include "engine/CCActionEase.h"

#include <cmath>

#include "os/foundation/Assert.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPiOver2 = 1.5707964f;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackInOutOvershoot = 2.5949095f;  // 1.70158 x 1.525
// The elastic period used when none is given; the in and out elastic curves also use it in place
// of a period of 0.
constexpr float kDefaultPeriod = 0.3f;

// Builds a T through os::create and initialises it around action, passing the extra argument, if
// any, to initWithAction.
template <class T>
T* easeAround(CCActionInterval* action) {
  return os::create<T>([&](T* a) { return a->initWithAction(action); });
}

template <class T, class Arg>
T* easeAround(CCActionInterval* action, Arg arg) {
  return os::create<T>([&](T* a) { return a->initWithAction(action, arg); });
}

}  // namespace

// ---- CCActionEase

CCActionEase* CCActionEase::actionWithAction(CCActionInterval* action) { return easeAround<CCActionEase>(action); }

bool CCActionEase::initWithAction(CCActionInterval* action) {
  CCAssert(action != nullptr, "Ease: arguments must be non-nil");
  // The wrapper takes the inner action's duration, so both reach their end together. In this file
  // the inner action is driven only through update calls with eased t.
  if (!initWithDuration(action->duration())) return false;
  other = action;
  return true;
}

CCAction* CCActionEase::copyWithZone(void*) const {
  // The inner action is copied so the new wrapper does not share the inner action with this one;
  // autorelease hands off the reference that copy returns.
  CCActionInterval* inner = os::autorelease(static_cast<CCActionInterval*>(other->copy()));
  return newOfSameClass<CCActionEase>([&](CCActionEase* a) { return a->initWithAction(inner); });
}

void CCActionEase::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // Started with target_ after the base call has set it, so wrapper and inner act on one node.
  other->startWithTarget(target_);
}

void CCActionEase::stop() {
  // The inner action is stopped before the wrapper's own stop.
  other->stop();
  CCActionInterval::stop();
}

void CCActionEase::update(float t) { other->update(t); }

CCActionInterval* CCActionEase::reverse() {
  CCActionInterval* inner = other->reverse();
  return os::autorelease(newOfSameClass<CCActionEase>([&](CCActionEase* a) { return a->initWithAction(inner); }));
}

// ---- Rate curves

CCEaseRateAction* CCEaseRateAction::actionWithAction(CCActionInterval* action, float rate) {
  return easeAround<CCEaseRateAction>(action, rate);
}

bool CCEaseRateAction::initWithAction(CCActionInterval* action, float rate) {
  if (!CCActionEase::initWithAction(action)) return false;
  setRate(rate);
  return true;
}

CCAction* CCEaseRateAction::copyWithZone(void*) const {
  CCActionInterval* inner = os::autorelease(static_cast<CCActionInterval*>(other->copy()));
  return newOfSameClass<CCEaseRateAction>([&](CCEaseRateAction* a) { return a->initWithAction(inner, rate_); });
}

CCActionInterval* CCEaseRateAction::reverse() {
  CCActionInterval* inner = other->reverse();
  return os::autorelease(
      newOfSameClass<CCEaseRateAction>([&](CCEaseRateAction* a) { return a->initWithAction(inner, 1 / rate_); }));
}

CCEaseIn* CCEaseIn::actionWithAction(CCActionInterval* action, float rate) {
  return easeAround<CCEaseIn>(action, rate);
}

// Rate 2: t 0.5 gives 0.25. Rates above 1 start slow, and rates below 1 start fast.
void CCEaseIn::update(float t) { other->update(std::pow(t, rate_)); }

CCEaseOut* CCEaseOut::actionWithAction(CCActionInterval* action, float rate) {
  return easeAround<CCEaseOut>(action, rate);
}

// Rate 2: t 0.25 gives 0.5, so the action starts fast and slows at the end.
void CCEaseOut::update(float t) { other->update(std::pow(t, 1 / rate_)); }

CCEaseInOut* CCEaseInOut::actionWithAction(CCActionInterval* action, float rate) {
  return easeAround<CCEaseInOut>(action, rate);
}

void CCEaseInOut::update(float t) {
  // The sign makes the mirrored half come out right for odd and even whole-number rates.
  float sign = static_cast<int64_t>(rate_) % 2 == 0 ? -1.0f : 1.0f;
  // Example for rate 2, t 0.75: u is 1.5 and (-0.5)^2 is 0.25, so -0.5 x (0.25 - 2) = 0.875. For
  // rate 3: (-0.5)^3 is -0.125, so 0.5 x (-0.125 + 2) = 0.9375. The cast truncates, so a rate of
  // 2.7 takes the sign of rate 2.
  float u = t * 2;
  if (u < 1) {
    other->update(0.5f * std::pow(u, rate_));
  } else {
    other->update(sign * 0.5f * (std::pow(u - 2, rate_) + sign * 2));
  }
}

CCActionInterval* CCEaseInOut::reverse() {
  CCActionInterval* inner = other->reverse();
  return os::autorelease(
      newOfSameClass<CCEaseInOut>([&](CCEaseInOut* a) { return a->initWithAction(inner, rate_); }));
}

// ---- Exponential curves

CCEaseExponentialIn* CCEaseExponentialIn::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseExponentialIn>(action);
}

void CCEaseExponentialIn::update(float t) {
  // At t 0 the formula would give 2^-10 - 0.001, about -0.0000234, so 0 is forced. At t 1 it hands
  // 0.999.
  other->update(t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1)) - 0.001f);
}

// In and out variants reverse into each other around the reversed inner action. The in-out
// variants in this file do not override reverse, so they use CCActionEase's.
CCActionInterval* CCEaseExponentialIn::reverse() { return CCEaseExponentialOut::actionWithAction(other->reverse()); }

CCEaseExponentialOut* CCEaseExponentialOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseExponentialOut>(action);
}

// At t 1 the formula gives 1 - 2^-10, so 1 is forced; at t 0 it already gives exactly 0.
void CCEaseExponentialOut::update(float t) { other->update(t == 1 ? 1 : -std::pow(2.0f, -10 * t) + 1); }

CCActionInterval* CCEaseExponentialOut::reverse() { return CCEaseExponentialIn::actionWithAction(other->reverse()); }

CCEaseExponentialInOut* CCEaseExponentialInOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseExponentialInOut>(action);
}

void CCEaseExponentialInOut::update(float t) {
  // The second half's curve stops 2^-11 short of the end: the end is exactly where the action arrives.
  if (t == 1) {
    other->update(1);
    return;
  }
  // Example: t 0.25 gives u 0.5 and 0.5 x 2^-5, about 0.0156. At t 0.5, u is 1 and takes the
  // second branch: 0.5 x (-1 + 2) = 0.5, which meets where the first half ends.
  float u = t * 2;
  if (u < 1) {
    other->update(0.5f * std::pow(2.0f, 10 * (u - 1)));
  } else {
    other->update(0.5f * (-std::pow(2.0f, -10 * (u - 1)) + 2));
  }
}

// ---- Sine curves

CCEaseSineIn* CCEaseSineIn::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseSineIn>(action); }

// Cosine falls from 1 to 0 over a quarter turn: 0 at t 0, 1 - cos(pi/4), about 0.293, at t 0.5,
// and 1 at t 1.
void CCEaseSineIn::update(float t) { other->update(-1 * std::cos(t * kPiOver2) + 1); }

CCActionInterval* CCEaseSineIn::reverse() { return CCEaseSineOut::actionWithAction(other->reverse()); }

CCEaseSineOut* CCEaseSineOut::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseSineOut>(action); }

// Fast start: sin(pi/4), about 0.707, at t 0.5.
void CCEaseSineOut::update(float t) { other->update(std::sin(t * kPiOver2)); }

CCActionInterval* CCEaseSineOut::reverse() { return CCEaseSineIn::actionWithAction(other->reverse()); }

CCEaseSineInOut* CCEaseSineInOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseSineInOut>(action);
}

// Half a cosine wave: 0 at t 0, 0.5 at t 0.5, 1 at t 1, to float precision.
void CCEaseSineInOut::update(float t) { other->update(-0.5f * (std::cos(kPi * t) - 1)); }

// ---- Elastic curves

CCEaseElastic* CCEaseElastic::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseElastic>(action); }

CCEaseElastic* CCEaseElastic::actionWithAction(CCActionInterval* action, float period) {
  return easeAround<CCEaseElastic>(action, period);
}

// Delegates to the two-argument overload, so the period is 0.3 when none is given, for every
// elastic subclass.
bool CCEaseElastic::initWithAction(CCActionInterval* action) { return initWithAction(action, kDefaultPeriod); }

bool CCEaseElastic::initWithAction(CCActionInterval* action, float period) {
  if (!CCActionEase::initWithAction(action)) return false;
  period_ = period;
  return true;
}

CCAction* CCEaseElastic::copyWithZone(void*) const {
  CCActionInterval* inner = os::autorelease(static_cast<CCActionInterval*>(other->copy()));
  return newOfSameClass<CCEaseElastic>([&](CCEaseElastic* a) { return a->initWithAction(inner, period_); });
}

CCActionInterval* CCEaseElastic::reverse() {
  CCAssert(false, "Override me");
  return nullptr;
}

CCEaseElasticIn* CCEaseElasticIn::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseElasticIn>(action);
}

CCEaseElasticIn* CCEaseElasticIn::actionWithAction(CCActionInterval* action, float period) {
  return easeAround<CCEaseElasticIn>(action, period);
}

void CCEaseElasticIn::update(float t) {
  float result = t;
  // At t 0 the formula gives a small nonzero value, so the guard hands both ends through as they
  // are.
  if (t != 0 && t != 1) {
    // A period of 0 would divide by zero: the default period stands in.
    float p = period_ == 0 ? kDefaultPeriod : period_;
    // s = p/4 shifts the sine so it is -1 at v 0. With p 0.3, s is 0.075 and the argument at t 1
    // is -pi/2, so the result is 1.
    float s = p / 4;
    float v = t - 1;
    result = -std::pow(2.0f, 10 * v) * std::sin((v - s) * (kPi * 2) / p);
  }
  other->update(result);
}

CCActionInterval* CCEaseElasticIn::reverse() {
  return CCEaseElasticOut::actionWithAction(other->reverse(), period_);
}

CCEaseElasticOut* CCEaseElasticOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseElasticOut>(action);
}

CCEaseElasticOut* CCEaseElasticOut::actionWithAction(CCActionInterval* action, float period) {
  return easeAround<CCEaseElasticOut>(action, period);
}

void CCEaseElasticOut::update(float t) {
  float result = t;
  if (t != 0 && t != 1) {
    float p = period_ == 0 ? kDefaultPeriod : period_;
    float s = p / 4;
    // Example with p 0.3 at t 0.1: 2^-1 is 0.5 and sin((0.1 - 0.075) x 2pi/0.3) = sin(pi/6) = 0.5,
    // so the result is 1.25, an overshoot past the end.
    result = std::pow(2.0f, -10 * t) * std::sin((t - s) * (kPi * 2) / p) + 1;
  }
  other->update(result);
}

CCActionInterval* CCEaseElasticOut::reverse() {
  return CCEaseElasticIn::actionWithAction(other->reverse(), period_);
}

CCEaseElasticInOut* CCEaseElasticInOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseElasticInOut>(action);
}

CCEaseElasticInOut* CCEaseElasticInOut::actionWithAction(CCActionInterval* action, float period) {
  return easeAround<CCEaseElasticInOut>(action, period);
}

void CCEaseElasticInOut::update(float t) {
  float result = t;
  if (t != 0 && t != 1) {
    // This writes 0.45 into period_ itself, so period() reads 0.45 afterwards, and copies and
    // reverses made later carry it.
    if (period_ == 0) period_ = 0.3f * 1.5f;
    float s = period_ / 4;
    // v runs from -1 to 1. The first half is the in curve halved, and the second is the out curve
    // halved and lifted by 1. Both give 0.5 at v 0.
    float v = t * 2 - 1;
    if (v < 0) {
      result = -0.5f * std::pow(2.0f, 10 * v) * std::sin((v - s) * (kPi * 2) / period_);
    } else {
      result = std::pow(2.0f, -10 * v) * std::sin((v - s) * (kPi * 2) / period_) * 0.5f + 1;
    }
  }
  other->update(result);
}

CCActionInterval* CCEaseElasticInOut::reverse() {
  // Reversing keeps the in-out curve and the same period.
  return CCEaseElasticInOut::actionWithAction(other->reverse(), period_);
}

// ---- Bounce curves

CCEaseBounce* CCEaseBounce::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseBounce>(action); }

float CCEaseBounce::bounceTime(float t) {
  // The thresholds are compared in double precision.
  if (t < 1 / 2.75) return 7.5625f * t * t;
  if (t < 2 / 2.75) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5 / 2.75) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}

CCEaseBounceIn* CCEaseBounceIn::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseBounceIn>(action);
}

// The out bounce is mirrored in time and value, so the bounces come first: t 0 gives 1 -
// bounceTime(1) = 0.
void CCEaseBounceIn::update(float t) { other->update(1 - bounceTime(1 - t)); }

CCActionInterval* CCEaseBounceIn::reverse() { return CCEaseBounceOut::actionWithAction(other->reverse()); }

CCEaseBounceOut* CCEaseBounceOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseBounceOut>(action);
}

void CCEaseBounceOut::update(float t) { other->update(bounceTime(t)); }

CCActionInterval* CCEaseBounceOut::reverse() { return CCEaseBounceIn::actionWithAction(other->reverse()); }

CCEaseBounceInOut* CCEaseBounceInOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseBounceInOut>(action);
}

void CCEaseBounceInOut::update(float t) {
  // t 0.5 takes the second branch: bounceTime(0) x 0.5 + 0.5 = 0.5, which is where the first half
  // ends.
  if (t < 0.5f) {
    other->update((1 - bounceTime(1 - t * 2)) * 0.5f);
  } else {
    other->update(bounceTime(t * 2 - 1) * 0.5f + 0.5f);
  }
}

// ---- Back curves

CCEaseBackIn* CCEaseBackIn::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseBackIn>(action); }

void CCEaseBackIn::update(float t) {
  // The value dips below 0 before rising. t^2(2.70158t - 1.70158) is negative until t is about
  // 0.63, and it is 1 at t 1.
  other->update(t * t * ((kBackOvershoot + 1) * t - kBackOvershoot));
}

CCActionInterval* CCEaseBackIn::reverse() { return CCEaseBackOut::actionWithAction(other->reverse()); }

CCEaseBackOut* CCEaseBackOut::actionWithAction(CCActionInterval* action) { return easeAround<CCEaseBackOut>(action); }

void CCEaseBackOut::update(float t) {
  float v = t - 1;
  // Mirror of the in curve: v runs from -1 to 0, giving 0 at t 0 and 1 at t 1, and it passes above
  // 1 after t is about 0.37.
  other->update(v * v * ((kBackOvershoot + 1) * v + kBackOvershoot) + 1);
}

CCActionInterval* CCEaseBackOut::reverse() { return CCEaseBackIn::actionWithAction(other->reverse()); }

CCEaseBackInOut* CCEaseBackInOut::actionWithAction(CCActionInterval* action) {
  return easeAround<CCEaseBackInOut>(action);
}

void CCEaseBackInOut::update(float t) {
  // Each half is a back curve with the larger overshoot, halved. At t 0.5, u is 1 and takes the
  // second branch with v -1: (-3.5949 + 2.5949)/2 + 1 = 0.5.
  float u = t * 2;
  if (u < 1) {
    other->update((u * u * ((kBackInOutOvershoot + 1) * u - kBackInOutOvershoot)) / 2);
  } else {
    float v = u - 2;
    other->update((v * v * ((kBackInOutOvershoot + 1) * v + kBackInOutOvershoot)) / 2 + 1);
  }
}
