/*
 * Implements the actions that change one property of a node over time: rotation, position
 * (straight, jumping or along a cubic curve), skew, scale, visibility, opacity and colour. Most
 * read the node's current value in startWithTarget, keep a start and a change, and in update(t)
 * write the start plus the change times t. 'To' actions compute the change from a fixed end value,
 * while 'By' actions keep a given change. CCMoveBy, CCSkewBy and CCScaleBy reuse their 'To' base's
 * start and then put their own change back; CCJumpTo and CCBezierTo derive from the 'By' classes
 * and rewrite the offsets at start. Fades and tints write only to nodes that have a colour face
 * and leave other nodes unchanged.
 */
#include "engine/CCActionIntervalProperties.h"

#include <cmath>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"

namespace {

CGPoint add(CGPoint a, CGPoint b) { return CGPointMake(a.x + b.x, a.y + b.y); }
CGPoint sub(CGPoint a, CGPoint b) { return CGPointMake(a.x - b.x, a.y - b.y); }
CGPoint neg(CGPoint a) { return CGPointMake(-a.x, -a.y); }

// The colour face of a node; null for a node without one (fades and tints then change nothing).
CCRGBAProtocol* rgba(CCNode* node) { return dynamic_cast<CCRGBAProtocol*>(node); }

// A float truncated toward zero, of which the low 8 bits are kept.
uint8_t truncatedByte(float value) { return static_cast<uint8_t>(static_cast<int32_t>(value)); }

// A start angle reduced into (-range, range), keeping its sign.
float reduceAngle(float angle, float range) { return angle > 0 ? std::fmod(angle, range) : std::fmod(angle, -range); }

// A change of angle folded into [-180, 180]: the shorter way round.
float foldAngle(float delta) {
  // Each direction gets one correction: 270 becomes -90 and -200 becomes 160, so the turn takes
  // the shorter way. Only a delta within [-540, 540] ends up inside [-180, 180].
  if (delta > 180) delta -= 360;
  if (delta < -180) delta += 360;
  return delta;
}

// One coordinate of a cubic curve from a through b and c to d.
float bezierAt(float a, float b, float c, float d, float t) {
  // This is the Bernstein form: t = 0 gives a, t = 1 gives d, and t = 0.5 gives (a + 3b + 3c + d)
  // / 8.
  return std::pow(1 - t, 3.0f) * a + 3 * t * std::pow(1 - t, 2.0f) * b + 3 * std::pow(t, 2.0f) * (1 - t) * c +
         std::pow(t, 3.0f) * d;
}

}  // namespace

// ---- Rotation

CCRotateTo* CCRotateTo::actionWithDuration(float duration, float angle) {
  return os::create<CCRotateTo>([&](CCRotateTo* a) { return a->initWithDuration(duration, angle); });
}

bool CCRotateTo::initWithDuration(float duration, float angle) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  dstAngle_ = angle;
  return true;
}

CCAction* CCRotateTo::copyWithZone(void*) const {
  return newOfSameClass<CCRotateTo>([&](CCRotateTo* a) { return a->initWithDuration(duration_, dstAngle_); });
}

void CCRotateTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // update writes from the reduced start, not from the node's own value. With rotation 350 and a
  // target of 10, the change is -340, folded to 20, so the node turns 20 degrees and ends at 370,
  // not 10.
  startAngle_ = reduceAngle(target_->rotation(), 360);
  diffAngle_ = foldAngle(dstAngle_ - startAngle_);
}

void CCRotateTo::update(float t) { target_->setRotation(startAngle_ + diffAngle_ * t); }

CCRotateBy* CCRotateBy::actionWithDuration(float duration, float angle) {
  return os::create<CCRotateBy>([&](CCRotateBy* a) { return a->initWithDuration(duration, angle); });
}

bool CCRotateBy::initWithDuration(float duration, float angle) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  angle_ = angle;
  return true;
}

CCAction* CCRotateBy::copyWithZone(void*) const {
  return newOfSameClass<CCRotateBy>([&](CCRotateBy* a) { return a->initWithDuration(duration_, angle_); });
}

