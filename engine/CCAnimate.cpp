/*
 * Steps a sprite's displayed frame through an animation's frames as an interval action.
 * initWithDuration turns each frame's delay units into a deadline on the 0–1 progress scale, kept
 * in splitTimes_. update starts from nextFrame_ and shows the first frame whose deadline has
 * passed. startWithTarget records the sprite's frame when restoring, and stop or removal from the
 * action manager put it back through restoreFrame, which runs at most once per start. reverse
 * builds a new animation from copied frames in the opposite order.
 */
#include "engine/CCAnimate.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSprite.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"
#include "os/foundation/NotificationCenter.h"

CCAnimate* CCAnimate::actionWithAnimation(CCAnimation* animation) {
  return os::create<CCAnimate>([&](CCAnimate* a) { return a->initWithAnimation(animation); });
}

CCAnimate* CCAnimate::actionWithAnimation(CCAnimation* animation, bool restoreOriginalFrame) {
  return os::create<CCAnimate>([&](CCAnimate* a) { return a->initWithAnimation(animation, restoreOriginalFrame); });
}

CCAnimate* CCAnimate::actionWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame) {
  return os::create<CCAnimate>(
      [&](CCAnimate* a) { return a->initWithDuration(duration, animation, restoreOriginalFrame); });
}

bool CCAnimate::initWithAnimation(CCAnimation* animation) {
  CCAssert(animation != nullptr, "Animate: argument Animation must be non-nil");
  // Uses the animation's own restore setting.
  return initWithAnimation(animation, animation->restoreOriginalFrame());
}

bool CCAnimate::initWithAnimation(CCAnimation* animation, bool restoreOriginalFrame) {
  CCAssert(animation != nullptr, "Animate: argument Animation must be non-nil");
  // The duration is the animation's own.
  return initWithDuration(animation->duration(), animation, restoreOriginalFrame);
}

bool CCAnimate::initWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame) {
  CCAssert(animation != nullptr, "Animate: argument Animation must be non-nil");
  // An undefined duration would never end the action.
  if (std::isnan(duration)) duration = 0;
  if (!CCActionInterval::initWithDuration(duration)) return false;
  nextFrame_ = 0;
  restoreOriginalFrame_ = restoreOriginalFrame;
  setAnimation(animation);
  origFrame_ = nullptr;

  CCArray* frames = animation->frames();
  const uint64_t count = frames ? frames->count() : 0;
  splitTimes_.clear();
  splitTimes_.reserve(count);
  // Deadlines use the duration as stored (a duration of 0 is a tiny positive one), so they stay defined. With no
  // delay units at all every frame is due at once: they then follow one per update and the action still ends.
  const float total = animation->totalDelayUnits();
  const bool timed = total > 0 && std::isfinite(total);
  // Each deadline is the share of delay units before its frame: units 1, 2 and 1 give a total of 4
  // and deadlines 0, 0.25 and 0.75, whatever the duration.
  const float unit = timed ? duration_ / total : 0.0f;
  float accumulated = 0;
  for (uint64_t i = 0; i < count; ++i) {
    splitTimes_.push_back(timed ? (accumulated * unit) / duration_ : 0.0f);
    accumulated += static_cast<CCAnimationFrame*>(frames->data->items[i])->delayUnits();
  }
  return true;
}

CCAction* CCAnimate::copyWithZone(void*) const {
  // initWithDuration runs again, so the copy's deadlines come from the animation's frames as they
  // are at copy time.
  return newOfSameClass<CCAnimate>(
      [&](CCAnimate* a) { return a->initWithDuration(duration_, animation_, restoreOriginalFrame_); });
}

CCAnimate::~CCAnimate() = default;

void CCAnimate::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  origFrame_ = nullptr;
  // Cleared first so that a start without restoring owes nothing from an earlier run.
  frameOwed_ = false;
  if (restoreOriginalFrame_) {
    origFrame_ = static_cast<CCSprite*>(target)->displayedFrame();
    frameOwed_ = true;
  }
  // Each start plays again from the first frame.
  nextFrame_ = 0;
}

void CCAnimate::restoreFrame() {
  // Because frameOwed_ is cleared, a second call, such as stop after removal, does nothing; a
  // missing target or saved frame leaves the sprite as it is.
  if (frameOwed_ && target_ && origFrame_) static_cast<CCSprite*>(target_)->setDisplayFrame(origFrame_);
  frameOwed_ = false;
}

void CCAnimate::stop() {
  restoreFrame();
  CCActionInterval::stop();
}

void CCAnimate::removedFromActionManager() { restoreFrame(); }

void CCAnimate::update(float t) {
  CCArray* frames = animation_->frames();
  // Frames added to the animation after the deadlines were computed have none and are not shown.
  const uint64_t count = std::min<uint64_t>(frames ? frames->count() : 0, splitTimes_.size());
  for (uint64_t i = static_cast<uint64_t>(nextFrame_); i < count; ++i) {
    // Only the first due frame is shown before the loop ends. If the first update already has t at
    // 0.8 with deadlines 0, 0.25 and 0.75, frame 0 shows now and frames 1 and 2 follow on the next
    // two updates.
    if (splitTimes_[i] <= t) {
      CCAnimationFrame* frame = static_cast<CCAnimationFrame*>(frames->data->items[i]);
      static_cast<CCSprite*>(target_)->setDisplayFrame(frame->spriteFrame());
      if (!frame->userInfo().isNull()) {
        os::NotificationCenter::defaultCenter()->postNotification(CCAnimationFrameDisplayedNotification, target_,
                                                                  frame->userInfo());
      }
      // Frames before this index are not shown again in this run.
      nextFrame_ = static_cast<int64_t>(i) + 1;
      break;
    }
  }
}

CCActionInterval* CCAnimate::reverse() {
  CCArray* frames = animation_->frames();
  const uint64_t count = frames ? frames->count() : 0;
  os::Ref<CCArray> reversed;
  reversed.adopt(os::createOwned<CCArray>([&](CCArray* a) { return a->initWithCapacity(count); }));
  // Counts down from count − 1 to 0; with no frames the loop does not run.
  for (uint64_t i = count; i-- > 0;) {
    os::Ref<CCAnimationFrame> copy;
    copy.adopt(static_cast<CCAnimationFrame*>(frames->data->items[i])->copy());
    reversed->addObject(copy);
  }
  // Keeps the delay per unit, and the new action keeps this one's duration. Its deadlines come
  // from the reversed units, so units 1 and 3 (deadlines 0 and 0.25) become 3 and 1 with deadlines
  // 0 and 0.75.
  CCAnimation* animation = CCAnimation::animationWithFramesDelayPerUnit(reversed, animation_->delayPerUnit());
  return os::autorelease(newOfSameClass<CCAnimate>(
      [&](CCAnimate* a) { return a->initWithDuration(duration_, animation, restoreOriginalFrame_); }));
}
