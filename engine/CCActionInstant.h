#pragma once
// Instant actions: zero duration, their whole effect at start. Show, hide or toggle a node, mirror a sprite, place
// it, or call back into game code (a member function, with or without the node, data or an object; or a block). Run
// alone, the effect happens once at start and the action is done at its first step.

#include <functional>

#include "engine/CCAction.h"
#include "os/foundation/Selector.h"

class CCActionInstant : public CCFiniteTimeAction {
 public:
  CC_ACTION_ALLOC(CCActionInstant)

  // Duration 0.
  bool init() override;
  // Same class, plain init.
  CCAction* copyWithZone(void* zone) const override;
  bool isDone() override;
  // Sends update(1) whatever the time.
  void step(float dt) override;
  // Nothing.
  void update(float t) override;
  // An autoreleased copy of the receiver.
  CCActionInstant* reverse() override;
};

class CCShow : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCShow)
  static CCShow* action();
  void startWithTarget(CCNode* target) override;
  // A CCHide.
  CCActionInstant* reverse() override;
};

class CCHide : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCHide)
  static CCHide* action();
  void startWithTarget(CCNode* target) override;
  // A CCShow.
  CCActionInstant* reverse() override;
};

class CCToggleVisibility : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCToggleVisibility)
  static CCToggleVisibility* action();
  void startWithTarget(CCNode* target) override;
};

// Mirrors a sprite horizontally (or undoes it). The node it runs on must be a CCSprite.
class CCFlipX : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCFlipX)
  static CCFlipX* actionWithFlipX(bool x);
  virtual bool initWithFlipX(bool x);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  // A CCFlipX with the negated flag.
  CCActionInstant* reverse() override;

 protected:
  bool flipX = false;
};

// Mirrors a sprite vertically (or undoes it). The node it runs on must be a CCSprite.
class CCFlipY : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCFlipY)
  static CCFlipY* actionWithFlipY(bool y);
  virtual bool initWithFlipY(bool y);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  // A CCFlipY with the negated flag.
  CCActionInstant* reverse() override;

 protected:
  bool flipY = false;
};

// Puts the node at a position.
class CCPlace : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCPlace)
  static CCPlace* actionWithPosition(CGPoint position);
  virtual bool initWithPosition(CGPoint position);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;

 protected:
  CGPoint position = CGPointZero;
};

// Calls a member function without arguments on a retained callback target. A null target calls nothing.
class CCCallFunc : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCCallFunc)

  static CCCallFunc* actionWithTarget(os::Object* target, os::Selector selector);
  virtual bool initWithTarget(os::Object* target, os::Selector selector);
  CCAction* copyWithZone(void* zone) const override;
  std::string description() const override;

  // Sends execute().
  void startWithTarget(CCNode* target) override;
  virtual void execute();

  os::Object* targetCallback() const { return targetCallback_; }
  void setTargetCallback(os::Object* target) { targetCallback_ = target; }
  const os::Selector& selector() const { return selector_; }

 protected:
  os::Ref<os::Object> targetCallback_;
  os::Selector selector_;
};

// Calls a member function with the node the action runs on (not retained) as the sender.
class CCCallFuncN : public CCCallFunc {
 public:
  CC_ACTION_ALLOC(CCCallFuncN)
  static CCCallFuncN* actionWithTarget(os::Object* target, os::Selector selector);
  void execute() override;
};

// Calls a member function with the node and a data pointer that the action neither owns nor frees.
class CCCallFuncND : public CCCallFuncN {
 public:
  CC_ACTION_ALLOC(CCCallFuncND)
  using CCCallFunc::initWithTarget;

  static CCCallFuncND* actionWithTarget(os::Object* target, os::Selector selector, void* data);
  // The callable is taken from the selector once, here.
  virtual bool initWithTarget(os::Object* target, os::Selector selector, void* data);
  CCAction* copyWithZone(void* zone) const override;
  void execute() override;

  const os::Selector& callbackMethod() const { return callbackMethod_; }
  void setCallbackMethod(os::Selector method) { callbackMethod_ = method; }

 protected:
  void* data_ = nullptr;
  os::Selector callbackMethod_;
};

// Calls a member function with a retained object.
class CCCallFuncO : public CCCallFunc {
 public:
  CC_ACTION_ALLOC(CCCallFuncO)
  using CCCallFunc::initWithTarget;

  static CCCallFuncO* actionWithTarget(os::Object* target, os::Selector selector, os::Object* object);
  virtual bool initWithTarget(os::Object* target, os::Selector selector, os::Object* object);
  CCAction* copyWithZone(void* zone) const override;
  void execute() override;

  os::Object* object() const { return object_; }
  void setObject(os::Object* object) { object_ = object; }

 protected:
  os::Ref<os::Object> object_;
};

// Calls its own copy of a block.
class CCCallBlock : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCCallBlock)
  using Block = std::function<void()>;

  static CCCallBlock* actionWithBlock(Block block);
  virtual bool initWithBlock(Block block);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  virtual void execute();

 protected:
  Block block_;
};

// Calls its own copy of a block with the node the action runs on.
class CCCallBlockN : public CCActionInstant {
 public:
  CC_ACTION_ALLOC(CCCallBlockN)
  using Block = std::function<void(CCNode* node)>;

  static CCCallBlockN* actionWithBlock(Block block);
  virtual bool initWithBlock(Block block);
  CCAction* copyWithZone(void* zone) const override;
  void startWithTarget(CCNode* target) override;
  virtual void execute();

 protected:
  Block block_;
};
