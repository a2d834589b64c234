/*
 * Free helpers over the device profile, sprite files, the current profile and config from
 * AppGlobals, the touch dispatcher and the director. addNewBadge hands the badge to a BadgeHolder,
 * whose layout then asks rightOfTitleBesideBadge where its title must end. The mode helpers read
 * the current profile's mode and fall back to 0 without a profile.
 */
#include "Classes/Widgets/MenuArt.h"

#include <algorithm>

#include <cfloat>
#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Widgets/MenuNavigator.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Device.h"

namespace menu_art {

bool isPad() { return os::currentDeviceProfile().isPad(); }

bool isTallPhone() {
  const os::DeviceProfile& device = os::currentDeviceProfile();
  // A pad is never counted as a tall phone, whatever its height.
  return !device.isPad() && std::fabs(device.screenHeight - 812) < DBL_EPSILON;
}

unsigned multiplier() { return isPad() ? 2 : 1; }

std::string hdName(const std::string& base, const std::string& extension) {
  // On a tablet, hdName("table_snow") gives "table_snow-hd.png"; on a phone it gives
  // "table_snow.png".
  return base + (isPad() ? "-hd" : "") + extension;
}

CCSprite* fileSprite(const std::string& name) {
  CCSprite* sprite = CCSprite::spriteWithFile(name);
  if (!sprite) SpriteManager::logMissingImage(name);
  return sprite;
}

CCMenuItemImage* imageItem(const std::string& normal, const std::string& selected, os::Object* target,
                           os::Selector selector) {
  // Both files are loaded before the item; a missing one passes nullptr on to
  // initFromNormalSprite.
  CCSprite* normalSprite = fileSprite(normal);
  CCSprite* selectedSprite = fileSprite(selected);
  return os::create<CCMenuItemImage>([&](CCMenuItemImage* item) {
    return item->initFromNormalSprite(normalSprite, selectedSprite, nullptr, target, selector);
  });
}

uint32_t currentMode() {
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  return profile ? profile->currentMode() : 0;
}

void addSeasonalDecorations(CCNode* panel, double easterOutset) {
  // No decorations on a null panel or in daily mode (2).
  if (!panel || currentMode() == 2) return;
  Config* config = AppGlobals::sharedAppGlobals()->config();
  // Without a config the theme is 0, which adds nothing.
  int32_t theme = config ? config->theme() : 0;
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  double w = panel->contentSize().width;
  double h = panel->contentSize().height;
  if (theme == 6) {
    if (CCSprite* snow = sprites->getSpriteFromName(hdName("table_snow"))) {
      snow->setAnchorPoint(CGPointMake(1, 0));
      // The snow's lower right corner sits 8 points (16 on a tablet) left of the top right corner
      // and half that below it.
      snow->setPosition(isPad() ? CGPointMake(w - 16, h - 8) : CGPointMake(w - 8, h - 4));
      panel->addChild(snow);
    }
  } else if (theme == 9) {
    if (CCSprite* left = sprites->getSpriteFromName(hdName("table_easter_left"))) {
      left->setAnchorPoint(CGPointMake(0, 0));
      // The eggs hang outside the panel's lower corners by the outset, left and right and below.
      left->setPosition(CGPointMake(-easterOutset, -easterOutset));
      panel->addChild(left);
    }
    if (CCSprite* right = sprites->getSpriteFromName(hdName("table_easter_right"))) {
      right->setAnchorPoint(CGPointMake(1, 0));
      right->setPosition(CGPointMake(w + easterOutset, -easterOutset));
      panel->addChild(right);
    }
  }
}

void switchTapHandler(os::Object* delegate, bool& registered, bool enabled) {
  // The caller's flag mirrors the dispatcher's state; repeating a value does nothing, so this
  // never adds the delegate twice.
  if (enabled == registered) return;
  registered = enabled;
  if (enabled) {
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(delegate, 0, true);
  } else {
    CCTouchDispatcher::sharedDispatcher()->removeDelegate(delegate);
  }
}

uint32_t selectModeForMenus() {
  uint32_t mode = currentMode();
  AppGlobals::sharedAppGlobals()->setSelectedPuzzleMode(static_cast<int32_t>(mode));
  return mode == 2 ? 4 : 3;
}

void replaceWithMenuScene(uint32_t startMenu) {
  AppGlobals::sharedAppGlobals()->setStartMenu(startMenu);
  CCDirector* director = CCDirector::sharedDirector();
  MenuNavigator* menus = MenuNavigator::shared();
  // The start menu is stored even when no scene is replaced.
  if (director->runningScene() && menus) director->replaceScene(menus->newMenuScene({}));
}

void addNewBadge(CCNode* button, double xFraction, int64_t tag, bool visible) {
  if (!button) return;
  // The 1.99 threshold counts any scale of 2 or more as retina.
  bool retina = CCDirector::sharedDirector()->contentScaleFactor() > 1.99;
  const char* name = isPad() ? (retina ? "new_puzzle_pack@2x~ipad.png" : "new_puzzle_pack~ipad.png")
                             : (retina ? "new_puzzle_pack~ipad.png" : "new_puzzle_pack.png");
  CCSprite* badge = SpriteManager::sharedSpriteManager()->getSpriteFromName(name);
  if (!badge) return;
  CGSize size = button->contentSize();
  badge->setPosition(CGPointMake(xFraction * size.width, 0.8 * size.height));
  badge->setTag(tag);
  badge->setVisible(visible);
  button->addChild(badge, 1);
  // Given after its position and visibility are set, so the holder's layout reads final values.
  if (auto* holder = dynamic_cast<BadgeHolder*>(button)) holder->setBadge(badge);
}

double rightOfTitleBesideBadge(CCNode* badge, double right) {
  if (!badge || !badge->visible()) return right;
  double gap = 2 * multiplier();
  // Badge x 100, anchor 0.5, width 40 at scale 1: left edge 80; with the phone gap of 2 the title
  // ends at 78.
  double left = badge->position().x - badge->anchorPoint().x * badge->contentSize().width * badge->scaleX();
  return std::min(right, left - gap);
}

}  // namespace menu_art
