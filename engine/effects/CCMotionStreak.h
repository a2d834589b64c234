#pragma once
// A fading trail behind a moving node: every frame the streak feeds its own world position to a ribbon (its
// child), once it has moved more than the minimum segment length from the last point added.

#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/effects/CCRibbon.h"

class CCMotionStreak : public CCNode, public CCTextureProtocol {
 public:
  // Null when the ribbon is refused.
  static CCMotionStreak* streakWithFade(float fade, float seg, const std::string& image, float width, float length,
                                        ccColor4B color);
  virtual bool initWithFade(float fade, float seg, const std::string& image, float width, float length,
                            ccColor4B color);

  void update(float delta) override;

  CCRibbon* ribbon() const { return ribbon_; }
  CCTexture2D* texture() const override { return ribbon_->texture(); }
  void setTexture(CCTexture2D* texture) override { ribbon_->setTexture(texture); }
  ccBlendFunc blendFunc() const override { return ribbon_->blendFunc(); }
  void setBlendFunc(ccBlendFunc blendFunc) override { ribbon_->setBlendFunc(blendFunc); }

 private:
  float segThreshold_ = 0;
  float width_ = 0;
  CGPoint lastLocation_ = CGPointZero;
  CCRibbon* ribbon_ = nullptr;  // a child: the child list owns it
};
