#pragma once
// Grid actions: interval actions that run a grid effect on a node. When one starts it gives the node a fresh grid
// of its size and kind and switches it on (an active grid already there is switched off first), or takes over the
// node's grid and its current mesh when a reuse was asked for. The effects then read rest vertices or tiles and
// write new ones through the node's grid, every frame; a finished effect leaves its last mesh on the grid, which
// keeps drawing the node until CCStopGrid or another grid action.
//
// When no grid can be made (the size is refused, or no capture texture), the node keeps no grid and is drawn
// directly; the accessors then answer zeros and ignore writes.
//
// Also here: the three amplitude wrappers, which vary an effect's strength over their run, CCStopGrid and
// CCReuseGrid.

#include <cstdint>

#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/ccTypes.h"
#include "engine/effects/CCGrid.h"

// Makes `actionWithSize(gridSize, duration)` of a grid action class.
#define CC_GRID_ACTION_CREATE(Class)                                                                         \
  static Class* actionWithSize(ccGridSize gridSize, float duration) {                                       \
    return os::create<Class>([&](Class* a) { return a->initWithSize(gridSize, duration); });               \
  }

// π as the effects' phases use it (double).
inline constexpr double kCCGridPi = 3.141592653589793;

inline bool operator==(ccGridSize a, ccGridSize b) { return a.x == b.x && a.y == b.y; }

class CCGridAction : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCGridAction)
  CC_GRID_ACTION_CREATE(CCGridAction)
  using CCActionInterval::initWithDuration;

  virtual bool initWithSize(ccGridSize gridSize, float duration);
  // Same class, grid size and duration.
  CCAction* copyWithZone(void* zone) const override;

  // Attaches or takes over the target's grid. Asserts "Cannot reuse grid" when the target's grid asks to be
  // reused but is inactive, of another size or of another kind.
  void startWithTarget(CCNode* target) override;
  // This action run backwards in time.
  CCActionInterval* reverse() override;

  // A new autoreleased grid for this action; abstract here ("Abstract class needs implementation").
  virtual CCGridBase* grid();

  ccGridSize gridSize() const { return gridSize_; }
  void setGridSize(ccGridSize gridSize) { gridSize_ = gridSize; }

 protected:
  // Whether a grid is of the kind grid() makes.
  virtual bool isOwnKind(CCGridBase* grid) const;

  ccGridSize gridSize_{0, 0};
};

// Effects on a continuous mesh (CCGrid3D).
class CCGrid3DAction : public CCGridAction {
 public:
  CC_ACTION_ALLOC(CCGrid3DAction)
  CC_GRID_ACTION_CREATE(CCGrid3DAction)

  CCGridBase* grid() override;

  // The target's current and rest vertex; zeros without a grid.
  ccVertex3F vertex(ccGridSize pos) const;
  ccVertex3F originalVertex(ccGridSize pos) const;
  // Writes the target's current vertex; nothing without a grid.
  void setVertex(ccGridSize pos, ccVertex3F vertex);

 protected:
  bool isOwnKind(CCGridBase* grid) const override;
  CCGrid3D* targetGrid() const;
};

// Effects on tiles (CCTiledGrid3D).
class CCTiledGrid3DAction : public CCGridAction {
 public:
  CC_ACTION_ALLOC(CCTiledGrid3DAction)
  CC_GRID_ACTION_CREATE(CCTiledGrid3DAction)

  CCGridBase* grid() override;

  // The target's current and rest tile; zeros without a grid.
  ccQuad3 tile(ccGridSize pos) const;
  ccQuad3 originalTile(ccGridSize pos) const;
  // Writes the target's current tile; nothing without a grid.
  void setTile(ccGridSize pos, ccQuad3 coords);

 protected:
  bool isOwnKind(CCGridBase* grid) const override;
  CCTiledGrid3D* targetGrid() const;
};

// The amplitude wrappers: each runs another effect, sets that effect's amplitude rate from its own progress and
// then updates it with the same progress. Their own duration governs the run. An effect without an amplitude rate
// fails at the first update ("Abstract class needs implementation").
class CCAmplitudeWrapper : public CCActionInterval {
 public:
  using CCActionInterval::initWithDuration;

  virtual bool initWithAction(CCActionInterval* action, float duration);
  CCAction* copyWithZone(void* zone) const override;

  // Starts itself, then the wrapped effect on the same target.
  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  // The same wrapper around the wrapped effect's reverse, with this duration.
  CCActionInterval* reverse() override;

  // The amplitude rate at progress t.
  virtual float amplitudeRateAt(float t) const = 0;

  float rate() const { return rate_; }
  void setRate(float rate) { rate_ = rate; }
  CCActionInterval* inner() const { return other_; }

 protected:
  float rate_ = 1.0f;
  os::Ref<CCActionInterval> other_;
};

#define CC_AMPLITUDE_WRAPPER_CREATE(Class)                                                                   \
  static Class* actionWithAction(CCActionInterval* action, float duration) {                               \
    return os::create<Class>([&](Class* a) { return a->initWithAction(action, duration); });               \
  }

// Rises to full strength at half-time and falls back: (2t, then 2 - 2t) to the power of the rate.
class CCAccelDeccelAmplitude : public CCAmplitudeWrapper {
 public:
  CC_ACTION_ALLOC(CCAccelDeccelAmplitude)
  CC_AMPLITUDE_WRAPPER_CREATE(CCAccelDeccelAmplitude)
  float amplitudeRateAt(float t) const override;
};

// Rises: t to the power of the rate.
class CCAccelAmplitude : public CCAmplitudeWrapper {
 public:
  CC_ACTION_ALLOC(CCAccelAmplitude)
  CC_AMPLITUDE_WRAPPER_CREATE(CCAccelAmplitude)
  float amplitudeRateAt(float t) const override;
};

// Falls: (1 - t) to the power of the rate.
class CCDeccelAmplitude : public CCAmplitudeWrapper {
 public:
  CC_ACTION_ALLOC(CCDeccelAmplitude)
  CC_AMPLITUDE_WRAPPER_CREATE(CCDeccelAmplitude)
  float amplitudeRateAt(float t) const override;
};

// Switches the target's active grid off, so that the node is drawn directly again.
class CCStopGrid : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCStopGrid)
  static CCStopGrid* action() { return os::create<CCStopGrid>(); }
  void startWithTarget(CCNode* target) override;
};

// Lets the next grid actions (this many) take over the target's active grid and its current mesh.
class CCReuseGrid : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCReuseGrid)
  static CCReuseGrid* actionWithTimes(int32_t times);
  virtual bool initWithTimes(int32_t times);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;

 protected:
  int32_t t_ = 0;
};
