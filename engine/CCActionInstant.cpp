/*
 * Actions that finish at once. A CCActionInstant has duration 0, reports done from the start and
 * does its work in startWithTarget, while its step and update do nothing. Subclasses show, hide or
 * toggle a node, flip a sprite, set a position, or call a member function or stored block. The
 * callback actions run from startWithTarget through a virtual execute, which the N, ND and O
 * variants override to pass the node, a data pointer or a held object. CCActionInstant's own
 * reverse is an autoreleased copy.
 */
#include "engine/CCActionInstant.h"

#include "engine/CCNode.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Assert.h"

// ---- CCActionInstant

bool CCActionInstant::init() {
  if (!CCFiniteTimeAction::init()) return false;
  // Duration 0 is what makes the action instant; the rest of init comes from CCFiniteTimeAction.
  duration_ = 0;
  return true;
}

CCAction* CCActionInstant::copyWithZone(void*) const {
  return newOfSameClass<CCActionInstant>([](CCActionInstant* a) { return a->init(); });
}

// Reports done from the start, so every subclass must do its work in startWithTarget.
bool CCActionInstant::isDone() { return true; }

// Ignores the time passed and calls update(1); the base update does nothing.
void CCActionInstant::step(float) { update(1.0f); }

void CCActionInstant::update(float) {}

// With no direction to undo, the reverse is a copy of itself; autorelease hands off the reference
// that copy returns.
CCActionInstant* CCActionInstant::reverse() { return os::autorelease(static_cast<CCActionInstant*>(copy())); }

// ---- Visibility

CCShow* CCShow::action() { return os::create<CCShow>(); }

void CCShow::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  target->setVisible(true);
}

// Show and Hide reverse into each other, each as a fresh action.
CCActionInstant* CCShow::reverse() { return CCHide::action(); }

CCHide* CCHide::action() { return os::create<CCHide>(); }

void CCHide::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  target->setVisible(false);
}

CCActionInstant* CCHide::reverse() { return CCShow::action(); }

CCToggleVisibility* CCToggleVisibility::action() { return os::create<CCToggleVisibility>(); }

void CCToggleVisibility::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  // Inverts whatever visibility the node has at start, so running it twice restores the first
  // state.
  target->setVisible(!target->visible());
}

// ---- Mirroring

CCFlipX* CCFlipX::actionWithFlipX(bool x) {
  return os::create<CCFlipX>([&](CCFlipX* a) { return a->initWithFlipX(x); });
}

bool CCFlipX::initWithFlipX(bool x) {
  if (!init()) return false;
  flipX = x;
  return true;
}

CCAction* CCFlipX::copyWithZone(void*) const {
  return newOfSameClass<CCFlipX>([&](CCFlipX* a) { return a->initWithFlipX(flipX); });
}

void CCFlipX::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  // The target is cast to CCSprite without a check, so the action must run only on sprites.
  static_cast<CCSprite*>(target)->setFlipX(flipX);
}

// The reverse sets the opposite flag rather than restoring the old one: CCFlipX(true) reverses to
// CCFlipX(false) whatever the sprite had before.
CCActionInstant* CCFlipX::reverse() { return actionWithFlipX(!flipX); }

CCFlipY* CCFlipY::actionWithFlipY(bool y) {
  return os::create<CCFlipY>([&](CCFlipY* a) { return a->initWithFlipY(y); });
}

bool CCFlipY::initWithFlipY(bool y) {
  if (!init()) return false;
  flipY = y;
  return true;
}

CCAction* CCFlipY::copyWithZone(void*) const {
  return newOfSameClass<CCFlipY>([&](CCFlipY* a) { return a->initWithFlipY(flipY); });
}

void CCFlipY::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  static_cast<CCSprite*>(target)->setFlipY(flipY);
}

CCActionInstant* CCFlipY::reverse() { return actionWithFlipY(!flipY); }

// ---- CCPlace

CCPlace* CCPlace::actionWithPosition(CGPoint position) {
  return os::create<CCPlace>([&](CCPlace* a) { return a->initWithPosition(position); });
}

bool CCPlace::initWithPosition(CGPoint point) {
  if (!init()) return false;
  position = point;
  return true;
}

CCAction* CCPlace::copyWithZone(void*) const {
  return newOfSameClass<CCPlace>([&](CCPlace* a) { return a->initWithPosition(position); });
}

void CCPlace::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  target->setPosition(position);
}

// ---- Calls of member functions

CCCallFunc* CCCallFunc::actionWithTarget(os::Object* target, os::Selector selector) {
  return os::create<CCCallFunc>([&](CCCallFunc* a) { return a->initWithTarget(target, selector); });
}

