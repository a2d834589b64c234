// The text and sprite helpers and the menu widgets: labels across a language switch, the shadowed text, frames
// before files, the play screens' menu, the swallowing menu, the navigation bar and the mode rows.

#include <gtest/gtest.h>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/GameModeMenuItem.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/MenuItemImageZoom.h"
#include "Classes/Widgets/NavigationBar.h"
#include "Classes/Widgets/QVMenu.h"
#include "Classes/Widgets/ShadowText.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/SwallowTouchMenu.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/display/GLContext.h"
#include "os/foundation/Device.h"
#include "os/media/Text.h"
#include "tests/Classes/Menu/MenuFixture.h"
#include "tests/engine/graphics/MenuTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace menu_test {
namespace {

using vardle::test::ColourNode;
using vardle::test::Recorder;

// setLocalizeTextId resolves the text at once in the current language. The switch to language 4 is
// picked up here when the label enters a parent.
TEST_F(MenuTest, LocalizedLabelFollowsTheLanguageWhenItEntersAgain) {
  startScene();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString("x", "Helvetica-Bold", 12);
  label->setLocalizeTextId("game_menu");
  EXPECT_EQ(label->string(), "Menu");

  globals->setCurrentLanguage(4);  // French
  parent->addChild(label);
  EXPECT_EQ(label->string(), "Pause");

  // An empty id leaves the former one in force; an id without a text shows the id.
  label->setLocalizeTextId("");
  // The id stays "game_menu", so refreshing in language 0 restores "Menu".
  globals->setCurrentLanguage(0);
  label->refreshLocalize();
  EXPECT_EQ(label->string(), "Menu");
  label->setLocalizeTextId("no_such_text");
  EXPECT_EQ(label->string(), "no_such_text");
}

// Entering again, or a new id of the same text, draws nothing new; another text, or another preferred language of
// the fonts, does.
TEST_F(MenuTest, LocalizedLabelKeepsItsTextureForTheSameText) {
  startScene();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString("Menu", "Helvetica-Bold", 12);
  // Each texture is held here, so that a new one cannot take a freed one's address.
  os::Ref<CCTexture2D> drawn(label->texture());
  ASSERT_NE(drawn.get(), nullptr);
  label->setLocalizeTextId("game_menu");
  // An id whose text equals the current "Menu" keeps the drawn texture, and so does entering the
  // parent.
  EXPECT_EQ(label->texture(), drawn.get());
  parent->addChild(label);
  EXPECT_EQ(label->texture(), drawn.get());

  globals->setCurrentLanguage(4);  // French
  label->refreshLocalize();
  EXPECT_EQ(label->string(), "Pause");
  os::Ref<CCTexture2D> french(label->texture());
  // New text in the new language gives a new texture.
  EXPECT_NE(french.get(), drawn.get());
  label->setString("Pause");
  os::Ref<CCTexture2D> again(label->texture());
  EXPECT_NE(again.get(), french.get()) << "a plain setString draws as ever";

  // Only the fonts' preferred language changes and the text stays "Pause", yet the refresh draws
  // again.
  os::Font::setPreferredLanguage("ja");
  label->refreshLocalize();
  EXPECT_NE(label->texture(), again.get());
  // Both languages are put back so later tests start in English and language 0.
  os::Font::setPreferredLanguage("en");
  globals->setCurrentLanguage(0);
}

TEST_F(MenuTest, MainStringTableFollowsTheInterfaceLanguageThenEnglish) {
  startScene();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->setCurrentLanguage(4);
  // The lookup uses the current language's table, then English, then the key itself.
  EXPECT_EQ(globals->getMainBundleString("Resume"), "Reprendre");
  EXPECT_EQ(globals->getMainBundleString("Update"), "Update");  // French lacks it: English
  EXPECT_EQ(globals->getMainBundleString("Not a key"), "Not a key");
}

// One string reaches both labels, and the text's size is the label's. The shadow sits 1 right and
// 1 down with red 80, under the label by z-order.
TEST_F(MenuTest, ShadowTextActsAsOneText) {
  startScene();
  ShadowText* text = ShadowText::textWithString("Hello", "Helvetica-Bold", 20);
  text->setString("Hello there");
  EXPECT_EQ(text->label()->string(), "Hello there");
  EXPECT_EQ(text->shadow()->string(), "Hello there");
  EXPECT_EQ(text->string(), "Hello there");
  EXPECT_EQ(text->contentSize().width, text->label()->contentSize().width);
  EXPECT_EQ(text->contentSize().height, text->label()->contentSize().height);
  EXPECT_EQ(text->shadow()->position().x, 1);
  EXPECT_EQ(text->shadow()->position().y, -1);
  EXPECT_EQ(text->shadow()->color().r, 80);
  EXPECT_EQ(text->label()->zOrder(), 1);
  EXPECT_EQ(text->shadow()->zOrder(), 0);

  // Opacity also reaches both labels and is reported back by the text.
  text->setOpacity(0);
  EXPECT_EQ(text->label()->opacity(), 0);
  EXPECT_EQ(text->shadow()->opacity(), 0);
  EXPECT_EQ(text->opacity(), 0);

  // The boxed form takes a box size, an alignment, a colour for the label and the text's own
  // position.
  ShadowText* boxed = ShadowText::textWithString("Credits", CGSizeMake(200, 40), 1, "Helvetica-Bold", 14,
                                                 ccc3(250, 200, 10), CGPointMake(30, 40));
  EXPECT_EQ(boxed->label()->color().g, 200);
  EXPECT_EQ(boxed->position().x, 30);
  EXPECT_EQ(boxed->position().y, 40);
}

// The text stands where one label with the same anchor, position and scale stands, for any anchor and after the
// text has changed; an empty text is no fault and logs nothing.
TEST_F(MenuTest, ShadowTextStandsWhereOneLabelWould) {
  startScene();
  const CGPoint anchors[] = {{0.5, 0.5}, {0.5, 0}, {0, 0}, {1, 1}};
  for (const CGPoint anchor : anchors) {
    for (const bool relative : {true, false}) {
      SCOPED_TRACE(std::to_string(anchor.x) + "," + std::to_string(anchor.y) + (relative ? " relative" : ""));
      ShadowText* text = ShadowText::textWithString("Hints", "Helvetica-Bold", 16);
      CCLabelTTF* single = CCLabelTTF::labelWithString("Hints at stake", "Helvetica-Bold", 16);
      text->setIsRelativeAnchorPoint(relative);  // has no size of its own: changes nothing
      for (CCNode* node : {static_cast<CCNode*>(text), static_cast<CCNode*>(single)}) {
        node->setAnchorPoint(anchor);
        node->setPosition(CGPointMake(100, 60));
        node->setScale(1.5);
        parent->addChild(node);
      }
      // The text changes after it is placed, so its layout must follow the new width.
      text->setString("Hints at stake");
      // Both nodes are compared at the world position of their local origin.
      const CGPoint want = single->convertToWorldSpace(CGPointZero);
      const CGPoint got = text->label()->convertToWorldSpace(CGPointZero);
      EXPECT_NEAR(got.x, want.x, 1e-3);
      EXPECT_NEAR(got.y, want.y, 1e-3);
      const CGPoint shadow = text->shadow()->convertToWorldSpace(CGPointZero);
      // The shadow's (1, -1) offset is scaled with its parent, so a scale of 1.5 gives (1.5, -1.5)
      // in world space.
      EXPECT_NEAR(shadow.x - got.x, 1.5, 1e-3);
      EXPECT_NEAR(shadow.y - got.y, -1.5, 1e-3);
      EXPECT_EQ(text->contentSize().width, single->contentSize().width);
    }
  }

  // Only lines logged from here on are checked; the empty text, added and set again, must log
  // none.
  vardle::test::LogCapture log;
  ShadowText* empty = ShadowText::textWithString("", "Helvetica-Bold", 8);
  parent->addChild(empty);
  empty->setString("");
  EXPECT_EQ(empty->contentSize().width, 0);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  empty->setString("W:4  L:5");
  EXPECT_GT(empty->contentSize().width, 0);
}

// Before the plist is loaded there is neither a frame nor a file of that name, so the lookup gives
// null.
TEST_F(MenuTest, SpriteManagerTriesTheFrameThenTheFileAndIsOne) {
  startScene();
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  EXPECT_EQ(sprites->getSpriteFromName("b01000.png"), nullptr);  // neither yet
  CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
  CCSprite* frame = sprites->getSpriteFromName("b01000.png");
  ASSERT_NE(frame, nullptr);
  // The sprite comes from the cached frame, sharing its texture.
  EXPECT_EQ(frame->texture(), CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("b01000.png")->texture());

  // A loose image by the same name as a loaded frame: a sprite either way, never an assertion.
  os::PixelImage dot{3, 3, std::vector<uint8_t>(36, 255)};
  ASSERT_TRUE(os::writePNG(bundleFile("b01000.png"), dot));
  // Now a frame and a file share the name, and the lookup still gives a sprite.
  EXPECT_NE(sprites->getSpriteFromName("b01000.png"), nullptr);
  CCSprite* file = sprites->getSpriteFromName("dialog_result.png");
  ASSERT_NE(file, nullptr);

  // The manager is one shared instance; alloc makes no second one.
  EXPECT_EQ(SpriteManager::sharedSpriteManager(), sprites);
  EXPECT_EQ(SpriteManager::alloc(), nullptr);

  // Neither a frame nor a file: no sprite, the name logged once.
  EXPECT_EQ(sprites->getSpriteFromName("nothing_here.png"), nullptr);
  EXPECT_EQ(sprites->getSpriteFromName("nothing_here.png"), nullptr);
  int mentions = 0;
  // Each exact match adds one, so two failed lookups must mention the name only once.
  for (const std::string& line : log.lines()) mentions += line == "SpriteManager: no image \"nothing_here.png\"";
  EXPECT_EQ(mentions, 1);
}

// Three 40 x 40 items side by side at the window's centre row.
struct ThreeButtons {
  CCMenuItemSprite* item[3];
  // One recorder takes every item's press, so senders lists firings in order across items.
  Recorder* recorder;
};

// Items are centred at x -60, 0 and 60 in the menu's space and are 40 wide. That leaves 20 points
// between neighbours, so no touch lands on two.
ThreeButtons threeButtons(CCMenu* menu) {
  // Value-initialised so the pointers start null.
  ThreeButtons b{};
  b.recorder = Recorder::make();
  for (int i = 0; i < 3; ++i) {
    b.item[i] = CCMenuItemSprite::itemFromNormalSprite(ColourNode::make(40, 40), nullptr, b.recorder,
                                                       os::Selector(&Recorder::pressed, "pressed"));
    b.item[i]->setPosition(CGPointMake(-60 + 60 * i, 0));
    menu->addChild(b.item[i]);
  }
  return b;
}

// The menu keeps the item the touch began on. Sliding off deselects it without selecting what is
// under the touch, coming back selects it again, and only a release over that first item fires.
TEST_F(MenuTest, PlayMenuKeepsThePressOnTheFirstButton) {
  startScene();
  QVMenu* menu = QVMenu::menuWithItems({nullptr});
  ThreeButtons b = threeButtons(menu);
  parent->addChild(menu);
  CGPoint a = centreOf(b.item[0]);
  CGPoint other = centreOf(b.item[1]);

  // A, slide onto B, release: nothing; B was never pressed.
  touchDown(a);
  EXPECT_TRUE(b.item[0]->isSelected());
  touchMove(other);
  EXPECT_FALSE(b.item[0]->isSelected());
  EXPECT_FALSE(b.item[1]->isSelected());
  touchUp();
  EXPECT_TRUE(b.recorder->senders.empty());

  // A, onto B, back onto A, release: A fires.
  touchDown(a);
  touchMove(other);
  touchMove(a);
  EXPECT_TRUE(b.item[0]->isSelected());
  touchUp();
  ASSERT_EQ(b.recorder->senders.size(), 1u);
  EXPECT_EQ(b.recorder->senders[0], b.item[0]);

  // A hidden but enabled button takes presses; a disabled one does not.
  b.item[2]->setVisible(false);
  // Hidden but enabled, the item still fires on a tap.
  tapItem(b.item[2]);
  ASSERT_EQ(b.recorder->senders.size(), 2u);
  EXPECT_EQ(b.recorder->senders[1], b.item[2]);
  b.item[1]->setIsEnabled(false);
  tapItem(b.item[1]);
  EXPECT_EQ(b.recorder->senders.size(), 2u);

  // Ending without a touch lets a pending press go without firing.
  touchDown(a);
  // A null touch ends the press: nothing fires, the item is deselected and the menu waits again.
  menu->ccTouchEnded(nullptr, nullptr);
  EXPECT_FALSE(b.item[0]->isSelected());
  EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
  EXPECT_EQ(b.recorder->senders.size(), 2u);
}

// The priority is taken when the menu enters a parent. Set before entering, -255 is what the
// handler gets. A later change leaves the handler at -255 until the menu is removed and added
// again, which picks up -10.
TEST_F(MenuTest, SwallowingMenuKeepsItsPriorityUntilItEntersAgain) {
  startScene();
  SwallowTouchMenu* menu = SwallowTouchMenu::menuWithItems({nullptr});
  EXPECT_EQ(menu->touchPriority(), 0);
  menu->setTouchPriority(-255);
  parent->addChild(menu);
  frame();
  EXPECT_EQ(handlerPriority(menu), -255);
  menu->setTouchPriority(-10);
  frame();
  EXPECT_EQ(handlerPriority(menu), -255);
  // Holds the menu so that removing it from its parent does not free it before it is added back.
  os::Ref<SwallowTouchMenu> keep(menu);
  menu->removeFromParentAndCleanup(false);
  parent->addChild(menu);
  frame();
  EXPECT_EQ(handlerPriority(menu), -10);
}

TEST_F(MenuTest, ZoomItemGrowsWhilePressedAndClicksWhenFired) {
  startScene();
  Recorder* recorder = Recorder::make();
  os::Selector pressed(&Recorder::pressed, "pressed");
  CCMenuItemSprite* plain =
      MenuItemImageZoom::itemFromNormalImage("btn_result_next.png", "btn_result_next.png", recorder, pressed);
  // The factory returns a plain sprite item, not a MenuItemImageZoom.
  EXPECT_EQ(dynamic_cast<MenuItemImageZoom*>(plain), nullptr);  // the factory's items neither zoom nor click

  auto* zoom = os::create<MenuItemImageZoom>([&](MenuItemImageZoom* item) {
    return item->initFromNormalSprite(ColourNode::make(40, 40), nullptr, nullptr, recorder, pressed);
  });
  parent->addChild(zoom);
  // Pressed, the item reaches scale 1.1 within 0.2 s; released, it returns to 1.0.
  zoom->selected();
  wait(0.2);
  EXPECT_FLOAT_EQ(zoom->scale(), 1.1f);
  zoom->unselected();
  wait(0.2);
  EXPECT_FLOAT_EQ(zoom->scale(), 1.0f);
  // Firing plays "click.wav" once and calls the target once; while hidden, activate calls no
  // target.
  zoom->activate();
  EXPECT_EQ(services.played, std::vector<std::string>{"click.wav"});
  EXPECT_EQ(recorder->senders.size(), 1u);
  zoom->setVisible(false);
  zoom->activate();
  EXPECT_EQ(recorder->senders.size(), 1u);
}

// On the "iphonex" profile the bar makes no title label or shadow. A text id goes to the back
// button's label instead, where "game_menu" in language 4 reads "Retour".
TEST_F(MenuTest, NavigationBarOnTheTallPhoneHasNoTitle) {
  useDevice("iphonex");
  startScene();
  NavigationBar* bar = NavigationBar::barWithTitle("Modes");
  parent->addChild(bar);
  EXPECT_EQ(bar->label(), nullptr);
  EXPECT_EQ(bar->shadow(), nullptr);
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(4);
  bar->setLocalizeTextId("game_menu");
  EXPECT_EQ(bar->buttonLabel()->string(), "Retour");
}

TEST_F(MenuTest, NavigationBarBackButtonStandsBySystemVersion) {
  startScene();
  // Each pass changes only the profile's system version. The back button's left edge (menu x plus
  // item x minus half its width) lies 5 points in for "6.1" and 16 for "12.4".
  for (auto [version, inset] : {std::pair{"6.1", 5.0}, std::pair{"12.4", 16.0}}) {
    os::DeviceProfile profile = os::currentDeviceProfile();
    profile.systemVersion = version;
    os::setCurrentDeviceProfile(profile);
    NavigationBar* bar = NavigationBar::barWithTitle("Modes");
    ASSERT_NE(bar->label(), nullptr);
    EXPECT_EQ(bar->label()->string(), "Modes");
    CCMenuItem* back = static_cast<CCMenuItem*>(bar->menu()->children()->objectAtIndex(0));
    double left = bar->menu()->position().x + back->position().x - back->contentSize().width / 2;
    EXPECT_DOUBLE_EQ(left, inset) << version;

    struct Delegate : NavigationBarDelegate {
      int presses = 0;
      void backButtonPressed(NavigationBar*) override { ++presses; }
    } delegate;
    // With no delegate set, the press is dropped.
    bar->backButtonPressed(nullptr);  // no delegate: nothing
    bar->setDelegate(&delegate);
    bar->backButtonPressed(nullptr);
    EXPECT_EQ(delegate.presses, 1);
  }
}

// Types 0, 1 and 2 pick the top, middle and bottom cells, and type 3 also uses the middle cell.
// Only the bottom row has no separator, giving seven children instead of eight.
TEST_F(MenuTest, ModeRowsChooseTheirCellAndSeparatorByType) {
  startScene();
  struct Case {
    int32_t type;
    const char* background;
    bool separator;
  };
  for (const Case& c : {Case{0, "table_topcell70.png", true}, Case{1, "table_midcell70.png", true},
                        Case{2, "table_bottomcell70.png", false}, Case{3, "table_midcell70.png", true}}) {
    EXPECT_EQ(GameModeMenuItem::backgroundImageName(c.type), c.background);
    GameModeMenuItem* row = GameModeMenuItem::itemWithType(c.type, "Relax", "No clock", "btn_navback.png", nullptr,
                                                           os::Selector());
    // Children: background (normal and pressed), icon, separator when present, four texts.
    EXPECT_EQ(row->children()->count(), c.separator ? 8u : 7u) << c.type;
    auto* title = dynamic_cast<LocalizeLabelTTF*>(row->getChildByTag(kGameModeTitleTag));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->zOrder(), 1);
    EXPECT_EQ(row->getChildByTag(kGameModeTitleShadowTag)->zOrder(), 0);
    EXPECT_EQ(title->anchorPoint().x, 0);
    // The title is left-anchored, drawn over its shadow, 10 points below the row's top.
    EXPECT_EQ(title->position().y, row->contentSize().height - 10);
  }
}

