/*
 * Builds and runs the dialog layer. initWithTitle lays out the panel, title and message, then adds
 * either the result buttons or a hidden tap line with the tap handler switched off. A plain dialog
 * runs onEnter, moveInFromTop, enableTapToContinue (tap handler on), ccTouchBegan, moveOutToTop
 * and endDialog, which removes the layer and only then tells the delegate. Result buttons take the
 * dialog away and pass control to the menu scene or to the former parent; share opens whatever the
 * registered maker builds.
 */
#include "Classes/Widgets/BaseDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/DialogParent.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/PuzzleReadyHost.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

bool BaseDialog::initWithTitle(const std::string& title, const std::optional<std::string>& message,
                               float messageOffsetY, bool verticalCenterAlignment, bool isResultDlg) {
  if (!CCLayer::init()) return false;
  CGSize win = CCDirector::sharedDirector()->winSize();
  // Kept in the member so that subclasses lay out their content with the same factor.
  m_multiplier = menu_art::multiplier();
  const double m = m_multiplier;
  isResultDialog_ = isResultDlg;

  // Only result dialogs dim the window; the backdrop is added before the panel, so at equal z it
  // draws beneath it.
  if (isResultDialog_) addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200)), 0, kDialogBackdropTag);

  CCSprite* board = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("dialog_result"));
  // Without the panel image no title, message or tap line is built, but result buttons are still
  // added and placed as if the panel were 0 high.
  if (board) {
    board->setPosition(CGPointMake(win.width / 2, win.height / 2));
    addChild(board, 0, kDialogPanelTag);
    double pw = board->contentSize().width;
    double ph = board->contentSize().height;

    std::string titleText = AppGlobals::sharedAppGlobals()->getMainBundleString(title);
    CCLabelTTF* titleLabel = CCLabelTTF::labelWithString(titleText, "Helvetica-Bold", 18 * m);
    // The title's centre sits a title height below the panel top, plus 2; example: panel 200 high,
    // title 22 high gives y 180, which subclasses read to place content under it.
    m_beginY = static_cast<float>(ph - titleLabel->contentSize().height + 2);
    titleLabel->setPosition(CGPointMake(pw / 2, m_beginY));
    board->addChild(titleLabel, 0, kDialogTitleTag);

    if (message) {
      CCLabelTTF* messageLabel = CCLabelTTF::labelWithString(*message, CGSizeMake(pw - 20 * m, ph - 30 * m), 1,
                                                             "Helvetica-Bold", 16 * m);
      messageLabel->setAnchorPoint(CGPointMake(0.5, 0.5));
      // Example with m 1, a 200-point panel and offset 0: centred alignment puts the message
      // centre at y 15, otherwise at y 20 (a tenth of the height).
      double base = verticalCenterAlignment ? 15 * m : 0.1 * ph;
      messageLabel->setPosition(CGPointMake(pw / 2, base + m * messageOffsetY));
      board->addChild(messageLabel, 1, kDialogMessageTag);
    }
    menu_art::addSeasonalDecorations(board, 0);
  }

  if (isResultDialog_) {
    initButtonMenuDialog(board);
  } else {
    if (board) {
      std::string tapText = AppGlobals::sharedAppGlobals()->getLocalizeString("game_tap_continue");
      CCLabelTTF* tap = CCLabelTTF::labelWithString(tapText, "Helvetica-Bold", 11 * m);
      // Hidden until enableTapToContinue, which runs after the slide-in has settled.
      tap->setVisible(false);
      tap->setAnchorPoint(CGPointMake(0.5, 0));
      tap->setPosition(CGPointMake(board->contentSize().width / 2, 18 * m));
      board->addChild(tap, 0, kDialogTapLabelTag);
    }
    // A plain dialog ignores taps until the slide-in ends; this switch also resets
    // isTapHandlerOn_.
    setTouchEnabled(false);
  }
  return true;
}

