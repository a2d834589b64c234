#pragma once
// Maps a fraction 0 to 1 onto a float range with one of three curves.

#include <cstdint>

#include "os/foundation/Object.h"

enum : int32_t {
  kIT_Linear = 0,       // start + (end - start) t
  kIT_SCurve = 1,       // eases in and out
  kIT_Exponential = 2,  // rising: starts slowly; falling: starts fast
};

class CDFloatInterpolator : public os::Object {
 public:
  bool init(int32_t type, float startVal, float endVal);

  // The value at fraction t; t of 1.0 or more is exactly the end.
  float interpolate(float t);

  float start() const { return start_; }
  void setStart(float value) { start_ = value; }
  float end() const { return end_; }
  void setEnd(float value) { end_ = value; }
  int32_t interpolationType() const { return interpolationType_; }
  void setInterpolationType(int32_t type) { interpolationType_ = type; }

 private:
  float start_ = 0.0f;
  float end_ = 0.0f;
  float lastValue = 0.0f;
  int32_t interpolationType_ = kIT_Linear;
};
