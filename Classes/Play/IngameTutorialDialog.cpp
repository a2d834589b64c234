/*
 * Builds and animates the instruction board on top of TutorialDialog. Initialisation builds the
 * base board, removes its overlay and, when there is a title, replaces the text label with a title
 * label and a page label. onEnter locks the tutorial layer's menu and runs moveIn, whose end calls
 * enableTapToContinue. Page taps then arrive through movedToNextPage and movedToMaxPage; the last
 * one runs moveOut, whose end calls dismissDialog. The parent tutorial layer is found by
 * dynamic_cast on first use and cached, and it and the delegate are held only across
 * dismissDialog.
 */
#include "Classes/Play/IngameTutorialDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/TutorialHosts.h"
#include "Classes/Puzzle/GuideActions.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"

IngameTutorialDialog* IngameTutorialDialog::dialogWithTitle(const std::optional<std::string>& title,
                                                            const std::vector<std::string>& messages) {
  return os::create<IngameTutorialDialog>(
      [&](IngameTutorialDialog* d) { return d->initWithTitle(title, messages); });
}

bool IngameTutorialDialog::initWithTitle(const std::optional<std::string>& title,
                                         const std::vector<std::string>& messages) {
  if (!TutorialDialog::init()) return false;
  initDialogWithTitle(title, messages);
  // Cleared after the board is built, so a new dialog uses the default resting heights until
  // setDlgTargetY is called.
  isCustomY_ = false;
  return true;
}

bool IngameTutorialDialog::initWithTitle(const std::optional<std::string>& title, const std::string& message) {
  return initWithTitle(title, std::vector<std::string>{message});
}

void IngameTutorialDialog::initDialogWithTitle(const std::optional<std::string>& title,
                                               const std::vector<std::string>& messages) {
  setMessages(messages);
  // Cleared so that the first menu switch looks the parent up afresh.
  mIngameTutorial = nullptr;
  initDialog();
  removeChildByTag(kOverlayTag, true);

  CCSprite* board = panel();
  CCLabelTTF* text = textLabel();
  // Without a title, or without a board or text label, the base's text label stays as it is.
  if (!title || !board || !text) return;
  const double m = m_multiplier;
  double pw = board->contentSize().width;
  double ph = board->contentSize().height;
  CGPoint at = text->position();
  board->removeChild(text, true);

  // The old label's position anchors both new labels: the title goes 7.2 m above it and the page
  // 8.4 m below. With m = 2 that is 14.4 and 16.8 points, and both labels are pw - 40 wide.
  CCLabelTTF* titleLabel = CCLabelTTF::labelWithString(*title, CGSizeMake(pw - 20 * m, 15 * m), 1, "Helvetica-Bold", 12 * m);
  titleLabel->setColor(ccc3(255, 255, 0));
  titleLabel->setAnchorPoint(CGPointMake(0.5, 1));
  titleLabel->setPosition(CGPointMake(at.x, at.y + 7.2 * m));
  board->addChild(titleLabel, 0, kTitleTag);

  // Shows the first page, tagged kTextTag like the label it replaces.
  CCLabelTTF* page =
      CCLabelTTF::labelWithString(strMessages_[0], CGSizeMake(pw - 20 * m, ph - 30 * m), 1, "Helvetica-Bold", 12 * m);
  page->setAnchorPoint(CGPointMake(0.5, 1));
  page->setPosition(CGPointMake(at.x, at.y - 8.4 * m));
  board->addChild(page, 0, kTextTag);
}

void IngameTutorialDialog::onEnter() {
  // Calls CCLayer::onEnter rather than TutorialDialog's, so only the layer's own entry runs before
  // moveIn.
  CCLayer::onEnter();
  setIngameTutorialMenuTouchenable(false);
  moveIn();
}