// The laid-out size of a label's text as drawn, in points: one line, or the lines of its box.
CGSize drawnTextSize(LocalizeLabelTTF* label) {
  os::AutoreleasePool pool;
  // The font's measurement is divided by the content scale factor to give points, so at a factor
  // of 2 a measured 100 gives 50.
  double scale = CC_CONTENT_SCALE_FACTOR();
  os::Font* font = os::Font::fontWithName(label->fontName(), label->fontSize());
  // A font that cannot be made yields a zero size.
  if (!font) return CGSizeZero;
  // With a box width, the text is word-wrapped to that width with no height limit; without one, it
  // is measured as a single line.
  CGSize size = label->dimensions().width > 0
                    ? font->sizeWithString(label->string(), CGSizeMake(label->dimensions().width, 0),
                                           os::LineBreakModeWordWrap)
                    : font->sizeWithString(label->string());
  return CGSizeMake(size.width / scale, size.height / scale);
}

size_t drawnLines(LocalizeLabelTTF* label) {
  os::AutoreleasePool pool;
  os::Font* font = os::Font::fontWithName(label->fontName(), label->fontSize());
  // Counts the lines after word-wrapping at the box width; zero when the font cannot be made.
  return font ? font->linesOfString(label->string(), label->dimensions().width, os::LineBreakModeWordWrap).size() : 0;
}

