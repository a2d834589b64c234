/*
 * A TutorialDialog for in-match notices. It drops the dimming overlay, adds two icons of which
 * setIcon shows at most one, and rebuilds the text label to sit beside them. The panel slides up
 * from below the bottom edge, enables tap-to-continue a second after it arrives, and slides back
 * down before dismissing. Both ways of closing end in tellDelegate, which reports dialogDidClose
 * at most once per dialog.
 */
#include "Classes/Match/MultiplayerMessageDialog.h"

#include <algorithm>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"

namespace {
// Indexed by setIcon's n and matched to the icon tags kIconTagBase + i.
constexpr const char* kIconNames[] = {"icon_disconnect", "icon_rematch"};
}  // namespace

MultiplayerMessageDialog* MultiplayerMessageDialog::dialogWithMessageArray(const std::vector<std::string>& messages) {
  return os::create<MultiplayerMessageDialog>(
      [&](MultiplayerMessageDialog* dialog) { return dialog->initWithArrayMessageArray(messages); });
}

bool MultiplayerMessageDialog::initWithArrayMessageArray(const std::vector<std::string>& messages) {
  if (!TutorialDialog::init()) return false;
  setMessages(messages);
  initDialog();
  // No dimming: the match behind stays fully visible.
  removeChildByTag(kOverlayTag, true);
  initIcons();
  return true;
}

void MultiplayerMessageDialog::initIcons() {
  CCSprite* board = panel();
  if (!board) return;
  const double s = multiplier();
  const CGSize size = board->contentSize();
  double widest = 0;
  // Each icon is centred in a left column 10·s from the edge and 20·s above the panel's centre,
  // and stays hidden until setIcon picks it.
  for (uint32_t i = 0; i < 2; ++i) {
    CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName(kIconNames[i]));
    if (!icon) continue;
    double w = icon->contentSize().width;
    icon->setPosition(CGPointMake(w / 2 + 10 * s, size.height / 2 + 20 * s));
    icon->setVisible(false);
    board->addChild(icon, 1, kIconTagBase + i);
    widest = std::max(widest, w);
  }
  CCLabelTTF* old = textLabel();
  // With no icon loaded or no label, the original text is left as it is.
  if (widest <= 0 || !old) return;
  // The text starts right of the icon column, whether an icon shows or not.
  const double column = 10 * s + widest;
  // The label is rebuilt narrower and shifted right by half the column. For example, with s 1,
  // widest 40 and a panel 300 wide, the column is 50, the width 230, and the centre moves 25 to
  // the right.
  CCLabelTTF* text = CCLabelTTF::labelWithString(old->string(), CGSizeMake(size.width - 20 * s - column,
                                                                           size.height - 30 * s),
                                                 0, "Helvetica-Bold", 12 * s);
  text->setAnchorPoint(CGPointMake(0.5, 1));
  CGPoint at = old->position();
  text->setPosition(CGPointMake(at.x + column / 2, at.y));
  board->removeChild(old, true);
  board->addChild(text, 0, kTextTag);
}

void MultiplayerMessageDialog::setIcon(uint32_t n) {
  CCSprite* board = panel();
  if (!board) return;
  for (uint32_t i = 0; i < 2; ++i) {
    // Shows the icon whose index equals n and hides the other; an n of 2 or more hides both.
    if (CCNode* icon = board->getChildByTag(kIconTagBase + i)) icon->setVisible(i == n);
  }
}

std::string MultiplayerMessageDialog::getTabContinueText() const {
  return AppGlobals::sharedAppGlobals()->getLocalizeString("mp_tap_continue");
}

void MultiplayerMessageDialog::moveInFromTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  const double margin = menu_art::isPad() ? 6 : 3;
  board->setAnchorPoint(CGPointMake(0.5, 1));
  // Anchored at its top, at y 0 the panel starts just below the screen. It then rises until its
  // bottom edge is margin above the bottom.
  board->setPosition(CGPointMake(win.width / 2, 0));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, board->contentSize().height + margin)),
      CCDelayTime::actionWithDuration(1.0f),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(TutorialDialog, enableTapToContinue)),
  }));
}

// Stops the slide-in, including its pending tap enable, then moves the panel back below the screen
// before dismissing.
void MultiplayerMessageDialog::moveOutToTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  board->stopAllActions();
  board->setAnchorPoint(CGPointMake(0.5, 1));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, 0)),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(TutorialDialog, dismissDialog)),
  }));
}

void MultiplayerMessageDialog::tellDelegate() {
  MultiplayerMessageDialogDelegate* delegate = mDelegate_;
  // Cleared before the call so the delegate hears about each dialog once, even though a button
  // press later leads to dismissDialog as well.
  mDelegate_ = nullptr;
  if (delegate) delegate->dialogDidClose(this);
}

void MultiplayerMessageDialog::dismissButtonDidPress(os::Object*) {
  os::Ref<MultiplayerMessageDialog> self(this);  // the delegate may take the dialog away
  moveOutToTop();
  tellDelegate();
}

void MultiplayerMessageDialog::dismissDialog() {
  os::Ref<MultiplayerMessageDialog> self(this);  // the parent holds the last reference
  removeFromParentAndCleanup(true);
  tellDelegate();
}
