// The engine-drawn dialogs: the plain and result forms of the dialog base, the alert and the message box, the
// pause boards; each button run with a parent that takes the dialog, or itself, away.

#include <gtest/gtest.h>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Play/TutorialMenuDialog.h"
#include "Classes/Services/SocialShareDialog.h"
#include "Classes/Widgets/AlertView.h"
#include "Classes/Widgets/BaseDialog.h"
#include "Classes/Widgets/MenuDialog.h"
#include "Classes/Widgets/MessageBox.h"
#include "Classes/Widgets/SwallowTouchMenu.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemLabel.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCSprite.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Device.h"
#include "tests/Classes/Menu/MenuFixture.h"
#include "tests/engine/graphics/MenuTestSupport.h"

namespace menu_test {
namespace {

using vardle::test::ColourNode;
using vardle::test::Recorder;

// Keeps each dialog passed to dialogDidClose in call order, so a test can check both which dialog
// closed and that it reported only once.
struct DialogRecorder : DialogDelegate {
  std::vector<CCNode*> closed;
  void dialogDidClose(CCNode* dialog) override { closed.push_back(dialog); }
};

// Records the tag and button index of each click. soundsAtClick snapshots how many sounds had
// played when the delegate was called, which shows whether the click sound came first. The
// optional then runs inside the callback, so a test can act from within the alert's own handler.
struct AlertRecorder : AlertViewDelegate {
  std::vector<std::pair<int32_t, int32_t>> clicks;
  size_t soundsAtClick = 0;
  std::vector<std::string>* played = nullptr;
  std::function<void()> then;
  void clickedButtonAtIndex(int32_t tag, int32_t index) override {
    clicks.emplace_back(tag, index);
    // With no played list attached, the snapshot stays 0.
    soundsAtClick = played ? played->size() : 0;
    if (then) then();
  }
};

// A targeted handler at priority 0 that claims every touch, as a block does.
struct TouchCounter : CCLayer {
  // Builds the layer through os::create. A false return from init fails the creation. Touches are
  // enabled so that the layer registers itself through the override below.
  static TouchCounter* make() {
    return os::create<TouchCounter>([](TouchCounter* t) {
      if (!t->init()) return false;
      t->setIsTouchEnabled(true);
      return true;
    });
  }
  // Priority 0 with swallowing on: this layer claims every touch that no handler asked earlier has
  // already claimed. So touches counts the taps that went past the dialogs and menus under test.
  void registerWithTouchDispatcher() override {
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, 0, true);
  }
  // Claiming in ccTouchBegan alone means each tap counts once, however many move or end events
  // follow.
  bool ccTouchBegan(UITouch*, UIEvent*) override {
    ++touches;
    return true;
  }
  int touches = 0;
};

class DialogTest : public MenuTest {
 protected:
  // A sprite button on its own engine menu at the window's bottom left, and a block-like handler under it all.
  void addThingsBelow() {
    // The target is kept in recorder because the item does not hold it, and each press lands in
    // recorder->senders.
    recorder = Recorder::make();
    below = CCMenuItemSprite::itemFromNormalSprite(ColourNode::make(40, 40), nullptr, recorder.get(),
                                                   os::Selector(&Recorder::pressed, "pressed"));
    // In the menu's coordinates this puts the button 30 points in from the window's bottom-left
    // corner, well away from the centred dialogs.
    below->setPosition(CGPointMake(-win.width / 2 + 30, -win.height / 2 + 30));
    parent->addChild(CCMenu::menuWithItems({below}));
    // Added after the menu, the counter receives what neither the menu nor a dialog claims.
    counter = TouchCounter::make();
    parent->addChild(counter);
  }
  void setMode(uint32_t mode) { AppGlobals::sharedAppGlobals()->currentProfile()->setCurrentMode(mode); }
  void setTheme(int32_t theme) { AppGlobals::sharedAppGlobals()->config()->setTheme(theme); }

