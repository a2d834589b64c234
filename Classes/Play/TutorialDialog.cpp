/*
 * Drives a paged instruction board on a touch-enabled layer. setMessages stores the pages,
 * initDialog builds the overlay and a board above the window, onEnter slides the board in, and
 * after a pause a tap line appears and taps turn pages. page_, maxPages_ and isTapEnabled_ link
 * the touch handler to the move methods. Passing the last page and pressing the up arrow both lead
 * to moveOutToTop and then dismissDialog, which hands control back to a Game parent. setMessages
 * must come before initDialog, which reads the first page.
 */
#include "Classes/Play/TutorialDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/Game.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

bool TutorialDialog::init() {
  if (!CCLayer::init()) return false;
  setIsTouchEnabled(true);
  // Cached once; all sizes below scale by it.
  m_multiplier = menu_art::multiplier();
  return true;
}

void TutorialDialog::setMessages(std::vector<std::string> pages) {
  strMessages_ = std::move(pages);
  // The page count that ccTouchesEnded compares against.
  maxPages_ = strMessages_.size();
}

std::string TutorialDialog::getTabContinueText() const {
  return AppGlobals::sharedAppGlobals()->getLocalizeString("game_tap_continue");
}

CCSprite* TutorialDialog::panel() { return dynamic_cast<CCSprite*>(getChildByTag(kPanelTag)); }

CCLabelTTF* TutorialDialog::textLabel() {
  CCSprite* board = panel();
  return board ? dynamic_cast<CCLabelTTF*>(board->getChildByTag(kTextTag)) : nullptr;
}

void TutorialDialog::initDialog() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  const double m = m_multiplier;
  // A dark veil at alpha 180 under the board.
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 180)), 0, kOverlayTag);

  CCSprite* board = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("dialog_tutorial"));
  if (!board) return;
  double pw = board->contentSize().width;
  double ph = board->contentSize().height;
  board->setAnchorPoint(CGPointMake(0.5, 1));
  // Anchored by its top centre and placed a full board height above the window, so it starts
  // hidden.
  board->setPosition(CGPointMake(win.width / 2, win.height + ph));
  addChild(board, 0, kPanelTag);

  if (!strMessages_.empty()) {
    CCLabelTTF* text =
        CCLabelTTF::labelWithString(strMessages_[0], CGSizeMake(pw - 20 * m, ph - 30 * m), 0, "Helvetica-Bold", 12 * m);
    text->setAnchorPoint(CGPointMake(0.5, 1));
    text->setPosition(CGPointMake(pw / 2, ph - m * startYOffset_));
    board->addChild(text, 0, kTextTag);
  }

  CCLabelTTF* tapLine = CCLabelTTF::labelWithString(getTabContinueText(), "Helvetica-Bold", 11 * m);
  // Hidden until enableTapToContinue runs.
  tapLine->setVisible(false);
  tapLine->setAnchorPoint(CGPointMake(0.5, 0));
  tapLine->setPosition(CGPointMake(pw / 2, 36 * m));
  board->addChild(tapLine, 0, kTapLineTag);

  CCMenuItemImage* dismiss =
      menu_art::imageItem(menu_art::hdName("btn_arrow_up"), menu_art::hdName("btn_arrow_up_selected"), this,
                          OS_SELECTOR(TutorialDialog, dismissButtonDidPress));
  dismiss->setTag(kDismissButtonTag);
  dismiss->setAnchorPoint(CGPointMake(0.5, 0));
  dismiss->setPosition(CGPointMake(pw / 2, 12 * m));
  CCMenu* menu = CCMenu::menuWithItems({dismiss});
  // The menu sits at the origin, so the item's position is in board coordinates: centred, 12m
  // above the bottom. z 10 keeps it above the text.
  menu->setPosition(CGPointZero);
  board->addChild(menu, 10, kMenuTag);
}

void TutorialDialog::onEnter() {
  CCLayer::onEnter();
  moveInFromTop();
}

void TutorialDialog::moveInFromTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  double margin = menu_art::isPad() ? 12 : 6;
  // The gap between the window top and the board is 6 on phones and 12 on tablets, plus 44 on tall
  // phones, so 50 on a tall phone.
  if (menu_art::isTallPhone()) margin += 44;
  board->setAnchorPoint(CGPointMake(0.5, 1));
  board->setPosition(CGPointMake(win.width / 2, win.height + board->contentSize().height));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height - margin)),
      CCDelayTime::actionWithDuration(1.0f),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(TutorialDialog, enableTapToContinue)),
  }));
}

void TutorialDialog::moveOutToTop() {
  CCSprite* board = panel();
  if (!board) return;
  CGSize win = CCDirector::sharedDirector()->winSize();
  // Stopping the entry sequence means a dismissal during the pause never turns tapping on
  // afterwards.
  board->stopAllActions();
  board->setAnchorPoint(CGPointMake(0.5, 1));
  board->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(win.width / 2, win.height + board->contentSize().height)),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(TutorialDialog, dismissDialog)),
  }));
}

void TutorialDialog::enableTapToContinue() {
  if (CCSprite* board = panel()) {
    if (CCNode* tapLine = board->getChildByTag(kTapLineTag)) tapLine->setVisible(true);
  }
  isTapEnabled_ = true;
}

void TutorialDialog::menuTouchenable(bool enabled) {
  CCSprite* board = panel();
  // The menu added in initDialog; with no board or no menu nothing changes.
  if (auto* menu = dynamic_cast<CCLayer*>(board ? board->getChildByTag(kMenuTag) : nullptr)) {
    menu->setIsTouchEnabled(enabled);
  }
}

CGRect TutorialDialog::touchHitRect() const {
  CGSize win = CCDirector::sharedDirector()->winSize();
  // The whole window, so a tap anywhere counts.
  return CGRectMake(0, 0, win.width, win.height);
}

void TutorialDialog::ccTouchesEnded(const CCTouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  // The first touch of the set counts as the tap.
  UITouch* touch = touches.front();
  // Touches arrive in view coordinates; convertToGL maps them into the space the hit rect uses.
  CGPoint at = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
  if (!isTapEnabled_ || !CGRectContainsPoint(touchHitRect(), at)) return;
  os::Ref<TutorialDialog> self(this);  // a page turn may make the parent take the dialog away
  // page_ is 1-based: after the increment the label shows strMessages_[page_ - 1], and once page_
  // exceeds maxPages_ (4 of 3, say) the board leaves instead.
  ++page_;
  if (page_ > maxPages_) {
    movedToMaxPage();
    return;
  }
  // With no label or no pages, the count has still advanced but nothing is redrawn.
  if (!textLabel() || strMessages_.empty()) return;
  movedToNextPage();
  // The label is looked up again after movedToNextPage, and the index is checked against the list
  // before use.
  if (CCLabelTTF* text = textLabel(); text && page_ - 1 < strMessages_.size()) text->setString(strMessages_[page_ - 1]);
}

void TutorialDialog::movedToMaxPage() { moveOutToTop(); }

void TutorialDialog::dismissButtonDidPress(os::Object*) { moveOutToTop(); }

void TutorialDialog::dismissDialog() {
  os::Ref<TutorialDialog> self(this);  // the parent holds the last reference
  os::Ref<CCNode> former(parent());
  // Only a Game parent removes the dialog and is told the puzzle is ready; on any other parent the
  // dialog stays.
  auto* game = dynamic_cast<Game*>(former.get());
  if (!game) return;
  game->removeChild(this, true);
  game->puzzleReady(true);
}
