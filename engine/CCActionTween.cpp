/*
 * Drives one float property of a node from a start value to an end value over an interval action's
 * duration. The factory and init store the key and both values, and startWithTarget derives the
 * span. Each update turns progress t into a value and hands it to setValueForKey. That method lets
 * the target handle the key itself before trying the built-in node names.
 */
#include "engine/CCActionTween.h"

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "os/foundation/Assert.h"

CCActionTween* CCActionTween::actionWithDuration(float duration, const std::string& key, float from, float to) {
  return os::create<CCActionTween>([&](CCActionTween* a) { return a->initWithDuration(duration, key, from, to); });
}

bool CCActionTween::initWithDuration(float duration, const std::string& key, float from, float to) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  key_ = key;
  from_ = from;
  to_ = to;
  return true;
}

CCAction* CCActionTween::copyWithZone(void*) const {
  return newOfSameClass<CCActionTween>([&](CCActionTween* a) { return a->initWithDuration(duration_, key_, from_, to_); });
}

void CCActionTween::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // Taken again at each start, so a copy or a reverse, which carry only from and to, get their own
  // span; with from 10 and to 30 the span is 20.
  delta_ = to_ - from_;
}

// Counting back from the end: with from 10, to 30 and t 0.25 the value is 30 − 20 × 0.75 = 15, and
// t 1 gives 30 with no rounding left over.
void CCActionTween::update(float t) { setValueForKey(target_, to_ - delta_ * (1 - t), key_); }

CCActionInterval* CCActionTween::reverse() {
  return os::autorelease(
      newOfSameClass<CCActionTween>([&](CCActionTween* a) { return a->initWithDuration(duration_, key_, to_, from_); }));
}

void CCActionTween::setValueForKey(CCNode* target, float value, const std::string& key) {
  // A target that declines the key by answering false falls through to the node names below.
  if (auto* named = dynamic_cast<CCKeyValueTarget*>(target); named && named->setValueForKey(value, key)) return;
  if (key == "rotation") {
    target->setRotation(value);
  } else if (key == "scale") {
    target->setScale(value);
  } else if (key == "scaleX") {
    target->setScaleX(value);
  } else if (key == "scaleY") {
    target->setScaleY(value);
  } else if (key == "skewX") {
    target->setSkewX(value);
  } else if (key == "skewY") {
    target->setSkewY(value);
  } else if (key == "vertexZ") {
    target->setVertexZ(value);
  } else if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(target); rgba && key == "opacity") {
    // The value is truncated toward zero before it becomes a byte, so 127.9 sets an opacity of
    // 127.
    rgba->setOpacity(static_cast<uint8_t>(static_cast<int32_t>(value)));
  } else {
    os::assertionFailed(os::format("[<%s %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant "
                                   "for the key %s.",
                                   ccClassName(target).c_str(), static_cast<void*>(target), key.c_str()),
                        __FILE__, __LINE__);
  }
}
