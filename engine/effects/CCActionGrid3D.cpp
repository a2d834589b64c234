/*
 * Implements the continuous-grid effects declared alongside. Each action is built through a static
 * factory that hands an init lambda to os::create and stores its parameters. On every update it
 * reads each rest vertex with originalVertex, displaces it and writes it back with setVertex.
 * Positions given in points are converted to pixels once, when set, because the vertices are in
 * pixels. The periodic effects share one phase helper, so w waves complete w full sine periods as
 * progress t runs from 0 to 1. CCLens3D alone caches its result and recomputes only when init, a
 * new position or a restart sets its dirty flag.
 */
#include "engine/effects/CCActionGrid3D.h"

#include <algorithm>
#include <cmath>

#include "engine/ccMacros.h"
#include "engine/effects/ccRandom.h"
#include "engine/support/CGPointExtension.h"
#include "os/foundation/Assert.h"

namespace {

constexpr double kPi = kCCGridPi;
constexpr double kHalfPi = 1.5707963267948966;
// A float copy of kHalfPi, so the page-turn angle is computed wholly in float.
constexpr float kHalfPiF = 1.5707964f;

// The phase of w full periods over the run, at progress t.
double phase(float t, int32_t w) { return kPi * t * w * 2; }

CGPoint inPixels(CGPoint points) {
  // Scales both coordinates by the content scale factor: with a factor of 2, the point (10, 5)
  // becomes the pixel (20, 10).
  const double scale = CC_CONTENT_SCALE_FACTOR();
  return CGPointMake(points.x * scale, points.y * scale);
}

// From b to a.
CGPoint offset(CGPoint a, float bx, float by) { return CGPointMake(a.x - bx, a.y - by); }

}  // namespace

// ---- CCWaves3D

CCWaves3D* CCWaves3D::actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration) {
  // The lambda runs initWithWaves on the new object, and its bool result is what os::create
  // receives.
  return os::create<CCWaves3D>([&](CCWaves3D* a) { return a->initWithWaves(waves, amplitude, gridSize, duration); });
}

bool CCWaves3D::initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration) {
  // The base init must accept the grid size and duration before any parameter is stored; on
  // failure the fields keep their declared defaults.
  if (!initWithSize(gridSize, duration)) return false;
  waves_ = waves;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

// Rebuilds the action from its construction parameters, so the copy starts again with an amplitude
// rate of 1 whatever the source's rate is.
CCAction* CCWaves3D::copyWithZone(void*) const {
  return newOfSameClass<CCWaves3D>(
      [&](CCWaves3D* a) { return a->initWithWaves(waves_, amplitude_, gridSize_, duration_); });
}

void CCWaves3D::update(float t) {
  // With t = 0.5 and 2 waves the phase is pi * 0.5 * 2 * 2 = 2 pi, which is two full periods by
  // the end of the run.
  const double p = phase(t, waves_);
  // The loops use <= because a grid of n cells per axis has n + 1 vertices; a 2 x 2 grid has 3 x
  // 3.
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      // The vertex's own position shifts the phase, so the crest travels diagonally: at (100, 50)
      // it adds (50 + 100) * 0.01 = 1.5 radians.
      v.z += sinf(static_cast<float>(p + (v.y + v.x) * 0.01f)) * amplitude_ * amplitudeRate_;
      setVertex({i, j}, v);
    }
  }
}

// ---- CCFlipX3D, CCFlipY3D

CCFlipX3D* CCFlipX3D::actionWithDuration(float duration) {
  return os::create<CCFlipX3D>([&](CCFlipX3D* a) { return a->initWithDuration(duration); });
}

// A flip needs only the four corners of a single cell.
bool CCFlipX3D::initWithDuration(float duration) { return initWithSize({1, 1}, duration); }

bool CCFlipX3D::initWithSize(ccGridSize gridSize, float duration) {
  // Any other size fails the assertion before the base init runs.
  CCAssert(gridSize.x == 1 && gridSize.y == 1, "Grid size must be (1,1)");
  return CCGrid3DAction::initWithSize(gridSize, duration);
}

namespace {

// The four corners of a flip: a and b follow the moving edge, c and d the other one.
struct FlipCorners {
  // Grid coordinates of the corners; a and b are moved outward and raised, c and d are shifted
  // back and lowered.
  ccGridSize a, b, c, d;
};

}  // namespace

