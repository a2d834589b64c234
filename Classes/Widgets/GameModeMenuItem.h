#pragma once
// One row of the mode lists: a table cell image by row type (0 top, 2 bottom, any other value middle), an icon at
// the left, a separator along the bottom edge (not on the bottom row), and a title and subtitle with grey shadows.
// Children: title 9 over its shadow 10, subtitle 11 over its shadow 12. Each text fits its room, smaller when it must
// (LocalizeLabelTTF::fitInto): the title one line from its place to the row's right edge (to the new-content badge
// while that is shown), its line reaching at most 2 points (tablet 4) below the subtitle's top; the subtitle's lines
// within its box's width and above the row's bottom edge.

#include <cstdint>
#include <string>

#include "Classes/Widgets/MenuArt.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

inline constexpr int64_t kGameModeTitleTag = 9;
inline constexpr int64_t kGameModeTitleShadowTag = 10;
inline constexpr int64_t kGameModeSubtitleTag = 11;
inline constexpr int64_t kGameModeSubtitleShadowTag = 12;

class GameModeMenuItem : public CCMenuItemImage, public menu_art::BadgeHolder {
 public:
  static GameModeMenuItem* itemWithType(int32_t type, const std::string& title, const std::string& subTitle,
                                        const std::string& iconImage, os::Object* target, os::Selector selector);

  bool initWithType(int32_t type, const std::string& title, const std::string& subTitle,
                    const std::string& iconImage, os::Object* target, os::Selector selector);

  // The title id to the title and its shadow, the subtitle id to the subtitle and its shadow.
  void setLocalizeTextId(const std::string& titleId, const std::string& descriptionId);

  // The background image of a row type on this device.
  static std::string backgroundImageName(int32_t type);

  void setBadge(CCNode* badge) override;
  // Fits the four texts into their rooms.
  void layoutTexts();
  // Lays the texts out again first when the badge has been shown or hidden.
  void visit() override;

 private:
  double textLeft_ = 0;  // where the texts start: right of the icon
  CCNode* badge_ = nullptr;  // a child
  bool titleBesideBadge_ = false;  // the badge was shown at the last layout
};
