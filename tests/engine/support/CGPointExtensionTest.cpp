/*
 * Checks the point, matrix and scalar helpers against exact or near values, including their edge
 * inputs. Each test builds a table of inputs and expected outputs and reports the failing input in
 * its message.
 */
#include "engine/support/CGPointExtension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/support/TransformUtils.h"
#include "engine/support/ccUtils.h"

namespace {

// Zero maps to zero, powers of two map to themselves, and inputs above 2^31 reach 2^32, so the
// result needs more than 32 bits.
TEST(ccNextPowerOfTwo, Edges) {
  const uint64_t p32 = uint64_t{1} << 32;
  struct Case {
    uint64_t in, out;
  } cases[] = {{0, 0},    {1, 1},    {2, 2},    {3, 4},          {33, 64},         {64, 64},
               {65, 128}, {1023, 1024}, {1u << 31, 1u << 31}, {(1u << 31) + 1, p32}, {p32 - 1, p32}, {p32, p32}};
  for (const Case& c : cases) EXPECT_EQ(ccNextPowerOfTwo(c.in), c.out) << c.in;
}

TEST(ccAffineTransformToGL, ColumnOrder) {
  float m[16];
  ccAffineTransformToGL(CGAffineTransformMake(1, 2, 3, 4, 5, 6), m);
  // Column-major layout: a and b fill the first column, c and d the second, and tx and ty sit at
  // indices 12 and 13.
  const float expected[16] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(PointHelpers, LengthsAnglesAndBlends) {
  EXPECT_EQ(ccPointLength(CGPointMake(3, 4)), 5.0f);
  // The expected length is computed with the same float square root, so the comparison can demand
  // exact equality.
  EXPECT_EQ(ccPointLength(CGPointMake(0.1, 0.2)), sqrtf(static_cast<float>(0.1 * 0.1 + 0.2 * 0.2)));
  CGPoint n = ccPointNormalize(CGPointMake(3, 4));
  EXPECT_NEAR(n.x, 0.6, 1e-7);
  EXPECT_NEAR(n.y, 0.8, 1e-7);
  CGPoint zero = ccPointNormalize(CGPointZero);
  // A zero vector has no guard, so normalizing it gives a non-finite result.
  EXPECT_FALSE(std::isfinite(zero.x));
  EXPECT_EQ(ccPointToAngle(CGPointMake(0, 2)), static_cast<float>(std::numbers::pi / 2));
  EXPECT_EQ(ccPointToAngle(CGPointMake(-1, -1)), atan2f(-1.0f, -1.0f));
  // At t = 0.25, x = 0 + 0.25 * 10 = 2.5 and y = 10 + 0.25 * 20 = 15.
  CGPoint mid = ccPointLerp(CGPointMake(0, 10), CGPointMake(10, 30), 0.25f);
  EXPECT_EQ(mid, CGPointMake(2.5, 15));
  EXPECT_EQ(ccPointMultiply(CGPointMake(2, -3), CGPointMake(4, 5)), CGPointMake(8, -15));
  // The offset (1, 0) from the pivot turns a quarter circle to (0, 1), giving (1, 2).
  CGPoint turned = ccPointRotateAroundPivot(CGPointMake(2, 1), CGPointMake(1, 1), static_cast<float>(M_PI / 2));
  EXPECT_NEAR(turned.x, 1, 1e-7);
  EXPECT_NEAR(turned.y, 2, 1e-7);
}

TEST(ccClampFloat, BoundsInEitherOrder) {
  struct Case {
    float value, bound1, bound2, out;
  } cases[] = {{5, 10, 2, 5}, {12, 2, 10, 10}, {12, 10, 2, 10}, {-1, 10, 2, 2}, {3, 3, 3, 3}, {150, 0, 100, 100}};
  for (const Case& c : cases) EXPECT_EQ(ccClampFloat(c.value, c.bound1, c.bound2), c.out) << c.value;
}

// S and T are positions along AB and CD; with AB on the x axis and CD vertical at x = 3, the hit
// is at S = 3, past B, and T = 0.5.
TEST(ccLineIntersect, Cases) {
  struct Case {
    const char* what;
    CGPoint A, B, C, D;
    bool hit;
    float S, T;
  } cases[] = {
      {"crossing diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5f, 0.5f},
      {"lines meet beyond the segments", {0, 0}, {1, 0}, {3, -1}, {3, 1}, true, 3.0f, 0.5f},
      {"parallel and apart", {0, 0}, {1, 1}, {0, 1}, {1, 2}, false, -1.0f, -1.0f},
      {"the same line", {0, 0}, {1, 1}, {2, 2}, {3, 3}, true, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // 99 marks outputs the call never wrote; parallel lines give false with -1, and one shared
    // line gives true with 0.
    float S = 99, T = 99;
    EXPECT_EQ(ccLineIntersect(c.A, c.B, c.C, c.D, &S, &T), c.hit) << c.what;
    EXPECT_EQ(S, c.S) << c.what;
    EXPECT_EQ(T, c.T) << c.what;
  }
  float S = 99, T = 99;
  // A segment whose two ends coincide makes the call return false.
  EXPECT_FALSE(ccLineIntersect({1, 1}, {1, 1}, {0, 2}, {2, 0}, &S, &T));
  EXPECT_FALSE(ccLineIntersect({0, 0}, {2, 2}, {1, 0}, {1, 0}, &S, &T));
  // S is still 99 after both degenerate calls, so neither one wrote it.
  EXPECT_EQ(S, 99);
}

}  // namespace
