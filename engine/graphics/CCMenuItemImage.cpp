/*
 * Turns image file names into sprites and hands them to CCMenuItemSprite. Factories without a
 * disabled image pass an empty name, and those without an action pass a null target and empty
 * selector; all of them funnel into the two os::create forms. The block init stores the block in
 * block_ and reuses the target-and-selector init with that holder as the target.
 */
#include "engine/graphics/CCMenuItemImage.h"

#include "engine/graphics/CCSprite.h"

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage) {
  // Neither a disabled image nor an action: the item only swaps looks when pressed.
  return itemFromNormalImage(normalImage, selectedImage, "", nullptr, os::Selector());
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage, os::Object* target,
                                                      os::Selector selector) {
  return itemFromNormalImage(normalImage, selectedImage, "", target, selector);
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage,
                                                      const std::string& disabledImage) {
  return itemFromNormalImage(normalImage, selectedImage, disabledImage, nullptr, os::Selector());
}

// The one factory that creates a target-and-selector item; the shorter forms above end here.
CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage,
                                                      const std::string& disabledImage, os::Object* target,
                                                      os::Selector selector) {
  return os::create<CCMenuItemImage>([&](CCMenuItemImage* i) {
    return i->initFromNormalImage(normalImage, selectedImage, disabledImage, target, selector);
  });
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage, Block block) {
  return itemFromNormalImage(normalImage, selectedImage, "", std::move(block));
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normalImage,
                                                      const std::string& selectedImage,
                                                      const std::string& disabledImage, Block block) {
  return os::create<CCMenuItemImage>([&](CCMenuItemImage* i) {
    return i->initFromNormalImage(normalImage, selectedImage, disabledImage, std::move(block));
  });
}

bool CCMenuItemImage::initFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                          const std::string& disabledImage, os::Object* target,
                                          os::Selector selector) {
  // The normal image is loaded whatever its name, and the sprite init sizes the item from it.
  CCNode* normal = CCSprite::spriteWithFile(normalImage);
  // An empty name means no sprite, so CCMenuItemSprite keeps showing the normal image when pressed
  // or disabled.
  CCNode* selected = selectedImage.empty() ? nullptr : CCSprite::spriteWithFile(selectedImage);
  CCNode* disabled = disabledImage.empty() ? nullptr : CCSprite::spriteWithFile(disabledImage);
  return initFromNormalSprite(normal, selected, disabled, target, selector);
}

bool CCMenuItemImage::initFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                          const std::string& disabledImage, Block block) {
  // Stored first because block_ is the target passed on, and the item's reference keeps the holder
  // alive.
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initFromNormalImage(normalImage, selectedImage, disabledImage, block_, blockSelector());
}