// Gives the left edge in the parent's space, ignoring rotation: position 100, anchor 0.5, width 40
// and scale 1.5 give 70.
double leftOf(CCNode* node) {
  return node->position().x - node->anchorPoint().x * node->contentSize().width * node->scaleX();
}

// A title that fits stays centred at size 18. Beside a shown badge, or when too long, it is moved
// or shrunk, but it stays between 0 and the badge's left edge (or the button's width) at no less
// than 18 times kMinFitScale.
TEST_F(MenuTest, MenuButtonTitleStaysClearOfAShownBadge) {
  startScene();
  struct Case {
    const char* title;
    bool badge;
    bool centred;  // else moved left or made smaller
  };
  for (const Case& c : {Case{"Play", false, true}, Case{"Puzzles", true, true}, Case{"Quebra-cabeças", true, false},
                        Case{"Mga Palaisipan", true, false}, Case{"Weitere Spiele entdecken", false, false}}) {
    SCOPED_TRACE(c.title);
    MenuButton* button =
        MenuButton::buttonWithNormalImage("btn_lightwood.png", "btn_lightwood_selected.png", c.title, nullptr,
                                          os::Selector());
    ASSERT_NE(button, nullptr);
    double w = button->contentSize().width;
    if (c.badge) {
      menu_art::addNewBadge(button, 0.85, 1011, true);
      ASSERT_NE(button->getChildByTag(1011), nullptr);
    }
    auto* title = dynamic_cast<LocalizeLabelTTF*>(button->getChildByTag(kMenuButtonTitleTag));
    auto* shadow = dynamic_cast<LocalizeLabelTTF*>(button->getChildByTag(kMenuButtonShadowTag));
    ASSERT_NE(title, nullptr);
    double right = c.badge ? leftOf(button->getChildByTag(1011)) : w;
    // Both edge checks treat the title as centred on its x.
    EXPECT_LE(title->position().x + drawnTextSize(title).width / 2, right);
    EXPECT_GE(title->position().x - drawnTextSize(title).width / 2, 0);
    EXPECT_GE(title->fontSize(), 18 * LocalizeLabelTTF::kMinFitScale);
    EXPECT_EQ(title->position().x == w / 2 && title->fontSize() == 18, c.centred);
    // The shadow keeps its offset and size.
    EXPECT_EQ(shadow->position().x, title->position().x - 1);
    EXPECT_EQ(shadow->fontSize(), title->fontSize());
    if (c.badge) {
      // Hidden, the badge leaves the whole button to the title, from the next frame on.
      button->getChildByTag(1011)->setVisible(false);
      // Visiting runs the fitting again, so the title returns to the centre and to size 18.
      button->visit();
      EXPECT_EQ(title->position().x, w / 2);
      EXPECT_EQ(title->fontSize(), 18);
    }
  }
}

