#pragma once
// Effects on tiles: shaking, a one-time shatter, a shuffle in which every tile slides to another's place, waves of
// tiles shrinking to nothing from a corner or an edge, tiles switched off in a random order, tiles bobbing on a
// wave or jumping in a checkerboard, and rows or columns sliding off in alternating directions. Random numbers come
// from the effects' own generator (ccRandom.h); the shuffle and the switching reseed it at every start unless their
// seed is -1.

#include <cstdint>
#include <vector>

#include "engine/effects/CCActionGrid.h"
#include "engine/effects/CCActionGrid3D.h"
#include "os/foundation/Geometry.h"

// Every corner of every tile moves by whole pixels from -range to range - 1, fresh numbers every frame. A range
// of 0 or below shakes nothing.
class CCShakyTiles3D : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCShakyTiles3D)

  static CCShakyTiles3D* actionWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration);
  virtual bool initWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t randrange = 0;
  bool shakeZ = false;
};

// The shaking applied once, at the first update of each run; the tiles then stay where it threw them.
class CCShatteredTiles3D : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCShatteredTiles3D)

  static CCShatteredTiles3D* actionWithRange(int32_t range, bool shatterZ, ccGridSize gridSize, float duration);
  virtual bool initWithRange(int32_t range, bool shatterZ, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  // A new run shatters its fresh grid again.
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  int32_t randrange = 0;
  bool once = false;
  bool shatterZ = false;
};

// One tile of the shuffle: where it is now (cells), where it started and how far its target cell is.
struct CCShuffleTile {
  CGPoint position;
  CGPoint startPosition;
  ccGridSize delta;
};

// Every tile slides to the place of another, in a random order; whole pixels at a time.
class CCShuffleTiles : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCShuffleTiles)
  CC_GRID_ACTION_CREATE(CCShuffleTiles)

  static CCShuffleTiles* actionWithSeed(int32_t seed, ccGridSize gridSize, float duration);
  virtual bool initWithSeed(int32_t seed, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;

  // Fisher-Yates from the top, one draw per element.
  static void shuffle(int32_t* array, uint64_t count);
  ccGridSize getDelta(ccGridSize pos) const;
  void placeTile(ccGridSize pos, const CCShuffleTile& tile);
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

  const std::vector<int32_t>& tilesOrder() const { return tilesOrder_; }

 protected:
  int32_t seed_ = 0;
  uint64_t tilesCount = 0;
  std::vector<int32_t> tilesOrder_;
  std::vector<CCShuffleTile> tiles_;
};

// Tiles shrink about their centres and vanish as a wave passes from the bottom-left corner to the top-right.
class CCFadeOutTRTiles : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCFadeOutTRTiles)
  CC_GRID_ACTION_CREATE(CCFadeOutTRTiles)

  // The tile's distance from the fading front: 0 off, 1 or more whole, in between shrunk.
  virtual float testFunc(ccGridSize pos, float t) const;
  void turnOnTile(ccGridSize pos);
  void turnOffTile(ccGridSize pos);
  virtual void transformTile(ccGridSize pos, float distance);
  void update(float t) override;
};

// The same wave from the top-right corner to the bottom-left; the bottom-left tile never goes.
class CCFadeOutBLTiles : public CCFadeOutTRTiles {
 public:
  CC_ACTION_ALLOC(CCFadeOutBLTiles)
  CC_GRID_ACTION_CREATE(CCFadeOutBLTiles)
  float testFunc(ccGridSize pos, float t) const override;
};

// Rows flatten about their middles and vanish from the bottom row up.
class CCFadeOutUpTiles : public CCFadeOutTRTiles {
 public:
  CC_ACTION_ALLOC(CCFadeOutUpTiles)
  CC_GRID_ACTION_CREATE(CCFadeOutUpTiles)
  float testFunc(ccGridSize pos, float t) const override;
  void transformTile(ccGridSize pos, float distance) override;
};

// Rows vanish from the top row down; the bottom row never goes.
class CCFadeOutDownTiles : public CCFadeOutUpTiles {
 public:
  CC_ACTION_ALLOC(CCFadeOutDownTiles)
  CC_GRID_ACTION_CREATE(CCFadeOutDownTiles)
  float testFunc(ccGridSize pos, float t) const override;
};

// Tiles switch off one by one in a random order; at the end none is left.
class CCTurnOffTiles : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCTurnOffTiles)
  CC_GRID_ACTION_CREATE(CCTurnOffTiles)

  static CCTurnOffTiles* actionWithSeed(int32_t seed, ccGridSize gridSize, float duration);
  virtual bool initWithSeed(int32_t seed, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;

  void turnOnTile(ccGridSize pos);
  void turnOffTile(ccGridSize pos);
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

  const std::vector<int32_t>& tilesOrder() const { return tilesOrder_; }

 protected:
  int32_t seed_ = 0;
  uint64_t tilesCount = 0;
  std::vector<int32_t> tilesOrder_;
};

// Tiles bob in z on a sine over x + y.
class CCWavesTiles3D : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCWavesTiles3D)
  CC_AMPLITUDE_PROPERTIES

  static CCWavesTiles3D* actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  virtual bool initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t waves_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// Tiles jump in z, neighbours in opposite phase.
class CCJumpTiles3D : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCJumpTiles3D)
  CC_AMPLITUDE_PROPERTIES

  static CCJumpTiles3D* actionWithJumps(int32_t jumps, float amplitude, ccGridSize gridSize, float duration);
  virtual bool initWithJumps(int32_t jumps, float amplitude, ccGridSize gridSize, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;

 protected:
  int32_t jumps_ = 0;
  float amplitude_ = 0;
  float amplitudeRate_ = 1.0f;
};

// Rows slide a window's width sideways, even rows left, odd rows right.
class CCSplitRows : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCSplitRows)

  static CCSplitRows* actionWithRows(int32_t rows, float duration);
  virtual bool initWithRows(int32_t rows, float duration);
  CCAction* copyWithZone(void* zone) const override;
  // Also takes the window's size in pixels.
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  int32_t rows_ = 0;
  CGSize winSize = CGSizeZero;
};

// Columns slide a window's height, even columns down, odd columns up.
class CCSplitCols : public CCTiledGrid3DAction {
 public:
  CC_ACTION_ALLOC(CCSplitCols)

  static CCSplitCols* actionWithCols(int32_t cols, float duration);
  virtual bool initWithCols(int32_t cols, float duration);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  int32_t cols_ = 0;
  CGSize winSize = CGSizeZero;
};
