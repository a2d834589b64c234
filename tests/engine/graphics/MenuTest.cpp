/*
 * Drives a menu through the shared touch dispatcher, as a finger would, and checks which items it
 * selects, unselects and fires, then checks the layout helpers' positions. RecItem writes each
 * call it gets to a shared journal, so a test compares the whole order of events, and Below, a
 * swallowing delegate at priority 0, counts the touches the menu lets through. The fixture builds
 * a scene holding two items placed 100 points apart and enters it, since the menu registers with
 * the dispatcher only on a running scene. The fixture's helpers reuse one touch for began, moved,
 * ended and cancelled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCScene.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/graphics/MenuTestSupport.h"

namespace {

using vardle::test::ColourNode;
using vardle::test::expectAssertion;
using Journal = std::vector<std::string>;

// An item that writes "A+" when selected, "A-" when unselected and "A!" when activated.
struct RecItem : CCMenuItem {
  // Each item is 100 x 40 and placed in the menu's own space, so its touch area follows from its
  // position.
  static RecItem* make(const char* name, Journal* journal, CGPoint position) {
    return os::create<RecItem>([&](RecItem* i) {
      if (!i->initWithTarget(nullptr, os::Selector())) return false;
      i->name = name;
      i->journal = journal;
      i->setContentSize(CGSizeMake(100, 40));
      i->setPosition(position);
      return true;
    });
  }
  // The base call comes first so the item's state has changed before the journal records it.
  void selected() override {
    CCMenuItem::selected();
    journal->push_back(name + "+");
  }
  void unselected() override {
    CCMenuItem::unselected();
    journal->push_back(name + "-");
  }
  // The journal records every activate, even on a disabled item whose base call fires nothing.
  void activate() override {
    CCMenuItem::activate();
    journal->push_back(name + "!");
  }
  std::string name;
  Journal* journal = nullptr;
};

// A delegate below the menu that claims every touch it is offered.
struct Below : os::Object, CCTargetedTouchDelegate {
  // Its touchBegan returns true, so any touch the menu declines ends up counted here.
  static Below* make() { return os::create<Below>([](Below*) { return true; }); }
  bool ccTouchBegan(UITouch*, UIEvent*) override {
    ++began;
    return true;
  }
  int began = 0;
};

// Touch points, in the window's points from the top left. The menu sits at the window's centre (160, 240 in GL
// points); item A spans x 110-210 and y 120-160 from the top, item B the same x and y 220-260.
const CGPoint onA = CGPointMake(160, 140);
const CGPoint onB = CGPointMake(160, 240);
// Outside both items, in the window's top left.
const CGPoint offItems = CGPointMake(10, 10);

class Menu : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    scene = CCScene::node();
    // A sits 100 points above B, which sits at the menu's origin.
    a = RecItem::make("A", &journal, CGPointMake(0, 100));
    b = RecItem::make("B", &journal, CGPointMake(0, 0));
    // The list ends with nullptr, and the children's z orders follow their order in it.
    menu = CCMenu::menuWithItems({a, b, nullptr});
    scene->addChild(menu);
    below = Below::make();
    // Priority 0 places it after the menu's -128, so it hears only touches the menu declines.
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(below, 0, true);
    // Entering the scene enters the menu, which is when it registers with the dispatcher.
    scene->onEnter();
    touch = os::autorelease(new UITouch());
    event = os::autorelease(new UIEvent());
  }
  void TearDown() override {
    // One test exits the scene itself, so it is exited again only if still running.
    if (scene->isRunning()) scene->onExit();
    EngineTest::TearDown();
  }

  void began(CGPoint p) {
    touch->setLocation(p);
    CCTouchDispatcher::sharedDispatcher()->touchesBegan({touch}, event);
  }
  void moved(CGPoint p) {
    touch->moveTo(p);
    CCTouchDispatcher::sharedDispatcher()->touchesMoved({touch}, event);
  }
  void ended() { CCTouchDispatcher::sharedDispatcher()->touchesEnded({touch}, event); }
  void cancelled() { CCTouchDispatcher::sharedDispatcher()->touchesCancelled({touch}, event); }

  Journal journal;
  CCScene* scene = nullptr;
  RecItem* a = nullptr;
  RecItem* b = nullptr;
  CCMenu* menu = nullptr;
  Below* below = nullptr;
  UITouch* touch = nullptr;
  UIEvent* event = nullptr;
};

// The menu is first in the dispatcher's list because -128 sorts before the other delegate's 0.
TEST_F(Menu, RegistersAsASwallowingTargetedDelegateAtPriorityMinus128) {
  auto* handler = static_cast<CCTargetedTouchHandler*>(
      CCTouchDispatcher::sharedDispatcher()->targetedHandlers()->objectAtIndex(0));
  EXPECT_EQ(handler->delegate(), menu);
  EXPECT_EQ(handler->priority(), -128);
  EXPECT_TRUE(handler->swallowsTouches());

  // The menu fills the 320 x 480 window with its origin at the centre, and its anchor point plays
  // no part in placement.
  EXPECT_EQ(menu->position(), CGPointMake(160, 240));
  EXPECT_EQ(menu->contentSize(), CGSizeMake(320, 480));
  EXPECT_FALSE(menu->isRelativeAnchorPoint());
  EXPECT_EQ(a->zOrder(), 0);
  EXPECT_EQ(b->zOrder(), 1);
}

// Selection follows the finger: leaving an item unselects it, entering one selects it, and lifting
// the finger unselects and then fires whatever item is under it.
TEST_F(Menu, FollowsTheFingerAndFiresTheItemUnderItWhenLifted) {
  struct Step {
    char kind;  // b began, m moved, e ended, c cancelled, d disable A
    CGPoint at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Journal expected;
  };
  const Case cases[] = {
      {"press, off, back, release",
       {{'b', onA}, {'m', offItems}, {'m', onA}, {'e', {}}},
       {"A+", "A-", "A+", "A-", "A!"}},
      {"slide onto another item", {{'b', onA}, {'m', onB}, {'e', {}}}, {"A+", "A-", "B+", "B-", "B!"}},
      {"lifted off every item", {{'b', onA}, {'m', offItems}, {'e', {}}}, {"A+", "A-"}},
      {"moves within the item", {{'b', onA}, {'m', CGPointMake(120, 125)}, {'e', {}}}, {"A+", "A-", "A!"}},
      {"cancelled", {{'b', onB}, {'c', {}}}, {"B+", "B-"}},
      {"disabled while pressed", {{'b', onA}, {'d', {}}, {'e', {}}}, {"A+", "A-", "A!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    // Undoes the disable step of an earlier case.
    a->setIsEnabled(true);
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case 'b': began(s.at); break;
        case 'm': moved(s.at); break;
        case 'e': ended(); break;
        case 'c': cancelled(); break;
        case 'd': a->setIsEnabled(false); break;
      }
    }
    EXPECT_EQ(journal, c.expected);
    // Whatever the sequence, the menu ends waiting with nothing selected, and the other delegate
    // never saw the claimed touch.
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(below->began, 0) << "a claimed touch is swallowed";
  }
}

// The menu declines a touch on no item or on a disabled item, and also when the item, the menu or
// any ancestor is hidden; the touch then reaches the other delegate.
TEST_F(Menu, TouchesItDoesNotClaimPassOnToLowerDelegates) {
  ColourNode* hiddenParent = ColourNode::make(0, 0);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    CGPoint at;
  };
  const Case cases[] = {
      {"no item there", [] {}, offItems},
      {"disabled item", [&] { a->setIsEnabled(false); }, onA},
      {"hidden item", [&] { a->setVisible(false); }, onA},
      {"hidden menu", [&] { menu->setVisible(false); }, onA},
      {"hidden ancestor",
       [&] {
         menu->removeFromParentAndCleanup(false);
         hiddenParent->addChild(menu);
         scene->addChild(hiddenParent);
         hiddenParent->setVisible(false);
       },
       onA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    below->began = 0;
    journal.clear();
    c.arrange();
    began(c.at);
    ended();
    EXPECT_EQ(below->began, 1);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    // Restores the flags for the next case.
    a->setIsEnabled(true);
    a->setVisible(true);
    menu->setVisible(true);
  }
}

// C covers A with a higher z order but was added later, and the earlier child A still takes the
// touch.
TEST_F(Menu, OverlappingItemsGoToTheEarlierChild) {
  RecItem* over = RecItem::make("C", &journal, CGPointMake(0, 100));
  menu->addChild(over, 1);
  began(onA);
  ended();
  EXPECT_EQ(journal, (Journal{"A+", "A-", "A!"}));
}

// Leaving the scene unselects the pressed item, clears the menu's selection and unregisters the
// menu, so the later end reaches only the other delegate.
TEST_F(Menu, LeavingTheSceneLetsGoOfThePress) {
  began(onA);
  scene->onExit();
  EXPECT_EQ(journal, (Journal{"A+", "A-"}));
  EXPECT_EQ(menu->selectedItem(), nullptr);
  ended();  // never reaches the menu
  EXPECT_EQ(journal.size(), 2u);
}

// Touch calls made while the menu waits assert, as do a child that is not a menu item and the
// plain create path.
TEST_F(Menu, EventsOutOfStateAndWrongChildrenAreRefused) {
  expectAssertion([&] { menu->ccTouchEnded(touch, event); }, "[Menu ccTouchEnded] -- invalid state");
  expectAssertion([&] { menu->ccTouchMoved(touch, event); }, "[Menu ccTouchMoved] -- invalid state");
  expectAssertion([&] { menu->ccTouchCancelled(touch, event); }, "[Menu ccTouchCancelled] -- invalid state");
  expectAssertion([&] { menu->addChild(CCNode::node()); }, "Menu only supports MenuItem objects as children");
  expectAssertion([] { os::create<CCMenu>(); }, "CCMenu: Init not supported.");
  began(onA);
  // Once tracking a touch, the menu returns false for another began.
  EXPECT_FALSE(menu->ccTouchBegan(touch, event)) << "a second finger is not claimed while tracking";
}

// A menu starts at opacity 0 and black. Its setters reach only children that take colour, here the
// sprite item, and not the RecItems.
TEST_F(Menu, OpacityAndColourReachTheItemsThatTakeThem) {
  ColourNode* look = ColourNode::make(10, 10);
  menu->addChild(CCMenuItemSprite::itemFromNormalSprite(look, nullptr));
  EXPECT_EQ(menu->opacity(), 0);
  EXPECT_EQ(menu->color(), ccBLACK);
  menu->setOpacity(90);
  menu->setColor(ccc3(4, 5, 6));
  EXPECT_EQ(look->opacity(), 90);
  EXPECT_EQ(look->color(), ccc3(4, 5, 6));
  EXPECT_EQ(menu->opacity(), 90);
}

// Rounds positions to two decimals so fractional layouts compare exactly.
class MenuLayout : public vardle::test::EngineTest {
 protected:
  // A menu of items of the given sizes.
  CCMenu* menuOf(std::vector<CGSize> sizes) {
    CCMenu* menu = CCMenu::menuWithItems({nullptr});
    for (CGSize s : sizes) {
      CCMenuItem* item = CCMenuItem::itemWithTarget(nullptr, os::Selector());
      item->setContentSize(s);
      menu->addChild(item);
    }
    return menu;
  }
  static std::vector<CGPoint> positions(CCMenu* menu) {
    std::vector<CGPoint> out;
    for (os::Object* child : *menu->children()) {
      CGPoint p = static_cast<CCNode*>(child)->position();
      out.push_back(CGPointMake(std::round(p.x * 100) / 100, std::round(p.y * 100) / 100));
    }
    return out;
  }
};

// Column and row use a padding of 5: heights 40, 20, 40 give a total of 110, so the first centre
// is 55 - 20 = 35. In the row the middle item's width counts scaled, 20 * 2 = 40, so widths total
// 130 and x starts at -65 + 20 = -45. Grid columns split the 320 point window width into n + 1
// steps: two per row sit at 106.67 - 160 = -53.33 and 53.33, one at 0.
TEST_F(MenuLayout, ColumnsRowsAndGridsPlaceItemsAroundTheMenusOrigin) {
  CCMenu* column = menuOf({CGSizeMake(50, 40), CGSizeMake(50, 20), CGSizeMake(50, 40)});
  column->alignItemsVertically();
  EXPECT_EQ(positions(column), (std::vector<CGPoint>{{0, 35}, {0, 0}, {0, -35}}));

  CCMenu* row = menuOf({CGSizeMake(40, 10), CGSizeMake(20, 10), CGSizeMake(40, 10)});
  static_cast<CCNode*>(row->children()->objectAtIndex(1))->setScaleX(2);
  row->alignItemsHorizontally();
  EXPECT_EQ(positions(row), (std::vector<CGPoint>{{-45, 0}, {0, 0}, {45, 0}}));

  CCMenu* grid = menuOf({CGSizeMake(40, 30), CGSizeMake(40, 30), CGSizeMake(40, 30)});
  grid->alignItemsInColumns({2, 1});
  EXPECT_EQ(positions(grid), (std::vector<CGPoint>{{-53.33, 17}, {53.33, 17}, {0, -18}}));

  grid->alignItemsInRows({2, 1});
  EXPECT_EQ(positions(grid), (std::vector<CGPoint>{{-25, 32.5}, {-25, -7.5}, {20, 15}}));
}

// Each count list must use up exactly the menu's three items, with no zero entry: more rows or
// columns than items, items left over and a zero count each assert.
TEST_F(MenuLayout, GridCountsThatDoNotMatchTheItemsAreRefused) {
  CCMenu* menu = menuOf({CGSizeMake(40, 30), CGSizeMake(40, 30), CGSizeMake(40, 30)});
  expectAssertion([&] { menu->alignItemsInColumns({2, 2}); }, "Too many rows/columns for available menu items.");
  expectAssertion([&] { menu->alignItemsInColumns({1}); }, "Too many menu items for the amount of rows/columns.");
  expectAssertion([&] { menu->alignItemsInColumns({0, 3}); }, "Can't have zero columns on a row");
  expectAssertion([&] { menu->alignItemsInRows({4}); }, "Too many rows/columns for available menu items.");
  expectAssertion([&] { menu->alignItemsInRows({1, 1}); }, "Too many menu items for the amount of rows/columns.");
  expectAssertion([&] { menu->alignItemsInRows({0}); }, "Can't have zero rows on a column");
}

}  // namespace
