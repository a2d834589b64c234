#pragma once
// Receives the GL view's touch events and hands them to the registered delegates. For now it keeps the
// registrations only: targeted and standard handlers in two lists ordered by priority (lower first; among equal
// priorities the newest first), added and removed at once. Dispatching touches comes with the GL view.

#include <cstdint>

#include "engine/platform/CCTouchDelegateProtocol.h"
#include "engine/platform/CCTouchHandler.h"
#include "engine/support/CCArray.h"
#include "os/Object.h"

class CCTouchDispatcher : public os::Object {
 public:
  // The dispatcher, made on first use under a lock.
  static CCTouchDispatcher* sharedDispatcher();
  // Releases the dispatcher; the next sharedDispatcher() makes a fresh one (tests).
  static void purgeSharedDispatcher();

  // Fails the singleton assertion when one exists.
  CCTouchDispatcher();
  bool init();

  // The delegate object must also be the named kind of delegate. One delegate registers once per list: a second
  // registration asserts "Delegate already added to touch dispatcher.".
  void addStandardDelegate(os::Object* delegate, int32_t priority);
  void addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches);
  // Removes the delegate's registrations from both lists (the handlers release it).
  void removeDelegate(os::Object* delegate);
  void removeAllDelegates();

  bool dispatchEvents() const { return dispatchEvents_; }
  void setDispatchEvents(bool dispatch) { dispatchEvents_ = dispatch; }
  bool locked() const { return locked_; }

  CCArray* targetedHandlers() const { return targetedHandlers_; }
  CCArray* standardHandlers() const { return standardHandlers_; }

 protected:
  ~CCTouchDispatcher() override;

 private:
  void forceAddHandler(CCTouchHandler* handler, CCArray* list);

  os::Ref<CCArray> targetedHandlers_;
  os::Ref<CCArray> standardHandlers_;
  bool dispatchEvents_ = true;
  bool locked_ = false;
};
