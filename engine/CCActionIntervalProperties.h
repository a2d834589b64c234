#pragma once
// Interval actions that change one property of their node over their duration: rotation, position (straight, in
// jumps or along a cubic curve), skew, scale, visibility (blinking), opacity and colour. Start values are read at
// every start, so a repeated by-action accumulates and a repeated to-action goes to the same value again. Rotation,
// skew, scale, fade and tint arithmetic is single precision; positions are doubles. Fade and tint targets must
// adopt CCRGBAProtocol.

#include <cstdint>

#include "engine/CCActionInterval.h"
#include "engine/ccTypes.h"

class CCRotateTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCRotateTo)
  using CCActionInterval::initWithDuration;

  static CCRotateTo* actionWithDuration(float duration, float angle);
  virtual bool initWithDuration(float duration, float angle);
  CCAction* copyWithZone(void* zone) const override;
  // Turns the shorter way round from the start angle reduced modulo 360.
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  float dstAngle_ = 0;
  float startAngle_ = 0;
  float diffAngle_ = 0;
};

class CCRotateBy : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCRotateBy)
  using CCActionInterval::initWithDuration;

  static CCRotateBy* actionWithDuration(float duration, float angle);
  virtual bool initWithDuration(float duration, float angle);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  CCActionInterval* reverse() override;

 protected:
  float angle_ = 0;
  float startAngle_ = 0;
};

class CCMoveTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCMoveTo)
  using CCActionInterval::initWithDuration;

  static CCMoveTo* actionWithDuration(float duration, CGPoint position);
  virtual bool initWithDuration(float duration, CGPoint position);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  CGPoint endPosition_ = CGPointZero;
  CGPoint startPosition_ = CGPointZero;
  CGPoint delta_ = CGPointZero;
};

class CCMoveBy : public CCMoveTo {
 public:
  CC_ACTION_ALLOC(CCMoveBy)
  using CCMoveTo::initWithDuration;

  static CCMoveBy* actionWithDuration(float duration, CGPoint delta);
  // Stores the offset; the end position stays zero.
  bool initWithDuration(float duration, CGPoint delta) override;
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  CCActionInterval* reverse() override;
};

class CCSkewTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCSkewTo)
  using CCActionInterval::initWithDuration;

  static CCSkewTo* actionWithDuration(float duration, float skewX, float skewY);
  virtual bool initWithDuration(float duration, float skewX, float skewY);
  CCAction* copyWithZone(void* zone) const override;
  // Start x reduced modulo 180, start y modulo 360; both deltas folded into [-180, 180].
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  float skewX_ = 0;
  float skewY_ = 0;
  float startSkewX_ = 0;
  float startSkewY_ = 0;
  float endSkewX_ = 0;
  float endSkewY_ = 0;
  float deltaX_ = 0;
  float deltaY_ = 0;
};

class CCSkewBy : public CCSkewTo {
 public:
  CC_ACTION_ALLOC(CCSkewBy)
  using CCSkewTo::initWithDuration;

  static CCSkewBy* actionWithDuration(float duration, float deltaSkewX, float deltaSkewY);
  bool initWithDuration(float duration, float deltaSkewX, float deltaSkewY) override;
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  CCActionInterval* reverse() override;
};

// Jumps by an offset: `jumps` parabolas of the given height, landing on the offset at the end.
class CCJumpBy : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCJumpBy)
  using CCActionInterval::initWithDuration;

  static CCJumpBy* actionWithDuration(float duration, CGPoint position, float height, uint64_t jumps);
  virtual bool initWithDuration(float duration, CGPoint position, float height, uint64_t jumps);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  // The same class with the negated position the action was made with.
  CCActionInterval* reverse() override;

 protected:
  // The position argument the action was made with (an offset here, an absolute point for CCJumpTo).
  virtual CGPoint madeWithPosition() const { return delta_; }

  CGPoint startPosition_ = CGPointZero;
  CGPoint delta_ = CGPointZero;
  float height_ = 0;
  uint64_t jumps_ = 0;
};

// Jumps to an absolute position: every start measures the offset from the node's position at that start.
class CCJumpTo : public CCJumpBy {
 public:
  CC_ACTION_ALLOC(CCJumpTo)
  using CCJumpBy::initWithDuration;

  static CCJumpTo* actionWithDuration(float duration, CGPoint position, float height, uint64_t jumps);
  bool initWithDuration(float duration, CGPoint position, float height, uint64_t jumps) override;
  void startWithTarget(CCNode* target) override;

