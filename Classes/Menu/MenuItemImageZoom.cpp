/*
 * A sprite menu item that grows to 1.1 times its size over 0.1 s while held and shrinks back to
 * 1.0 when released. It plays a click when it fires. The factory builds the item from two sprite
 * names through the sprite manager.
 */
#include "Classes/Menu/MenuItemImageZoom.h"

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/Menu/SpriteManager.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/graphics/CCSprite.h"

CCMenuItemSprite* MenuItemImageZoom::itemFromNormalImage(const std::string& normalImage,
                                                         const std::string& selectedImage, os::Object* target,
                                                         os::Selector selector) {
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  CCSprite* normal = sprites->getSpriteFromName(normalImage);
  CCSprite* selected = sprites->getSpriteFromName(selectedImage);
  // Gives no disabled sprite.
  return CCMenuItemSprite::itemFromNormalSprite(normal, selected, nullptr, target, selector);
}

void MenuItemImageZoom::selected() {
  if (!isEnabled_) return;
  // The flag is checked before the base call sets it, so a repeated selected while held does not
  // restart the zoom.
  if (!isSelected_) {
    // Only one zoom runs at a time: a release during the zoom-in replaces it with the zoom-out
    // from the current scale.
    stopActionByTag(kMenuItemImageZoomActionTag);
    CCAction* zoom = CCScaleTo::actionWithDuration(0.1f, 1.1f);
    zoom->setTag(kMenuItemImageZoomActionTag);
    runAction(zoom);
  }
  CCMenuItemSprite::selected();
}

void MenuItemImageZoom::unselected() {
  if (!isEnabled_) return;
  if (isSelected_) {
    stopActionByTag(kMenuItemImageZoomActionTag);
    CCAction* zoom = CCScaleTo::actionWithDuration(0.1f, 1.0f);
    zoom->setTag(kMenuItemImageZoomActionTag);
    runAction(zoom);
  }
  CCMenuItemSprite::unselected();
}

void MenuItemImageZoom::activate() {
  // A disabled or hidden item neither clicks nor fires its selector.
  if (!isEnabled_ || !visible_) return;
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  CCMenuItemSprite::activate();
}