  // The result dialog's buttons: 0 menu, 1 next, 2 retry, 3 share.
  static CCMenuItem* resultButton(BaseDialog* dialog, int index) {
    // Buttons are found by their selector name, not by child order, so these tests do not depend
    // on the order the dialog adds its items. An index with no matching item yields nullptr.
    static const char* const actions[] = {"onMenu", "onNext", "onRetry", "onShare"};
    for (os::Object* child : *dialog->getChildByTag(kDialogMenuTag)->children()) {
      auto* item = static_cast<CCMenuItem*>(child);
      if (item->invocationSelector().name() == actions[index]) return item;
    }
    return nullptr;
  }

  os::Ref<Recorder> recorder;  // targets are not retained by their items
  CCMenuItemSprite* below = nullptr;
  TouchCounter* counter = nullptr;
};

BaseDialog* plainDialog(const std::string& title) {
  // Creates a dialog with the plain, tap-to-close init. The caller adds it to a parent.
  return os::create<BaseDialog>([&](BaseDialog* d) { return d->initSimpleWithTitle(title); });
}

BaseDialog* resultDialog(const std::string& title) {
  // Same as above with the result init, which adds the backdrop and the four-button menu.
  return os::create<BaseDialog>([&](BaseDialog* d) { return d->initResultDialogWithTitle(title); });
}

TEST_F(DialogTest, PlainDialogClosesOnTheFirstTapAfterItsPause) {
  startScene();
  addThingsBelow();
  DialogRecorder delegate;
  BaseDialog* dialog = plainDialog("Well done");
  dialog->setDelegate(&delegate);
  // Tag 4097 lets the test later check through the parent that the dialog has been removed.
  parent->addChild(dialog, 10, 4097);
  settle();
  CCSprite* panel = dialog->panel();
  ASSERT_NE(panel, nullptr);
  CCNode* tapLine = panel->getChildByTag(kDialogTapLabelTag);
  ASSERT_NE(tapLine, nullptr);
  // The plain form has neither a dimming backdrop nor a button menu.
  EXPECT_EQ(dialog->getChildByTag(kDialogBackdropTag), nullptr);
  EXPECT_EQ(dialog->getChildByTag(kDialogMenuTag), nullptr);

  // Sliding in and pausing: taps go past it.
  wait(1.1);
  EXPECT_DOUBLE_EQ(panel->position().y, win.height / 2);
  EXPECT_FALSE(tapLine->visible());
  tap(CGPointMake(win.width / 2, win.height / 2));
  EXPECT_EQ(counter->touches, 1);
  EXPECT_FALSE(dialog->tapHandlerEnabled());

  // At about 1.25 s the tap line shows and the dialog's handler is registered at priority 0.
  wait(0.15);
  EXPECT_TRUE(tapLine->visible());
  EXPECT_EQ(handlerPriority(dialog), 0);
  // A menu elsewhere is served first.
  tapItem(below);
  // The engine menu below still gets its tap, and the dialog stays on its parent.
  EXPECT_EQ(recorder->senders.size(), 1u);
  EXPECT_EQ(dialog->parent(), parent);

  // The next tap anywhere, over the panel too, closes it; a second tap during the exit is not its own.
  tap(centreOf(panel));
  // The closing tap unregisters the handler at once, so the second tap during the exit reaches the
  // counter.
  EXPECT_EQ(handlerPriority(dialog), std::nullopt);
  int before = counter->touches;
  tap(CGPointMake(10, win.height - 10));
  EXPECT_EQ(counter->touches, before + 1);
  // After the 0.3 s exit the dialog is off the parent, and the delegate has been told exactly
  // once, with the dialog itself.
  wait(0.3);
  EXPECT_EQ(parent->getChildByTag(4097), nullptr);  // and freed
  EXPECT_EQ(delegate.closed, std::vector<CCNode*>{dialog});
}

TEST_F(DialogTest, ResultDialogDimsAndCarriesFourButtonsThatCanBeSwitchedOff) {
  startScene();
  BaseDialog* dialog = resultDialog("Perfect!");
  parent->addChild(dialog, 10, 4099);
  settle();
  ASSERT_NE(dialog->getChildByTag(kDialogBackdropTag), nullptr);
  // The backdrop is a colour layer at opacity 200 out of 255.
  EXPECT_EQ(static_cast<CCLayerColor*>(dialog->getChildByTag(kDialogBackdropTag))->opacity(), 200);
  EXPECT_EQ(dialog->panel()->getChildByTag(kDialogTapLabelTag), nullptr);
  ASSERT_EQ(dialog->getChildByTag(kDialogMenuTag)->children()->count(), 4u);
  wait(1.5);
  // Unlike the plain form, the result panel starts at the centre and stays there, with no tap
  // handler.
  EXPECT_DOUBLE_EQ(dialog->panel()->position().y, win.height / 2);  // never moves
  EXPECT_FALSE(dialog->tapHandlerEnabled());

  // Positions: share width s; menu, next, retry, share at -a-b+2, -a, a-5, a+b.
  double s = resultButton(dialog, 3)->contentSize().width;
  // Worked example: a share width of 100 gives a = 45 and b = 102.5, so menu, next, retry and
  // share sit at x -145.5, -45, 40 and 147.5. All four share a y that is 30 above the panel's
  // lower edge, in the menu's coordinates.
  double a = 0.45 * s, b = 1.025 * s;
  const double xs[] = {-a - b + 2, -a, a - 5, a + b};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(resultButton(dialog, i)->position().x, xs[i]) << i;
    EXPECT_DOUBLE_EQ(resultButton(dialog, i)->position().y, -dialog->panel()->contentSize().height / 2 + 30);
  }

