/*
 * Holds a menu item's action and hit area. The action is a target and selector, or a block wrapped
 * as the target of a fixed selector. activate fires it only while the item is enabled.
 */
#include "engine/graphics/CCMenuItem.h"

#include "os/foundation/Assert.h"

CCMenuItem* CCMenuItem::itemWithTarget(os::Object* target, os::Selector selector) {
  return os::create<CCMenuItem>([&](CCMenuItem* i) { return i->initWithTarget(target, selector); });
}

CCMenuItem* CCMenuItem::itemWithBlock(Block block) {
  return os::create<CCMenuItem>([&](CCMenuItem* i) { return i->initWithBlock(std::move(block)); });
}

bool CCMenuItem::init() {
  CCAssert(false, "MenuItemInit: Init not supported.");
  return false;
}

os::Selector CCMenuItem::blockSelector() { return OS_SELECTOR(CCBlock, ccCallbackBlockWithSender); }

bool CCMenuItem::initWithTarget(os::Object* target, os::Selector selector) {
  if (!CCNode::init()) return false;
  setAnchorPoint(CGPointMake(0.5, 0.5));
  // A null target or a null selector leaves no invocation, so activate does nothing.
  hasInvocation_ = target != nullptr && !selector.isNull();
  invocationTarget_ = hasInvocation_ ? target : nullptr;
  invocationSelector_ = hasInvocation_ ? selector : os::Selector();
  isEnabled_ = true;
  isSelected_ = false;
  return true;
}

bool CCMenuItem::initWithBlock(Block block) {
  // The wrapper, kept in block_, becomes the target of blockSelector.
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initWithTarget(block_, blockSelector());
}

void CCMenuItem::activate() {
  if (!isEnabled_ || !hasInvocation_) return;
  // A selector that takes the sender receives the item; one without arguments ignores it.
  invocationSelector_.invoke(invocationTarget_, this);
}

CGRect CCMenuItem::rect() const {
  // Uses the parent's space and the unscaled content size: position (100, 50), size 40 x 20 and
  // anchor (0.5, 0.5) give (80, 40, 40, 20).
  return CGRectMake(position_.x - contentSize_.width * anchorPoint_.x,
                    position_.y - contentSize_.height * anchorPoint_.y, contentSize_.width, contentSize_.height);
}