bool CCCallFunc::initWithTarget(os::Object* target, os::Selector selector) {
  if (!init()) return false;
  // Copies pass targetCallback_ and selector_ back into this init, so they call the same receiver.
  setTargetCallback(target);
  selector_ = selector;
  return true;
}

CCAction* CCCallFunc::copyWithZone(void*) const {
  return newOfSameClass<CCCallFunc>([&](CCCallFunc* a) { return a->initWithTarget(targetCallback_, selector_); });
}

std::string CCCallFunc::description() const {
  return os::format("<%s = %08X | Tag = %i | target = %s | selector = %s>", ccClassName(this).c_str(),
                    ccAddress(this), static_cast<int>(tag_), ccClassName(targetCallback_).c_str(),
                    selector_.name().c_str());
}

void CCCallFunc::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  // execute runs right after the base start, so target_ is already set; subclasses change only
  // execute.
  execute();
}

void CCCallFunc::execute() { selector_.invoke(targetCallback_); }

CCCallFuncN* CCCallFuncN::actionWithTarget(os::Object* target, os::Selector selector) {
  return os::create<CCCallFuncN>([&](CCCallFuncN* a) { return a->initWithTarget(target, selector); });
}

// target_ is the node the action runs on, passed as the argument; targetCallback_ is the receiver.
void CCCallFuncN::execute() { selector_.invoke(targetCallback_, target_); }

CCCallFuncND* CCCallFuncND::actionWithTarget(os::Object* target, os::Selector selector, void* data) {
  return os::create<CCCallFuncND>([&](CCCallFuncND* a) { return a->initWithTarget(target, selector, data); });
}

bool CCCallFuncND::initWithTarget(os::Object* target, os::Selector selector, void* data) {
  if (!CCCallFunc::initWithTarget(target, selector)) return false;
  data_ = data;
  // The selector is kept twice: selector_ is used by copies and description, and callbackMethod_
  // is what execute invokes with node and data.
  callbackMethod_ = selector;
  return true;
}

// data_ is a raw pointer, so copies receive the same pointer, not the data behind it.
CCAction* CCCallFuncND::copyWithZone(void*) const {
  return newOfSameClass<CCCallFuncND>(
      [&](CCCallFuncND* a) { return a->initWithTarget(targetCallback_, selector_, data_); });
}

void CCCallFuncND::execute() { callbackMethod_.invoke(targetCallback_, target_, data_); }

CCCallFuncO* CCCallFuncO::actionWithTarget(os::Object* target, os::Selector selector, os::Object* object) {
  return os::create<CCCallFuncO>([&](CCCallFuncO* a) { return a->initWithTarget(target, selector, object); });
}

bool CCCallFuncO::initWithTarget(os::Object* target, os::Selector selector, os::Object* object) {
  if (!CCCallFunc::initWithTarget(target, selector)) return false;
  setObject(object);
  return true;
}

CCAction* CCCallFuncO::copyWithZone(void*) const {
  return newOfSameClass<CCCallFuncO>(
      [&](CCCallFuncO* a) { return a->initWithTarget(targetCallback_, selector_, object_); });
}

// Hands the held object, not the node, to the selector.
void CCCallFuncO::execute() { selector_.invoke(targetCallback_, object_.get()); }

// ---- Blocks

CCCallBlock* CCCallBlock::actionWithBlock(Block block) {
  return os::create<CCCallBlock>([&](CCCallBlock* a) { return a->initWithBlock(block); });
}

bool CCCallBlock::initWithBlock(Block block) {
  if (!init()) return false;
  // block is a by-value parameter, so moving it into block_ leaves the caller's block untouched.
  block_ = std::move(block);
  return true;
}

CCAction* CCCallBlock::copyWithZone(void*) const {
  return newOfSameClass<CCCallBlock>([&](CCCallBlock* a) { return a->initWithBlock(block_); });
}

void CCCallBlock::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  execute();
}

void CCCallBlock::execute() {
  // A block that tests false is skipped, so running the action then does nothing.
  if (block_) block_();
}

CCCallBlockN* CCCallBlockN::actionWithBlock(Block block) {
  return os::create<CCCallBlockN>([&](CCCallBlockN* a) { return a->initWithBlock(block); });
}

bool CCCallBlockN::initWithBlock(Block block) {
  if (!init()) return false;
  block_ = std::move(block);
  return true;
}

CCAction* CCCallBlockN::copyWithZone(void*) const {
  return newOfSameClass<CCCallBlockN>([&](CCCallBlockN* a) { return a->initWithBlock(block_); });
}

void CCCallBlockN::startWithTarget(CCNode* target) {
  CCActionInstant::startWithTarget(target);
  execute();
}

void CCCallBlockN::execute() {
  // Same as CCCallBlock, but the block receives target_, the node the action runs on.
  if (block_) block_(target_);
}
