/*
 * Makes sprite menu items that grow while pressed and click when fired. Only one tagged scale runs
 * at a time. The factory answers a plain CCMenuItemSprite, not this class, so its items neither
 * zoom nor click.
 */
#include "Classes/Widgets/MenuItemImageZoom.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/graphics/CCSprite.h"

CCMenuItemSprite* MenuItemImageZoom::itemFromNormalImage(const std::string& normalImage,
                                                         const std::string& selectedImage, os::Object* target,
                                                         os::Selector selector) {
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  CCSprite* normal = sprites->getSpriteFromName(normalImage);
  CCSprite* selected = sprites->getSpriteFromName(selectedImage);
  return CCMenuItemSprite::itemFromNormalSprite(normal, selected, nullptr, target, selector);
}

void MenuItemImageZoom::zoomTo(float scale) {
  // Stopping the tagged scale first means a quick press and release never run two scales against
  // each other. Each new scale starts from wherever the last one reached.
  stopActionByTag(kMenuItemImageZoomActionTag);
  CCAction* zoom = CCScaleTo::actionWithDuration(0.1f, scale);
  zoom->setTag(kMenuItemImageZoomActionTag);
  runAction(zoom);
}

void MenuItemImageZoom::selected() {
  if (!isEnabled_) return;
  // isSelected_ is read before the base call sets it, so repeated selected() calls (a finger
  // moving over the item) do not restart the zoom.
  if (!isSelected_) zoomTo(1.1f);
  CCMenuItemSprite::selected();
}

void MenuItemImageZoom::unselected() {
  if (!isEnabled_) return;
  if (isSelected_) zoomTo(1.0f);
  CCMenuItemSprite::unselected();
}

void MenuItemImageZoom::activate() {
  if (!isEnabled_ || !visible_) return;
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  CCMenuItemSprite::activate();
}