void CCFlipX3D::update(float t) {
  // The angle runs from 0 to pi. At t = 0.5, mz = sin(pi/2) = 1 and mx = cos(pi/4), about 0.707.
  const double angle = kPi * t;
  const float mz = sinf(static_cast<float>(angle));
  const float mx = cosf(static_cast<float>(angle / 2));
  const float x0 = originalVertex({1, 1}).x;
  const float x1 = originalVertex({0, 0}).x;
  float x;
  FlipCorners k;
  // Whichever of the two corners has the larger rest x gives the width used below, and also picks
  // which pair of corners moves.
  if (x0 > x1) {
    k = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    x = x0;
  } else {
    k = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    x = x1;
  }
  // With x = 200 at t = 0.5: dx = 200 - 200 * 0.707, about 58.6, and dz = |floor(200 * 1 / 4)| =
  // 50. At t = 0, mx = 1, so dx = 0.
  const float dx = x - x * mx;
  const float dz = fabsf(floorf((x * mz) / 4.0f));
  // The moving edge gets its x set outright to dx instead of offset, while its z is raised by dz.
  for (ccGridSize pos : {k.a, k.b}) {
    ccVertex3F v = originalVertex(pos);
    v.x = dx;
    v.z += dz;
    setVertex(pos, v);
  }
  // The other edge is pulled back by dx and lowered by dz, so the card tilts through depth as it
  // turns.
  for (ccGridSize pos : {k.c, k.d}) {
    ccVertex3F v = originalVertex(pos);
    v.x -= dx;
    v.z -= dz;
    setVertex(pos, v);
  }
}

CCFlipY3D* CCFlipY3D::actionWithDuration(float duration) {
  return os::create<CCFlipY3D>([&](CCFlipY3D* a) { return a->initWithDuration(duration); });
}

void CCFlipY3D::update(float t) {
  const double angle = kPi * t;
  const float mz = sinf(static_cast<float>(angle));
  const float my = cosf(static_cast<float>(angle / 2));
  // The same as CCFlipX3D, with y in place of x.
  const float y0 = originalVertex({1, 1}).y;
  const float y1 = originalVertex({0, 0}).y;
  float y;
  FlipCorners k;
  if (y0 > y1) {
    k = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    y = y0;
  } else {
    k = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    y = y1;
  }
  const float dy = y - y * my;
  const float dz = fabsf(floorf((y * mz) / 4.0f));
  // a and c follow the moving edge here; written in the order a, b, c, d.
  const ccGridSize order[4] = {k.a, k.b, k.c, k.d};
  for (int n = 0; n < 4; ++n) {
    ccVertex3F v = originalVertex(order[n]);
    if (n % 2 == 0) {
      v.y = dy;
      v.z += dz;
    } else {
      v.y -= dy;
      v.z -= dz;
    }
    setVertex(order[n], v);
  }
}

// ---- CCLens3D

CCLens3D* CCLens3D::actionWithPosition(CGPoint position, float radius, ccGridSize gridSize, float duration) {
  return os::create<CCLens3D>(
      [&](CCLens3D* a) { return a->initWithPosition(position, radius, gridSize, duration); });
}

bool CCLens3D::initWithPosition(CGPoint position, float radius, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  // The point position is kept for the getter and the copy, and the pixel form is kept for the
  // vertex math.
  position_ = position;
  positionInPixels_ = inPixels(position);
  radius_ = radius;
  // Init always resets the lens strength to 0.7, and dirty_ forces the first update to compute.
  lensEffect_ = 0.7f;
  dirty_ = true;
  return true;
}

CCAction* CCLens3D::copyWithZone(void*) const {
  return newOfSameClass<CCLens3D>(
      [&](CCLens3D* a) { return a->initWithPosition(position_, radius_, gridSize_, duration_); });
}

void CCLens3D::startWithTarget(CCNode* target) {
  CCGrid3DAction::startWithTarget(target);
  // A fresh grid is flat: compute the lens on it again.
  dirty_ = true;
}

void CCLens3D::setPosition(CGPoint position) {
  // The comparison is exact, so a repeat of the same position returns without marking the lens for
  // recomputing.
  if (position.x == position_.x && position.y == position_.y) return;
  position_ = position;
  positionInPixels_ = inPixels(position);
  dirty_ = true;
}

void CCLens3D::update(float) {
  // t is not used, so once computed the bulge stays fixed until something marks it dirty again.
  if (!dirty_) return;
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      CGPoint vect = offset(positionInPixels_, v.x, v.y);
      const float r = ccPointLength(vect);
      if (r < radius_) {
        // With radius 100 and r = 50: pre = 0.5, l = ln(0.5) * 0.7 (about -0.485), newR = 0.5^0.7
        // * 100 (about 61.6), and z rises by about 61.6 * 0.7, or 43.1.
        float pre = (radius_ - r) / radius_;
        // The guard keeps logf away from zero, where it would not be finite.
        if (pre == 0) pre = 0.001f;
        const float l = logf(pre) * lensEffect_;
        const float newR = expf(l) * radius_;
        // A vertex exactly at the centre has no direction to normalize, so it is left unlifted
        // even though newR is largest there.
        if (ccPointLength(vect) > 0) {
          vect = ccPointNormalize(vect);
          const CGPoint newVect = CGPointMake(vect.x * newR, vect.y * newR);
          v.z += ccPointLength(newVect) * lensEffect_;
        }
      }
      setVertex({i, j}, v);
    }
  }
  // Clearing the flag after the full pass keeps the later frames from doing any work.
  dirty_ = false;
}

