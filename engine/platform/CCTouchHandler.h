#pragma once
// One registration with the touch dispatcher: the delegate (retained), its priority, a user tag, a disable value,
// the removal mark and the bits of the touch methods the delegate implements (1 began, 2 moved, 4 ended,
// 8 cancelled), computed once when the handler is made. The targeted kind adds the swallow flag and the touches
// its delegate has claimed. The dispatcher makes, orders, alters and removes handlers; clients never hold them.

#include <cstdint>
#include <vector>

#include "engine/platform/CCTouchDelegateProtocol.h"
#include "os/foundation/Object.h"

class CCTouchHandler : public os::Object {
 public:
  static CCTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable);
  static CCTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority);
  // Asserts "Touch delegate may not be nil".
  virtual bool initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable);
  bool initWithDelegate(os::Object* delegate, int32_t priority);

  os::Object* delegate() const { return delegate_; }
  void setDelegate(os::Object* delegate) { delegate_ = delegate; }
  int32_t priority() const { return priority_; }
  void setPriority(int32_t priority) { priority_ = priority; }
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  int32_t disable() const { return disable_; }
  void setDisable(int32_t disable) { disable_ = disable; }
  bool remove() const { return remove_; }
  void setRemove(bool remove) { remove_ = remove; }
  int32_t enabledSelectors() const { return enabledSelectors_; }
  void setEnabledSelectors(int32_t bits) { enabledSelectors_ = bits; }

 protected:
  os::Ref<os::Object> delegate_;
  int32_t priority_ = 0;
  int32_t tag_ = 0;
  int32_t disable_ = 0;
  bool remove_ = false;
  int32_t enabledSelectors_ = 0;
};

class CCStandardTouchHandler : public CCTouchHandler {
 public:
  static CCStandardTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority, int32_t tag,
                                                     int32_t disable);
  static CCStandardTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority);
  // The delegate must be a CCStandardTouchDelegate ("Touch delegate must take touch sets" otherwise); the methods
  // it implements give the selector bits.
  bool initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable) override;
  bool initWithDelegate(os::Object* delegate, int32_t priority);

  CCStandardTouchDelegate* standardDelegate() const { return standard_; }

 private:
  CCStandardTouchDelegate* standard_ = nullptr;  // the delegate, seen as a standard delegate
};

class CCTargetedTouchHandler : public CCTouchHandler {
 public:
  static CCTargetedTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches,
                                                     int32_t tag, int32_t disable);
  static CCTargetedTouchHandler* handlerWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches);
  // The delegate must be a CCTargetedTouchDelegate ("Touch delegate must take single touches" otherwise); the
  // methods it implements give the selector bits.
  using CCTouchHandler::initWithDelegate;
  bool initWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches, int32_t tag, int32_t disable);
  bool initWithDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches);

  bool swallowsTouches() const { return swallowsTouches_; }
  void setSwallowsTouches(bool swallows) { swallowsTouches_ = swallows; }

  // The touches whose began the delegate answered true and that have not ended or been cancelled (retained).
  const std::vector<os::Ref<UITouch>>& claimedTouches() const { return claimedTouches_; }
  bool hasClaimed(const UITouch* touch) const;
  void claimTouch(UITouch* touch);
  // Answers whether the touch was claimed.
  bool releaseTouch(const UITouch* touch);

  CCTargetedTouchDelegate* targetedDelegate() const { return targeted_; }

 protected:
  bool swallowsTouches_ = false;
  std::vector<os::Ref<UITouch>> claimedTouches_;

 private:
  CCTargetedTouchDelegate* targeted_ = nullptr;  // the delegate, seen as a targeted delegate
};
