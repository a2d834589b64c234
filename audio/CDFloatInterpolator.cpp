/*
 * Computes a value between start and end for a fraction t, by a linear, S-curve or exponential
 * curve.
 */
#include "audio/CDFloatInterpolator.h"

#include <cmath>

bool CDFloatInterpolator::init(int32_t type, float startVal, float endVal) {
  interpolationType_ = type;
  start_ = startVal;
  end_ = endVal;
  return true;
}

float CDFloatInterpolator::interpolate(float t) {
  if (t >= 1.0f) return end_;
  switch (interpolationType_) {
    case kIT_Linear:
      return start_ + (end_ - start_) * t;
    case kIT_SCurve: {
      // 3t² − 2t³: t = 0.5 gives 0.5, t = 0.25 gives 0.15625, so the change is slow at both ends.
      float factor = static_cast<float>((3.0 - 2.0 * t) * t * t);
      return start_ + (end_ - start_) * factor;
    }
    case kIT_Exponential:
      if (end_ > start_) {
        // Rising: t = 0.5 gives 2^−5 − 0.001 = 0.03025 of the way; t = 0 is pinned to exactly the
        // start.
        float factor = t == 0.0f ? 0.0f : static_cast<float>(std::pow(2.0, 10.0 * (t - 1.0)) - 0.001);
        return start_ + (end_ - start_) * factor;
      } else {
        // Falling: t = 0.5 gives 1 − 2^−5 = 0.96875 of the way, so most of the drop happens early.
        float factor = static_cast<float>(1.0 - std::pow(2.0, -10.0 * t));
        return start_ + (end_ - start_) * factor;
      }
    default:
      return 0.0f;
  }
}
