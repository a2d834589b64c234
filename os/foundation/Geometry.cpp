/*
 * Every edge getter reads the rectangle through CGRectStandardize, so a negative width or height
 * is treated as the same area with its origin moved. Intersection, union, containment and the
 * transformed bounds are all built from those edges. Translate, Rotate and Scale each prepend
 * their own matrix to the given transform through CGAffineTransformConcat, which composes
 * row-vector style. The text functions print each number with %g.
 */
#include "os/foundation/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// For example {10, 0, -4, 2} becomes {6, 0, 4, 2}: the origin moves by the negative width and the
// width is flipped.
CGRect CGRectStandardize(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

double CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
double CGRectGetMaxX(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.x + r.size.width;
}
double CGRectGetMidX(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.x + r.size.width / 2;
}
double CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
double CGRectGetMaxY(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.y + r.size.height;
}
double CGRectGetMidY(CGRect r) {
  r = CGRectStandardize(r);
  return r.origin.y + r.size.height / 2;
}
double CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
double CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

// Only a zero width or height counts as empty; a rectangle with a negative, nonzero size is not
// empty.
bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }

bool CGRectContainsPoint(CGRect r, CGPoint p) {
  return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}

bool CGRectContainsRect(CGRect r, CGRect inner) {
  return CGRectGetMinX(inner) >= CGRectGetMinX(r) && CGRectGetMaxX(inner) <= CGRectGetMaxX(r) &&
         CGRectGetMinY(inner) >= CGRectGetMinY(r) && CGRectGetMaxY(inner) <= CGRectGetMaxY(r);
}

bool CGRectIntersectsRect(CGRect r, CGRect s) {
  return !CGRectIsEmpty(CGRectIntersection(r, s));
}

// {0,0,10,10} and {5,5,10,10} give x1 = y1 = 5 and x2 = y2 = 10, so {5,5,5,5}. Rectangles that
// only share an edge get x2 == x1 and answer CGRectZero, so CGRectIntersectsRect reports false for
// them.
CGRect CGRectIntersection(CGRect r, CGRect s) {
  double x1 = std::max(CGRectGetMinX(r), CGRectGetMinX(s));
  double y1 = std::max(CGRectGetMinY(r), CGRectGetMinY(s));
  double x2 = std::min(CGRectGetMaxX(r), CGRectGetMaxX(s));
  double y2 = std::min(CGRectGetMaxY(r), CGRectGetMaxY(s));
  if (x2 <= x1 || y2 <= y1) return CGRectZero;
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

CGRect CGRectUnion(CGRect r, CGRect s) {
  // An empty rectangle is left out rather than stretching the union to its origin.
  if (CGRectIsEmpty(r)) return CGRectStandardize(s);
  if (CGRectIsEmpty(s)) return CGRectStandardize(r);
  double x1 = std::min(CGRectGetMinX(r), CGRectGetMinX(s));
  double y1 = std::min(CGRectGetMinY(r), CGRectGetMinY(s));
  double x2 = std::max(CGRectGetMaxX(r), CGRectGetMaxX(s));
  double y2 = std::max(CGRectGetMaxY(r), CGRectGetMaxY(s));
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

// Unlike the edge getters, the offset does not standardise, so a negative size passes through
// unchanged.
CGRect CGRectOffset(CGRect r, double dx, double dy) {
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

// {0,0,10,4} inset by 1, 1 gives {1,1,8,2}; an inset of 3 in y would leave a height of -2 and
// answers CGRectZero. Negative insets grow the rectangle.
CGRect CGRectInset(CGRect r, double dx, double dy) {
  r = CGRectStandardize(r);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  if (r.size.width < 0 || r.size.height < 0) return CGRectZero;
  return r;
}

// A point is taken as the row [x y 1] times the matrix, so the result maps a point through t1 and
// then through t2.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  return CGAffineTransform{t1.a * t2.a + t1.b * t2.c,
                           t1.a * t2.b + t1.b * t2.d,
                           t1.c * t2.a + t1.d * t2.c,
                           t1.c * t2.b + t1.d * t2.d,
                           t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                           t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

// The translation is prepended, so it acts in t's input space: translating a scale by 2 by (1, 0)
// maps (0, 0) to (2, 0).
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, double tx, double ty) {
  return CGAffineTransformConcat(CGAffineTransform{1, 0, 0, 1, tx, ty}, t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, double angle) {
  double s = std::sin(angle);
  double c = std::cos(angle);
  return CGAffineTransformConcat(CGAffineTransform{c, s, -s, c, 0, 0}, t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, double sx, double sy) {
  return CGAffineTransformConcat(CGAffineTransform{sx, 0, 0, sy, 0, 0}, t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  double det = t.a * t.d - t.b * t.c;
  // A zero determinant has no inverse, and the input comes back as it was.
  if (det == 0) return t;
  double inv = 1.0 / det;
  return CGAffineTransform{t.d * inv,
                           -t.b * inv,
                           -t.c * inv,
                           t.a * inv,
                           (t.c * t.ty - t.d * t.tx) * inv,
                           (t.b * t.tx - t.a * t.ty) * inv};
}

// The comparison is exact, so transforms that differ only by rounding are not equal.
bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2) {
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) {
  return CGAffineTransformEqualToTransform(t, CGAffineTransformIdentity);
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return CGPoint{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  // The translation is left out because a size is a difference of two points.
  return CGSize{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

// The unit square rotated by a quarter turn has corners (0,0), (0,1), (-1,0) and (-1,1), giving
// about {-1, 0, 1, 1}.
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  r = CGRectStandardize(r);
  double minX = r.origin.x, minY = r.origin.y;
  double maxX = minX + r.size.width, maxY = minY + r.size.height;
  CGPoint corners[4] = {CGPointApplyAffineTransform({minX, minY}, t), CGPointApplyAffineTransform({maxX, minY}, t),
                        CGPointApplyAffineTransform({minX, maxY}, t), CGPointApplyAffineTransform({maxX, maxY}, t)};
  double x1 = corners[0].x, x2 = corners[0].x, y1 = corners[0].y, y2 = corners[0].y;
  for (const CGPoint& p : corners) {
    x1 = std::min(x1, p.x);
    x2 = std::max(x2, p.x);
    y1 = std::min(y1, p.y);
    y2 = std::max(y2, p.y);
  }
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

namespace {
std::string number(double v) {
  // %g keeps six significant digits, so 1234567 prints as "1.23457e+06" and the text need not read
  // back to the same value.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) {
  return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