void CCRotateBy::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // The start is not reduced here, so a node at 450 turned by 90 ends at 540.
  startAngle_ = target_->rotation();
}

void CCRotateBy::update(float t) { target_->setRotation(startAngle_ + angle_ * t); }

CCActionInterval* CCRotateBy::reverse() {
  // The reverse turns by the negated angle over the same time.
  return os::autorelease(newOfSameClass<CCRotateBy>([&](CCRotateBy* a) { return a->initWithDuration(duration_, -angle_); }));
}

// ---- Straight moves

CCMoveTo* CCMoveTo::actionWithDuration(float duration, CGPoint position) {
  return os::create<CCMoveTo>([&](CCMoveTo* a) { return a->initWithDuration(duration, position); });
}

bool CCMoveTo::initWithDuration(float duration, CGPoint position) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  endPosition_ = position;
  return true;
}

CCAction* CCMoveTo::copyWithZone(void*) const {
  return newOfSameClass<CCMoveTo>([&](CCMoveTo* a) { return a->initWithDuration(duration_, endPosition_); });
}

void CCMoveTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  startPosition_ = target_->position();
  // The change is fixed at start. Because update sets an absolute position, any other move of the
  // node is overwritten on the next update.
  delta_ = sub(endPosition_, startPosition_);
}

void CCMoveTo::update(float t) {
  target_->setPosition(CGPointMake(startPosition_.x + delta_.x * t, startPosition_.y + delta_.y * t));
}

CCMoveBy* CCMoveBy::actionWithDuration(float duration, CGPoint delta) {
  return os::create<CCMoveBy>([&](CCMoveBy* a) { return a->initWithDuration(duration, delta); });
}

bool CCMoveBy::initWithDuration(float duration, CGPoint delta) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  delta_ = delta;
  return true;
}

CCAction* CCMoveBy::copyWithZone(void*) const {
  return newOfSameClass<CCMoveBy>([&](CCMoveBy* a) { return a->initWithDuration(duration_, delta_); });
}

void CCMoveBy::startWithTarget(CCNode* target) {
  // CCMoveTo::startWithTarget rewrites delta_ as endPosition_ minus the start. Saving and
  // restoring delta_ keeps the given offset, so (10, 0) from (5, 5) still ends at (15, 5).
  CGPoint delta = delta_;
  CCMoveTo::startWithTarget(target);
  delta_ = delta;
}

CCActionInterval* CCMoveBy::reverse() {
  // The reverse moves by the negated offset over the same time.
  return os::autorelease(
      newOfSameClass<CCMoveBy>([&](CCMoveBy* a) { return a->initWithDuration(duration_, neg(delta_)); }));
}

// ---- Skew

CCSkewTo* CCSkewTo::actionWithDuration(float duration, float skewX, float skewY) {
  return os::create<CCSkewTo>([&](CCSkewTo* a) { return a->initWithDuration(duration, skewX, skewY); });
}

bool CCSkewTo::initWithDuration(float duration, float skewX, float skewY) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  endSkewX_ = skewX;
  endSkewY_ = skewY;
  return true;
}

CCAction* CCSkewTo::copyWithZone(void*) const {
  return newOfSameClass<CCSkewTo>(
      [&](CCSkewTo* a) { return a->initWithDuration(duration_, endSkewX_, endSkewY_); });
}

void CCSkewTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // x is reduced modulo 180, y modulo 360.
  startSkewX_ = reduceAngle(target_->skewX(), 180);
  // Each axis turns the shorter way. A skewX of 170 with an end of -170 changes by 20 and ends at
  // 190.
  deltaX_ = foldAngle(endSkewX_ - startSkewX_);
  startSkewY_ = reduceAngle(target_->skewY(), 360);
  deltaY_ = foldAngle(endSkewY_ - startSkewY_);
}

void CCSkewTo::update(float t) {
  // The writes start from the reduced values, so at t = 0 a node with skewX 200 is set to 20.
  target_->setSkewX(startSkewX_ + deltaX_ * t);
  target_->setSkewY(startSkewY_ + deltaY_ * t);
}

