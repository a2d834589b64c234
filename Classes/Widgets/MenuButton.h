#pragma once
// The text button of the menus and pause boards: an image button (sprites through SpriteManager) with a localised
// title (tag 99, z 1) over its dark shadow (tag 100, z 0).

#include <string>

#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

inline constexpr int64_t kMenuButtonTitleTag = 99;
inline constexpr int64_t kMenuButtonShadowTag = 100;

class MenuButton : public CCMenuItemImage {
 public:
  static MenuButton* buttonWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                           const std::string& title, os::Object* target, os::Selector selector);

  bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage, const std::string& title,
                           double fontSize, os::Object* target, os::Selector selector);
  // Font size 32 on tablets, else 18.
  bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage, const std::string& title,
                           os::Object* target, os::Selector selector);

  // Both the title and its shadow take the id (when both exist).
  void setLocalizeTextId(const std::string& textId);
};
