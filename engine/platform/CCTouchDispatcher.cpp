#include "engine/platform/CCTouchDispatcher.h"

#include <mutex>

#include "os/Assert.h"

namespace {
CCTouchDispatcher* sharedInstance = nullptr;
std::recursive_mutex classLock;
}  // namespace

CCTouchDispatcher* CCTouchDispatcher::sharedDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  if (!sharedInstance) {
    CCTouchDispatcher* dispatcher = new CCTouchDispatcher();
    sharedInstance = dispatcher;
    dispatcher->init();
  }
  return sharedInstance;
}

void CCTouchDispatcher::purgeSharedDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  CCTouchDispatcher* dispatcher = sharedInstance;
  sharedInstance = nullptr;
  if (dispatcher) dispatcher->release();
}

CCTouchDispatcher::CCTouchDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCTouchDispatcher::init() {
  targetedHandlers_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(30); }));
  standardHandlers_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(30); }));
  dispatchEvents_ = true;
  locked_ = false;
  return true;
}

CCTouchDispatcher::~CCTouchDispatcher() {
  if (sharedInstance == this) sharedInstance = nullptr;
}

void CCTouchDispatcher::forceAddHandler(CCTouchHandler* handler, CCArray* list) {
  if (handler->remove()) return;
  uint64_t index = 0;
  for (os::Object* object : *list) {
    CCTouchHandler* h = static_cast<CCTouchHandler*>(object);
    if (h->priority() < handler->priority()) ++index;
    CCAssert(h->delegate() != handler->delegate(), "Delegate already added to touch dispatcher.");
  }
  list->insertObject(handler, index);
}

void CCTouchDispatcher::addStandardDelegate(os::Object* delegate, int32_t priority) {
  CCTouchHandler* handler = CCStandardTouchHandler::handlerWithDelegate(delegate, priority, 0, 0);
  if (handler) forceAddHandler(handler, standardHandlers_);
}

void CCTouchDispatcher::addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches) {
  CCTouchHandler* handler = CCTargetedTouchHandler::handlerWithDelegate(delegate, priority, swallowsTouches, 0, 0);
  if (handler) forceAddHandler(handler, targetedHandlers_);
}

void CCTouchDispatcher::removeDelegate(os::Object* delegate) {
  if (!delegate) return;
  for (CCArray* list : {targetedHandlers_.get(), standardHandlers_.get()}) {
    for (uint64_t i = list->count(); i-- > 0;) {
      if (static_cast<CCTouchHandler*>(list->objectAtIndex(i))->delegate() == delegate) list->removeObjectAtIndex(i);
    }
  }
}

void CCTouchDispatcher::removeAllDelegates() {
  targetedHandlers_->removeAllObjects();
  standardHandlers_->removeAllObjects();
}
