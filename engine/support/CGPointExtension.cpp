/*
 * Implements the point helpers as plain arithmetic, widening or narrowing between double
 * coordinates and float results.
 */
#include "engine/support/CGPointExtension.h"

#include <cmath>

float ccPointLength(CGPoint v) { return sqrtf(static_cast<float>(v.x * v.x + v.y * v.y)); }

CGPoint ccPointNormalize(CGPoint v) {
  float inverse = 1.0f / ccPointLength(v);
  return CGPoint{v.x * inverse, v.y * inverse};
}

float ccPointToAngle(CGPoint v) { return atan2f(static_cast<float>(v.y), static_cast<float>(v.x)); }

CGPoint ccPointLerp(CGPoint a, CGPoint b, float alpha) {
  float rest = 1.0f - alpha;
  return CGPoint{a.x * rest + b.x * alpha, a.y * rest + b.y * alpha};
}

float ccClampFloat(float value, float bound1, float bound2) {
  float low = bound1 < bound2 ? bound1 : bound2;
  float high = bound1 < bound2 ? bound2 : bound1;
  // E.g. (5, 3, 1) gives low 1 and high 3, so the answer is 3. A not-a-number value fails both
  // comparisons and yields the high bound.
  return value < low ? low : (value < high ? value : high);
}

CGPoint ccPointMultiply(CGPoint a, CGPoint b) { return CGPoint{a.x * b.x, a.y * b.y}; }

CGPoint ccPointRotateAroundPivot(CGPoint v, CGPoint pivot, float angle) {
  double dx = v.x - pivot.x;
  double dy = v.y - pivot.y;
  float s = sinf(angle);
  float c = cosf(angle);
  // Applies the rotation matrix to the offset from the pivot: (1, 0) turned about the origin by
  // π/2 gives about (0, 1).
  return CGPoint{pivot.x + (c * dx - s * dy), pivot.y + (s * dx + c * dy)};
}

bool ccLineIntersect(CGPoint A, CGPoint B, CGPoint C, CGPoint D, float* S, float* T) {
  if (A == B || C == D) return false;
  const float BAx = static_cast<float>(B.x - A.x);
  const float BAy = static_cast<float>(B.y - A.y);
  const float DCx = static_cast<float>(D.x - C.x);
  const float DCy = static_cast<float>(D.y - C.y);
  const float ACx = static_cast<float>(A.x - C.x);
  const float ACy = static_cast<float>(A.y - C.y);
  // The cross product of the two directions is zero when they are parallel. E.g. for A(0,0),
  // B(2,0), C(1,−1), D(1,1): the denominator is 4, S and T are 2 before the division and 0.5
  // after, and both give the hit (1, 0).
  const float denominator = BAx * DCy - BAy * DCx;
  *S = DCx * ACy - DCy * ACx;
  *T = BAx * ACy - BAy * ACx;
  // A zero S numerator puts A on line CD, and a zero T numerator puts C on line AB.
  if (denominator == 0) return *S == 0 || *T == 0;
  *S = *S / denominator;
  *T = *T / denominator;
  return true;
}