CCSkewBy* CCSkewBy::actionWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
  return os::create<CCSkewBy>([&](CCSkewBy* a) { return a->initWithDuration(duration, deltaSkewX, deltaSkewY); });
}

bool CCSkewBy::initWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
  // The deltas are passed as the end values, which startWithTarget replaces. skewX_ and skewY_
  // keep the deltas for copying, reversing and each start.
  if (!CCSkewTo::initWithDuration(duration, deltaSkewX, deltaSkewY)) return false;
  skewX_ = deltaSkewX;
  skewY_ = deltaSkewY;
  return true;
}

CCAction* CCSkewBy::copyWithZone(void*) const {
  return newOfSameClass<CCSkewBy>([&](CCSkewBy* a) { return a->initWithDuration(duration_, skewX_, skewY_); });
}

void CCSkewBy::startWithTarget(CCNode* target) {
  CCSkewTo::startWithTarget(target);
  // The folded changes from CCSkewTo are replaced by the given ones, so no shorter-way folding
  // happens: from 170, a change of 30 ends at 200.
  deltaX_ = skewX_;
  deltaY_ = skewY_;
  endSkewX_ = startSkewX_ + deltaX_;
  endSkewY_ = startSkewY_ + deltaY_;
}

CCActionInterval* CCSkewBy::reverse() {
  return os::autorelease(
      newOfSameClass<CCSkewBy>([&](CCSkewBy* a) { return a->initWithDuration(duration_, -skewX_, -skewY_); }));
}

// ---- Jumps

CCJumpBy* CCJumpBy::actionWithDuration(float duration, CGPoint position, float height, uint64_t jumps) {
  return os::create<CCJumpBy>([&](CCJumpBy* a) { return a->initWithDuration(duration, position, height, jumps); });
}

bool CCJumpBy::initWithDuration(float duration, CGPoint position, float height, uint64_t jumps) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  delta_ = position;
  height_ = height;
  jumps_ = jumps;
  return true;
}

CCAction* CCJumpBy::copyWithZone(void*) const {
  // delta_ is not read here. After a CCJumpTo starts, delta_ holds the start-to-end offset rather
  // than the position given at init.
  CGPoint position = madeWithPosition();
  return newOfSameClass<CCJumpBy>(
      [&](CCJumpBy* a) { return a->initWithDuration(duration_, position, height_, jumps_); });
}

void CCJumpBy::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  startPosition_ = target_->position();
}

void CCJumpBy::update(float t) {
  // Position within the current jump; the parabola peaks at the height half-way and is 0 at each landing.
  float frac = std::fmod(t * static_cast<float>(jumps_), 1.0f);
  // With height 10 and 2 jumps, t = 0.25 gives frac 0.5 and a lift of 10 above the straight line.
  // At t = 1 frac is 0, so the node lands exactly at start plus delta_. With 0 jumps frac stays 0
  // and the move is straight.
  float y = height_ * 4 * frac * (1 - frac);
  y = static_cast<float>(y + delta_.y * t);
  float x = static_cast<float>(delta_.x * t);
  target_->setPosition(add(startPosition_, CGPointMake(x, y)));
}

CCActionInterval* CCJumpBy::reverse() {
  // The reverse jumps back by the negated position with the same height and count.
  CGPoint position = neg(madeWithPosition());
  return os::autorelease(
      newOfSameClass<CCJumpBy>([&](CCJumpBy* a) { return a->initWithDuration(duration_, position, height_, jumps_); }));
}

CCJumpTo* CCJumpTo::actionWithDuration(float duration, CGPoint position, float height, uint64_t jumps) {
  return os::create<CCJumpTo>([&](CCJumpTo* a) { return a->initWithDuration(duration, position, height, jumps); });
}

bool CCJumpTo::initWithDuration(float duration, CGPoint position, float height, uint64_t jumps) {
  if (!CCJumpBy::initWithDuration(duration, position, height, jumps)) return false;
  // endPosition_ keeps the absolute landing point, and delta_ is rewritten from it at each start.
  endPosition_ = position;
  return true;
}

void CCJumpTo::startWithTarget(CCNode* target) {
  CCJumpBy::startWithTarget(target);
  // The offset to the absolute end is taken once at start; after that, the arcs are those of
  // CCJumpBy.
  delta_ = sub(endPosition_, startPosition_);
}

