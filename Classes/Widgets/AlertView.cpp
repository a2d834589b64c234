/*
 * Builds a modal dialog layer: a translucent black cover, the centred "dialog_result" panel with
 * its title, an optional icon and message, and one to three label buttons in a SwallowTouchMenu.
 * show places the layer on the running scene. While it is on stage it claims every touch that
 * reaches it. A button press plays a click, passes the caller tag and the button index (0, 1 or 2)
 * to the delegate, and then removes the alert.
 */
#include "Classes/Widgets/AlertView.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/SwallowTouchMenu.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenuItemLabel.h"
#include "engine/graphics/CCSprite.h"
#include "engine/platform/CCTouchDispatcher.h"

// Returns nullptr when init fails. The delegate is set only after init, before the alert is shown.
AlertView* AlertView::showDialog(AlertViewDelegate* delegate, int32_t alertTag, const std::string& title,
                                 const Text& message, const std::string& button1, const Text& button2,
                                 const Text& buttonOther) {
  AlertView* alert = os::create<AlertView>([&](AlertView* a) {
    return a->init(nullptr, alertTag, title, message, button1, button2, buttonOther);
  });
  if (!alert) return nullptr;
  alert->setDelegate(delegate);
  alert->show();
  return alert;
}

bool AlertView::init(os::Object*, int32_t alertTag, const std::string& title, const Text& message,
                     const std::string& button1, const Text& button2, const Text& buttonOther) {
  if (!CCLayer::init()) return false;
  m_callerTag = alertTag;
  // Black at alpha 200 of 255, covering the layer, so the scene shows through dimmed.
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200)));
  // The multiplier scales every font size: with m = 2 the title is 36 points and the messages and
  // buttons are 32.
  m_multiplier = menu_art::multiplier();
  const double m = m_multiplier;
  CGSize win = CCDirector::sharedDirector()->winSize();

  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  CCSprite* board = sprites->getSpriteFromName(menu_art::hdName("dialog_result"));
  if (!board) return true;  // logged; an alert without its panel only blocks the touches below until removed
  board->setPosition(CGPointMake(win.width / 2, win.height / 2));
  addChild(board, 0, kAlertPanelTag);
  double pw = board->contentSize().width;
  double ph = board->contentSize().height;

  CCLabelTTF* titleLabel = CCLabelTTF::labelWithString(title, "Helvetica-Bold", 18 * m);
  // The title line sits near the panel's top. For example, a panel 200 high and a label 22 high
  // give y = 180.
  m_beginY = static_cast<float>(ph - titleLabel->contentSize().height + 2);
  titleLabel->setPosition(CGPointMake(pw / 2, m_beginY));
  board->addChild(titleLabel);

  if (message) {
    double iconHeight = 0;
    if (CCSprite* icon = sprites->getSpriteFromName("icon_disconnect.png")) {
      iconHeight = icon->contentSize().height;
      // The icon is set 1.1 of its own heights below the title line. Its height is kept so the
      // message can shift up by half of it.
      icon->setPosition(CGPointMake(pw / 2, m_beginY - 1.1 * iconHeight));
      board->addChild(icon);
    }
    CCLabelTTF* messageLabel =
        CCLabelTTF::labelWithString(*message, CGSizeMake(pw - 20 * m, ph - 30 * m), 1, "Helvetica-Bold", 16 * m);
    messageLabel->setAnchorPoint(CGPointMake(0.5, 0.5));
    // The message box is centred horizontally, with its centre iconHeight / 2 above the panel's
    // bottom edge. Without an icon the offset is 0.
    messageLabel->setPosition(CGPointMake(pw / 2, iconHeight / 2));
    board->addChild(messageLabel, 1);
  }

  auto makeButton = [&](const std::string& text, int64_t index) {
    CCMenuItemLabel* item =
        CCMenuItemLabel::itemWithLabel(CCLabelTTF::labelWithString(text, "Helvetica-Bold", 16 * m), this,
                                       os::Selector(&AlertView::buttonDidPress, "buttonDidPress"));
    // The tag is the index that buttonDidPress reports to the delegate.
    item->setTag(index);
    return item;
  };
  SwallowTouchMenu* menu = SwallowTouchMenu::menuWithItems({makeButton(button1, 0)});
  if (button2) menu->addChild(makeButton(*button2, 1));
  // Without a second button a third takes the second's place in the row.
  bool otherInRow = buttonOther && !button2;
  if (otherInRow) menu->addChild(makeButton(*buttonOther, 2));
  menu->setTouchPriority(kAlertButtonPriority);
  // The button row sits 50 points above the panel's bottom on a pad and 40 points otherwise.
  menu->setPosition(CGPointMake(pw / 2, menu_art::isPad() ? 50 : 40));
  // The padding is half the panel width. The row is centred on the menu origin, which is the
  // panel's centre.
  menu->alignItemsHorizontallyWithPadding(static_cast<float>(pw / 2));
  // With two buttons a third joins after the layout, at the menu's origin: centred between them on their row.
  if (buttonOther && !otherInRow) menu->addChild(makeButton(*buttonOther, 2));
  board->addChild(menu, 0, kAlertMenuTag);
  return true;
}

void AlertView::show() {
  CCScene* scene = CCDirector::sharedDirector()->runningScene();
  // Nothing happens without a running scene, or when the alert already has a parent, so a second
  // show does not add it twice.
  if (!scene || parent()) return;
  scene->addChild(this, 255, 0);
}

void AlertView::onEnter() {
  CCLayer::onEnter();
  // The alert registers as a swallowing targeted delegate on enter and is removed on exit, so it
  // stops holding touches once it is off stage.
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, kAlertTouchPriority, true);
}

void AlertView::onExit() {
  CCLayer::onExit();
  CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
}

// Claiming every touch keeps it from reaching the layers beneath the alert.
bool AlertView::ccTouchBegan(UITouch*, UIEvent*) { return true; }

void AlertView::ccTouchEnded(UITouch*, UIEvent*) {}

void AlertView::buttonDidPress(os::Object* item) {
  os::Ref<AlertView> self(this);  // the delegate may take the alert, or its whole scene, away
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  auto* node = dynamic_cast<CCNode*>(item);
  // A sender that is not a node is reported as index 0.
  int32_t index = node ? static_cast<int32_t>(node->tag()) : 0;
  if (m_delegate) m_delegate->clickedButtonAtIndex(m_callerTag, index);
  // Dismissal comes after the delegate call. If the delegate already removed the alert, the parent
  // check in dismissDialog makes this a no-op.
  dismissDialog();
}

void AlertView::dismissDialog() {
  if (!parent()) return;
  // Keeps the alert alive through its removal, which may release the parent's last reference.
  os::Ref<AlertView> self(this);
  removeFromParentAndCleanup(true);
}
