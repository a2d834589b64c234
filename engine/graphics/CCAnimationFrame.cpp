/*
 * An animation step: a sprite frame, how many delay units it lasts, and user info (the
 * notification dictionary from the animation lists). A copy gets its own copy of the sprite frame,
 * with the same delay units and user info.
 */
#include "engine/graphics/CCAnimationFrame.h"

#include "engine/ccMacros.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "os/foundation/Assert.h"

bool CCAnimationFrame::initWithSpriteFrame(CCSpriteFrame* spriteFrame, float delayUnits, const os::Value& userInfo) {
  setSpriteFrame(spriteFrame);
  setDelayUnits(delayUnits);
  setUserInfo(userInfo);
  return true;
}

CCAnimationFrame* CCAnimationFrame::copyWithZone(void*) const {
  os::Ref<CCSpriteFrame> frame;
  // A step without a sprite frame copies to a step without one.
  if (spriteFrame_) frame.adopt(spriteFrame_->copy());
  CCAnimationFrame* copy = allocSameClass();
  // The copy is returned as it was allocated, with no autorelease.
  copy->initWithSpriteFrame(frame, delayUnits_, userInfo_);
  return copy;
}

std::string CCAnimationFrame::description() const {
  return os::format("<%s = %08X | SpriteFrame = %08X, delayUnits = %0.2f >", ccClassName(this).c_str(), ccAddress(this),
                    ccAddress(spriteFrame_.get()), delayUnits_);
}

void CCAnimationFrame::setSpriteFrame(CCSpriteFrame* spriteFrame) { spriteFrame_ = spriteFrame; }

CCAnimationFrame::~CCAnimationFrame() = default;
