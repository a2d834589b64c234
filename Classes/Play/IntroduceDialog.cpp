/*
 * Runs the tutorial's opening board as a BaseDialog subclass. Init rebuilds the base board's
 * message and adds an icon, initButtonMenuDialog supplies Start and Skip, and onEnter disables the
 * host's menu and slides the board in. Start leads through moveOutToRight to endDialog, which
 * re-enables the host menu, clears the host's dimming and defers to the base. mIngameTutorial
 * caches the parent as an IngameTutorialHost the first time the menu is toggled, and endDialog
 * uses both that cache and a fresh cast of the parent.
 */
#include "Classes/Play/IntroduceDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/TutorialHosts.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

namespace {

// Every event is sent with an empty os::Value as its parameters.
void logEvent(const char* name) { AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(name, os::Value()); }

}  // namespace

IntroduceDialog* IntroduceDialog::dialogWithTitle(const std::string& title, const std::optional<std::string>& message,
                                                  const std::optional<std::string>& icon) {
  return os::create<IntroduceDialog>([&](IntroduceDialog* d) { return d->initWithTitle(title, message, icon); });
}

bool IntroduceDialog::initWithTitle(const std::string& title, const std::optional<std::string>& message,
                                    const std::optional<std::string>& icon) {
  // If the base fails, the whole dialog fails; a missing board below only skips the custom
  // content.
  if (!BaseDialog::initWithTitle(title, message, true)) return false;
  CCSprite* board = panel();
  if (!board) return true;
  const double m = m_multiplier;
  double pw = board->contentSize().width;
  double ph = board->contentSize().height;
  // Removes the label the base put under the message tag, so the one added below takes that tag
  // without a duplicate.
  board->removeChildByTag(kDialogMessageTag, true);
  if (icon) {
    if (CCSprite* picture = SpriteManager::sharedSpriteManager()->getSpriteFromName(*icon)) {
      // Centred horizontally, at 68 % of the board's height on tablets and 73 % elsewhere, above
      // the message.
      picture->setPosition(CGPointMake(pw / 2, ph * (menu_art::isPad() ? 0.68 : 0.73)));
      board->addChild(picture, 0, kIconTag);
    }
  }
  if (message) {
    CCLabelTTF* text =
        CCLabelTTF::labelWithString(*message, CGSizeMake(0.8 * pw, 0.53 * ph), 1, "Helvetica-Bold", 16 * m);
    text->setAnchorPoint(CGPointMake(0.5, 0));
    // Anchored at its bottom centre, so the text box grows upward from 30m; with m = 2 its bottom
    // sits 60 units above the board's lower edge.
    text->setPosition(CGPointMake(pw / 2, 30 * m));
    board->addChild(text, 1, kDialogMessageTag);
  }
  return true;
}

void IntroduceDialog::addButtonPair(CCSprite* board, CCMenuItem* left, CCMenuItem* right) {
  if (!board) return;
  const double m = m_multiplier;
  // Positions are relative to the menu below, so the two buttons sit 120m apart, symmetric about
  // the board's centre.
  left->setPosition(CGPointMake(-60 * m, 8 * m));
  right->setPosition(CGPointMake(60 * m, 8 * m));
  CCMenu* menu = CCMenu::menuWithItems({left, right});
  menu->setPosition(CGPointMake(board->contentSize().width / 2, 20 * m));
  board->addChild(menu, 0);
}

void IntroduceDialog::initButtonMenuDialog(CCSprite* board) {
  addButtonPair(board, buttonItemFromImage("btn_start", this, OS_SELECTOR(IntroduceDialog, startTutorialButtonDidPress)),
                buttonItemFromImage("btn_skip", this, OS_SELECTOR(IntroduceDialog, skipTutorialButtonDidPress)));
}

void IntroduceDialog::onEnter() {
  BaseDialog::onEnter();
  // Disabled before the slide so the tutorial layer's buttons can't be pressed under the incoming
  // board.
  setIngameTutorialMenuTouchenable(false);
  moveInFromRight();
  logEvent(AnalyticsEvents::kIntroduceTutorial);
}

void IntroduceDialog::setIngameTutorialMenuTouchenable(bool enabled) {
  // The pointer is cached only when the cast succeeds; a parent of another type leaves the field
  // null, and the next call casts again.
  if (!mIngameTutorial) mIngameTutorial = dynamic_cast<IngameTutorialHost*>(parent());
  if (mIngameTutorial) mIngameTutorial->menuTouchenable(enabled);
}

void IntroduceDialog::moveInFromRight() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  board->setAnchorPoint(CGPointMake(0.5, 0.5));
  // Starting at twice the window width puts the centred board entirely off screen to the right.
  board->setPosition(CGPointMake(2 * win.width, win.height / 2));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height / 2)),
      CCDelayTime::actionWithDuration(1.0f),
  }));
}

void IntroduceDialog::moveOutToRight() {
  CCSprite* board = panel();
  if (!board) return;
  // The host menu stays disabled during the exit; endDialog turns it back on.
  setIngameTutorialMenuTouchenable(false);
  CGSize win = CCDirector::sharedDirector()->winSize();
  // endDialog fires 0.7 s after the press: a 0.2 s move plus a 0.5 s pause.
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(-win.width, win.height / 2)),
      CCDelayTime::actionWithDuration(0.5f),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(IntroduceDialog, endDialog)),
  }));
  // This fade runs alongside the slide and finishes at 0.45 s, before endDialog.
  if (CCNode* dimming = getChildByTag(kDialogBackdropTag)) dimming->runAction(CCFadeTo::actionWithDuration(0.45f, 0));
}

void IntroduceDialog::endDialog() {
  // Holds a reference to the dialog until the call returns, so it outlives anything the calls
  // below release.
  os::Ref<IntroduceDialog> self(this);
  if (auto* layer = dynamic_cast<IngameTutorialHost*>(parent())) {
    layer->menuTouchenable(true);
    layer->setDimScreen(false);
  }
  // Also re-enables the host cached in mIngameTutorial, which need not be the current parent.
  if (mIngameTutorial) mIngameTutorial->menuTouchenable(true);
  BaseDialog::endDialog();
}

void IntroduceDialog::startTutorialButtonDidPress(os::Object*) {
  moveOutToRight();
  logEvent(AnalyticsEvents::kIntroduceTutorialStart);
}

void IntroduceDialog::skipTutorialButtonDidPress(os::Object* sender) {
  // Leaving the tutorial takes the whole screen away, this dialog with it: both are held until the end.
  os::Ref<IntroduceDialog> self(this);
  os::Ref<CCNode> owner(parent());
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  if (auto* layer = dynamic_cast<IngameTutorialHost*>(owner.get())) {
    layer->exitTutorial();
  } else if (auto* lobby = dynamic_cast<TutorialMatchMenuHost*>(owner.get())) {
    lobby->exitTutorial();
  } else {
    // On any other parent Skip acts as Start: the board slides out and the dialog ends normally.
    startTutorialButtonDidPress(sender);
  }
  // Logged after the exit call; the references taken above keep this object alive for it.
  logEvent(AnalyticsEvents::kIntroduceTutorialSkip);
}