// ---- Cubic curves

CCBezierBy* CCBezierBy::actionWithDuration(float duration, ccBezierConfig config) {
  return os::create<CCBezierBy>([&](CCBezierBy* a) { return a->initWithDuration(duration, config); });
}

bool CCBezierBy::initWithDuration(float duration, ccBezierConfig config) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  config_ = config;
  return true;
}

CCAction* CCBezierBy::copyWithZone(void*) const {
  ccBezierConfig config = madeWithConfig();
  return newOfSameClass<CCBezierBy>([&](CCBezierBy* a) { return a->initWithDuration(duration_, config); });
}

void CCBezierBy::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  startPosition_ = target_->position();
}

void CCBezierBy::update(float t) {
  // The curve runs from offset 0 through the control points to the end, all relative to
  // startPosition_. At t = 1 the node is at the start plus endPosition.
  float x = bezierAt(0, static_cast<float>(config_.controlPoint_1.x), static_cast<float>(config_.controlPoint_2.x),
                     static_cast<float>(config_.endPosition.x), t);
  float y = bezierAt(0, static_cast<float>(config_.controlPoint_1.y), static_cast<float>(config_.controlPoint_2.y),
                     static_cast<float>(config_.endPosition.y), t);
  target_->setPosition(add(startPosition_, CGPointMake(x, y)));
}

CCActionInterval* CCBezierBy::reverse() {
  ccBezierConfig made = madeWithConfig();
  ccBezierConfig back;
  back.endPosition = neg(made.endPosition);
  // Going backwards, the old end is the new start, so every point is re-expressed relative to it
  // and the two control points swap order. End (100, 0) with controls (0, 50) and (100, 50)
  // reverses to end (-100, 0) with controls (0, 50) and (-100, 50).
  back.controlPoint_1 = sub(made.controlPoint_2, made.endPosition);
  back.controlPoint_2 = sub(made.controlPoint_1, made.endPosition);
  return os::autorelease(newOfSameClass<CCBezierBy>([&](CCBezierBy* a) { return a->initWithDuration(duration_, back); }));
}

CCBezierTo* CCBezierTo::actionWithDuration(float duration, ccBezierConfig config) {
  return os::create<CCBezierTo>([&](CCBezierTo* a) { return a->initWithDuration(duration, config); });
}

bool CCBezierTo::initWithDuration(float duration, ccBezierConfig config) {
  if (!CCBezierBy::initWithDuration(duration, config)) return false;
  // toConfig_ keeps the absolute points; config_ is rewritten as offsets at each start.
  toConfig_ = config;
  return true;
}

void CCBezierTo::startWithTarget(CCNode* target) {
  CCBezierBy::startWithTarget(target);
  // The absolute points become offsets from where the node stands at start: from (10, 10), an end
  // of (50, 10) becomes (40, 0).
  config_.endPosition = sub(toConfig_.endPosition, startPosition_);
  config_.controlPoint_1 = sub(toConfig_.controlPoint_1, startPosition_);
  config_.controlPoint_2 = sub(toConfig_.controlPoint_2, startPosition_);
}

// ---- Scale

CCScaleTo* CCScaleTo::actionWithDuration(float duration, float scale) {
  return os::create<CCScaleTo>([&](CCScaleTo* a) { return a->initWithDuration(duration, scale); });
}

CCScaleTo* CCScaleTo::actionWithDuration(float duration, float scaleX, float scaleY) {
  return os::create<CCScaleTo>([&](CCScaleTo* a) { return a->initWithDuration(duration, scaleX, scaleY); });
}

bool CCScaleTo::initWithDuration(float duration, float scale) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  endScaleX_ = endScaleY_ = scale;
  return true;
}

bool CCScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  endScaleX_ = scaleX;
  endScaleY_ = scaleY;
  return true;
}

CCAction* CCScaleTo::copyWithZone(void*) const {
  return newOfSameClass<CCScaleTo>(
      [&](CCScaleTo* a) { return a->initWithDuration(duration_, endScaleX_, endScaleY_); });
}

void CCScaleTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  startScaleX_ = target_->scaleX();
  startScaleY_ = target_->scaleY();
  // The changes are absolute: going from scale 2 to 3 gives a change of 1.
  deltaX_ = endScaleX_ - startScaleX_;
  deltaY_ = endScaleY_ - startScaleY_;
}

void CCScaleTo::update(float t) {
  target_->setScaleX(startScaleX_ + deltaX_ * t);
  target_->setScaleY(startScaleY_ + deltaY_ * t);
}

CCScaleBy* CCScaleBy::actionWithDuration(float duration, float scale) {
  return os::create<CCScaleBy>([&](CCScaleBy* a) { return a->initWithDuration(duration, scale); });
}

CCScaleBy* CCScaleBy::actionWithDuration(float duration, float scaleX, float scaleY) {
  return os::create<CCScaleBy>([&](CCScaleBy* a) { return a->initWithDuration(duration, scaleX, scaleY); });
}

void CCScaleBy::startWithTarget(CCNode* target) {
  CCScaleTo::startWithTarget(target);
  // Here the end values are factors: a start scale of 2 with a factor of 1.5 gives a change of 1
  // and ends at 3.
  deltaX_ = startScaleX_ * endScaleX_ - startScaleX_;
  deltaY_ = startScaleY_ * endScaleY_ - startScaleY_;
}

CCActionInterval* CCScaleBy::reverse() {
  // The reverse uses the inverse factors; a factor of 0 gives an infinite one.
  return os::autorelease(newOfSameClass<CCScaleBy>(
      [&](CCScaleBy* a) { return a->initWithDuration(duration_, 1 / endScaleX_, 1 / endScaleY_); }));
}

// ---- Blink

CCBlink* CCBlink::actionWithDuration(float duration, uint64_t blinks) {
  return os::create<CCBlink>([&](CCBlink* a) { return a->initWithDuration(duration, blinks); });
}

bool CCBlink::initWithDuration(float duration, uint64_t blinks) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  times_ = blinks;
  return true;
}

CCAction* CCBlink::copyWithZone(void*) const {
  return newOfSameClass<CCBlink>([&](CCBlink* a) { return a->initWithDuration(duration_, times_); });
}

void CCBlink::update(float t) {
  // The step that ends the blink has already raised elapsed_ to at least duration_. That t = 1
  // update therefore changes nothing, and visibility stays as the last earlier step left it. Under
  // a composite, which calls update() without step(), elapsed_ stays 0, so this check does not
  // stop the updates.
  if (isDone()) return;
  // Each blink gets a slice of 1 / times_; the node is hidden in the first half of each slice and
  // shown in the second. With 3 blinks, t = 0.1 hides it and t = 0.2 shows it. With 0 blinks the
  // slice is infinite, fmod gives t back, and the node stays hidden.
  float slice = 1.0f / static_cast<float>(times_);
  float m = std::fmod(t, slice);
  target_->setVisible(m > slice / 2);
}

CCActionInterval* CCBlink::reverse() {
  // Blinking is its own reverse: a new blink with the same count and time.
  return os::autorelease(newOfSameClass<CCBlink>([&](CCBlink* a) { return a->initWithDuration(duration_, times_); }));
}

// ---- Opacity

CCFadeIn* CCFadeIn::actionWithDuration(float duration) {
  return os::create<CCFadeIn>([&](CCFadeIn* a) { return a->initWithDuration(duration); });
}

void CCFadeIn::update(float t) {
  // Opacity runs from 0 to 255: t = 0.5 gives 127.5, which is truncated to 127.
  if (CCRGBAProtocol* node = rgba(target_)) node->setOpacity(truncatedByte(255 * t));
}

CCActionInterval* CCFadeIn::reverse() { return CCFadeOut::actionWithDuration(duration_); }

CCFadeOut* CCFadeOut::actionWithDuration(float duration) {
  return os::create<CCFadeOut>([&](CCFadeOut* a) { return a->initWithDuration(duration); });
}

