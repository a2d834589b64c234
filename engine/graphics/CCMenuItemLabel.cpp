/*
 * Wraps a label node in a menu item. setLabel adds the label as a child anchored at the origin and
 * copies its size to the item. The touch callbacks drive a tagged scale action around
 * originalScale_. Colour calls go to the label when it adopts CCRGBAProtocol, and setIsEnabled
 * swaps its colour with colorBackup.
 */
#include "engine/graphics/CCMenuItemLabel.h"

#include "engine/CCActionIntervalProperties.h"

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label, os::Object* target, os::Selector selector) {
  return os::create<CCMenuItemLabel>(
      [&](CCMenuItemLabel* i) { return i->initWithLabel(label, target, selector); });
}

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label) {
  return itemWithLabel(label, nullptr, os::Selector());
}

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label, Block block) {
  return os::create<CCMenuItemLabel>([&](CCMenuItemLabel* i) { return i->initWithLabel(label, std::move(block)); });
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, os::Object* target, os::Selector selector) {
  // Base init comes first so the item is enabled and anchored before the label is attached.
  if (!initWithTarget(target, selector)) return false;
  originalScale_ = 1.0f;
  colorBackup = ccWHITE;
  disabledColor_ = ccc3(126, 126, 126);
  setLabel(label);
  return true;
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, Block block) {
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initWithLabel(label, block_, blockSelector());
}

void CCMenuItemLabel::setLabel(CCNode* label) {
  // Passing the shown label again is a no-op rather than a remove and re-add.
  if (label == label_) return;
  if (label_) removeChild(label_, true);
  label_ = label;
  if (!label) return;
  addChild(label);
  label->setAnchorPoint(CGPointZero);
  setContentSize(label->contentSize());
}

void CCMenuItemLabel::setString(const std::string& string) {
  if (auto* text = dynamic_cast<CCLabelProtocol*>(label_)) text->setString(string);
  if (label_) setContentSize(label_->contentSize());
}

void CCMenuItemLabel::activate() {
  if (!isEnabled_) return;
  // The action therefore runs with the item at its resting scale, not partway through a zoom.
  stopAllActions();
  setScale(originalScale_);
  CCMenuItem::activate();
}

void CCMenuItemLabel::selected() {
  if (!isEnabled_) return;
  CCMenuItem::selected();
  // A zoom still running means the item is mid-animation, and reading scale() now would drift the
  // rest scale: pressed again at 1.1 while zooming back from 1.2, it would aim at 1.32 instead of
  // 1.2.
  if (CCAction* zoom = getActionByTag(kCCZoomActionTag)) {
    stopAction(zoom);
  } else {
    originalScale_ = scale();
  }
  CCAction* zoomAction = CCScaleTo::actionWithDuration(0.1f, originalScale_ * 1.2f);
  zoomAction->setTag(kCCZoomActionTag);
  runAction(zoomAction);
}

void CCMenuItemLabel::unselected() {
  if (!isEnabled_) return;
  CCMenuItem::unselected();
  stopActionByTag(kCCZoomActionTag);
  CCAction* zoomAction = CCScaleTo::actionWithDuration(0.1f, originalScale_);
  zoomAction->setTag(kCCZoomActionTag);
  runAction(zoomAction);
}

void CCMenuItemLabel::setIsEnabled(bool enabled) {
  // Acts only on a change, so disabling twice cannot overwrite the backup with the grey.
  if (isEnabled_ != enabled) {
    if (CCRGBAProtocol* rgba = labelColor()) {
      if (enabled) {
        rgba->setColor(colorBackup);
      } else {
        colorBackup = rgba->color();
        rgba->setColor(disabledColor_);
      }
    }
  }
  CCMenuItem::setIsEnabled(enabled);
}

void CCMenuItemLabel::setOpacity(uint8_t opacity) {
  if (CCRGBAProtocol* rgba = labelColor()) rgba->setOpacity(opacity);
}

uint8_t CCMenuItemLabel::opacity() const {
  CCRGBAProtocol* rgba = labelColor();
  return rgba ? rgba->opacity() : 0;
}

void CCMenuItemLabel::setColor(ccColor3B color) {
  if (CCRGBAProtocol* rgba = labelColor()) rgba->setColor(color);
}

ccColor3B CCMenuItemLabel::color() const {
  CCRGBAProtocol* rgba = labelColor();
  return rgba ? rgba->color() : ccBLACK;
}