  // With touches off, tapping Next sends nothing to the parent and leaves the dialog in place.
  dialog->setIsTouchEnabled(false);
  tapItem(resultButton(dialog, 1));
  EXPECT_TRUE(parent->calls.empty());
  EXPECT_EQ(dialog->parent(), parent);

  // Share: the buttons stop; the share dialog gives them back when it has closed.
  dialog->setIsTouchEnabled(true);
  // Share opens a SocialShareDialog as a child of the result dialog, with share mode 4 and its own
  // title. While it is open, Next does nothing.
  tapItem(resultButton(dialog, 3));
  auto* share = childOfClass<SocialShareDialog>(dialog);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->shareMode(), 4);
  EXPECT_EQ(static_cast<CCLabelTTF*>(share->panel()->getChildByTag(kDialogTitleTag))->string(), "Social Share!");
  tapItem(resultButton(dialog, 1));
  EXPECT_TRUE(parent->calls.empty());
  // Wait 1.3 s so the share panel finishes sliding in; its button menu then exists.
  wait(1.3);
  // Its cancel button slides it back up.
  ASSERT_NE(share->buttonMenu(), nullptr);
  // The cancel button is the share menu's first item. After 0.6 s the share dialog has gone, and
  // Next works again, sending previousPuzzleMoveOut.
  tapItem(static_cast<CCMenuItem*>(share->buttonMenu()->children()->objectAtIndex(0)));
  wait(0.6);
  EXPECT_EQ(childOfClass<SocialShareDialog>(dialog), nullptr);
  tapItem(resultButton(dialog, 1));
  EXPECT_EQ(parent->calls, (std::vector<std::string>{"previousPuzzleMoveOut"}));
}

TEST_F(DialogTest, ResultMenuButtonLeadsToThePageOfTheMode) {
  // Each pair maps a mode to the start-menu page that the Menu button must set: modes 0 and 1 go
  // to page 3, mode 2 to page 4.
  for (auto [mode, page] : {std::pair{0u, 3u}, std::pair{1u, 3u}, std::pair{2u, 4u}}) {
    SCOPED_TRACE(mode);
    // The scene is started only on the first pass; later passes reuse the scene built at the end
    // of the loop.
    if (!scene) startScene();
    setMode(mode);
    BaseDialog* dialog = resultDialog("Done");
    parent->addChild(dialog, 10, 4099);
    settle();
    tapItem(resultButton(dialog, 0));
    EXPECT_EQ(parent->getChildByTag(4099), nullptr);
    EXPECT_EQ(AppGlobals::sharedAppGlobals()->startMenu(), page);
    EXPECT_EQ(AppGlobals::sharedAppGlobals()->selectedPuzzleMode(), static_cast<int32_t>(mode));
    // The scene switch takes effect after one frame, when the running scene becomes a MenuScene.
    frame();
    EXPECT_NE(dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene()), nullptr);
    // Back to a play scene for the next mode.
    scene = CCScene::node();
    parent = RecordingParent::make();
    scene->addChild(parent);
    CCDirector::sharedDirector()->replaceScene(scene);
    frame();
    settle();
  }
}