// ---- CCRipple3D

CCRipple3D* CCRipple3D::actionWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                           ccGridSize gridSize, float duration) {
  return os::create<CCRipple3D>([&](CCRipple3D* a) {
    return a->initWithPosition(position, radius, waves, amplitude, gridSize, duration);
  });
}

bool CCRipple3D::initWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                  ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  // Going through setPosition fills the pixel copy as well as the point value.
  setPosition(position);
  radius_ = radius;
  waves_ = waves;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

CCAction* CCRipple3D::copyWithZone(void*) const {
  return newOfSameClass<CCRipple3D>([&](CCRipple3D* a) {
    return a->initWithPosition(position_, radius_, waves_, amplitude_, gridSize_, duration_);
  });
}

void CCRipple3D::setPosition(CGPoint position) {
  position_ = position;
  positionInPixels_ = inPixels(position);
}

void CCRipple3D::update(float t) {
  const double p = phase(t, waves_);
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      const float r = ccPointLength(offset(positionInPixels_, v.x, v.y));
      if (r < radius_) {
        // d counts inward from the rim, so the rim stays flat and the effect grows toward the
        // centre.
        const float d = radius_ - r;
        // With radius 100 and r = 60: d = 40 and rate = 0.4^2 = 0.16 of the full amplitude.
        const float rate = powf(d / radius_, 2);
        // Adding d * 0.1 to the phase offsets each ring, so crests spread across distance instead
        // of all rising together.
        v.z += rate * sinf(static_cast<float>(d * 0.1f + p)) * amplitude_ * amplitudeRate_;
      }
      setVertex({i, j}, v);
    }
  }
}

// ---- CCShaky3D

CCShaky3D* CCShaky3D::actionWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration) {
  return os::create<CCShaky3D>([&](CCShaky3D* a) { return a->initWithRange(range, shakeZ, gridSize, duration); });
}

bool CCShaky3D::initWithRange(int32_t range, bool shake, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  randrange = range;
  shakeZ = shake;
  return true;
}

CCAction* CCShaky3D::copyWithZone(void*) const {
  return newOfSameClass<CCShaky3D>(
      [&](CCShaky3D* a) { return a->initWithRange(randrange, shakeZ, gridSize_, duration_); });
}

// t is ignored: every frame starts from the rest vertices with fresh random offsets, so the
// shaking never accumulates.
void CCShaky3D::update(float) {
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      v.x += ccRandomShake(randrange);
      v.y += ccRandomShake(randrange);
      if (shakeZ) v.z += ccRandomShake(randrange);
      setVertex({i, j}, v);
    }
  }
}

// ---- CCLiquid

CCLiquid* CCLiquid::actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration) {
  return os::create<CCLiquid>([&](CCLiquid* a) { return a->initWithWaves(waves, amplitude, gridSize, duration); });
}

bool CCLiquid::initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  waves_ = waves;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

CCAction* CCLiquid::copyWithZone(void*) const {
  return newOfSameClass<CCLiquid>(
      [&](CCLiquid* a) { return a->initWithWaves(waves_, amplitude_, gridSize_, duration_); });
}

void CCLiquid::update(float t) {
  const double p = phase(t, waves_);
  // Both loops start at 1 and stop before the grid size, so the border vertices keep their rest
  // positions; a grid with fewer than 2 cells on an axis moves nothing.
  for (int64_t i = 1; i < gridSize_.x; ++i) {
    for (int64_t j = 1; j < gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      v.x = v.x + sinf(static_cast<float>(p + v.x * 0.01f)) * amplitude_ * amplitudeRate_;
      v.y = v.y + sinf(static_cast<float>(p + v.y * 0.01f)) * amplitude_ * amplitudeRate_;
      setVertex({i, j}, v);
    }
  }
}

// ---- CCWaves

CCWaves* CCWaves::actionWithWaves(int32_t waves, float amplitude, bool horizontal, bool vertical,
                                  ccGridSize gridSize, float duration) {
  return os::create<CCWaves>([&](CCWaves* a) {
    return a->initWithWaves(waves, amplitude, horizontal, vertical, gridSize, duration);
  });
}

bool CCWaves::initWithWaves(int32_t waves, float amplitude, bool h, bool v, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  waves_ = waves;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  horizontal = h;
  vertical = v;
  return true;
}