 protected:
  CGPoint madeWithPosition() const override { return endPosition_; }

 private:
  CGPoint endPosition_ = CGPointZero;
};

// A cubic curve: end position and two control points.
struct _ccBezierConfig {
  CGPoint endPosition;
  CGPoint controlPoint_1;
  CGPoint controlPoint_2;
};
using ccBezierConfig = _ccBezierConfig;

// Along a cubic curve from the node's position; the three points are offsets from it.
class CCBezierBy : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCBezierBy)
  using CCActionInterval::initWithDuration;

  static CCBezierBy* actionWithDuration(float duration, ccBezierConfig config);
  virtual bool initWithDuration(float duration, ccBezierConfig config);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  // The same curve walked back from its end, in the same class.
  CCActionInterval* reverse() override;

 protected:
  virtual ccBezierConfig madeWithConfig() const { return config_; }

  ccBezierConfig config_{};
  CGPoint startPosition_ = CGPointZero;
};

// Along a cubic curve given in absolute points; every start measures them from the node's position then.
class CCBezierTo : public CCBezierBy {
 public:
  CC_ACTION_ALLOC(CCBezierTo)
  using CCBezierBy::initWithDuration;

  static CCBezierTo* actionWithDuration(float duration, ccBezierConfig config);
  bool initWithDuration(float duration, ccBezierConfig config) override;
  void startWithTarget(CCNode* target) override;

 protected:
  ccBezierConfig madeWithConfig() const override { return toConfig_; }

 private:
  ccBezierConfig toConfig_{};
};

class CCScaleTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCScaleTo)
  using CCActionInterval::initWithDuration;

  static CCScaleTo* actionWithDuration(float duration, float scale);
  static CCScaleTo* actionWithDuration(float duration, float scaleX, float scaleY);
  virtual bool initWithDuration(float duration, float scale);
  virtual bool initWithDuration(float duration, float scaleX, float scaleY);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  float scaleX_ = 0;
  float scaleY_ = 0;
  float startScaleX_ = 0;
  float startScaleY_ = 0;
  float endScaleX_ = 0;
  float endScaleY_ = 0;
  float deltaX_ = 0;
  float deltaY_ = 0;
};

// Multiplies the start scale by the factors.
class CCScaleBy : public CCScaleTo {
 public:
  CC_ACTION_ALLOC(CCScaleBy)

  static CCScaleBy* actionWithDuration(float duration, float scale);
  static CCScaleBy* actionWithDuration(float duration, float scaleX, float scaleY);
  void startWithTarget(CCNode* target) override;
  CCActionInterval* reverse() override;
};

// Hidden in the first half of each of `blinks` slices, shown in the second; the last step changes nothing.
class CCBlink : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCBlink)
  using CCActionInterval::initWithDuration;

  static CCBlink* actionWithDuration(float duration, uint64_t blinks);
  virtual bool initWithDuration(float duration, uint64_t blinks);
  CCAction* copyWithZone(void* zone) const override;
  void update(float t) override;
  CCActionInterval* reverse() override;

 protected:
  uint64_t times_ = 0;
};

class CCFadeIn : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCFadeIn)
  static CCFadeIn* actionWithDuration(float duration);
  void update(float t) override;
  // A CCFadeOut of the same duration.
  CCActionInterval* reverse() override;
};

class CCFadeOut : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCFadeOut)
  static CCFadeOut* actionWithDuration(float duration);
  void update(float t) override;
  // A CCFadeIn of the same duration.
  CCActionInterval* reverse() override;
};

class CCFadeTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCFadeTo)
  using CCActionInterval::initWithDuration;

  static CCFadeTo* actionWithDuration(float duration, uint8_t opacity);
  virtual bool initWithDuration(float duration, uint8_t opacity);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  uint8_t toOpacity_ = 0;
  uint8_t fromOpacity_ = 0;
};

class CCTintTo : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCTintTo)
  using CCActionInterval::initWithDuration;

  static CCTintTo* actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
  virtual bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;

 protected:
  ccColor3B to_{0, 0, 0};
  ccColor3B from_{0, 0, 0};
};

// Changes each channel by a signed amount; results outside 0..255 wrap (their low 8 bits are kept).
class CCTintBy : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCTintBy)
  using CCActionInterval::initWithDuration;

  static CCTintBy* actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
  virtual bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  CCActionInterval* reverse() override;

 protected:
  int16_t deltaR_ = 0, deltaG_ = 0, deltaB_ = 0;
  int16_t fromR_ = 0, fromG_ = 0, fromB_ = 0;
};