// Next and retry with a parent that leaves the scene (and so is freed) when told.
TEST_F(DialogTest, ResultButtonsOutliveAParentThatGoes) {
  startScene();
  // Button 1 is Next and button 2 is Retry. Each gets its own layer, which removes itself from the
  // scene on any message but puzzleReady:1.
  for (int button : {1, 2}) {
    RecordingParent* layer = RecordingParent::make();
    scene->addChild(layer);
    // The call list is on the heap, apart from the layer, so it can be read after the layer is
    // freed. It is deleted at the end of each pass.
    std::vector<std::string>* calls = new std::vector<std::string>();
    layer->onMessage = [calls](RecordingParent* p, const std::string& message) {
      calls->push_back(message);
      if (message != "puzzleReady:1") p->removeFromParentAndCleanup(true);
    };
    BaseDialog* dialog = resultDialog("Done");
    layer->addChild(dialog, 10);
    settle();
    tapItem(resultButton(dialog, button));
    settle();
    std::vector<std::string> expected = {"previousPuzzleMoveOut"};
    // Retry's two messages both arrive even though the layer removes itself on the first one,
    // startPuzzle.
    if (button == 2) expected = {"startPuzzle", "puzzleReady:1"};
    EXPECT_EQ(*calls, expected);
    delete calls;
  }
}

TEST_F(DialogTest, DecorationsFollowTheThemeOutsideDailyMode) {
  startScene();
  struct Case {
    int32_t theme;
    uint32_t mode;
    size_t decorations;
  };
  // Each case is theme, mode and expected number of decorations. Theme 6 gives one and theme 9
  // gives two in modes 0 and 1. Mode 2 gives none even with theme 6, and theme 3 gives none.
  for (const Case& c : {Case{6, 0, 1}, Case{9, 1, 2}, Case{6, 2, 0}, Case{3, 0, 0}}) {
    setTheme(c.theme);
    setMode(c.mode);
    BaseDialog* dialog = plainDialog("Hi");
    // The title, the decorations, the tap line.
    ASSERT_EQ(dialog->panel()->children()->count(), 2 + c.decorations) << c.theme << " " << c.mode;
    if (c.theme == 6 && c.decorations) {
      // The single theme 6 decoration is child 1. It is anchored by its right edge, 8 in from the
      // panel's right side and 4 down from its top.
      auto* snow = static_cast<CCNode*>(dialog->panel()->children()->objectAtIndex(1));
      EXPECT_DOUBLE_EQ(snow->position().x, dialog->panel()->contentSize().width - 8);
      EXPECT_DOUBLE_EQ(snow->position().y, dialog->panel()->contentSize().height - 4);
      EXPECT_EQ(snow->anchorPoint().x, 1);
    }

    MenuDialog* board = MenuDialog::node();
    // The pause board's sprite holds a header and a title first, so any decorations start at child
    // 2.
    CCSprite* boardSprite = childOfClass<CCSprite>(board);
    ASSERT_NE(boardSprite, nullptr);
    // Header and title, then the decorations.
    ASSERT_EQ(boardSprite->children()->count(), 2 + c.decorations);
    if (c.theme == 9 && c.decorations) {
      // For theme 9, the left decoration sits at (-3, -3) and the right one 3 points past the
      // board's right edge.
      auto* left = static_cast<CCNode*>(boardSprite->children()->objectAtIndex(2));
      auto* right = static_cast<CCNode*>(boardSprite->children()->objectAtIndex(3));
      EXPECT_DOUBLE_EQ(left->position().x, -3);
      EXPECT_DOUBLE_EQ(left->position().y, -3);
      EXPECT_DOUBLE_EQ(right->position().x, boardSprite->contentSize().width + 3);
    }
  }
}

