#pragma once
// One handler addition queued while a dispatch runs: the kind of list (0 targeted, 1 standard), the handler
// (retained) and the addition's doNotSort argument.

#include <cstdint>

#include "engine/platform/CCTouchHandler.h"
#include "os/foundation/Object.h"

class CCHandlersToDo : public os::Object {
 public:
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  CCTouchHandler* handler() const { return handler_; }
  void setHandler(CCTouchHandler* handler) { handler_ = handler; }
  int32_t arg() const { return arg_; }
  void setArg(int32_t arg) { arg_ = arg; }

 protected:
  int32_t type_ = 0;
  os::Ref<CCTouchHandler> handler_;
  int32_t arg_ = 0;
};
