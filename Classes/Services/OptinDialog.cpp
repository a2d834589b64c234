/*
 * Builds the reminder opt-in alert. init makes the dialog its own delegate, then adds a label and
 * the daily-puzzle icon with its turning ray to the alert's panel. The button chosen is written to
 * the NotificationManager.
 */
#include "Classes/Services/OptinDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Services/DailyRewardDialog.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCSprite.h"

OptinDialog* OptinDialog::dialog() {
  return os::create<OptinDialog>([](OptinDialog* d) { return d->init(); });
}

bool OptinDialog::init() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (!AlertView::init(nullptr, 0, globals->getLocalizeString("dlg_notification"), std::nullopt,
                       globals->getLocalizeString("dlg_yes"), globals->getLocalizeString("dlg_no"), std::nullopt)) {
    return false;
  }
  // Without this, clickedButtonAtIndex would not reach this object and neither answer would be
  // recorded.
  setDelegate(this);
  createDialog();
  return true;
}

void OptinDialog::createDialog() {
  CCNode* background = getChildByTag(kAlertPanelTag);
  // With no panel the alert still shows its title and both buttons, just without the label and
  // icon.
  if (!background) return;
  // The tablet case picks the larger font size and the "-hd" icon.
  const bool pad = menu_art::isPad();
  CGSize size = background->contentSize();
  // The label is as wide as the panel less 20 and a sixth of its height tall, centred at two
  // thirds of the height; the icon sits at the panel's centre.
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString(
      "Do you want to be notify when a free hint or a new daily puzzle is available with Push Notification ?",
      CGSizeMake(size.width - 20, size.height / 6), 1, "Helvetica-Bold", pad ? 20 : 10);
  label->setPosition(CGPointMake(size.width / 2, size.height * 2 / 3));
  background->addChild(label);

  CCSprite* icon =
      SpriteManager::sharedSpriteManager()->getSpriteFromName(pad ? "icon_dailypuzzle-hd.png" : "icon_dailypuzzle.png");
  if (!icon) return;
  icon->setPosition(CGPointMake(size.width / 2, size.height / 2));
  background->addChild(icon);
  DailyRewardDialog::addAnimationForObject(icon);
  // The ray is a little larger behind this icon.
  if (icon->children() && icon->children()->count() > 0) {
    static_cast<CCNode*>(icon->children()->objectAtIndex(0))->setScale(1.25f);
  }
}

void OptinDialog::clickedButtonAtIndex(int32_t, int32_t buttonIndex) {
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  // Index 0 is the first button, "dlg_yes". Switching on also clears the reminder count; switching
  // off cancels the scheduled reminders if they were on.
  if (buttonIndex == 0) {
    manager->setCanSentNotifiy(true);
    manager->showUserNotificationSettings();
    AppGlobals::sharedAppGlobals()->playSound("solved.wav");
  } else {
    manager->setCanSentNotifiy(false);
  }
}
