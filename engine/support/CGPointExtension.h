#pragma once
// 2-D point and vector helpers. Points are doubles; lengths, angles (radians) and factors are single precision.

#include "os/foundation/Geometry.h"

// Square root, in single precision, of x² + y² (the sum formed in double).
float ccPointLength(CGPoint v);
// v scaled by 1 / length; a zero vector gives infinite or not-a-number components (callers test for it).
CGPoint ccPointNormalize(CGPoint v);
// The direction of v: atan2(y, x) in single precision.
float ccPointToAngle(CGPoint v);
// a × (1 − alpha) + b × alpha.
CGPoint ccPointLerp(CGPoint a, CGPoint b, float alpha);
// The value clamped between the smaller and the larger bound, whichever order they come in.
float ccClampFloat(float value, float bound1, float bound2);
// Component by component.
CGPoint ccPointMultiply(CGPoint a, CGPoint b);
// v turned counter-clockwise by the angle about the pivot.
CGPoint ccPointRotateAroundPivot(CGPoint v, CGPoint pivot, float angle);
// Intersection of lines AB and CD. No when either pair of points coincides. Otherwise S and T place the hit at
// A + S × (B − A) and C + T × (D − C) and the answer is yes; for parallel lines S and T are left undivided and the
// answer is yes only when the lines are the same (S or T is 0).
bool ccLineIntersect(CGPoint A, CGPoint B, CGPoint C, CGPoint D, float* S, float* T);
