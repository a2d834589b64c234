/*
 * Implements the grid actions, the amplitude wrappers, CCStopGrid and CCReuseGrid. Starting a grid
 * action either takes over the target's grid when CCReuseGrid has raised its reuse count, or
 * attaches a fresh grid of the subclass's kind. The vertex and tile accessors then reach that grid
 * through a type check.
 */
#include "engine/effects/CCActionGrid.h"

#include <cmath>

#include "engine/CCNode.h"
#include "os/foundation/Assert.h"

// ---- CCGridAction

bool CCGridAction::initWithSize(ccGridSize gridSize, float duration) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  gridSize_ = gridSize;
  return true;
}

CCAction* CCGridAction::copyWithZone(void*) const {
  return newOfSameClass<CCGridAction>([&](CCGridAction* a) { return a->initWithSize(gridSize_, duration_); });
}

void CCGridAction::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  CCGridBase* current = target->grid();
  // A positive reuse count keeps the existing grid and its deformed mesh; the checks ensure the
  // new effect can read that grid as its own.
  if (current && current->reuseGrid() > 0) {
    CCAssert(current->active() && current->gridSize() == gridSize_ && isOwnKind(current), "Cannot reuse grid");
    current->reuse();
    return;
  }
  // The old grid is switched off before being replaced; a null fresh grid still replaces it,
  // leaving the node drawn directly.
  if (current && current->active()) current->setActive(false);
  CCGridBase* fresh = grid();
  target->setGrid(fresh);
  if (fresh) fresh->setActive(true);
}

CCActionInterval* CCGridAction::reverse() { return CCReverseTime::actionWithAction(this); }

CCGridBase* CCGridAction::grid() {
  CCAssert(false, "Abstract class needs implementation");
  return nullptr;
}

// The base kind matches no grid, so a reuse with a bare CCGridAction always fails the check in
// startWithTarget.
bool CCGridAction::isOwnKind(CCGridBase*) const { return false; }

// ---- CCGrid3DAction

CCGridBase* CCGrid3DAction::grid() { return CCGrid3D::gridWithSize(gridSize_); }

// Uses dynamic_cast, so a subclass of CCGrid3D counts as this kind too.
bool CCGrid3DAction::isOwnKind(CCGridBase* grid) const { return dynamic_cast<CCGrid3D*>(grid) != nullptr; }

CCGrid3D* CCGrid3DAction::targetGrid() const {
  // Null before the action has a target, or when the target's grid is of another kind; the
  // accessors below then answer zeros.
  return target_ ? dynamic_cast<CCGrid3D*>(target_->grid()) : nullptr;
}

ccVertex3F CCGrid3DAction::vertex(ccGridSize pos) const {
  CCGrid3D* g = targetGrid();
  return g ? g->vertex(pos) : ccVertex3F{0, 0, 0};
}

ccVertex3F CCGrid3DAction::originalVertex(ccGridSize pos) const {
  CCGrid3D* g = targetGrid();
  return g ? g->originalVertex(pos) : ccVertex3F{0, 0, 0};
}

void CCGrid3DAction::setVertex(ccGridSize pos, ccVertex3F vertex) {
  if (CCGrid3D* g = targetGrid()) g->setVertex(pos, vertex);
}

// ---- CCTiledGrid3DAction

CCGridBase* CCTiledGrid3DAction::grid() { return CCTiledGrid3D::gridWithSize(gridSize_); }

bool CCTiledGrid3DAction::isOwnKind(CCGridBase* grid) const {
  return dynamic_cast<CCTiledGrid3D*>(grid) != nullptr;
}

CCTiledGrid3D* CCTiledGrid3DAction::targetGrid() const {
  return target_ ? dynamic_cast<CCTiledGrid3D*>(target_->grid()) : nullptr;
}

ccQuad3 CCTiledGrid3DAction::tile(ccGridSize pos) const {
  CCTiledGrid3D* g = targetGrid();
  return g ? g->tile(pos) : ccQuad3{};
}

ccQuad3 CCTiledGrid3DAction::originalTile(ccGridSize pos) const {
  CCTiledGrid3D* g = targetGrid();
  return g ? g->originalTile(pos) : ccQuad3{};
}

void CCTiledGrid3DAction::setTile(ccGridSize pos, ccQuad3 coords) {
  if (CCTiledGrid3D* g = targetGrid()) g->setTile(pos, coords);
}

// ---- Amplitude wrappers

bool CCAmplitudeWrapper::initWithAction(CCActionInterval* action, float duration) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  rate_ = 1.0f;
  other_ = action;
  return true;
}

CCAction* CCAmplitudeWrapper::copyWithZone(void*) const {
  os::Ref<CCActionInterval> inner;
  // The wrapped effect is copied as well, so the copy never shares a running inner action with
  // this wrapper.
  inner.adopt(static_cast<CCActionInterval*>(other_->copy()));
  return newOfSameClass<CCAmplitudeWrapper>([&](CCAmplitudeWrapper* a) {
    if (!a->initWithAction(inner, duration_)) return false;
    // Set after init, because init resets the rate to 1.
    a->rate_ = rate_;
    return true;
  });
}

void CCAmplitudeWrapper::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  other_->startWithTarget(target);
}

void CCAmplitudeWrapper::update(float t) {
  // The rate is set before the update so this frame's deformation already uses it.
  other_->setAmplitudeRate(amplitudeRateAt(t));
  other_->update(t);
}

CCActionInterval* CCAmplitudeWrapper::reverse() {
  CCActionInterval* inner = other_->reverse();
  return os::autorelease(newOfSameClass<CCAmplitudeWrapper>(
      [&](CCAmplitudeWrapper* a) { return a->initWithAction(inner, duration_); }));
}

float CCAccelDeccelAmplitude::amplitudeRateAt(float t) const {
  float f = 2 * t;
  // Folds the second half back: t = 0.75 gives f = 1.5, then 0.5; with rate 2 the amplitude is
  // 0.25, the same as at t = 0.25.
  if (f > 1) f = 1 - (f - 1);
  return powf(f, rate_);
}

float CCAccelAmplitude::amplitudeRateAt(float t) const { return powf(t, rate_); }

// Full strength at t = 0, none at t = 1.
float CCDeccelAmplitude::amplitudeRateAt(float t) const { return powf(1 - t, rate_); }

// ---- CCStopGrid, CCReuseGrid

void CCStopGrid::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  CCGridBase* grid = target->grid();
  // A missing or already inactive grid is left as it is.
  if (grid && grid->active()) grid->setActive(false);
}

CCReuseGrid* CCReuseGrid::actionWithTimes(int32_t times) {
  return os::create<CCReuseGrid>([&](CCReuseGrid* a) { return a->initWithTimes(times); });
}

bool CCReuseGrid::initWithTimes(int32_t times) {
  if (!CCActionInstant::init()) return false;
  t_ = times;
  return true;
}

CCAction* CCReuseGrid::copyWithZone(void*) const {
  return newOfSameClass<CCReuseGrid>([&](CCReuseGrid* a) { return a->initWithTimes(t_); });
}

void CCReuseGrid::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  CCGridBase* grid = target->grid();
  // Adds to any pending count: two CCReuseGrid of 1 let the next two grid actions take over the
  // grid. An absent or inactive grid gets no count.
  if (grid && grid->active()) grid->setReuseGrid(grid->reuseGrid() + t_);
}
