/*
 * Runs a CDFloatInterpolator between start and end and writes each value to the target through
 * subclass hooks. The start and end setters update the interpolator too, so both stay in step.
 */
#include "audio/CDPropertyModifier.h"

bool CDPropertyModifier::init(os::Object* theTarget, int32_t type, float startVal, float endVal) {
  target = theTarget;
  startValue_ = startVal;
  endValue_ = endVal;
  interpolator.adopt(os::createOwned<CDFloatInterpolator>(
      [&](CDFloatInterpolator* i) { return i->init(type, startVal, endVal); }));
  stopTargetWhenComplete_ = false;
  return true;
}

void CDPropertyModifier::modify(float t) {
  // Below 1.0 the curve decides the value.
  if (t < 1.0f) {
    _setTargetProperty(interpolator->interpolate(t));
  } else {
    // From 1.0 on, the stored end value is written directly, and the stop happens only on this
    // step.
    _setTargetProperty(endValue_);
    if (stopTargetWhenComplete_) _stopTarget();
  }
}

void CDPropertyModifier::setStartValue(float value) {
  startValue_ = value;
  interpolator->setStart(value);
}

void CDPropertyModifier::setEndValue(float value) {
  endValue_ = value;
  interpolator->setEnd(value);
}
