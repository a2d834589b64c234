#include "engine/platform/CCTouchHandler.h"

#include "os/Assert.h"

CCTouchHandler* CCTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority, int32_t tag,
                                                    int32_t disable) {
  return os::create<CCTouchHandler>(
      [&](CCTouchHandler* h) { return h->initWithDelegate(delegate, priority, tag, disable); });
}

CCTouchHandler* CCTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority) {
  return handlerWithDelegate(delegate, priority, 0, 0);
}

bool CCTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable) {
  CCAssert(delegate != nullptr, "Touch delegate may not be nil");
  delegate_ = delegate;
  priority_ = priority;
  tag_ = tag;
  disable_ = disable;
  remove_ = false;
  enabledSelectors_ = 0;
  return true;
}

bool CCTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority) {
  return initWithDelegate(delegate, priority, 0, 0);
}

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(os::Object* delegate, int32_t priority,
                                                                    int32_t tag, int32_t disable) {
  return os::create<CCStandardTouchHandler>(
      [&](CCStandardTouchHandler* h) { return h->initWithDelegate(delegate, priority, tag, disable); });
}

bool CCStandardTouchHandler::initWithDelegate(os::Object* delegate, int32_t priority, int32_t tag,
                                              int32_t disable) {
  if (!CCTouchHandler::initWithDelegate(delegate, priority, tag, disable)) return false;
  if (auto* standard = dynamic_cast<CCStandardTouchDelegate*>(delegate)) {
    enabledSelectors_ |= standard->implementedStandardTouchMethods();
  }
  return true;
}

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
  swallowsTouches_ = swallowsTouches;
  if (auto* targeted = dynamic_cast<CCTargetedTouchDelegate*>(delegate)) {
    enabledSelectors_ |= targeted->implementedTargetedTouchMethods();
  }
  return true;
}
