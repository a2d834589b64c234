#pragma once
// A frame animation: steps (CCAnimationFrame) in play order, each lasting its delay units, and the length of one
// unit in seconds. The duration is kept by the initialisers and the adding operations; setting the delay per unit
// afterwards does not change it.

#include <string>

#include "engine/support/CCArray.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCAnimationFrame;
class CCSpriteFrame;
class CCTexture2D;

class CCAnimation : public os::Object {
 public:
  static CCAnimation* animation();
  // Sprite frames, one delay unit each, no delay.
  static CCAnimation* animationWithFrames(CCArray* spriteFrames);
  // Sprite frames, one delay unit each, `delay` seconds per frame.
  static CCAnimation* animationWithFrames(CCArray* spriteFrames, float delay);
  // Steps (CCAnimationFrame, kept as they are, not copied) and the seconds per delay unit.
  static CCAnimation* animationWithFramesDelayPerUnit(CCArray* animationFrames, float delayPerUnit);

  bool init();
  bool initWithFrames(CCArray* spriteFrames);
  virtual bool initWithFrames(CCArray* spriteFrames, float delay);
  virtual bool initWithFramesDelayPerUnit(CCArray* animationFrames, float delayPerUnit);

  // A step of one unit.
  void addFrame(CCSpriteFrame* frame);
  // A step lasting `delay` seconds; the first step added to an empty animation sets the delay per unit. While the
  // delay per unit is 0 (a first step of no delay) steps get 0 units, never the undefined 0 / 0.
  void addFrame(CCSpriteFrame* frame, float delay);
  // A step of the whole image (through the texture cache).
  void addFrameWithFilename(const std::string& filename);
  // A step of a rectangle of the texture, in points.
  void addFrameWithTexture(CCTexture2D* texture, CGRect rect);

  std::string description() const override;

  float totalDelayUnits() const { return totalDelayUnits_; }
  float delayPerUnit() const { return delayPerUnit_; }
  void setDelayPerUnit(float delayPerUnit) { delayPerUnit_ = delayPerUnit; }
  float duration() const { return duration_; }
  CCArray* frames() const { return frames_; }
  void setFrames(CCArray* frames);
  bool restoreOriginalFrame() const { return restoreOriginalFrame_; }
  void setRestoreOriginalFrame(bool restore) { restoreOriginalFrame_ = restore; }

 protected:
  ~CCAnimation() override;
  void appendStep(CCSpriteFrame* frame, float delayUnits);

  float totalDelayUnits_ = 0;
  float delayPerUnit_ = 0;
  float duration_ = 0;
  os::Ref<CCArray> frames_;
  bool restoreOriginalFrame_ = false;
};
