#pragma once
// Plays a frame animation on a sprite: over its duration the sprite's displayed frame steps through the
// animation's frames, each due at the share of the duration that the delay units before it take. At most one
// frame is shown per update, in order. A frame with a user-info dictionary posts
// "CCAnimationFrameDisplayedNotification" (object: the sprite) each time it is shown.
//
// With restoreOriginalFrame the sprite gets back the frame it showed at the start, both when the action stops and
// when it is removed from its sprite while still running (stopAction, stopAllActions, cleanup, or the release of
// a composite action holding it).

#include <cstdint>
#include <vector>

#include "engine/CCActionInterval.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCSpriteFrame.h"

// The notification posted when a frame with a user-info dictionary is shown.
inline constexpr const char* CCAnimationFrameDisplayedNotification = "CCAnimationFrameDisplayedNotification";

class CCAnimate : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCAnimate)
  using CCActionInterval::initWithDuration;

  // The restore flag from the animation.
  static CCAnimate* actionWithAnimation(CCAnimation* animation);
  static CCAnimate* actionWithAnimation(CCAnimation* animation, bool restoreOriginalFrame);
  // The frames squeezed or stretched into the given duration.
  static CCAnimate* actionWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame);

  // Each asserts "Animate: argument Animation must be non-nil".
  virtual bool initWithAnimation(CCAnimation* animation);
  virtual bool initWithAnimation(CCAnimation* animation, bool restoreOriginalFrame);
  // The frame deadlines are computed here, once, from the animation's frames.
  virtual bool initWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame);
  // Same class, duration and flag; the animation is shared.
  CCAction* copyWithZone(void* zone) const override;

  // The target must be a CCSprite.
  void startWithTarget(CCNode* target) override;
  // A restoring animate puts the sprite's original frame back when it stops or is removed from the action manager
  // while running; never later.
  void stop() override;
  void removedFromActionManager() override;
  void update(float t) override;
  // The frames (copies) in reverse order, their delay units with them.
  CCActionInterval* reverse() override;

  CCAnimation* animation() const { return animation_; }
  void setAnimation(CCAnimation* animation) { animation_ = animation; }

 protected:
  ~CCAnimate() override;

  std::vector<float> splitTimes_;
  int64_t nextFrame_ = 0;
  os::Ref<CCAnimation> animation_;
  os::Ref<CCSpriteFrame> origFrame_;
  bool restoreOriginalFrame_ = false;

 private:
  void restoreFrame();
  bool frameOwed_ = false;  // started restoring, not yet stopped or removed
};
