/*
 * Keeps up to three child nodes for the normal, pressed and disabled looks and switches their
 * visibility as the menu calls selected, unselected and setIsEnabled. replaceImage installs each
 * node anchored at the origin, hidden unless it is the normal one, and the item takes the normal
 * node's size at init. Colour and opacity go to every look that adopts CCRGBAProtocol and are read
 * back from the normal one, giving 0 or black when it is absent or not colourable.
 */
#include "engine/graphics/CCMenuItemSprite.h"

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite) {
  return itemFromNormalSprite(normalSprite, selectedSprite, nullptr, nullptr, os::Selector());
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                         os::Object* target, os::Selector selector) {
  return itemFromNormalSprite(normalSprite, selectedSprite, nullptr, target, selector);
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                         CCNode* disabledSprite, os::Object* target,
                                                         os::Selector selector) {
  return os::create<CCMenuItemSprite>([&](CCMenuItemSprite* i) {
    return i->initFromNormalSprite(normalSprite, selectedSprite, disabledSprite, target, selector);
  });
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                         Block block) {
  return itemFromNormalSprite(normalSprite, selectedSprite, nullptr, std::move(block));
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                                         CCNode* disabledSprite, Block block) {
  return os::create<CCMenuItemSprite>([&](CCMenuItemSprite* i) {
    return i->initFromNormalSprite(normalSprite, selectedSprite, disabledSprite, std::move(block));
  });
}

bool CCMenuItemSprite::initFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                            os::Object* target, os::Selector selector) {
  // Base init comes first, then the slots are filled; the item's size comes only from the normal
  // look, so with none the size is left as it was.
  if (!initWithTarget(target, selector)) return false;
  setNormalImage(normalSprite);
  setSelectedImage(selectedSprite);
  setDisabledImage(disabledSprite);
  if (normalImage_) setContentSize(normalImage_->contentSize());
  return true;
}

bool CCMenuItemSprite::initFromNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                            Block block) {
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initFromNormalSprite(normalSprite, selectedSprite, disabledSprite, block_, blockSelector());
}

void CCMenuItemSprite::replaceImage(CCNode*& slot, CCNode* image, bool visible) {
  // Installing the node already in the slot does nothing, so it is not removed with cleanup and
  // then re-added.
  if (image == slot) return;
  if (image) {
    // Anchor and visibility are set before adding, so a new pressed or disabled look starts hidden
    // at the item's origin.
    image->setAnchorPoint(CGPointZero);
    image->setVisible(visible);
  }
  if (slot) removeChild(slot, true);
  if (image) addChild(image);
  slot = image;
}

void CCMenuItemSprite::setNormalImage(CCNode* image) { replaceImage(normalImage_, image, true); }
void CCMenuItemSprite::setSelectedImage(CCNode* image) { replaceImage(selectedImage_, image, false); }
void CCMenuItemSprite::setDisabledImage(CCNode* image) { replaceImage(disabledImage_, image, false); }

void CCMenuItemSprite::selected() {
  CCMenuItem::selected();
  // Without a pressed look, the normal one is shown while pressed.
  if (selectedImage_) {
    show(normalImage_, false);
    show(selectedImage_, true);
  } else {
    show(normalImage_, true);
  }
  show(disabledImage_, false);
}

void CCMenuItemSprite::unselected() {
  CCMenuItem::unselected();
  show(normalImage_, true);
  show(selectedImage_, false);
  show(disabledImage_, false);
}

void CCMenuItemSprite::setIsEnabled(bool enabled) {
  CCMenuItem::setIsEnabled(enabled);
  // The pressed look is hidden on every call here; when the item is disabled without a disabled
  // look, the normal one stays shown.
  show(selectedImage_, false);
  if (!enabled && disabledImage_) {
    show(normalImage_, false);
    show(disabledImage_, true);
  } else {
    show(normalImage_, true);
    show(disabledImage_, false);
  }
}

void CCMenuItemSprite::setOpacity(uint8_t opacity) {
  // Sent to all three looks so switching between them keeps the same tint and fade.
  for (CCNode* image : {normalImage_, selectedImage_, disabledImage_}) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(image)) rgba->setOpacity(opacity);
  }
}

uint8_t CCMenuItemSprite::opacity() const {
  auto* rgba = dynamic_cast<CCRGBAProtocol*>(normalImage_);
  return rgba ? rgba->opacity() : 0;
}

void CCMenuItemSprite::setColor(ccColor3B color) {
  for (CCNode* image : {normalImage_, selectedImage_, disabledImage_}) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(image)) rgba->setColor(color);
  }
}

ccColor3B CCMenuItemSprite::color() const {
  auto* rgba = dynamic_cast<CCRGBAProtocol*>(normalImage_);
  return rgba ? rgba->color() : ccBLACK;
}
