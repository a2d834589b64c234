#pragma once
// The root of every action: started on a node with startWithTarget, stepped once per frame, asked isDone after
// each step, finished with stop. This header holds the root, the finite-time root, and the three actions without a
// fixed duration: CCRepeatForever, CCSpeed and CCFollow. The interval and instant families have headers of their
// own (CCActionInterval.h, CCActionIntervalProperties.h, CCActionInstant.h, CCActionEase.h, CCActionCamera.h,
// CCActionTween.h).
//
// Copies and reverses are made in the receiver's own class: every action class declares CC_ACTION_ALLOC(Class) in
// its body, which makes allocWithZone() answer a fresh object of that class.

#include <cstdint>
#include <string>

#include "engine/ccMacros.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCNode;
class CCActionInterval;

// Declares allocWithZone() for an action class: a fresh, uninitialised object of that class.
#define CC_ACTION_ALLOC(Class) \
  CCAction* allocWithZone(void*) const override { return new Class(); }

class CCAction : public os::Object {
 public:
  // An autoreleased plain action.
  static CCAction* action();

  virtual bool init();
  std::string description() const override;

  // A fresh, uninitialised object of the receiver's class.
  virtual CCAction* allocWithZone(void* zone) const;
  // A new owned action of the same class carrying the same tag; subclasses with fields override it.
  virtual CCAction* copyWithZone(void* zone) const;
  CCAction* copy() const { return copyWithZone(nullptr); }

  // Remembers the node as both target and original target.
  virtual void startWithTarget(CCNode* target);
  // Forgets the target; the original target stays.
  virtual void stop();
  // Sent by the action manager as it removes the action from its table (after `stop` when the action ended).
  virtual void removedFromActionManager() {}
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
  // An owned object of the receiver's class seen as T (a class the receiver derives from), initialised by the
  // given call; null when the initialiser fails.
  template <class T, class Init>
  T* newOfSameClass(Init&& init) const {
    return os::initOrRelease(static_cast<T*>(allocWithZone(nullptr)), std::forward<Init>(init));
  }

  CCNode* originalTarget_ = nullptr;  // not retained
  CCNode* target_ = nullptr;          // not retained
  int64_t tag_ = kCCActionTagInvalid;
};

// An action with a duration in seconds. Those that can run backwards answer their reverse.
class CCFiniteTimeAction : public CCAction {
 public:
  CC_ACTION_ALLOC(CCFiniteTimeAction)

  // Null here.
  virtual CCFiniteTimeAction* reverse();

  float duration() const { return duration_; }
  void setDuration(float duration) { duration_ = duration; }

 protected:
  float duration_ = 0;
};

// Runs an interval action again and again; never done. Time that runs past the end of one cycle is carried into
// the next.
class CCRepeatForever : public CCAction {
 public:
  CC_ACTION_ALLOC(CCRepeatForever)
  CCRepeatForever();

  static CCRepeatForever* actionWithAction(CCActionInterval* action);
  virtual bool initWithAction(CCActionInterval* action);
  CCAction* copyWithZone(void* zone) const override;

  // Starts the inner action too. Stopping does not stop the inner action.
  void startWithTarget(CCNode* target) override;
  void step(float dt) override;
  bool isDone() override;
  // A repeat of the reversed inner action.
  virtual CCRepeatForever* reverse();

  CCActionInterval* innerAction() const { return innerAction_; }
  void setInnerAction(CCActionInterval* action);

 protected:
  ~CCRepeatForever() override;

  os::Ref<CCActionInterval> innerAction_;
};

// Runs an interval action with its time multiplied by a factor, which may change while it runs.
class CCSpeed : public CCAction {
 public:
  CC_ACTION_ALLOC(CCSpeed)
  CCSpeed();

  static CCSpeed* actionWithAction(CCActionInterval* action, float speed);
  virtual bool initWithAction(CCActionInterval* action, float speed);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void stop() override;
  void step(float dt) override;
  bool isDone() override;
  virtual CCSpeed* reverse();

  float speed() const { return speed_; }
  void setSpeed(float speed) { speed_ = speed; }
  CCActionInterval* innerAction() const { return innerAction_; }
  void setInnerAction(CCActionInterval* action);

 protected:
  ~CCSpeed() override;

  os::Ref<CCActionInterval> innerAction_;
  float speed_ = 0;
};

// Moves its target (normally the layer or scene holding the followed node) so that the followed node stays at the
// window's centre, optionally kept inside a world rectangle. Done once the followed node no longer runs.
class CCFollow : public CCAction {
 public:
  CC_ACTION_ALLOC(CCFollow)
  CCFollow();

  static CCFollow* actionWithTarget(CCNode* followedNode);
  static CCFollow* actionWithTarget(CCNode* followedNode, CGRect worldBoundary);
  virtual bool initWithTarget(CCNode* followedNode);
  virtual bool initWithTarget(CCNode* followedNode, CGRect worldBoundary);

  // The time delta is not used. A follow without a followed node (a copy) does nothing and is done at once.
  void step(float dt) override;
  bool isDone() override;
  void stop() override;

  bool isBoundarySet() const { return boundarySet; }
  void setBoundarySet(bool set) { boundarySet = set; }

 protected:
  ~CCFollow() override;

  os::Ref<CCNode> followedNode_;
  bool boundarySet = false;
  bool boundaryFullyCovered = false;
  CGPoint halfScreenSize = CGPointZero;
  CGPoint fullScreenSize = CGPointZero;
  float leftBoundary = 0;
  float rightBoundary = 0;
  float topBoundary = 0;
  float bottomBoundary = 0;
};
