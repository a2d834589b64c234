/*
 * Builds the three kinds of touch handler and keeps the targeted kind's list of claimed touches.
 * Each factory makes the object and runs the matching full initializer, and the shorter overloads
 * fill tag and disable with 0. The base initializer stores the fields and clears the removal mark
 * and selector bits. Each subclass initializer runs it first, then casts the delegate to its
 * delegate kind, asserts the cast worked, and adds the bits of the touch methods that delegate
 * implements.
 */
#include "engine/platform/CCTouchHandler.h"

#include <algorithm>

#include "os/foundation/Assert.h"

// ---- CCTouchHandler

CCTouchHandler* CCTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority, int32_t tag,
                                                    int32_t disable) {
  return os::create<CCTouchHandler>(
      [&](CCTouchHandler* h) { return h->initWithDelegate(delegate, priority, tag, disable); });
}

CCTouchHandler* CCTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority) {
  // Same as the four-argument form with tag 0 and disable 0.
  return handlerWithDelegate(delegate, priority, 0, 0);
}

bool CCTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable) {
  CCAssert(delegate != nullptr, "Touch delegate may not be nil");
  delegate_ = delegate;
  priority_ = priority;
  tag_ = tag;
  disable_ = disable;
  // Cleared so that a re-initialized handler starts unmarked and the subclasses add their bits to
  // zero rather than to old ones.
  remove_ = false;
  enabledSelectors_ = 0;
  return true;
}

bool CCTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority) {
  return initWithDelegate(delegate, priority, 0, 0);
}

// ---- CCStandardTouchHandler

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority,
                                                                    int32_t tag, int32_t disable) {
  return os::create<CCStandardTouchHandler>(
      [&](CCStandardTouchHandler* h) { return h->initWithDelegate(delegate, priority, tag, disable); });
}

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority) {
  return handlerWithDelegate(delegate, priority, 0, 0);
}

bool CCStandardTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag,
                                              int32_t disable) {
  if (!CCTouchHandler::initWithDelegate(delegate, priority, tag, disable)) return false;
  // dynamic_cast gives null when the delegate is not a standard delegate, and the assertion then
  // fires.
  standard_ = dynamic_cast<CCStandardTouchDelegate*>(delegate);
  CCAssert(standard_ != nullptr, "Touch delegate must take touch sets");
  // The mask keeps only the four touch-kind bits; for example 0x13 becomes 3, which means began
  // and moved.
  enabledSelectors_ |= standard_->implementedStandardTouchMethods() & 15;
  return true;
}

bool CCStandardTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority) {
  return initWithDelegate(delegate, priority, 0, 0);
}

// ---- CCTargetedTouchHandler

CCTargetedTouchHandler* CCTargetedTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority,
                                                                    bool swallowsTouches, int32_t tag,
                                                                    int32_t disable) {
  return os::create<CCTargetedTouchHandler>([&](CCTargetedTouchHandler* h) {
    return h->initWithDelegate(delegate, priority, swallowsTouches, tag, disable);
  });
}

CCTargetedTouchHandler* CCTargetedTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority,
                                                                    bool swallowsTouches) {
  return handlerWithDelegate(delegate, priority, swallowsTouches, 0, 0);
}

bool CCTargetedTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches,
                                              int32_t tag, int32_t disable) {
  if (!CCTouchHandler::initWithDelegate(delegate, priority, tag, disable)) return false;
  // Leaves room for two claimed touches before the vector has to grow.
  claimedTouches_.reserve(2);
  swallowsTouches_ = swallowsTouches;
  targeted_ = dynamic_cast<CCTargetedTouchDelegate*>(delegate);
  CCAssert(targeted_ != nullptr, "Touch delegate must take single touches");
  // Began is required, so its bit is always there.
  enabledSelectors_ |= (targeted_->implementedTargetedTouchMethods() | 1) & 15;
  return true;
}

bool CCTargetedTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches) {
  return initWithDelegate(delegate, priority, swallowsTouches, 0, 0);
}

bool CCTargetedTouchHandler::hasClaimed(const UITouch* touch) const {
  // Matches by pointer identity, so only the same UITouch object counts as claimed.
  return std::any_of(claimedTouches_.begin(), claimedTouches_.end(),
                     [touch](const os::Ref<UITouch>& t) { return t.get() == touch; });
}

void CCTargetedTouchHandler::claimTouch(UITouch* touch) {
  // A touch claimed twice is stored once, so a single releaseTouch frees it completely.
  if (!hasClaimed(touch)) claimedTouches_.emplace_back(touch);
}

bool CCTargetedTouchHandler::releaseTouch(const UITouch* touch) {
  auto it = std::find_if(claimedTouches_.begin(), claimedTouches_.end(),
                         [touch](const os::Ref<UITouch>& t) { return t.get() == touch; });
  // Answering false for a touch that was never claimed lets the caller tell whether this delegate
  // owned the touch.
  if (it == claimedTouches_.end()) return false;
  claimedTouches_.erase(it);
  return true;
}
