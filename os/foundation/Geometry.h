#pragma once
// Points, sizes and rectangles of 64-bit floats, and affine transforms of six 64-bit floats that map (x, y) to
// (a*x + c*y + tx, b*x + d*y + ty). Compositions follow the usual convention: concat(A, B) applies A first.

#include <string>

struct CGPoint {
  double x = 0;
  double y = 0;
};
struct CGSize {
  double width = 0;
  double height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct CGAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};
inline constexpr CGAffineTransform CGAffineTransformIdentity{1, 0, 0, 1, 0, 0};

inline CGPoint CGPointMake(double x, double y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(double w, double h) { return CGSize{w, h}; }
inline CGRect CGRectMake(double x, double y, double w, double h) { return CGRect{{x, y}, {w, h}}; }
inline CGAffineTransform CGAffineTransformMake(double a, double b, double c, double d, double tx, double ty) {
  return CGAffineTransform{a, b, c, d, tx, ty};
}

inline bool CGPointEqualToPoint(CGPoint p, CGPoint q) { return p.x == q.x && p.y == q.y; }
inline bool CGSizeEqualToSize(CGSize s, CGSize t) { return s.width == t.width && s.height == t.height; }
inline bool CGRectEqualToRect(CGRect r, CGRect s) {
  return CGPointEqualToPoint(r.origin, s.origin) && CGSizeEqualToSize(r.size, s.size);
}
inline bool operator==(CGPoint p, CGPoint q) { return CGPointEqualToPoint(p, q); }
inline bool operator==(CGSize s, CGSize t) { return CGSizeEqualToSize(s, t); }
inline bool operator==(CGRect r, CGRect s) { return CGRectEqualToRect(r, s); }

// Rectangle edges; a rectangle with a negative width or height is read as its standardised form.
double CGRectGetMinX(CGRect r);
double CGRectGetMaxX(CGRect r);
double CGRectGetMidX(CGRect r);
double CGRectGetMinY(CGRect r);
double CGRectGetMaxY(CGRect r);
double CGRectGetMidY(CGRect r);
double CGRectGetWidth(CGRect r);
double CGRectGetHeight(CGRect r);
CGRect CGRectStandardize(CGRect r);
bool CGRectIsEmpty(CGRect r);
// A point on the minimum edges is inside, one on the maximum edges is not.
bool CGRectContainsPoint(CGRect r, CGPoint p);
bool CGRectContainsRect(CGRect r, CGRect inner);
bool CGRectIntersectsRect(CGRect r, CGRect s);
CGRect CGRectIntersection(CGRect r, CGRect s);
CGRect CGRectUnion(CGRect r, CGRect s);
CGRect CGRectOffset(CGRect r, double dx, double dy);
CGRect CGRectInset(CGRect r, double dx, double dy);

// Tr(tx, ty)·t: the translation acts before t.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, double tx, double ty);
// R(angle)·t, the angle in radians, counter-clockwise for positive angles in a y-up space.
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, double angle);
// S(sx, sy)·t.
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, double sx, double sy);
// t1·t2: t1 first, then t2.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
// The inverse; a singular transform is answered unchanged.
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
bool CGAffineTransformIsIdentity(CGAffineTransform t);
bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2);
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t);
// The smallest axis-aligned rectangle holding the four transformed corners.
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t);

// Texts as the platform writes them: "{x, y}", "{w, h}", "{{x, y}, {w, h}}".
std::string NSStringFromCGPoint(CGPoint p);
std::string NSStringFromCGSize(CGSize s);
std::string NSStringFromCGRect(CGRect r);
