#pragma once
// One step of a frame animation: a sprite frame shown for a number of delay units, and optionally a dictionary
// that the animate action posts with "CCAnimationFrameDisplayedNotification" when the step is shown.

#include <string>

#include "engine/graphics/CCSpriteFrame.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCAnimationFrame : public os::Object {
 public:
  // A null userInfo means the step posts nothing.
  virtual bool initWithSpriteFrame(CCSpriteFrame* spriteFrame, float delayUnits, const os::Value& userInfo);

  // A new owned step with its own copy of the sprite frame and of the dictionary.
  virtual CCAnimationFrame* copyWithZone(void* zone) const;
  CCAnimationFrame* copy() const { return copyWithZone(nullptr); }

  std::string description() const override;

  CCSpriteFrame* spriteFrame() const { return spriteFrame_; }
  void setSpriteFrame(CCSpriteFrame* spriteFrame);
  float delayUnits() const { return delayUnits_; }
  void setDelayUnits(float delayUnits) { delayUnits_ = delayUnits; }
  const os::Value& userInfo() const { return userInfo_; }
  void setUserInfo(const os::Value& userInfo) { userInfo_ = userInfo; }

 protected:
  ~CCAnimationFrame() override;
  virtual CCAnimationFrame* allocSameClass() const { return new CCAnimationFrame(); }

  os::Ref<CCSpriteFrame> spriteFrame_;
  float delayUnits_ = 0;
  os::Value userInfo_;
};