void IngameTutorialDialog::moveIn() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  double ph = board->contentSize().height;
  double x = win.width / 2;
  // With a 480-point window and a 100-point board coming from the top, the board starts at 630,
  // overshoots to 398.4 and rests at 417.6. From the bottom the values are -150, 177.6 and 158.4.
  // With a custom y of 200 from the top, it stops at 192 and rests at 200.
  double start = fromBottom_ ? -1.5 * ph : win.height + 1.5 * ph;
  double firstStop = fromBottom_ ? 0.37 * win.height : 0.83 * win.height;
  double rest = fromBottom_ ? 0.33 * win.height : 0.87 * win.height;
  if (isCustomY_) {
    firstStop = (fromBottom_ ? 1.04 : 0.96) * targetY_;
    rest = targetY_;
  }
  board->setAnchorPoint(CGPointMake(0.5, 0.5));
  board->setPosition(CGPointMake(x, start));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.3f, CGPointMake(x, firstStop)),
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(x, rest)),
      CCDelayTime::actionWithDuration(0.4f),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(IngameTutorialDialog, enableTapToContinue)),
  }));
}

void IngameTutorialDialog::moveOut() {
  setIngameTutorialMenuTouchenable(false);
  setIsTouchEnabled(false);
  CCSprite* board = panel();
  if (!board) return;
  double ph = board->contentSize().height;
  double bounce = fromBottom_ ? 5 : -5;
  // Both moves are relative: a small bounce away from the exit side, then the move off-screen.
  double away = fromBottom_ ? -1.5 * ph : 1.5 * ph;
  if (isCustomY_) {
    // With a custom y of 200 and a 100-point board, the board moves by 300, enough to clear the
    // window from its resting place. targetY_ itself keeps the raised value.
    targetY_ += ph;
    away = fromBottom_ ? -targetY_ : targetY_;
  }
  // Stops a moveIn that is still running, so it cannot pull against the exit.
  board->stopAllActions();
  board->runAction(CCSequence::actions({
      CCMoveBy::actionWithDuration(0.1f, CGPointMake(0, bounce)),
      CCMoveBy::actionWithDuration(0.2f, CGPointMake(0, away)),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(IngameTutorialDialog, dismissDialog)),
  }));
}

void IngameTutorialDialog::enableTapToContinue() {
  CCSprite* board = panel();
  // Without a tap line, the tutorial layer's menu stays off, but page taps are still enabled.
  if (CCNode* tapLine = board ? board->getChildByTag(kTapLineTag) : nullptr) {
    tapLine->setVisible(true);
    tapLine->runAction(guide_actions::pulseForever(255));
    setIngameTutorialMenuTouchenable(true);
  }
  isTapEnabled_ = true;
}

void IngameTutorialDialog::setIngameTutorialMenuTouchenable(bool enabled) {
  // The parent is cast only while nothing is cached; a parent that is not an IngameTutorialHost
  // leaves the call doing nothing.
  if (!mIngameTutorial) mIngameTutorial = dynamic_cast<IngameTutorialHost*>(parent());
  if (mIngameTutorial) mIngameTutorial->menuTouchenable(enabled);
}

void IngameTutorialDialog::movedToNextPage() {
  // Without a delegate, page turns go unreported.
  if (delegate_) delegate_->nextPage(this);
}

void IngameTutorialDialog::movedToMaxPage() { moveOut(); }

void IngameTutorialDialog::dismissButtonDidPress(os::Object*) {
  menuTouchenable(false);
  setIsTouchEnabled(false);
  // Touches are switched off before the click sound, so repeated taps cannot start a second exit.
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  moveOut();
}

void IngameTutorialDialog::dismissDialog() {
  // The base lets a play layer take the dialog away, which may free it: the dialog, the tutorial layer and the
  // delegate are held until the end.
  os::Ref<IngameTutorialDialog> self(this);
  os::Ref<os::Object> layer(dynamic_cast<os::Object*>(mIngameTutorial));
  os::Ref<os::Object> delegate(dynamic_cast<os::Object*>(delegate_));
  TutorialDialog::dismissDialog();
  // These calls use members after the base's dismissal; the references above keep the dialog,
  // layer and delegate alive.
  if (mIngameTutorial) mIngameTutorial->menuTouchenable(true);
  if (delegate_) delegate_->dialogDidClose(this);
}

void IngameTutorialDialog::setDlgTargetY(double y) {
  // Takes effect in the next moveIn or moveOut, so it must be called before the dialog enters for
  // the entry to use it.
  targetY_ = y;
  isCustomY_ = true;
}

double IngameTutorialDialog::getDigHeight() {
  CCSprite* board = panel();
  return board ? board->contentSize().height : 0;
}
