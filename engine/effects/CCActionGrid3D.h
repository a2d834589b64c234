#pragma once
// Effects on a continuous grid: waves across the surface, flips about the vertical or horizontal axis, a lens
// bulge, ripples from a point, shaking, liquid and sine waves, and a twirl about a centre. Each update rebuilds the
// mesh from the rest vertices, so the picture at progress t depends only on t and the parameters (and, for the
// shaking, on the random numbers drawn). Positions are in points; the vertices are in pixels.

#include <cstdint>

#include "engine/effects/CCActionGrid.h"
#include "os/foundation/Geometry.h"

// An effect whose displacement is scaled by an amplitude (pixels) and an amplitude rate (the wrappers' factor,
// 1 at first).
#define CC_AMPLITUDE_PROPERTIES                                                      \
  float amplitude() const { return amplitude_; }                                     \
  void setAmplitude(float amplitude) { amplitude_ = amplitude; }                     \
  float amplitudeRate() const { return amplitudeRate_; }                             \
  void setAmplitudeRate(float amplitudeRate) override { amplitudeRate_ = amplitudeRate; } \
  float getAmplitudeRate() override { return amplitudeRate_; }

// z of every vertex rises and falls along a sine over x + y.
class CCWaves3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCWaves3D)
  CC_AMPLITUDE_PROPERTIES

  static CCWaves3D* actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  virtual bool initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t waves_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// The node turns over about its vertical axis: at the end it shows mirrored. Grid 1 x 1.
class CCFlipX3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCFlipX3D)
  CC_GRID_ACTION_CREATE(CCFlipX3D)

  static CCFlipX3D* actionWithDuration(float duration);
  // A 1 x 1 grid.
  bool initWithDuration(float duration) override;
  // Asserts "Grid size must be (1,1)" for any other size.
  bool initWithSize(ccGridSize gridSize, float duration) override;
  void update(float t) override;
};

// The same about the horizontal axis.
class CCFlipY3D : public CCFlipX3D {
 public:
  CC_ACTION_ALLOC(CCFlipY3D)
  CC_GRID_ACTION_CREATE(CCFlipY3D)

  static CCFlipY3D* actionWithDuration(float duration);
  void update(float t) override;
};

// A bulge of the given radius (pixels) about a position. Computed again only after a change of position (and at
// every start).
class CCLens3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCLens3D)

  static CCLens3D* actionWithPosition(CGPoint position, float radius, ccGridSize gridSize, float duration);
  virtual bool initWithPosition(CGPoint position, float radius, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

  CGPoint position() const { return position_; }
  // A different position is stored and marks the lens for computing; the same one changes nothing.
  void setPosition(CGPoint position);
  float lensEffect() const { return lensEffect_; }
  void setLensEffect(float lensEffect) { lensEffect_ = lensEffect; }

 protected:
  CGPoint position_ = CGPointZero;
  CGPoint positionInPixels_ = CGPointZero;
  float radius_ = 0;
  float lensEffect_ = 0.7f;
  bool dirty_ = true;
};

// Ripples spreading from a position, fading towards the radius.
class CCRipple3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCRipple3D)
  CC_AMPLITUDE_PROPERTIES

  static CCRipple3D* actionWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                        ccGridSize gridSize, float duration);
  virtual bool initWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

  CGPoint position() const { return position_; }
  void setPosition(CGPoint position);

 protected:
  CGPoint position_ = CGPointZero;
  CGPoint positionInPixels_ = CGPointZero;
  float radius_ = 0;
  int32_t waves_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// Every vertex moves by whole pixels from -range to range - 1, fresh numbers every frame. A range of 0 or below
// shakes nothing.
class CCShaky3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCShaky3D)

  static CCShaky3D* actionWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration);
  virtual bool initWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t randrange = 0;
  bool shakeZ = false;
};

// The inner vertices sway in x and y; the border stays.
class CCLiquid : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCLiquid)
  CC_AMPLITUDE_PROPERTIES

  static CCLiquid* actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  virtual bool initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t waves_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// Sine waves: `vertical` moves vertices sideways (phase along y), `horizontal` up and down (phase along x).
class CCWaves : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCWaves)
  CC_AMPLITUDE_PROPERTIES

  static CCWaves* actionWithWaves(int32_t waves, float amplitude, bool horizontal, bool vertical,
                                  ccGridSize gridSize, float duration);
  virtual bool initWithWaves(int32_t waves, float amplitude, bool horizontal, bool vertical, ccGridSize gridSize,
                             float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t waves_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
  bool vertical = false;
  bool horizontal = false;
};

// The picture turns about a position, more the farther a vertex is from the grid's centre, swinging out and back
// `twirls` times.
class CCTwirl : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCTwirl)
  CC_AMPLITUDE_PROPERTIES

  static CCTwirl* actionWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize gridSize,
                                     float duration);
  virtual bool initWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize gridSize,
                                float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

  CGPoint position() const { return position_; }
  void setPosition(CGPoint position);

 protected:
  CGPoint position_ = CGPointZero;
  CGPoint positionInPixels_ = CGPointZero;
  int32_t twirls_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// The node curls away like a page turned over a cone whose apex lies below it. At the end the page is folded away
// onto its left edge.
class CCPageTurn3D : public CCGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCPageTurn3D)
  CC_GRID_ACTION_CREATE(CCPageTurn3D)

  void update(float t) override;
};
