/*
 * Builds frame animations whose steps, each a CCAnimationFrame, sit in frames_. The sprite-frame
 * initialisers and addFrame wrap each frame in a new step, while initWithFramesDelayPerUnit stores
 * the given steps as they are. Every initialiser and add operation updates duration_ and
 * totalDelayUnits_ as it goes. Changing the delay per unit or the frame array afterwards
 * recomputes neither.
 */
#include "engine/graphics/CCAnimation.h"

#include "engine/ccMacros.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"

namespace {

CCArray* newArray(uint64_t capacity) {
  // The array comes back owned, and callers adopt it into an os::Ref.
  return os::createOwned<CCArray>([&](CCArray* a) { return a->initWithCapacity(capacity); });
}

}  // namespace

CCAnimation* CCAnimation::animation() { return os::create<CCAnimation>(); }

CCAnimation* CCAnimation::animationWithFrames(CCArray* spriteFrames) {
  return os::create<CCAnimation>([&](CCAnimation* a) { return a->initWithFrames(spriteFrames); });
}

CCAnimation* CCAnimation::animationWithFrames(CCArray* spriteFrames, float delay) {
  return os::create<CCAnimation>([&](CCAnimation* a) { return a->initWithFrames(spriteFrames, delay); });
}

CCAnimation* CCAnimation::animationWithFramesDelayPerUnit(CCArray* animationFrames, float delayPerUnit) {
  return os::create<CCAnimation>(
      [&](CCAnimation* a) { return a->initWithFramesDelayPerUnit(animationFrames, delayPerUnit); });
}

bool CCAnimation::init() { return initWithFrames(nullptr, 0); }

bool CCAnimation::initWithFrames(CCArray* spriteFrames) { return initWithFrames(spriteFrames, 0); }

bool CCAnimation::initWithFrames(CCArray* spriteFrames, float delay) {
  // A null array gives an empty animation of zero duration.
  const uint64_t count = spriteFrames ? spriteFrames->count() : 0;
  frames_.adopt(newArray(count));
  // Every frame lasts one unit of `delay` seconds: for example, 4 frames at 0.1 give 0.4 s.
  duration_ = static_cast<float>(count) * delay;
  if (spriteFrames) {
    for (os::Object* frame : *spriteFrames) {
      appendStep(static_cast<CCSpriteFrame*>(frame), 1);
      totalDelayUnits_ += 1;
    }
  }
  delayPerUnit_ = delay;
  return true;
}

bool CCAnimation::initWithFramesDelayPerUnit(CCArray* animationFrames, float delayPerUnit) {
  delayPerUnit_ = delayPerUnit;
  frames_.adopt(newArray(animationFrames ? animationFrames->count() : 0));
  duration_ = 0;
  if (animationFrames) {
    // The steps are shared, not copied. For example, steps of 1, 2 and 1 units at 0.1 s give 4
    // units and 0.4 s.
    frames_->addObjectsFromArray(animationFrames);
    for (os::Object* object : *animationFrames) {
      const float units = static_cast<CCAnimationFrame*>(object)->delayUnits();
      duration_ += units * delayPerUnit_;
      totalDelayUnits_ += units;
    }
  }
  return true;
}

void CCAnimation::appendStep(CCSpriteFrame* frame, float delayUnits) {
  os::Ref<CCAnimationFrame> step;
  step.adopt(os::createOwned<CCAnimationFrame>(
      [&](CCAnimationFrame* f) { return f->initWithSpriteFrame(frame, delayUnits, os::Value()); }));
  frames_->addObject(step);
}

void CCAnimation::addFrame(CCSpriteFrame* frame) {
  appendStep(frame, 1);
  // One unit is added at the current delay per unit, so while that is 0 the duration does not
  // grow.
  duration_ += delayPerUnit_;
  totalDelayUnits_ += 1;
}

void CCAnimation::addFrame(CCSpriteFrame* frame, float delay) {
  if (frames_->count() == 0) delayPerUnit_ = delay;
  // For example, with a delay per unit of 0.1, a step of 0.25 s counts as 2.5 units.
  const float units = delayPerUnit_ != 0 ? delay / delayPerUnit_ : 0.0f;
  totalDelayUnits_ += units;
  duration_ += delay;
  appendStep(frame, units);
}

void CCAnimation::addFrameWithFilename(const std::string& filename) {
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
  CGRect rect = CGRectZero;
  // A texture that fails to load leaves a zero rectangle, and the frame is still added with that
  // texture pointer.
  if (texture) rect.size = texture->contentSize();
  addFrame(CCSpriteFrame::frameWithTexture(texture, rect));
}

void CCAnimation::addFrameWithTexture(CCTexture2D* texture, CGRect rect) {
  addFrame(CCSpriteFrame::frameWithTexture(texture, rect));
}

std::string CCAnimation::description() const {
  return os::format("<%s = %08X | frames=%d, totalDelayUnits=%d, delayPerUnit=%f>", ccClassName(this).c_str(),
                    ccAddress(this), static_cast<int>(frames_ ? frames_->count() : 0),
                    static_cast<int>(totalDelayUnits_), static_cast<double>(delayPerUnit_));
}

// The duration and delay units remain those of the previous frames.
void CCAnimation::setFrames(CCArray* frames) { frames_ = frames; }

CCAnimation::~CCAnimation() = default;
