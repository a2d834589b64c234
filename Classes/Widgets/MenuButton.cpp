/*
 * An image button with a title over a darker shadow, both kept as tagged children. layoutTitle
 * fits both into the width between equal insets, stopping short of the badge while it is shown.
 * setBadge and visit call layoutTitle again, visit only when the badge's visibility has changed,
 * so the title follows the badge without the owner doing anything.
 */
#include "Classes/Widgets/MenuButton.h"

#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCSprite.h"

MenuButton* MenuButton::buttonWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                              const std::string& title, os::Object* target, os::Selector selector) {
  return os::create<MenuButton>([&](MenuButton* button) {
    return button->initWithNormalImage(normalImage, selectedImage, title, target, selector);
  });
}

bool MenuButton::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& title, double fontSize, os::Object* target,
                                     os::Selector selector) {
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  // A missing image gives nullptr to init.
  CCSprite* normal = sprites->getSpriteFromName(normalImage);
  CCSprite* selected = sprites->getSpriteFromName(selectedImage);
  if (!initFromNormalSprite(normal, selected, nullptr, target, selector)) return false;
  double w = contentSize().width;
  double h = contentSize().height;
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString(title, "Helvetica-Bold", fontSize);
  // The title sits one point above centre; the shadow goes one left and one higher, at z 0 beneath
  // it.
  label->setPosition(CGPointMake(w / 2, h / 2 + 1));
  addChild(label, 1, kMenuButtonTitleTag);
  LocalizeLabelTTF* shadow = LocalizeLabelTTF::labelWithString(title, "Helvetica-Bold", fontSize);
  shadow->setColor(ccc3(64, 64, 64));
  shadow->setPosition(CGPointMake(w / 2 - 1, h / 2 + 2));
  addChild(shadow, 0, kMenuButtonShadowTag);
  layoutTitle();
  return true;
}

bool MenuButton::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& title, os::Object* target, os::Selector selector) {
  // Fonts are 32 on a tablet and 18 on a phone.
  return initWithNormalImage(normalImage, selectedImage, title, menu_art::isPad() ? 32 : 18, target, selector);
}

void MenuButton::setLocalizeTextId(const std::string& textId) {
  auto* label = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(kMenuButtonTitleTag));
  auto* shadow = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(kMenuButtonShadowTag));
  // Both children must exist, or neither changes, so title and shadow never differ.
  if (!label || !shadow) return;
  label->setLocalizeTextId(textId);
  shadow->setLocalizeTextId(textId);
}

void MenuButton::setBadge(CCNode* badge) {
  badge_ = badge;
  layoutTitle();
}

void MenuButton::layoutTitle() {
  double w = contentSize().width;
  // For w 200 the inset is 7, so the title's room runs from 7 to 193, 186 wide.
  double inset = 0.035 * w;
  double right = menu_art::rightOfTitleBesideBadge(badge_, w - inset);
  // Recorded so that visit can tell a later change in the badge's visibility.
  titleBesideBadge_ = badge_ && badge_->visible();
  if (auto* label = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(kMenuButtonTitleTag)))
    label->fitInto(inset, right - inset);
  // The shadow lies one point left of the title.
  if (auto* shadow = dynamic_cast<LocalizeLabelTTF*>(getChildByTag(kMenuButtonShadowTag)))
    shadow->fitInto(inset - 1, right - inset);
}

void MenuButton::visit() {
  // Checked at every draw, and only with a badge.
  if (badge_ && badge_->visible() != titleBesideBadge_) layoutTitle();
  CCMenuItemImage::visit();
}