void CCFadeOut::update(float t) {
  // Opacity is 255 at t = 0 and 0 at t = 1.
  if (CCRGBAProtocol* node = rgba(target_)) node->setOpacity(truncatedByte(255 * (1 - t)));
}

CCActionInterval* CCFadeOut::reverse() { return CCFadeIn::actionWithDuration(duration_); }

CCFadeTo* CCFadeTo::actionWithDuration(float duration, uint8_t opacity) {
  return os::create<CCFadeTo>([&](CCFadeTo* a) { return a->initWithDuration(duration, opacity); });
}

bool CCFadeTo::initWithDuration(float duration, uint8_t opacity) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  toOpacity_ = opacity;
  return true;
}

CCAction* CCFadeTo::copyWithZone(void*) const {
  return newOfSameClass<CCFadeTo>([&](CCFadeTo* a) { return a->initWithDuration(duration_, toOpacity_); });
}

void CCFadeTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // On a node without a colour face, fromOpacity_ is not set here, and update writes nothing
  // either.
  if (CCRGBAProtocol* node = rgba(target_)) fromOpacity_ = node->opacity();
}

void CCFadeTo::update(float t) {
  if (CCRGBAProtocol* node = rgba(target_)) {
    // Going from 50 to 200, t = 0.5 gives 50 + 75 = 125.
    node->setOpacity(truncatedByte(fromOpacity_ + (toOpacity_ - fromOpacity_) * t));
  }
}

// ---- Colour

CCTintTo* CCTintTo::actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
  return os::create<CCTintTo>([&](CCTintTo* a) { return a->initWithDuration(duration, red, green, blue); });
}

bool CCTintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  to_ = ccc3(red, green, blue);
  return true;
}

CCAction* CCTintTo::copyWithZone(void*) const {
  return newOfSameClass<CCTintTo>([&](CCTintTo* a) { return a->initWithDuration(duration_, to_.r, to_.g, to_.b); });
}

void CCTintTo::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // The start colour is read only from a node that has a colour face.
  if (CCRGBAProtocol* node = rgba(target_)) from_ = node->color();
}

void CCTintTo::update(float t) {
  if (CCRGBAProtocol* node = rgba(target_)) {
    // Each channel moves linearly and is truncated: from 0 to 255 at t = 0.5, 127.5 becomes 127.
    node->setColor(ccc3(truncatedByte(from_.r + (to_.r - from_.r) * t), truncatedByte(from_.g + (to_.g - from_.g) * t),
                        truncatedByte(from_.b + (to_.b - from_.b) * t)));
  }
}

CCTintBy* CCTintBy::actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
  return os::create<CCTintBy>(
      [&](CCTintBy* a) { return a->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue); });
}

bool CCTintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  // The deltas are signed 16-bit, so a channel can be asked to move by more than 255 either way.
  deltaR_ = deltaRed;
  deltaG_ = deltaGreen;
  deltaB_ = deltaBlue;
  return true;
}

CCAction* CCTintBy::copyWithZone(void*) const {
  return newOfSameClass<CCTintBy>(
      [&](CCTintBy* a) { return a->initWithDuration(duration_, deltaR_, deltaG_, deltaB_); });
}

void CCTintBy::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  if (CCRGBAProtocol* node = rgba(target_)) {
    ccColor3B color = node->color();
    fromR_ = color.r;
    fromG_ = color.g;
    fromB_ = color.b;
  }
}

void CCTintBy::update(float t) {
  if (CCRGBAProtocol* node = rgba(target_)) {
    // Values outside 0..255 are not clamped; truncatedByte keeps the low 8 bits. A channel at 200
    // raised by 100 ends at 300, which is written as 44.
    node->setColor(ccc3(truncatedByte(fromR_ + deltaR_ * t), truncatedByte(fromG_ + deltaG_ * t),
                        truncatedByte(fromB_ + deltaB_ * t)));
  }
}

CCActionInterval* CCTintBy::reverse() {
  // The reverse uses the negated deltas over the same time.
  return CCTintBy::actionWithDuration(duration_, static_cast<int16_t>(-deltaR_), static_cast<int16_t>(-deltaG_),
                                      static_cast<int16_t>(-deltaB_));
}
