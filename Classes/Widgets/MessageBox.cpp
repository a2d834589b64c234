/*
 * Shows a message box over a parent and reports the closing button. messageBox builds the layer,
 * fills it for the two known types, adds it at z 100 and locks a PuzzleReadyHost parent. The box
 * drops in from the top; a press records the button's tag and slides it back out, and the end of
 * that slide calls dismissDialog. dismissDialog detaches the box, unlocks the parent and tells the
 * delegate the tag.
 */
#include "Classes/Widgets/MessageBox.h"

#include "Classes/GameData/AppGlobals.h"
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

MessageBox* MessageBox::messageBox(CCNode* parent, MessageBoxDelegate* delegate, const std::string& title,
                                   const std::string& message, int32_t type) {
  if (!parent) return nullptr;
  MessageBox* box = os::create<MessageBox>([&](MessageBox* b) { return b->initWithParent(parent, delegate); });
  if (!box) return nullptr;
  // Any other type leaves the layer empty, without even the veil, yet it is still added and still
  // locks the parent.
  if (type == kMessageBoxTypeYes || type == kMessageBoxTypeYesNo) box->messageBoxWithTitle(title, message, type);
  parent->addChild(box, 100);
  if (auto* game = dynamic_cast<PuzzleReadyHost*>(parent)) game->puzzleReady(false);
  return box;
}

bool MessageBox::initWithParent(CCNode* parent, MessageBoxDelegate* delegate) {
  if (!CCLayer::init()) return false;
  mParent = parent;
  delegate_ = delegate;
  // The multiplier of 2 on tablets doubles every font size and text offset below.
  mMultiplier = menu_art::isPad() ? 2.0 : 1.0;
  mScreenSize = CCDirector::sharedDirector()->winSize();
  return true;
}

void MessageBox::messageBoxWithTitle(const std::string& title, const std::string& message, int32_t type) {
  const double m = mMultiplier;
  const double W = mScreenSize.width;
  const double H = mScreenSize.height;
  bool twoButtons = type == kMessageBoxTypeYesNo;
  os::Selector press(&MessageBox::buttonDidPress, "buttonDidPress");

  // The yes button uses the same image for normal and selected.
  CCMenuItemImage* yes = menu_art::imageItem(menu_art::hdName("msgbox_yes"), menu_art::hdName("msgbox_yes"), this,
                                             press);
  yes->setTag(kMessageBoxYesTag);
  CCMenuItemImage* no = nullptr;
  if (twoButtons) {
    no = menu_art::imageItem(menu_art::hdName("msgbox_no"), menu_art::hdName("msgbox_no"), this, press);
    no->setTag(kMessageBoxNoTag);
  }
  CCMenu* menu = CCMenu::menuWithItems({yes, no});

  CCSprite* box = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("msgbox"));
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 180)));
  // Without the box sprite only the veil shows: the buttons are never added, and the box never
  // drops in.
  if (!box) return;  // logged; the veil alone
  double bw = box->contentSize().width;
  double bh = box->contentSize().height;
  box->setAnchorPoint(CGPointMake(0.5, 1));
  // The top-centre anchor puts the box's top edge bh + 10 above the screen top. moveInFromTop
  // places it again before it drops.
  box->setPosition(CGPointMake(W / 2, H + bh + 10));
  if (!title.empty()) {
    CCLabelTTF* label = CCLabelTTF::labelWithString(title, CGSizeMake(bw - 25 * m, 14 * m), 1, "Helvetica-Bold", 9 * m);
    label->setAnchorPoint(CGPointMake(0.5, 0));
    label->setPosition(CGPointMake(bw / 2, bh - 38 * m));
    box->addChild(label, 10);
  }
  if (!message.empty()) {
    CCLabelTTF* label =
        CCLabelTTF::labelWithString(message, CGSizeMake(bw - 25 * m, bh - 30 * m), 1, "Helvetica-Bold", 10 * m);
    label->setAnchorPoint(CGPointMake(0.5, 1));
    label->setPosition(CGPointMake(bw / 2, bh / 2));
    box->addChild(label, 10);
  }
  // The menu sits at the box's bottom centre, so button x values are offsets from the centre. With
  // bh 200, yes goes to y 0.04·200 - 5 = 3. No goes 0.45·bw to the right, at 0.8·bh less 0.8 of
  // its own height.
  menu->setPosition(CGPointMake(bw / 2, 0));
  if (no) no->setPosition(CGPointMake(0.45 * bw, 0.8 * bh - 0.8 * no->contentSize().height));
  yes->setPosition(CGPointMake(0, 0.04 * bh - 5));
  box->addChild(menu, 1);
  addChild(box, 1, kMessageBoxSpriteTag);
  moveInFromTop();
}

void MessageBox::buttonDidPress(os::Object* item) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  auto* node = dynamic_cast<CCNode*>(item);
  // A sender that is not a node records tag 0.
  mButtonTag = node ? static_cast<uint64_t>(node->tag()) : 0;
  moveOutToTop();
}

void MessageBox::moveInFromTop() {
  CCNode* box = getChildByTag(kMessageBoxSpriteTag);
  if (!box) return;
  const double W = mScreenSize.width;
  const double H = mScreenSize.height;
  box->setAnchorPoint(CGPointMake(0.5, 1));
  box->setPosition(CGPointMake(W / 2, H + box->contentSize().height));
  // The box's top edge stops at the screen's top edge. The trailing 1 s delay adds nothing
  // visible, and moveOutToTop stops it with everything else.
  box->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(W / 2, H)),
      CCDelayTime::actionWithDuration(1.0f),
  }));
}

void MessageBox::moveOutToTop() {
  CCNode* box = getChildByTag(kMessageBoxSpriteTag);
  if (!box) {
    // With no box to slide, the dialog closes at once.
    dismissDialog();
    return;
  }
  const double W = mScreenSize.width;
  const double H = mScreenSize.height;
  // A box still dropping in is stopped, so it slides out from wherever it is.
  box->stopAllActions();
  box->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.2f, CGPointMake(W / 2, H + box->contentSize().height)),
      CCCallFunc::actionWithTarget(this, os::Selector(&MessageBox::dismissDialog, "dismissDialog")),
  }));
}

void MessageBox::dismissDialog() {
  // The box is its parent's child from its creation: the node it stands on is the one it reports to.
  os::Ref<CCNode> former(parent());
  if (!former) return;
  // Removal may drop the last reference to the box, so it is held until the delegate has been
  // told. A second call does nothing, because the parent is gone by then.
  os::Ref<MessageBox> self(this);
  removeFromParentAndCleanup(true);
  if (auto* game = dynamic_cast<PuzzleReadyHost*>(former.get())) game->puzzleReady(true);
  if (delegate_) delegate_->messageBoxDidClose(former.get(), mButtonTag);
}