bool BaseDialog::initWithTitle(const std::string& title, const std::optional<std::string>& message,
                               bool isResultDlg) {
  return initWithTitle(title, message, 0, false, isResultDlg);
}

bool BaseDialog::initWithTitle(const std::string& title, bool isResultDlg) {
  return initWithTitle(title, std::nullopt, isResultDlg);
}

bool BaseDialog::initResultDialogWithTitle(const std::string& title) { return initWithTitle(title, true); }

bool BaseDialog::initSimpleWithTitle(const std::string& title) { return initWithTitle(title, false); }

// dynamic_cast answers nullptr when no child has tag 10001 or that child is not a sprite.
CCSprite* BaseDialog::panel() { return dynamic_cast<CCSprite*>(getChildByTag(kDialogPanelTag)); }

void BaseDialog::initButtonMenuDialog(CCSprite* board) {
  const double m = m_multiplier;
  CCMenuItemImage* menuButton =
      buttonItemFromImage("btn_result_menu", this, os::Selector(&BaseDialog::onMenu, "onMenu"));
  CCMenuItemImage* nextButton =
      buttonItemFromImage("btn_result_next", this, os::Selector(&BaseDialog::onNext, "onNext"));
  CCMenuItemImage* retryButton =
      buttonItemFromImage("btn_result_retry", this, os::Selector(&BaseDialog::onRetry, "onRetry"));
  CCMenuItemImage* shareButton =
      buttonItemFromImage("btn_result_share", this, os::Selector(&BaseDialog::onShare, "onShare"));
  CCMenu* menu = CCMenu::menuWithItems({menuButton, nextButton, retryButton});
  menu->addChild(shareButton);

  double ph = board ? board->contentSize().height : 0;
  // Positions are relative to the menu's origin. Example: share width 100, m 1: menu at x -145.5,
  // next -45, retry 40, share 147.5, all 30 points above the panel's bottom edge.
  double s = shareButton->contentSize().width;
  double a = 0.45 * s;
  double b = 1.025 * s;
  double y = -ph / 2 + 30 * m;
  menuButton->setPosition(CGPointMake(-a - b + 2 * m, y));
  nextButton->setPosition(CGPointMake(-a, y));
  retryButton->setPosition(CGPointMake(a - 5 * m, y));
  shareButton->setPosition(CGPointMake(a + b, y));
  addChild(menu, 0, kDialogMenuTag);
}

CCMenuItemImage* BaseDialog::buttonItemFromImage(const std::string& baseName, os::Object* target,
                                                 os::Selector selector) {
  // Both names pass through hdName, so the normal and pressed images always get the same suffix.
  return menu_art::imageItem(menu_art::hdName(baseName), menu_art::hdName(baseName + "_selected"), target, selector);
}

void BaseDialog::onEnter() {
  CCLayer::onEnter();
  if (!isResultDialog_) moveInFromTop();
}

void BaseDialog::onExit() {
  // Switched off whatever its state, so re-entering a plain dialog enables taps only after the
  // next slide-in.
  setTouchEnabled(false);
  CCLayer::onExit();
}

void BaseDialog::moveInFromTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  board->setAnchorPoint(CGPointMake(0.5, 0.5));
  // The panel starts 1.5 of its heights above the window top, slides to the centre in 0.2 s, then
  // waits 1 s before taps count.
  board->setPosition(CGPointMake(win.width / 2, win.height + 1.5 * board->contentSize().height));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height / 2)),
      CCDelayTime::actionWithDuration(1.0f),
      CCCallFunc::actionWithTarget(this, os::Selector(&BaseDialog::enableTapToContinue, "enableTapToContinue")),
  }));
}

void BaseDialog::enableTapToContinue() {
  CCSprite* board = panel();
  if (!board) return;
  CCNode* tap = board->getChildByTag(kDialogTapLabelTag);
  if (!tap) return;
  tap->setVisible(true);
  // The blink fades up to full in 0.2 s, holds 1 s and fades to 20 in 0.3 s, forever; the cast
  // fits the repeat action's interval parameter.
  tap->runAction(CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(CCSequence::actions({
      CCFadeTo::actionWithDuration(0.2f, 255),
      CCDelayTime::actionWithDuration(1.0f),
      CCFadeTo::actionWithDuration(0.3f, 20),
  }))));
  // Only from here does a tap anywhere close the dialog.
  setTouchEnabled(true);
}

