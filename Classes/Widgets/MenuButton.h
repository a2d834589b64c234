#pragma once
// The text button of the menus and pause boards: an image button (sprites through SpriteManager) with a localised
// title (tag 99, z 1) over its dark shadow (tag 100, z 0). The title is centred and fits the button less 3.5 % of
// its width at either end, smaller when it must (LocalizeLabelTTF::fitInto); while a new-content badge is shown it
// also ends left of the badge, moved left or made smaller as it needs.

#include <string>

#include "Classes/Widgets/MenuArt.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

inline constexpr int64_t kMenuButtonTitleTag = 99;
inline constexpr int64_t kMenuButtonShadowTag = 100;

class MenuButton : public CCMenuItemImage, public menu_art::BadgeHolder {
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

  void setBadge(CCNode* badge) override;
  // Fits the title and its shadow into the room the button and its badge leave.
  void layoutTitle();
  // Lays the title out again first when the badge has been shown or hidden.
  void visit() override;

 private:
  CCNode* badge_ = nullptr;  // a child
  bool titleBesideBadge_ = false;  // the badge was shown at the last layout
};