TEST_F(DialogTest, AlertTakesEveryTouchAndReportsItsTagAndButton) {
  startScene();
  addThingsBelow();
  AlertRecorder delegate;
  delegate.played = &services.played;
  AlertView* alert = AlertView::showDialog(&delegate, 12, "Connection", std::string("Lost."), "Retry",
                                           std::string("Quit"));
  ASSERT_NE(alert, nullptr);
  // The alert puts itself on the running scene at z-order 255, not on the layer under test.
  EXPECT_EQ(alert->parent(), scene);
  EXPECT_EQ(alert->zOrder(), 255);
  settle();
  frame();

  // While the alert shows, neither the menu item below nor a tap near the bottom reaches the
  // recorder or the counter.
  tapItem(below);
  tap(CGPointMake(win.width / 2, 20));
  EXPECT_TRUE(recorder->senders.empty());
  EXPECT_EQ(counter->touches, 0);

  CCNode* menu = alert->getChildByTag(kAlertPanelTag)->getChildByTag(kAlertMenuTag);
  ASSERT_NE(menu, nullptr);
  // The alert's buttons answer at their own priority, kAlertButtonPriority.
  EXPECT_EQ(handlerPriority(menu), kAlertButtonPriority);
  // Tapping the second button reports tag 12 with index 1. A sound count of 1 at that moment shows
  // the click sound played before the delegate ran.
  tapItem(static_cast<CCMenuItem*>(menu->children()->objectAtIndex(1)));
  EXPECT_EQ(delegate.clicks, (std::vector<std::pair<int32_t, int32_t>>{{12, 1}}));
  EXPECT_EQ(delegate.soundsAtClick, 1u);  // the click came first
  EXPECT_EQ(childOfClass<AlertView>(scene), nullptr);
  // After one frame, with the alert gone from the scene, the menu below receives taps again.
  frame();
  tapItem(below);
  EXPECT_EQ(recorder->senders.size(), 1u);
}

TEST_F(DialogTest, AlertButtonsStandInOneRow) {
  startScene();
  auto buttonsOf = [](AlertView* alert) {
    return alert->getChildByTag(kAlertPanelTag)->getChildByTag(kAlertMenuTag)->children();
  };
  auto x = [](CCArray* items, uint64_t i) { return static_cast<CCNode*>(items->objectAtIndex(i))->position().x; };

  // A single button is centred at x 0. With no message, the panel holds only its title and its
  // menu.
  AlertView* one = AlertView::showDialog(nullptr, 1, "One", std::nullopt, "OK");
  double pw = one->getChildByTag(kAlertPanelTag)->contentSize().width;
  EXPECT_DOUBLE_EQ(x(buttonsOf(one), 0), 0);
  // No message: title and menu only.
  EXPECT_EQ(one->getChildByTag(kAlertPanelTag)->children()->count(), 2u);

  AlertView* two = AlertView::showDialog(nullptr, 2, "Two", std::nullopt, "Yes", std::string("No"));
  CCArray* pair = buttonsOf(two);
  auto* first = static_cast<CCNode*>(pair->objectAtIndex(0));
  auto* second = static_cast<CCNode*>(pair->objectAtIndex(1));
  // The gap between the inner edges of the two buttons must be half the panel width; for example,
  // a 300-wide panel leaves 150 between them.
  double gap = (x(pair, 1) - second->contentSize().width / 2) - (x(pair, 0) + first->contentSize().width / 2);
  EXPECT_NEAR(gap, pw / 2, 1e-3);

  AlertView* three = AlertView::showDialog(nullptr, 3, "Three", std::nullopt, "Yes", std::string("No"),
                                           std::string("Later"));
  CCArray* row = buttonsOf(three);
  ASSERT_EQ(row->count(), 3u);
  // A third button joins the same row at the centre, at x 0, and keeps tag 2.
  EXPECT_DOUBLE_EQ(x(row, 2), 0);
  EXPECT_EQ(static_cast<CCNode*>(row->objectAtIndex(2))->tag(), 2);
  EXPECT_EQ(static_cast<CCNode*>(row->objectAtIndex(2))->position().y,
            static_cast<CCNode*>(row->objectAtIndex(0))->position().y);

  // With the second button left out, the third still carries tag 2 and sits right of centre.
  AlertView* other = AlertView::showDialog(nullptr, 4, "Other", std::nullopt, "Yes", std::nullopt,
                                           std::string("Later"));
  CCArray* side = buttonsOf(other);
  ASSERT_EQ(side->count(), 2u);
  EXPECT_GT(x(side, 1), 0);
  EXPECT_EQ(static_cast<CCNode*>(side->objectAtIndex(1))->tag(), 2);
}

