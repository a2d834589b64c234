#pragma once
// The base of the engine's buttons: a node that knows whether it is enabled and shown pressed, and fires its
// action when activated. The menu (CCMenu) decides from touches which item is under the finger and sends it
// selected, unselected and activate; items never look at touches themselves.
//
// The action is a target and a selector (a selector taking the sender receives the item) or a block that
// receives the item. The target is not retained; a block is kept by the item.

#include <cstdint>
#include <functional>

#include "engine/CCBlockSupport.h"
#include "engine/CCNode.h"
#include "os/foundation/Selector.h"

// The action tag of the label item's press zoom and the child tag of the toggle's shown item.
inline constexpr int64_t kCCZoomActionTag = 0xC0C05002;
inline constexpr int64_t kCCCurrentItemTag = 0xC0C05001;

class CCMenuItem : public CCNode {
 public:
  using Block = CCBlock::Block;

  static CCMenuItem* itemWithTarget(os::Object* target, os::Selector selector);
  static CCMenuItem* itemWithBlock(Block block);

  // Refused: asserts "MenuItemInit: Init not supported.".
  bool init() override;
  // Either may be absent; the item then activates silently. Anchor (0.5, 0.5), enabled, not selected.
  virtual bool initWithTarget(os::Object* target, os::Selector selector);
  virtual bool initWithBlock(Block block);

  virtual void selected() { isSelected_ = true; }
  virtual void unselected() { isSelected_ = false; }
  // Fires the action when enabled.
  virtual void activate();

  virtual void setIsEnabled(bool enabled) { isEnabled_ = enabled; }
  bool isEnabled() const { return isEnabled_; }
  bool isSelected() const { return isSelected_; }

  // The item's rectangle in its parent's space, in points.
  virtual CGRect rect() const;

  // The stored action: its target (the block holder for block items) and selector.
  os::Object* invocationTarget() const { return invocationTarget_; }
  const os::Selector& invocationSelector() const { return invocationSelector_; }

 protected:
  // The selector and block holder that make a block the item's action.
  static os::Selector blockSelector();

  // The invocation: present only with both target and selector.
  bool hasInvocation_ = false;
  os::Object* invocationTarget_ = nullptr;  // not retained
  os::Selector invocationSelector_;
  os::Ref<CCBlock> block_;
  bool isEnabled_ = false;
  bool isSelected_ = false;
};
