/*
 * Builds a menu page's top bar from the device's bar image. Except on the tall phone it adds a
 * centred title over a grey shadow 1 left and 1 up. It also adds a back button with its own
 * localised label, in a menu centred on the bar. A press goes to the delegate. The labels and menu
 * are kept as unretained pointers for later relocalising and touch switching.
 */
#include "Classes/Widgets/NavigationBar.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "os/foundation/Device.h"
#include "os/foundation/Value.h"

NavigationBar* NavigationBar::barWithTitle(const std::string& title) {
  return os::create<NavigationBar>([&](NavigationBar* bar) { return bar->initWithTitle(title); });
}

const char* NavigationBar::barImageName() {
  if (menu_art::isPad()) return "topbar-ipad.png";
  if (menu_art::isTallPhone()) return "topbar-iphonex@2x.png";
  return "topbar.png";
}

bool NavigationBar::initWithTitle(const std::string& title) {
  const char* image = barImageName();
  // A missing bar image is logged and the bar becomes a plain empty sprite, so init still
  // succeeds.
  if (!initWithFile(image)) {
    SpriteManager::logMissingImage(image);
    if (!CCSprite::init()) return false;
  }
  double w = contentSize().width;
  double h = contentSize().height;

  // On the tall phone label_ and shadow_ stay null, so setLocalizeTextId passes over them.
  if (!menu_art::isTallPhone()) {
    label_ = LocalizeLabelTTF::labelWithString(title, "Helvetica-Bold", 20);
    label_->setPosition(CGPointMake(w / 2, h / 2));
    addChild(label_, 1);
    shadow_ = LocalizeLabelTTF::labelWithString(title, "Helvetica-Bold", 20);
    shadow_->setColor(ccc3(128, 128, 128));
    shadow_->setPosition(CGPointMake(w / 2 - 1, h / 2 + 1));
    addChild(shadow_, 0);
  }

  CCMenuItemImage* back = menu_art::imageItem("btn_navback.png", "btn_navback_selected.png", this,
                                              os::Selector(&NavigationBar::backButtonPressed, "backButtonPressed"));
  double bw = back->contentSize().width;
  double bh = back->contentSize().height;
  std::string backText = AppGlobals::sharedAppGlobals()->getLocalizeString("menu_back");
  buttonLabel_ = LocalizeLabelTTF::labelWithString(backText, "Helvetica-Bold", 12);
  buttonLabel_->setLocalizeTextId("menu_back");
  // The back text is centred on the button, nudged 4 right and 1 up.
  buttonLabel_->setPosition(CGPointMake(bw / 2 + 4, bh / 2 + 1));
  back->addChild(buttonLabel_);

  double version = os::floatValueOfText(os::currentDeviceProfile().systemVersion);
  double inset = version >= 7.0 ? 16 : 5;
  // The menu sits at the bar's centre, so -w/2 + bw/2 lines the button's left edge up with the
  // bar's, plus an inset of 16 on system version 7 or later and 5 before it. A bar 320 wide with a
  // button 60 wide gives -160 + 30 + 16 = -114.
  back->setPosition(CGPointMake(-w / 2 + bw / 2 + inset, 0));
  menu_ = CCMenu::menuWithItems({back});
  menu_->setPosition(CGPointMake(w / 2, h / 2));
  addChild(menu_, 0);
  return true;
}

void NavigationBar::setLocalizeTextId(const std::string& textId) {
  if (label_) label_->setLocalizeTextId(textId);
  if (shadow_) shadow_->setLocalizeTextId(textId);
  // The back label already carries the id menu_back, so it is only refreshed.
  if (buttonLabel_) buttonLabel_->refreshLocalize();
}

void NavigationBar::backButtonPressed(os::Object*) {
  if (delegate_) delegate_->backButtonPressed(this);
}

void NavigationBar::setMenuIsTouchEnabled(bool enabled) {
  if (menu_) menu_->setIsTouchEnabled(enabled);
}
