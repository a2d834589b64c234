#pragma once
// Conversion of a 2-D affine transform into a 4 × 4 GL matrix.

#include "os/foundation/Geometry.h"

// Writes the 16 floats, column by column: a, b, 0, 0, c, d, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1.
void ccAffineTransformToGL(const CGAffineTransform& t, float* m);
