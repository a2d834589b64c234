/*
 * Creates a ribbon child and schedules update with interval 0. Each update cancels the node's
 * world translation on the ribbon, then appends a point at the node's world position once it lies
 * farther than segThreshold_ from the last point added.
 */
#include "engine/effects/CCMotionStreak.h"

#include <cmath>

CCMotionStreak* CCMotionStreak::streakWithFade(float fade, float seg, const std::string& image, float width,
                                               float length, ccColor4B color) {
  return os::create<CCMotionStreak>(
      [&](CCMotionStreak* s) { return s->initWithFade(fade, seg, image, width, length, color); });
}

bool CCMotionStreak::initWithFade(float fade, float seg, const std::string& image, float width, float length,
                                  ccColor4B color) {
  if (!CCNode::init()) return false;
  segThreshold_ = seg;
  width_ = width;
  lastLocation_ = CGPointZero;
  ribbon_ = CCRibbon::ribbonWithWidth(width_, image, length, color, fade);
  if (!ribbon_) return false;
  addChild(ribbon_);
  schedule(OS_SELECTOR(CCMotionStreak, update), 0);
  return true;
}

void CCMotionStreak::update(float delta) {
  const CGPoint location = convertToWorldSpace(CGPointZero);
  // The ribbon's points are in world coordinates, so shifting the child by minus the node's world
  // position makes them draw where they were added.
  ribbon_->setPosition(CGPointMake(-location.x, -location.y));
  const double dx = location.x - lastLocation_.x;
  const double dy = location.y - lastLocation_.y;
  // The first point is added only once the node is more than seg away from the world origin.
  if (std::sqrt(dx * dx + dy * dy) > segThreshold_) {
    ribbon_->addPointAt(location, width_);
    lastLocation_ = location;
  }
  ribbon_->update(delta);
}
