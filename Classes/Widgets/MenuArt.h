#pragma once
// What the menu widgets and dialogs share about the device and their art: the device classes they choose images
// and sizes by, and sprites and image buttons made from whole image files. A missing image gives no sprite (an
// item without a picture) and is logged once by name, through SpriteManager.

#include <cstdint>
#include <string>

#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

class CCNode;
class CCSprite;

namespace menu_art {

// The tablet class: the pad interface idiom.
bool isPad();
// A phone whose main screen is 812 points high (within the double-precision epsilon).
bool isTallPhone();
// 2 on tablets, else 1: the scale of dialog fonts and distances.
unsigned multiplier();
// The base name and the extension, with "-hd" between them on tablets.
std::string hdName(const std::string& base, const std::string& extension = ".png");

// A sprite of the whole image file, or nullptr (logged) when it cannot be loaded.
CCSprite* fileSprite(const std::string& name);
// A button of two image files (normal and pressed), the pressed one possibly missing; never nullptr.
CCMenuItemImage* imageItem(const std::string& normal, const std::string& selected, os::Object* target,
                           os::Selector selector);

// The game mode of the current profile (0 relax, 1 challenge, 2 daily), 0 without one.
uint32_t currentMode();
// The seasonal decorations of a dialog panel for the configured theme, none in daily mode: theme 6 snow at the top
// right corner, theme 9 Easter eggs at both lower corners, `easterOutset` points outside them.
void addSeasonalDecorations(CCNode* panel, double easterOutset);

// Registers the delegate with the touch dispatcher as a swallowing targeted handler at priority 0, or removes it;
// nothing when `enabled` equals `registered`, which then follows it.
void switchTapHandler(os::Object* delegate, bool& registered, bool enabled);

// Records the current mode as the selected puzzle mode and returns its start menu: 4 (daily puzzles) in daily
// mode, else 3 (packs).
uint32_t selectModeForMenus();
// A button or row whose title keeps clear of its new-content badge while the badge is shown.
class BadgeHolder {
 public:
  // The badge, a child of the holder (nullptr: none).
  virtual void setBadge(CCNode* badge) = 0;

 protected:
  ~BadgeHolder() = default;
};

// Where a title must end to keep clear of the badge while it is shown (its left edge less a small gap), in its
// parent's points; `right` when there is no badge or it is hidden.
double rightOfTitleBesideBadge(CCNode* badge, double right);

// The new-content badge on a button or row: "new_puzzle_pack~ipad.png" on a tablet, "new_puzzle_pack.png" on a
// phone (on screens of scale 2 and more "new_puzzle_pack@2x~ipad.png" and "new_puzzle_pack~ipad.png"), at
// (xFraction w, 0.8 h) of the button's size, z 1, with the tag and visibility. Nothing when the image is missing.
// A button that is a BadgeHolder is given it.
void addNewBadge(CCNode* button, double xFraction, int64_t tag, bool visible);
// Sets the start menu and replaces the running scene by a new menu scene at once (nothing without a scene).
void replaceWithMenuScene(uint32_t startMenu);

}  // namespace menu_art
