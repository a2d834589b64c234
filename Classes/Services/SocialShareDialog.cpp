/*
 * Lays out and runs the share dialog. A static initialiser makes the result dialogs' share button
 * create it in mode 4. initMode clamps the mode, takes the text from AppGlobals and places the
 * label, icon and buttons on the panel. onEnter turns off the touches of the layer below and
 * slides the panel in. Cancel slides the panel out before dismissing, while a share button hands
 * off to AppGlobals or TwitterController and dismisses at once.
 */
#include "Classes/Services/SocialShareDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/TwitterController.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Device.h"

namespace {
// The result dialogs' share button opens this dialog.
const bool registered = [] {
  // The lambda runs once while this file's statics are initialised; `registered` exists only to
  // force that run.
  BaseDialog::setShareDialogMaker([]() -> CCNode* { return os::create<SocialShareDialog>(); });
  return true;
}();
}  // namespace

bool SocialShareDialog::init() { return initMode(4); }

bool SocialShareDialog::initMode(int64_t mode) {
  if (!initSimpleWithTitle("Social Share!")) return false;
  // Out-of-range modes fall back to 4: -1 and 7 both become 4, while 2 stays 2.
  shareMode_ = mode < 0 || mode > 4 ? 4 : mode;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  shareString_ = shareMode_ < 4 ? globals->getShareStatisticsMode(static_cast<uint32_t>(shareMode_))
                                : globals->getShareDescription();
  CCSprite* board = panel();
  // Without a panel the dialog still counts as made, but it has no content and buttonMenu_ stays
  // nullptr.
  if (!board) return true;
  const double m = multiplier();
  const double pw = board->contentSize().width;
  const double ph = board->contentSize().height;

  CCLabelTTF* text =
      CCLabelTTF::labelWithString(shareString_, CGSizeMake(175 * m, 100 * m), 0, "Helvetica-Bold", 12 * m);
  // At pw / 1.55, about 0.65 of the width, the text sits right of the icon at a fifth of the
  // width.
  text->setPosition(CGPointMake(pw / 1.55, beginY() - 105 * m));
  board->addChild(text);

  std::string iconName = std::string("share_icon") + (menu_art::isPad() ? "-hd" : "") + ".png";
  if (CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(iconName)) {
    icon->setPosition(CGPointMake(pw / 5, ph * 0.5));
    board->addChild(icon, 0, kShareIconTag);
  }

  CCMenuItemImage* cancel = buttonItemFromImage(
      "btn_share_cancel", this, os::Selector(&SocialShareDialog::dismissButtonDidPress, "dismissButtonDidPress:"));
  CCMenuItemImage* facebook =
      buttonItemFromImage("btn_share_fb", this, os::Selector(&SocialShareDialog::fbShareDidPress, "fbShareDidPress:"));
  CCMenuItemImage* twitter =
      buttonItemFromImage("btn_share_tw", this, os::Selector(&SocialShareDialog::twShareDidPress, "twShareDidPress:"));
  buttonMenu_ = CCMenu::menuWithItems({cancel, facebook, twitter});
  buttonMenu_->setPosition(CGPointMake(pw * 0.5, 20 * m));
  // Item positions are relative to the menu: cancel at -101m, Facebook at 0 and Twitter at +101m,
  // all 10m above the menu's origin.
  cancel->setPosition(CGPointMake(-101 * m, 10 * m));
  facebook->setPosition(CGPointMake(0, 10 * m));
  twitter->setPosition(CGPointMake(101 * m, 10 * m));
  board->addChild(buttonMenu_);
  // Below system version 6.0 the Facebook button is hidden, and the other two keep their places.
  facebook->setVisible(os::systemVersionValue() >= 6.0);
  return true;
}

void SocialShareDialog::onEnter() {
  CCLayer::onEnter();
  // The layer below stops taking touches while the dialog is up; endDialog turns them back on.
  if (auto* layer = dynamic_cast<CCLayer*>(parent())) layer->setIsTouchEnabled(false);
  setIsTouchEnabled(true);
  moveInFromTop();
}

void SocialShareDialog::moveInFromTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  board->setAnchorPoint(CGPointMake(0.5, 0.5));
  // A full panel height above the window with a centred anchor is wholly off screen. The panel
  // drops to the centre in 0.2 s and, after a 1 s pause, calls moveInCompleted.
  board->setPosition(CGPointMake(win.width / 2, win.height + board->contentSize().height));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height / 2)),
      CCDelayTime::actionWithDuration(1.0f),
      CCCallFunc::actionWithTarget(this, os::Selector(&SocialShareDialog::moveInCompleted, "moveInCompleted")),
  }));
}

void SocialShareDialog::moveOutToTop() {
  CCSprite* board = panel();
  if (!board) {
    dismissDialog();
    return;
  }
  CGSize win = CCDirector::sharedDirector()->winSize();
  board->stopAllActions();
  board->setAnchorPoint(CGPointMake(0.5, 0.5));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.5f, CGPointMake(win.width / 2, win.height + board->contentSize().height)),
      CCCallFunc::actionWithTarget(this, os::Selector(&SocialShareDialog::dismissDialog, "dismissDialog")),
  }));
}

void SocialShareDialog::dismissDialog() {
  // Once the dialog has left its parent, further calls do nothing, so a second dismiss neither
  // ends it again nor logs another event.
  if (!parent()) return;
  endDialog();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kSocialShareDialogDismiss,
                                                                os::Value());
}

void SocialShareDialog::endDialog() {
  // Holding the parent keeps it alive across BaseDialog::endDialog, and its touches come back
  // before the base ends the dialog.
  os::Ref<CCNode> former(parent());
  if (!former) return;
  if (auto* layer = dynamic_cast<CCLayer*>(former.get())) layer->setIsTouchEnabled(true);
  BaseDialog::endDialog();
}

void SocialShareDialog::dismissButtonDidPress(os::Object*) {
  // Touches go off on the dialog and its menu so that no further press lands during the 0.5 s
  // slide.
  setIsTouchEnabled(false);
  if (buttonMenu_) buttonMenu_->setIsTouchEnabled(false);
  moveOutToTop();
}

void SocialShareDialog::fbShareDidPress(os::Object*) {
  // Keeps the dialog alive to the end of the method, since dismissDialog takes it out of its
  // parent.
  os::Ref<SocialShareDialog> self(this);
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (shareMode_ < 4) {
    globals->shareFBStatistics(static_cast<uint32_t>(shareMode_));
  } else {
    globals->shareCompelete_FB();
  }
  dismissDialog();
  // A share therefore logs two events: first the dismiss event from dismissDialog, then this one.
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kSocialShareDialogFacebook,
                                                                os::Value());
}

void SocialShareDialog::twShareDidPress(os::Object*) {
  os::Ref<SocialShareDialog> self(this);
  TwitterController* twitter = TwitterController::sharedTwitterController();
  if (shareMode_ < 4) {
    twitter->tweet(shareString_);
  } else {
    twitter->tweet();
  }
  dismissDialog();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kSocialShareDialogTwitter,
                                                                os::Value());
}
