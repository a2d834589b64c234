/*
 * Builds a column-major 4 × 4 GL matrix from a 2-D affine transform, leaving z unchanged.
 */
#include "engine/support/TransformUtils.h"

void ccAffineTransformToGL(const CGAffineTransform& t, float* m) {
  // Each row written here is one column in memory, so tx and ty land at m[12] and m[13].
  const float values[16] = {static_cast<float>(t.a),  static_cast<float>(t.b),  0, 0,
                            static_cast<float>(t.c),  static_cast<float>(t.d),  0, 0,
                            0,                        0,                        1, 0,
                            static_cast<float>(t.tx), static_cast<float>(t.ty), 0, 1};
  for (int i = 0; i < 16; ++i) m[i] = values[i];
}
