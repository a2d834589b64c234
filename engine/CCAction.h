#pragma once
// The root of every action: started on a node with startWithTarget, stepped once per frame, asked isDone after
// each step, finished with stop. This root does nothing by itself; the action classes derive from it.

#include <cstdint>
#include <string>

#include "engine/ccMacros.h"
#include "os/Object.h"

class CCNode;

class CCAction : public os::Object {
 public:
  // An autoreleased plain action.
  static CCAction* action();

  virtual bool init();
  std::string description() const override;

  // A new owned action of the same class carrying the same tag; subclasses with fields override it.
  virtual CCAction* copyWithZone(void* zone) const;
  CCAction* copy() const { return copyWithZone(nullptr); }

  // Remembers the node as both target and original target.
  virtual void startWithTarget(CCNode* target);
  // Forgets the target; the original target stays.
  virtual void stop();
  virtual bool isDone();
  // One frame of dt seconds; this root only logs that it was not overridden.
  virtual void step(float dt);
  // Progress from 0 to 1; this root only logs that it was not overridden.
  virtual void update(float time);

  CCNode* target() const { return target_; }
  CCNode* originalTarget() const { return originalTarget_; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }

 protected:
  CCNode* originalTarget_ = nullptr;  // not retained
  CCNode* target_ = nullptr;          // not retained
  int64_t tag_ = kCCActionTagInvalid;
};