void BaseDialog::moveOutToTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  // Cancels a slide-in still running, so its enableTapToContinue callback cannot fire once the
  // slide-out has begun.
  board->stopAllActions();
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height + board->contentSize().height)),
      CCCallFunc::actionWithTarget(this, os::Selector(&BaseDialog::endDialog, "endDialog")),
  }));
}

void BaseDialog::endDialog() {
  // Guards repeated calls, for example a second callback after the dialog already left.
  if (!parent()) return;
  os::Ref<BaseDialog> self(this);  // the parent held the last reference
  removeFromParentAndCleanup(true);
  // The delegate hears of the close after removal; the local reference keeps this pointer valid
  // until the method returns.
  if (delegate_) delegate_->dialogDidClose(this);
}

void BaseDialog::setTouchEnabled(bool enabled) { menu_art::switchTapHandler(this, isTapHandlerOn_, enabled); }

bool BaseDialog::ccTouchBegan(UITouch*, UIEvent*) {
  // The handler goes off first so a second tap during the slide-out cannot start it again; the
  // touch is swallowed.
  setTouchEnabled(false);
  moveOutToTop();
  return true;
}

void BaseDialog::setIsTouchEnabled(bool enabled) {
  CCLayer::setIsTouchEnabled(enabled);
  // The result button menu (tag 10004) follows the layer's switch; onShare uses this to block the
  // buttons beneath the share dialog.
  if (auto* menu = dynamic_cast<CCLayer*>(getChildByTag(kDialogMenuTag))) menu->setIsTouchEnabled(enabled);
}

void BaseDialog::onMenu(os::Object*) {
  // The mode is read before the dialog leaves the tree and the scene is replaced.
  uint32_t startMenu = menu_art::selectModeForMenus();
  os::Ref<BaseDialog> self(this);
  removeFromParentAndCleanup(true);
  menu_art::replaceWithMenuScene(startMenu);
}

void BaseDialog::onNext(os::Object*) {
  os::Ref<BaseDialog> self(this);
  // The parent is held before removal because parent() answers nullptr afterwards; a dialog
  // without a parent does nothing.
  os::Ref<CCNode> former(parent());
  if (!former) return;
  removeFromParentAndCleanup(true);
  // Only a DialogParent parent is told to move on; any other parent simply loses the dialog.
  if (auto* game = dynamic_cast<DialogParent*>(former.get())) game->previousPuzzleMoveOut();
}

void BaseDialog::onRetry(os::Object*) {
  os::Ref<BaseDialog> self(this);
  os::Ref<CCNode> former(parent());
  if (!former) return;
  removeFromParentAndCleanup(true);
  if (auto* game = dynamic_cast<DialogParent*>(former.get())) game->startPuzzle();
  // startPuzzle may have taken the layer away: it is still held here.
  if (auto* game = dynamic_cast<PuzzleReadyHost*>(former.get())) game->puzzleReady(true);
}

namespace {
std::function<CCNode*()>& shareDialogMaker() {
  // A function-local static: one maker for the whole program, empty until setShareDialogMaker is
  // called.
  static std::function<CCNode*()> maker;
  return maker;
}
}  // namespace

void BaseDialog::setShareDialogMaker(std::function<CCNode*()> maker) { shareDialogMaker() = std::move(maker); }

void BaseDialog::onShare(os::Object*) {
  // With no maker, or a maker answering nullptr, the share button does nothing.
  CCNode* share = shareDialogMaker() ? shareDialogMaker()() : nullptr;
  if (!share) return;
  // The result buttons are disabled so presses reach only the share dialog added over them.
  setIsTouchEnabled(false);
  addChild(share);
}
