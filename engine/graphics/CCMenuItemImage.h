/*
 * Declares six factories and two initialisers. Each factory forwards to a fuller one and ends in
 * an initFromNormalImage, and the block forms keep the block in the item as its action.
 */
#pragma once
// A sprite item made from image files: the normal, selected and disabled looks are sprites of the named images
// (the selected and disabled ones only when named; "" names none).

#include <string>

#include "engine/graphics/CCMenuItemSprite.h"

class CCMenuItemImage : public CCMenuItemSprite {
 public:
  // Fires nothing on activate and has no disabled look.
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage);
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              os::Object* target, os::Selector selector);
  // Fires nothing; disabling shows the named disabled image.
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              const std::string& disabledImage);
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              const std::string& disabledImage, os::Object* target,
                                              os::Selector selector);
  // No disabled image; the block becomes the action.
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              Block block);
  static CCMenuItemImage* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              const std::string& disabledImage, Block block);

  // Returns what initFromNormalSprite returns after loading the named sprites.
  virtual bool initFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                   const std::string& disabledImage, os::Object* target, os::Selector selector);
  // Stores the block before delegating, since its holder becomes the target.
  virtual bool initFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                   const std::string& disabledImage, Block block);
};