TEST_F(DialogTest, AlertWhoseDelegateTakesTheSceneAwayEndsCleanly) {
  startScene();
  AlertRecorder delegate;
  AlertView* alert = AlertView::showDialog(&delegate, 7, "Bye", std::nullopt, "OK");
  // The delegate dismisses the alert from inside its click callback. The test checks that the
  // click is still recorded once and that no touch handler stays registered.
  delegate.then = [&] { alert->dismissDialog(); };  // the alert goes before its own handler dismisses it
  settle();
  frame();
  tapItem(static_cast<CCMenuItem*>(
      alert->getChildByTag(kAlertPanelTag)->getChildByTag(kAlertMenuTag)->children()->objectAtIndex(0)));
  EXPECT_EQ(delegate.clicks.size(), 1u);
  EXPECT_EQ(handlerPriority(alert), std::nullopt);
}

struct BoxRecorder : MessageBoxDelegate {
  // Records the parent and the button tag of each close.
  std::vector<std::pair<CCNode*, uint64_t>> closed;
  void messageBoxDidClose(CCNode* parent, uint64_t tag) override { closed.emplace_back(parent, tag); }
};

TEST_F(DialogTest, OneButtonMessageBoxReportsYesAndUnlocksItsLayer) {
  startScene();
  BoxRecorder delegate;
  // Creating the box reports puzzleReady:0 to the parent at once, and the box sits at z-order 100.
  MessageBox* box = MessageBox::messageBox(parent, &delegate, "Note", "Saved.", kMessageBoxTypeYes);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->zOrder(), 100);
  EXPECT_EQ(parent->calls, std::vector<std::string>{"puzzleReady:0"});
  settle();
  CCNode* sprite = box->getChildByTag(kMessageBoxSpriteTag);
  ASSERT_NE(sprite, nullptr);
  CCMenu* menu = childOfClass<CCMenu>(sprite);
  ASSERT_EQ(menu->children()->count(), 1u);
  // After 1.3 s the box sprite has finished its entry, at y equal to the window height.
  wait(1.3);
  EXPECT_DOUBLE_EQ(sprite->position().y, win.height);
  tapItem(static_cast<CCMenuItem*>(menu->children()->objectAtIndex(0)));
  wait(0.3);
  EXPECT_EQ(childOfClass<MessageBox>(parent), nullptr);
  // Closing sends puzzleReady:1 and tells the delegate with tag 65537. The click sound is the only
  // sound played.
  EXPECT_EQ(parent->calls, (std::vector<std::string>{"puzzleReady:0", "puzzleReady:1"}));
  ASSERT_EQ(delegate.closed.size(), 1u);
  EXPECT_EQ(delegate.closed[0].first, parent);
  EXPECT_EQ(delegate.closed[0].second, 65537u);
  EXPECT_EQ(services.played, std::vector<std::string>{"click.wav"});

  // Two buttons: no at the box's upper right; a parent that goes when unlocked.
  MessageBox* two = MessageBox::messageBox(parent, &delegate, "Sure?", "", kMessageBoxTypeYesNo);
  // This parent removes itself when it gets puzzleReady:1, so the No button's close runs with its
  // parent already gone. The No button carries tag 65538.
  parent->onMessage = [](RecordingParent* p, const std::string& m) {
    if (m == "puzzleReady:1") p->removeFromParentAndCleanup(true);
  };
  settle();
  CCMenu* pair = childOfClass<CCMenu>(two->getChildByTag(kMessageBoxSpriteTag));
  ASSERT_EQ(pair->children()->count(), 2u);
  EXPECT_EQ(static_cast<CCNode*>(pair->children()->objectAtIndex(1))->tag(), 65538);
  wait(1.3);
  tapItem(static_cast<CCMenuItem*>(pair->children()->objectAtIndex(1)));
  wait(0.3);
  ASSERT_EQ(delegate.closed.size(), 2u);
  EXPECT_EQ(delegate.closed[1].second, 65538u);
  // The layer has removed itself, so the pointer is cleared and nothing after this uses it.
  parent = nullptr;
}