// In four scripts the title must fit on one line before the badge or row edge, sit above the
// subtitle and keep at least 22 times kMinFitScale. The subtitle's wrapped lines must stay inside
// the row.
TEST_F(MenuTest, ModeRowTextsFitAboveTheSubtitleAndTheRowsEdge) {
  startScene();
  struct Case {
    const char* title;
    const char* subtitle;
    bool badge;
  };
  for (const Case& c : {Case{"Relax Mode", "Relax and enjoy the game with no pressure", true},
                        Case{"Спокойный режим", "Расслабьтесь и играйте без спешки", true},
                        Case{"リラックスモード", "プレッシャーなしでのんびり楽しもう", true},
                        Case{"편안한 모드", "부담 없이 편하게 게임을 즐기세요", false}}) {
    SCOPED_TRACE(c.title);
    GameModeMenuItem* row =
        GameModeMenuItem::itemWithType(0, c.title, c.subtitle, "icon_relax.png", nullptr, os::Selector());
    ASSERT_NE(row, nullptr);
    if (c.badge) {
      menu_art::addNewBadge(row, 0.9, 24581, true);
      ASSERT_NE(row->getChildByTag(24581), nullptr);
    }
    double w = row->contentSize().width;
    auto* title = dynamic_cast<LocalizeLabelTTF*>(row->getChildByTag(kGameModeTitleTag));
    auto* subtitle = dynamic_cast<LocalizeLabelTTF*>(row->getChildByTag(kGameModeSubtitleTag));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(subtitle, nullptr);
    // The title: one line, ending before the badge (or the row's edge), its line above the subtitle's top.
    double right = c.badge ? leftOf(row->getChildByTag(24581)) : w;
    EXPECT_EQ(drawnLines(title), 1u);
    // The title is left-anchored, so its right end is its x plus its drawn width.
    EXPECT_LE(title->position().x + drawnTextSize(title).width, right);
    // Its line may reach 2 points into the subtitle's box, above the subtitle's letters.
    EXPECT_LE(drawnTextSize(title).height, title->position().y - subtitle->position().y + 2);
    EXPECT_GE(title->fontSize(), 22 * LocalizeLabelTTF::kMinFitScale);
    // The subtitle: its lines within the row, a line of one character never left alone.
    EXPECT_LE(drawnTextSize(subtitle).height, subtitle->position().y);
    EXPECT_LE(subtitle->position().x + drawnTextSize(subtitle).width, w);
    os::AutoreleasePool pool;
    os::Font* font = os::Font::fontWithName(subtitle->fontName(), subtitle->fontSize());
    // size() counts bytes: in UTF-8 a Cyrillic letter takes two and a kana or Hangul syllable
    // three. More than four bytes therefore means no line holds one lone such character.
    for (const std::string& line :
         font->linesOfString(subtitle->string(), subtitle->dimensions().width, os::LineBreakModeWordWrap))
      EXPECT_GT(line.size(), 4u) << line;
  }
}

}  // namespace
}  // namespace menu_test