CCAction* CCWaves::copyWithZone(void*) const {
  return newOfSameClass<CCWaves>([&](CCWaves* a) {
    return a->initWithWaves(waves_, amplitude_, horizontal, vertical, gridSize_, duration_);
  });
}

void CCWaves::update(float t) {
  const double p = phase(t, waves_);
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      // In vertical mode x moves, with the phase taken from y; in horizontal mode y moves, with
      // the phase taken from x.
      if (vertical) v.x = v.x + sinf(static_cast<float>(p + v.y * 0.01f)) * amplitude_ * amplitudeRate_;
      if (horizontal) v.y = v.y + sinf(static_cast<float>(p + v.x * 0.01f)) * amplitude_ * amplitudeRate_;
      setVertex({i, j}, v);
    }
  }
}

// ---- CCTwirl

CCTwirl* CCTwirl::actionWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize gridSize,
                                     float duration) {
  return os::create<CCTwirl>(
      [&](CCTwirl* a) { return a->initWithPosition(position, twirls, amplitude, gridSize, duration); });
}

bool CCTwirl::initWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize gridSize,
                               float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  setPosition(position);
  twirls_ = twirls;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

CCAction* CCTwirl::copyWithZone(void*) const {
  return newOfSameClass<CCTwirl>(
      [&](CCTwirl* a) { return a->initWithPosition(position_, twirls_, amplitude_, gridSize_, duration_); });
}

void CCTwirl::setPosition(CGPoint position) {
  position_ = position;
  positionInPixels_ = inPixels(position);
}

void CCTwirl::update(float t) {
  const CGPoint c = positionInPixels_;
  const float amp = 0.1f * amplitude_ * amplitudeRate_;
  // cos(pi/2 + s) equals -sin(s), so turn starts at 0 when t = 0 and swings between -1 and 1 once
  // per twirl.
  const float turn = cosf(static_cast<float>(kHalfPi + kPi * t * twirls_ * 2));
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F v = originalVertex({i, j});
      // The distance is measured in grid cells from the grid's centre, not in pixels: on a 10 x 10
      // grid, vertex (0, 0) gives (-5, -5) and r of about 7.07.
      const CGPoint avg = CGPointMake(static_cast<float>(i) - static_cast<float>(gridSize_.x) * 0.5f,
                              static_cast<float>(j) - static_cast<float>(gridSize_.y) * 0.5f);
      const float r = ccPointLength(avg);
      // With amplitude 1 and amplitude rate 1, amp = 0.1, so that corner turns by up to 0.707
      // radians.
      const float a = r * turn * amp;
      const float cosA = cosf(a), sinA = sinf(a);
      // This rotates the vertex's offset from the centre c by the angle a, then adds c back.
      const double dx = (v.x - c.x) * cosA + (v.y - c.y) * sinA;
      const double dy = (v.y - c.y) * cosA - (v.x - c.x) * sinA;
      v.x = static_cast<float>(c.x + dx);
      v.y = static_cast<float>(c.y + dy);
      setVertex({i, j}, v);
    }
  }
}

// ---- CCPageTurn3D

void CCPageTurn3D::update(float t) {
  // Nothing descends before t = 0.25. At t = 1, tt = 0.75, deltaAy = 0.5625 * 500 = 281.25 and ay
  // = -381.25.
  const float tt = std::max(0.0f, t - 0.25f);
  const float deltaAy = tt * tt * 500;
  const float ay = -100 - deltaAy;
  // theta falls from pi/2 at t = 0 to exactly 0 at t = 1, which is when the flat branch below
  // runs.
  const float theta = kHalfPiF - kHalfPiF * sqrtf(t);
  const float sinTheta = sinf(theta);
  const float cosTheta = cosf(theta);
  for (int64_t i = 0; i <= gridSize_.x; ++i) {
    for (int64_t j = 0; j <= gridSize_.y; ++j) {
      ccVertex3F p = originalVertex({i, j});
      // R is the vertex's distance from the point (0, ay) below the page.
      const float R = sqrtf(p.x * p.x + (p.y - ay) * (p.y - ay));
      if (sinTheta == 0) {
        // The page folded flat onto its edge: the limit of the curl as the cone closes.
        p.x = 0;
        p.y = R + ay;
        p.z = 0.5f;
      } else {
        const float r = R * sinTheta;
        const float alpha = asinf(p.x / R);
        const float beta = alpha / sinTheta;
        const float cosBeta = cosf(beta);
        // A vertex whose angle passes kPi has curled fully over and is pinned to x = 0.
        p.x = beta <= kPi ? r * sinf(beta) : 0;
        p.y = R + ay - r * (1 - cosBeta) * sinTheta;
        p.z = r * (1 - cosBeta) * cosTheta / 7;
        // z is never below 0.5.
        if (p.z < 0.5f) p.z = 0.5f;
      }
      setVertex({i, j}, p);
    }
  }
}