TEST_F(DialogTest, PauseBoardsFollowTheDeviceClass) {
  struct Case {
    const char* device;
    const char* board;
    double header, drop, step, font;
  };
  // Per device class: the board image, the header's drop from the board top, the first button's
  // drop from the board centre, the step between buttons, and the title font size.
  for (const Case& c : {Case{"iphone", "dialog_menu.png", 22, 70, 40, 18},
                        Case{"iphonex", "dialog_menu-iphonex.png", 26, 80, 50, 18},
                        Case{"ipad", "dialog_menu-hd.png", 44, 142, 80, 36}}) {
    SCOPED_TRACE(c.device);
    useDevice(c.device);
    // The first pass starts the scene; later passes switch the device profile in place.
    if (!scene) {
      startScene();
    } else {
      ASSERT_TRUE(os::setCurrentDeviceProfile(c.device));
    }
    EXPECT_STREQ(MenuDialog::layout().board, c.board);
    MenuDialog* dialog = MenuDialog::node();
    CCSprite* board = childOfClass<CCSprite>(dialog);
    ASSERT_NE(board, nullptr);
    CCSprite* header = static_cast<CCSprite*>(board->children()->objectAtIndex(0));
    auto* title = static_cast<CCLabelTTF*>(board->children()->objectAtIndex(1));
    EXPECT_DOUBLE_EQ(header->position().y, board->contentSize().height - c.header);
    EXPECT_DOUBLE_EQ(title->fontSize(), c.font);
    EXPECT_EQ(title->string(), "Menu");
    CCMenu* menu = childOfClass<CCMenu>(dialog);
    ASSERT_EQ(menu->children()->count(), 4u);
    // Worked example: a board 300 high on iphone gives y0 = 150 - 70 = 80, so the four buttons sit
    // at 80, 40, 0 and -40.
    double y0 = board->contentSize().height / 2 - c.drop;
    for (uint64_t i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(static_cast<CCNode*>(menu->children()->objectAtIndex(i))->position().y, y0 - i * c.step);
    }
    TutorialMenuDialog* tutorial = TutorialMenuDialog::node();
    CCMenu* three = childOfClass<CCMenu>(tutorial);
    ASSERT_EQ(three->children()->count(), 3u);
    // The tutorial board's third button sits half a step lower than a fourth would, at 80 - 2.5 *
    // 40 = -20 in the example above.
    EXPECT_DOUBLE_EQ(static_cast<CCNode*>(three->children()->objectAtIndex(2))->position().y, y0 - 2.5 * c.step);
    // Never added to a parent, the tutorial board is removed here so that its touch handler does
    // not remain registered.
    tutorial->removeDialog();  // never shown: its handler goes
  }
}

