#pragma once
// Animates a float property of its target by name, in a straight line from one value to another. The value is
// computed from the end backwards, so the last update sets exactly the end value.
//
// Names a node understands: "rotation", "scale", "scaleX", "scaleY", "skewX", "skewY", "vertexZ", and "opacity"
// on a node with a colour (the value truncated to a byte). A target class with other float properties adopts
// CCKeyValueTarget. Any other name fails the assertion an undefined key fails.

#include <string>

#include "engine/CCActionInterval.h"

// An object whose float properties can be set by name.
class CCKeyValueTarget {
 public:
  virtual ~CCKeyValueTarget() = default;
  // Sets the named property; answers false for a name it does not have.
  virtual bool setValueForKey(float value, const std::string& key) = 0;
};

class CCActionTween : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCActionTween)
  using CCActionInterval::initWithDuration;

  static CCActionTween* actionWithDuration(float duration, const std::string& key, float from, float to);
  virtual bool initWithDuration(float duration, const std::string& key, float from, float to);
  // Carries the key and both values.
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void update(float t) override;
  // The same class, key and duration, from the end value back to the start value.
  CCActionInterval* reverse() override;

  // What the tween sends its target: the named float property set to the value.
  static void setValueForKey(CCNode* target, float value, const std::string& key);

 protected:
  std::string key_;
  float from_ = 0;
  float to_ = 0;
  float delta_ = 0;
};