TEST_F(DialogTest, PauseBoardButtons) {
  startScene();
  auto button = [](MenuDialog* dialog, uint64_t i) {
    return static_cast<CCMenuItem*>(childOfClass<CCMenu>(dialog)->children()->objectAtIndex(i));
  };
  auto show = [&] {
    MenuDialog* dialog = MenuDialog::node();
    parent->addChild(dialog, 20, kMenuDialogTag);
    settle();
    return dialog;
  };

  // Resume, with a layer that takes the board away itself when unlocked.
  MenuDialog* dialog = show();
  // Resume, with a layer that removes the board when it gets puzzleReady:1. setIsShowMenuDialog:0
  // is still sent after that removal.
  parent->onMessage = [](RecordingParent* p, const std::string& m) {
    if (m == "puzzleReady:1") p->removeChildByTag(kMenuDialogTag, true);
  };
  tapItem(button(dialog, 0));
  EXPECT_EQ(parent->calls, (std::vector<std::string>{"puzzleReady:1", "setIsShowMenuDialog:0"}));
  parent->onMessage = nullptr;

  // Restart: the reset request now, the board one tick later.
  parent->calls.clear();
  dialog = show();
  // Restart sends only resetButtonDidPress at once, and the board stays. After two frames the
  // board is gone and the unlock messages follow.
  tapItem(button(dialog, 1));
  EXPECT_EQ(parent->calls, std::vector<std::string>{"resetButtonDidPress"});
  EXPECT_EQ(dialog->parent(), parent);
  frame(2);
  EXPECT_EQ(parent->getChildByTag(kMenuDialogTag), nullptr);
  EXPECT_EQ(parent->calls,
            (std::vector<std::string>{"resetButtonDidPress", "puzzleReady:1", "setIsShowMenuDialog:0"}));

  // Puzzles by mode, and Exit to the main menu.
  for (auto [mode, index, page] : {std::tuple{2u, 2u, 4u}, std::tuple{0u, 2u, 3u}, std::tuple{1u, 3u, 0u}}) {
    setMode(mode);
    // Presetting page 99 proves that the button itself set the page.
    AppGlobals::sharedAppGlobals()->setStartMenu(99);
    dialog = show();
    tapItem(button(dialog, index));
    EXPECT_EQ(AppGlobals::sharedAppGlobals()->startMenu(), page) << mode << " " << index;
    EXPECT_EQ(parent->getChildByTag(kMenuDialogTag), nullptr);
  }
}

TEST_F(DialogTest, TutorialBoardSwallowsTouchesAndExitsAWholeLayer) {
  startScene();
  addThingsBelow();
  RecordingParent* tutorial = RecordingParent::make();
  // The tutorial layer is at z-order 1. Its board claims touches at priority 0, so a tap near the
  // top left never reaches the counter.
  scene->addChild(tutorial, 1);
  TutorialMenuDialog* dialog = TutorialMenuDialog::node();
  tutorial->addChild(dialog, 20, kMenuDialogTag);
  settle();
  EXPECT_EQ(handlerPriority(dialog), 0);
  tap(CGPointMake(5, win.height - 5));
  EXPECT_EQ(counter->touches, 0);

  // Exit: the tutorial scene takes its whole layer away; the board still finishes cleanly.
  tutorial->onMessage = [](RecordingParent* p, const std::string& m) {
    if (m == "exitTutorial") p->removeFromParentAndCleanup(true);
  };
  CCMenu* menu = childOfClass<CCMenu>(dialog);
  tapItem(static_cast<CCMenuItem*>(menu->children()->objectAtIndex(2)));
  EXPECT_EQ(handlerPriority(dialog), std::nullopt);
  tap(CGPointMake(5, win.height - 5));
  EXPECT_EQ(counter->touches, 1);
}

TEST_F(DialogTest, EveryDialogBuildsWithoutItsArt) {
  // With the art unavailable, every dialog kind is built and shown, and each missing image must be
  // logged by name.
  withoutArt();
  startScene();
  BaseDialog* plain = plainDialog("Plain");
  BaseDialog* result = resultDialog("Result");
  parent->addChild(plain);
  parent->addChild(result);
  AlertView* alert = AlertView::showDialog(nullptr, 1, "Alert", std::string("Text"), "OK", std::string("No"));
  MessageBox* box = MessageBox::messageBox(parent, nullptr, "Box", "Text", kMessageBoxTypeYesNo);
  parent->addChild(MenuDialog::node());
  parent->addChild(TutorialMenuDialog::node());
  wait(1.5);
  EXPECT_NE(alert, nullptr);
  EXPECT_NE(box, nullptr);
  for (const char* image : {"dialog_result.png", "btn_result_menu.png", "btn_result_share_selected.png",
                            "msgbox.png", "msgbox_no.png", "dialog_menu.png", "btn_lightwood_selected.png",
                            "btn_lightwood.png"}) {
    EXPECT_TRUE(logged(image)) << image;
  }
  // Runs the exit paths of the plain dialog and the message box without art, then one frame, so
  // the test fails if ending them without art breaks.
  plain->moveOutToTop();
  plain->endDialog();
  box->moveOutToTop();
  frame();
}

}  // namespace
}  // namespace menu_test
