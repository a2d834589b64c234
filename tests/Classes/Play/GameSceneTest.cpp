// The solo play scene: its layout on the four device classes by mode and theme, the move from puzzle to puzzle
// (the wrap rule and the arrows), the confirmations and what their buttons do, the puzzle clock, the slide to the
// next puzzle, the stamp, the record label, the pause board and the reminder opt-in rule; and a play layer with no
// hooks of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/PuzzleSolvedDialog.h"
#include "Classes/Play/UndoTutorialDialog.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/SocialShareDialog.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

namespace fs = std::filesystem;

// Fixture for the solo play scene. Each test calls play to set up a device and a profile and open
// the scene, then reaches the layer's nodes through the tag and child helpers below. Every test
// returns early when gl is false.
class GameSceneTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    // Without gl there is no scene to draw, so the art links and the notification reset are
    // skipped; each test body makes the same check.
    if (!gl) return;
    linkArt();
    // The shared notification manager is purged here and again in TearDown, so opt-in flags set by
    // one test do not carry into the next.
    NotificationManager::purgeSharedNotificationManager();
  }

  void TearDown() override {
    // Alerts are dismissed before the parent tears down, so none left open by a test outlives it.
    dismissAlerts();
    NotificationManager::purgeSharedNotificationManager();
    PuzzleTest::TearDown();
  }

  // The game state on a device, the profile on (mode, pack, puzzle), the theme set; then a running play scene.
  void play(const char* device, uint32_t mode, uint32_t pack = 1, uint32_t puzzle = 0, int32_t theme = 0) {
    setDevice(device);
    // start runs only when there is no config yet. A second play in the same test, as in the case
    // loops, reuses the config and profile already there.
    if (!AppGlobals::sharedAppGlobals()->config()) start();
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    globals->config()->setPuzzle_preview(0);
    globals->config()->setTheme(theme);
    PlayerProfile* profile = globals->currentProfile();
    profile->setCurrentMode(mode);
    profile->setCurrentPack(pack);
    profile->setCurrentPuzzle(puzzle);
    // The config and profile are written before openPlayScene, so the scene it builds starts from
    // them; each call replaces layer.
    layer = openPlayScene();
  }

  CCNode* child(int64_t tag) const { return layer->getChildByTag(tag); }
  CCLabelTTF* label(int64_t tag) const { return dynamic_cast<CCLabelTTF*>(child(tag)); }
  CCMenu* menu() const { return dynamic_cast<CCMenu*>(child(Game::kMenuTag)); }
  // The cast is unchecked, so index must be below the menu's child count; the layout test reads
  // items 0 to 4.
  CCMenuItem* item(uint64_t index) const { return static_cast<CCMenuItem*>(menu()->children()->objectAtIndex(index)); }
  PlayerProfile* profile() const { return AppGlobals::sharedAppGlobals()->currentProfile(); }
  static CCTexture2D* textureOf(const std::string& name) {
    // addImage returns the cached texture for a name already loaded, so comparing pointers with a
    // sprite's texture tells which picture that sprite shows.
    return CCTextureCache::sharedTextureCache()->addImage(name);
  }
  // The layer's sprite child at z that shows the picture, or nullptr.
  CCSprite* spriteShowing(const std::string& name, int64_t z) const {
    CCTexture2D* texture = textureOf(name);
    CCArray* children = layer->children();
    // A null texture ends the loop at once, so a picture that failed to load gives nullptr instead
    // of matching some sprite with no texture.
    for (uint64_t i = 0; texture && i < children->count(); ++i) {
      auto* s = dynamic_cast<CCSprite*>(static_cast<CCNode*>(children->objectAtIndex(i)));
      if (s && s->zOrder() == z && s->texture() == texture) return s;
    }
    return nullptr;
  }


  // Drags a block one cell along its axis (towards larger indices) and lets it settle.
  void moveBlock(int index, double cell = 50) {
    Block* b = block(index);
    // With orient 1 the drag goes cell points along x; with any other orient it goes cell points
    // down along y. With the default 50, a horizontal block moves 50 right and a vertical one 50
    // down on the screen.
    drag(b, b->orient() == 1 ? cell : 0, b->orient() == 1 ? 0 : -cell);
    // The drag is settled before returning, because callers read moveCount and grid cells straight
    // after and expect the move to be counted.
    settle();
  }
  // Blocks sit in the puzzle node under tag 2000 plus their index. A missing index gives nullptr,
  // which the undo test's loop relies on to stop.
  Block* block(int index) const { return static_cast<Block*>(layer->puzzle()->getChildByTag(2000 + index)); }
  // A block's position is relative to the puzzle node, so the puzzle's position is added to get
  // the point where a touch lands on it.
  CGPoint centreOf(Block* b) const {
    return CGPointMake(layer->puzzle()->position().x + b->position().x,
                       layer->puzzle()->position().y + b->position().y);
  }
  void drag(Block* b, double dx, double dy) {
    CGPoint from = centreOf(b);
    touchDown(from);
    // The drag is made in four equal steps rather than one jump: with dx 50 the touch passes x +
    // 12.5, 25, 37.5 and 50 before it lifts.
    for (int i = 1; i <= 4; ++i) touchMove(CGPointMake(from.x + dx * i / 4, from.y + dy * i / 4));
    touchUp();
  }
  // Time on the fake clock, in frames of 1/60 s.
  void seconds(double s) { frame(static_cast<int>(std::lround(s * 60))); }
  // A tap on the top of the screen, where nothing but a page-turning dialog takes it.
  void tapScreen() {
    // Half the width across and 10 points below the top edge; on the 320×480 iPhone that is (160,
    // 470).
    touchDown(CGPointMake(director()->winSize().width / 2, director()->winSize().height - 10));
    touchUp();
  }
  // The layer's first child of that class, or nullptr.
  template <class T>
  T* childOfClass() const {
    // Children are searched in array order, so when several share a class the first in the array
    // is returned.
    for (os::Object* c : *layer->children()) {
      if (auto* found = dynamic_cast<T*>(c)) return found;
    }
    return nullptr;
  }

  // Set by play; the helpers above dereference it, so play must come first.
  Game* layer = nullptr;
};

// --- Layout ---

struct DeviceLayout {
  const char* device;
  double w, h;
  const char* background;
  const char* panel;
  const char* overlay6;
  const char* overlay8;
  double overlay8Y;  // above h
  // Rows measured down from the top: the title at h - A, the puzzle number at h - B, the pack name
  // at h - C or lower, the arrows at h - D, the stars at h - E, and the stamp at h - G outside
  // theme 8.
  double A, B, C, D, E, G;
  // counterX places the moves column. challengeX is the title column's x outside relax; in relax
  // the column sits at w / 2.
  double counterX, challengeX;
  // Arrow x values are offsets from the menu at w / 2. On the iPad the challenge arrows are at
  // -300 and 50.
  double leftRelax, rightRelax, leftChallenge, rightChallenge;
  // buttonsY is the button row's height from the bottom. The four x values are offsets from w / 2,
  // in the order pause, hint, undo, reset.
  double buttonsY, pauseX, hintX, undoX, resetX;
  // Theme 8 offsets: arrows x; right arrow challenge/relax; rows E, A, B (c/r), C, D (c/r).
  double t8Left, t8RightC, t8RightR, t8E, t8A, t8BC, t8BR, t8C, t8DC, t8DR, t8Scale;
};

// One row per device class, in field order. Only the iPhone 5 lifts the theme 8 banner, by 12
// points above the top; the others place it at the top edge.
const DeviceLayout kLayouts[] = {
    {"ipad", 768, 1024, "gamebg-ipad.png", "challengeui-ipad.png", "xmas-board_overlay-ipad.png", "5y-fg-ipad.png", 0,
     60, 110, 166, 110, 144, 100, 624, 264, -300, 300, -300, 50, 44, -260, -85, 85, 260,
     10, -10, -10, -7, -2, -5, -5, -10, -3, -3, 1.01},
    {"iphonex", 375, 812, "gamebg-iphonex.png", "challengeui-iphonex.png", "xmas-board_overlay.png", "5y-fg.png", 0,
     167, 193, 229, 195, 215, 195, 314, 135, -100, 100, -145, 35, 154, -120, -40, 40, 120,
     5, -13, -5, -1, 2, 2, 0, -2, 2, 0, 0.985},
    {"iphone5", 320, 568, "gamebg-568h.png", "challengeui-568h.png", "xmas-board_overlay-568h.png", "5y-fg-568h.png",
     12, 72, 98, 134, 100, 120, 100, 267, 113, -100, 100, -130, 35, 54, -120, -40, 40, 120,
     5, -13, -3, 7, 7, 9, 7, 4, 9, 7, 0.985},
    {"iphone", 320, 480, "gamebg.png", "challengeui.png", "xmas-board_overlay.png", "5y-fg.png", 0,
     40, 66, 100, 68, 88, 68, 267, 113, -100, 100, -130, 35, 26, -120, -40, 40, 120,
     5, -13, -5, -1, 2, 2, 0, -2, 2, 0, 0.985},
};

// A failing case is named by its device instead of by a dump of the struct.
void PrintTo(const DeviceLayout& layout, std::ostream* out) { *out << layout.device; }

class GameLayoutTest : public GameSceneTest, public ::testing::WithParamInterface<DeviceLayout> {};

TEST_P(GameLayoutTest, LaysItselfOutByModeAndTheme) {
  if (!gl) return;
  // kPrefix and kThemes go together by index: theme 0 uses no prefix, theme 6 'xmas-' and theme 8
  // '5y-'.
  const char* const kPrefix[] = {"", "xmas-", "5y-"};
  const int32_t kThemes[] = {0, 6, 8};
  const DeviceLayout& d = GetParam();
  {
    // Nine scenes per device, one for each mode under each theme, opened in turn on the same game
    // state.
    for (uint32_t mode : {0u, 1u, 2u}) {
      for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " theme " + std::to_string(kThemes[t]));
        vardle::test::LogCapture log;
        // Daily play, mode 2, opens pack 0 and the other modes open pack 1, all on puzzle 3.
        play(d.device, mode, mode == 2 ? 0 : 1, 3, kThemes[t]);
        // Any 'no image' line logged while the scene was built means a picture named for this
        // device and theme could not be found.
        for (const std::string& line : log.lines()) EXPECT_EQ(line.find("no image"), std::string::npos) << line;
        bool daily = mode == 2, relax = mode == 0, pad = d.w == 768;
        // Daily play ignores the theme, so its art and offsets are those of theme 0 whatever the
        // config holds.
        int32_t theme = daily ? 0 : kThemes[t];
        std::string prefix = daily ? "" : kPrefix[t];

        // Pictures.
        ASSERT_NE(spriteShowing(prefix + d.background, 0), nullptr);
        CCSprite* panel = spriteShowing(prefix + d.panel, 1);
        ASSERT_NE(panel, nullptr);
        // The challenge panel is placed at (0, h) in every mode and is shown only outside relax.
        EXPECT_EQ(panel->visible(), !relax);
        EXPECT_EQ(panel->position(), CGPointMake(0, d.h));
        // At z 2 the snow overlay is present only under theme 6, and the banner only under theme
        // 8.
        EXPECT_EQ(spriteShowing(d.overlay6, 2) != nullptr, theme == 6);
        CCSprite* banner = spriteShowing(d.overlay8, 2);
        EXPECT_EQ(banner != nullptr, theme == 8);
        if (banner) {
          EXPECT_EQ(banner->position(), CGPointMake(d.w / 2, d.h + d.overlay8Y));
        }

        // Rows and columns, with the anniversary offsets.
        bool t8 = theme == 8;
        // Theme 8 shifts each row by its own offset, with separate relax and challenge values for
        // B and D. For the iPhone, B is 66 + 2 = 68 in challenge play and stays 66 in relax.
        double A = d.A + (t8 ? d.t8A : 0), B = d.B + (t8 ? (relax ? d.t8BR : d.t8BC) : 0);
        double C = d.C + (t8 ? d.t8C : 0), D = d.D + (t8 ? (relax ? d.t8DR : d.t8DC) : 0);
        double E = d.E + (t8 ? d.t8E : 0);
        // Relax centres the title column at w / 2; the other modes move it to challengeX, beside
        // the moves column.
        double x = relax ? d.w / 2 : d.challengeX;
        EXPECT_EQ(child(Game::kPuzzleTitleTag)->position(), CGPointMake(x, d.h - A));
        EXPECT_EQ(child(Game::kPuzzleNumberTag)->position(), CGPointMake(x, d.h - B));
        // The pack's name on row C, or just below the stars where its box would meet theirs.
        const CGPoint name = child(Game::kPackNameTag)->position();
        EXPECT_EQ(name.x, x);
        // The pack name may sit lower than row C but never higher.
        EXPECT_LE(name.y, d.h - C);
        const CGRect nameBox = child(Game::kPackNameTag)->boundingBox();
        const double starsBottom = layer->star(0)->boundingBox().origin.y;
        EXPECT_LE(nameBox.origin.y + nameBox.size.height, starsBottom);
        // If the name moved down, its top lies within one point of the stars' bottom, so it moved
        // no further than it needed to clear them.
        if (name.y < d.h - C) {
          EXPECT_GT(nameBox.origin.y + nameBox.size.height + 1, starsBottom);
        }
        // Under theme 8 the moves column scales its x and uses the shifted A and B rows, and the
        // record label follows the pack name's y instead of row C.
        double counterX = t8 ? d.counterX * d.t8Scale : d.counterX;
        EXPECT_EQ(child(Game::kMovesTitleTag)->position(), CGPointMake(counterX, d.h - (t8 ? A : d.A)));
        EXPECT_EQ(child(Game::kMoveCountTag)->position(), CGPointMake(counterX, d.h - (t8 ? B : d.B)));
        EXPECT_EQ(child(Game::kRecordTag)->position(), CGPointMake(counterX, t8 ? name.y : d.h - d.C));
        for (int64_t tag : {Game::kMovesTitleTag, Game::kMoveCountTag, Game::kRecordTag}) {
          EXPECT_EQ(child(tag)->visible(), !relax) << tag;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(layer->star(i)->position(), CGPointMake(x, d.h - E));
        // The stamp shares the puzzle number's row B under theme 8 and uses row G otherwise.
        EXPECT_EQ(layer->seal()->position(), CGPointMake(x, t8 ? d.h - B : d.h - d.G));
        ccColor3B colour = label(Game::kPackNameTag)->color();
        // Theme 8 tints the pack name to red 122 and blue 48; under other themes both channels
        // stay at 255. Green is not checked.
        EXPECT_EQ(colour.r, t8 ? 122 : 255);
        EXPECT_EQ(colour.b, t8 ? 48 : 255);

        // The button menu at (w/2, 0): arrows on row D, the four buttons on the button row.
        EXPECT_EQ(menu()->position(), CGPointMake(d.w / 2, 0));
        // For the iPhone in challenge play under theme 8, the left arrow is at -130 + 5 = -125 and
        // the right at 35 - 13 = 22.
        double left = (relax ? d.leftRelax : d.leftChallenge) + (t8 ? d.t8Left : 0);
        double right = (relax ? d.rightRelax : d.rightChallenge) + (t8 ? (relax ? d.t8RightR : d.t8RightC) : 0);
        EXPECT_EQ(layer->larrow()->position(), CGPointMake(left, d.h - D));
        EXPECT_EQ(layer->rarrow()->position(), CGPointMake(right, d.h - D));
        const double xs[] = {d.pauseX, d.hintX, d.undoX, d.resetX};
        // The menu's first four items are the buttons in this order. Item 1 is the hint toggle and
        // item 4 the left arrow, so inserting an item would shift every index checked here.
        for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(item(i)->position(), CGPointMake(xs[i], d.buttonsY)) << i;
        EXPECT_EQ(item(1)->tag(), Game::kHintToggleTag);
        EXPECT_EQ(item(4), layer->larrow());

        // Button pictures: "5y-" under theme 8, snow caps under theme 6.
        std::string pause = (t8 ? "5y-" : "") + std::string(pad ? "btn_pause-hd.png" : "btn_pause.png");
        auto* pauseItem = static_cast<CCMenuItemSprite*>(item(0));
        EXPECT_EQ(static_cast<CCSprite*>(pauseItem->normalImage())->texture(), textureOf(pause));
        bool capped = false;
        CCArray* kids = pauseItem->children();
        // The snow cap is a child sprite on the pause item rather than a change of its image, so
        // the item's children are searched for its texture.
        for (uint64_t i = 0; kids && i < kids->count(); ++i) {
          auto* s = dynamic_cast<CCSprite*>(static_cast<CCNode*>(kids->objectAtIndex(i)));
          capped = capped || (s && s->texture() == textureOf(pad ? "xmas-btn_pause-hd.png" : "xmas-btn_pause.png"));
        }
        EXPECT_EQ(capped, theme == 6);
      }
    }
  }
}

// Each device in kLayouts becomes its own case, named by its device string.
INSTANTIATE_TEST_SUITE_P(Devices, GameLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<DeviceLayout>& info) { return info.param.device; });

// --- Controls keep apart, inside their panels and the screen ---

// A node's box on the screen, in points from the bottom left.
struct Box {
  // World points: x0, y0 is the lower left corner and x1, y1 the upper right.
  double x0, y0, x1, y1;
};
// Both corners of the content box are mapped to world space and then sorted, so a flipped node
// still gives x0 <= x1 and y0 <= y1.
Box screenBox(CCNode* node) {
  CGSize size = node->contentSize();
  CGPoint a = node->convertToWorldSpace(CGPointZero);
  CGPoint b = node->convertToWorldSpace(CGPointMake(size.width, size.height));
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

struct Control {
  std::string name;
  Box box;
};

// The shown items of a menu, each named by what it is and where its centre stands.
std::vector<Control> shownItems(CCNode* menu, const std::string& what) {
  // A null menu yields an empty list.
  std::vector<Control> out;
  for (uint64_t i = 0; menu && i < menu->children()->count(); ++i) {
    auto* item = static_cast<CCNode*>(menu->children()->objectAtIndex(i));
    // Hidden items are skipped, so an arrow hidden on the first or last puzzle is neither counted
    // nor checked for overlap.
    if (!item->visible()) continue;
    Box b = screenBox(item);
    // The name carries the item's centre. For example, an item spanning x 10 to 50 and y 20 to 60
    // reads 'play bar button at (30, 40)', so a failure points to the button.
    out.push_back({os::format("%s at (%g, %g)", what.c_str(), (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2), b});
  }
  return out;
}

// Every control lies inside the frame, and no two overlap (touching edges is fine).
void expectApartInside(const std::vector<Control>& controls, const Box& frame, const std::string& where) {
  // Edges may cross by up to 0.001 points without counting, which absorbs rounding from the
  // world-space conversion.
  constexpr double kSlack = 1e-3;
  for (size_t i = 0; i < controls.size(); ++i) {
    const Box& a = controls[i].box;
    EXPECT_TRUE(a.x0 >= frame.x0 - kSlack && a.y0 >= frame.y0 - kSlack && a.x1 <= frame.x1 + kSlack &&
                a.y1 <= frame.y1 + kSlack)
        << controls[i].name << " " << a << " leaves " << where << " " << frame;
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Box& b = controls[j].box;
      // The inequalities are strict on both axes, so boxes that only share an edge, with one box's
      // x1 equal to the other's x0, do not count as overlapping.
      bool overlap = a.x0 < b.x1 - kSlack && b.x0 < a.x1 - kSlack && a.y0 < b.y1 - kSlack && b.y0 < a.y1 - kSlack;
      EXPECT_FALSE(overlap) << controls[i].name << " " << a << " overlaps " << controls[j].name << " " << b << " in "
                            << where;
    }
  }
}

struct ScreenCase {
  const char* device;
  double scale;  // content scale factor
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.device; }

class ControlsApart : public GameSceneTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  void TearDown() override {
    // ccContentScaleFactor is global; putting it back to 1 keeps a retina case's scale from
    // reaching later tests.
    ccContentScaleFactor = 1;
    GameSceneTest::TearDown();
  }
};

// The play bar, the result dialog's four buttons and the share dialog's three, at the art's own sizes.
TEST_P(ControlsApart, PlayBarResultAndShareButtons) {
  if (!gl) return;
  ccContentScaleFactor = GetParam().scale;
  play(GetParam().device, 1, 1, 1);  // the second puzzle: both arrows show
  CGSize win = director()->winSize();
  const Box screen{0, 0, win.width, win.height};
  std::vector<Control> bar = shownItems(menu(), "play bar button");
  // Six shown items: the four buttons and both arrows.
  ASSERT_EQ(bar.size(), 6u);
  expectApartInside(bar, screen, "the screen");

  // Solving at exactly bestMove moves and running one frame brings up the result dialog under
  // kResultDialogTag.
  layer->setMoveCount(static_cast<uint32_t>(layer->bestMove()));
  layer->puzzleSolved();
  frame();
  auto* result = dynamic_cast<PuzzleSolvedDialog*>(child(Game::kResultDialogTag));
  ASSERT_NE(result, nullptr);
  Box resultPanel = screenBox(result->panel());
  // A one-item list only checks that the panel lies on the screen, since there is nothing for it
  // to overlap.
  expectApartInside({{"result panel", resultPanel}}, screen, "the screen");
  std::vector<Control> buttons = shownItems(result->getChildByTag(kDialogMenuTag), "result button");
  ASSERT_EQ(buttons.size(), 4u);
  // The buttons are checked against the result panel rather than the screen, so each must lie
  // inside the panel.
  expectApartInside(buttons, resultPanel, "the result panel");

  result->onShare(nullptr);
  seconds(1.5);  // the share dialog has slid in
  SocialShareDialog* share = nullptr;
  // The first SocialShareDialog among the result dialog's children is kept, and any later one is
  // ignored.
  for (os::Object* c : *result->children()) share = share ? share : dynamic_cast<SocialShareDialog*>(c);
  ASSERT_NE(share, nullptr);
  Box sharePanel = screenBox(share->panel());
  expectApartInside({{"share panel", sharePanel}}, screen, "the screen");
  std::vector<Control> shareButtons = shownItems(share->buttonMenu(), "share button");
  ASSERT_EQ(shareButtons.size(), 3u);
  expectApartInside(shareButtons, sharePanel, "the share panel");
}

// Retina cases run at scale 2. Hyphens in the device names become underscores because gtest
// parameter names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Devices, ControlsApart,
                         ::testing::Values(ScreenCase{"iphone", 1}, ScreenCase{"iphone-retina", 2},
                                           ScreenCase{"iphone5", 2}, ScreenCase{"iphonex", 2},
                                           ScreenCase{"ipad", 1}, ScreenCase{"ipad-retina", 2}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           std::string name = info.param.device;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(GameSceneTest, BuildsItsNodeTreeInOrder) {
  if (!gl) return;
  // The iPhone in challenge play under theme 8, so the banner is the first node at z 2.
  play("iphone", 1, 1, 3, 8);
  EXPECT_EQ(layer->tag(), Game::kLayerTag);
  // At z 2: overlay, stars, menu, labels, puzzle node.
  std::vector<CCNode*> atTwo;
  CCArray* children = layer->children();
  for (uint64_t i = 0; i < children->count(); ++i) {
    auto* node = static_cast<CCNode*>(children->objectAtIndex(i));
    if (node->zOrder() == 2) atTwo.push_back(node);
  }
  // Twelve nodes at z 2: the banner, three stars, the menu, six labels from kMovesTitleTag to
  // kPackNameTag, and the puzzle node last.
  ASSERT_EQ(atTwo.size(), 12u);
  EXPECT_EQ(atTwo[0], spriteShowing("5y-fg.png", 2));
  EXPECT_EQ(atTwo[1], layer->star(0));
  EXPECT_EQ(atTwo[4], menu());
  EXPECT_EQ(atTwo[5]->tag(), Game::kMovesTitleTag);
  EXPECT_EQ(atTwo[10]->tag(), Game::kPackNameTag);
  EXPECT_EQ(atTwo[11], layer->puzzle());
  // The stamp is at z 20, above everything at z 2, and drawn at opacity 120 out of 255.
  EXPECT_EQ(layer->seal()->zOrder(), 20);
  EXPECT_EQ(layer->seal()->opacity(), 120);
  // On the 320×480 iPhone the puzzle node stands at (10, 58) over a 300×300 board.
  EXPECT_EQ(layer->puzzle()->position(), CGPointMake(10, 58));
  EXPECT_EQ(layer->board()->contentSize(), CGSizeMake(300, 300));
}

// --- Moving between puzzles ---

TEST_F(GameSceneTest, NextAndPreviousFollowTheWrapRule) {
  if (!gl) return;
  struct Case {
    uint32_t mode, pack, puzzle;
    bool next;
    bool moved;
    uint32_t pack2, puzzle2;
    bool left, right;  // arrows shown (and enabled) on the puzzle then started
  };
  // In these cases puzzles run 0 to 9 in each pack. Going past 9 goes to the next pack's puzzle 0,
  // and past pack 5 back to pack 0. Daily play stays in pack 0, and going back from puzzle 0 never
  // wraps.
  const Case cases[] = {
      {0, 1, 3, true, true, 1, 4, true, true},
      {0, 1, 8, true, true, 1, 9, true, false},   // onto the last: no right arrow
      {1, 2, 9, true, true, 3, 0, false, true},   // from the last: the next pack's first
      {1, 5, 9, true, true, 0, 0, false, true},   // from the last pack: pack 0
      {2, 0, 9, true, true, 0, 0, false, true},   // daily: the one daily pack again
      {0, 1, 1, false, true, 1, 0, false, true},  // back onto the first: no left arrow
      {1, 3, 0, false, false, 3, 0, false, true}, // no wrap backwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.pack) + "/" + std::to_string(c.puzzle));
    play("iphone", c.mode, c.pack, c.puzzle);
    // When the move fails, startPuzzle is not run and the profile keeps its pack and puzzle, as in
    // the backwards case from 3/0.
    bool moved = c.next ? layer->nextPuzzle() : layer->previousPuzzle();
    EXPECT_EQ(moved, c.moved);
    if (moved) layer->startPuzzle();
    EXPECT_EQ(profile()->currentPack(), c.pack2);
    EXPECT_EQ(profile()->currentPuzzle(), c.puzzle2);
    EXPECT_EQ(layer->larrow()->visible(), c.left);
    EXPECT_EQ(layer->larrow()->isEnabled(), c.left);
    EXPECT_EQ(layer->rarrow()->visible(), c.right);
    EXPECT_EQ(layer->rarrow()->isEnabled(), c.right);
    // Written at once.
    EXPECT_EQ(queryUsersInt(c.mode == 0 ? "SELECT puzzle1 FROM profiles" : c.mode == 1 ? "SELECT puzzle2 FROM profiles"
                                                                                     : "SELECT puzzle3 FROM profiles"),
              c.puzzle2);
    // The label counts puzzles from 1, so puzzle 4 reads '5'.
    EXPECT_EQ(label(Game::kPuzzleNumberTag)->string(), std::to_string(c.puzzle2 + 1));
  }
}

TEST_F(GameSceneTest, AProfileOnAPuzzleThatDoesNotExistStartsTheFirst) {
  if (!gl) return;
  vardle::test::LogCapture log;
  // Pack 9, puzzle 40 lies beyond the content, so the scene falls back to pack 0, puzzle 0, logs
  // the bad pack, and still loads its blocks.
  play("iphone", 1, 9, 40);
  EXPECT_EQ(profile()->currentPack(), 0u);
  EXPECT_EQ(profile()->currentPuzzle(), 0u);
  EXPECT_TRUE(log.contains("pack 9"));
  ASSERT_NE(block(0), nullptr);
}

TEST_F(GameSceneTest, EachActionAsksItsAlertAndEachButtonDoesItsPart) {
  if (!gl) return;
  struct Case {
    const char* action;  // "next", "prev", "reset"
    bool moves;
    int64_t tag;
    int64_t button;
    uint32_t puzzleAfter;
    uint32_t movesAfter;
  };
  // Tags 4100, 4101 and 4104 are the alerts for next, previous and reset after a move. Button 0
  // acts and clears the moves; button 1 keeps puzzle 3 and its one move. With no moves, next and
  // previous act at once without an alert.
  const Case cases[] = {
      {"next", true, 4100, 0, 4, 0},  {"next", true, 4100, 1, 3, 1},  // "dlg_no" keeps the moves
      {"prev", true, 4101, 0, 2, 0},  {"prev", true, 4101, 1, 3, 1},
      {"reset", true, 4104, 0, 3, 0}, {"reset", true, 4104, 1, 3, 1},
      {"next", false, 0, -1, 4, 0},   {"prev", false, 0, -1, 2, 0},  // no moves: no question
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " button " + std::to_string(c.button));
    play("iphone", 1, 1, 3);
    if (c.moves) moveBlock(1);
    ASSERT_EQ(layer->moveCount(), c.moves ? 1u : 0u);
    std::string action = c.action;
    if (action == "next") layer->nextPuzzleButtonDidPress(nullptr);
    if (action == "prev") layer->prevPuzzleButtonDidPress(nullptr);
    if (action == "reset") layer->resetButtonDidPress(nullptr);
    EXPECT_EQ(shownAlertTag(), c.tag);
    if (c.tag) {
      const UIAlertView* alert = UIWindow::shownAlert();
      EXPECT_EQ(alert->buttonTitles().front(), "dlg_yes");
      // The reset alert has a third button; the others have two.
      EXPECT_EQ(alert->buttonTitles().size(), c.tag == 4104 ? 3u : 2u);
      EXPECT_EQ(alert->title(), "dlg_puzzle_progress");
      pressAlert(c.button);
    }
    // settle runs even when no alert was shown, so the change of puzzle has finished before the
    // checks.
    settle();
    EXPECT_EQ(profile()->currentPuzzle(), c.puzzleAfter);
    EXPECT_EQ(layer->moveCount(), c.movesAfter);
    EXPECT_EQ(label(Game::kMoveCountTag)->string(), std::to_string(c.movesAfter));
  }
}

TEST_F(GameSceneTest, WithTheHintOnTheArrowsResetAndUndoAskTheHintQuestions) {
  if (!gl) return;
  struct Case {
    const char* action;
    int64_t tag;
    const char* title;
    uint32_t puzzleAfterYes;
  };
  const Case cases[] = {
      {"next", 4108, "dlg_hint_progress", 4},
      {"prev", 4107, "dlg_hint_progress", 2},
      {"reset", 4103, "game_reset_title", 3},
      {"undo", 4105, "dlg_hint_progress", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    play("iphone", 1, 1, 3);
    // With the undo tutorial off, the first undo shows the alert instead of the tutorial dialog.
    AppGlobals::sharedAppGlobals()->config()->setTutorial_undo(0);
    std::string action = c.action;
    // Reset and undo need a move to act on; with the hint on, the arrows ask even when no move was
    // made.
    if (action == "reset" || action == "undo") moveBlock(1);
    layer->puzzle()->setHintActivated(true);
    if (action == "next") layer->nextPuzzleButtonDidPress(nullptr);
    if (action == "prev") layer->prevPuzzleButtonDidPress(nullptr);
    if (action == "reset") layer->resetButtonDidPress(nullptr);
    if (action == "undo") layer->undoButtonDidPress(nullptr);
    ASSERT_EQ(shownAlertTag(), c.tag);
    EXPECT_EQ(UIWindow::shownAlert()->title(), c.title);
    // The undo alert, 4105, has three buttons; the others have two.
    EXPECT_EQ(UIWindow::shownAlert()->numberOfButtons(), c.tag == 4105 ? 3 : 2);
    if (c.tag == 4105) {
      // The undo past the hint's start asks no "Use a hint?": it undoes, restarts, or does nothing.
      EXPECT_EQ(UIWindow::shownAlert()->buttonTitles(),
                (std::vector<std::string>{"dlg_undo", "game_menu_restart", "game_dlg_cancle"}));
    }
    // Button 0 confirms: next and previous move one puzzle on or back, while reset and undo stay
    // on puzzle 3.
    pressAlert(0);
    EXPECT_EQ(profile()->currentPuzzle(), c.puzzleAfterYes);
    layer->puzzle()->setHintActivated(false);
  }
}

TEST_F(GameSceneTest, NeverResetSwitchesTheConfirmationOffForGood) {
  if (!gl) return;
  play("iphone", 0, 1, 3);
  moveBlock(1);
  layer->resetButtonDidPress(nullptr);
  // Button 2 of the reset alert is the never-ask choice. pressAlert returns the tag of the alert
  // it pressed, here 4104, and the reset still happens.
  EXPECT_EQ(pressAlert(2), 4104);
  settle();
  EXPECT_EQ(layer->moveCount(), 0u);
  // The choice is written to the config row at once.
  EXPECT_EQ(queryUsersInt("SELECT never_reset_puzzle FROM config"), 1);
  moveBlock(1);
  layer->resetButtonDidPress(nullptr);
  // With the confirmation off, reset acts without an alert and leaves the reset button disabled at
  // zero moves.
  EXPECT_EQ(shownAlertTag(), 0);
  EXPECT_EQ(layer->moveCount(), 0u);
  EXPECT_FALSE(layer->resetButton()->isEnabled());
}

TEST_F(GameSceneTest, TheFirstUndoExplainsItselfAndUndoesOneMoveWhenClosed) {
  if (!gl) return;
  play("iphone", 0, 1, 3);
  // A tutorial_undo of 1 makes the next undo open the tutorial dialog.
  AppGlobals::sharedAppGlobals()->config()->setTutorial_undo(1);
  moveBlock(1);
  GridCell afterFirst = block(1)->gridPos();
  int second = 0;
  while (layer->moveCount() < 2 && block(second)) moveBlock(second++);
  ASSERT_EQ(layer->moveCount(), 2u);

  layer->undoButtonDidPress(nullptr);
  auto* dialog = childOfClass<UndoTutorialDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->zOrder(), 20);
  EXPECT_EQ(layer->moveCount(), 2u);  // nothing undone yet
  EXPECT_FALSE(menu()->isTouchEnabled());
  // The flag is cleared and written as soon as the dialog opens, so the tutorial shows only once
  // even if the dialog is never closed.
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->config()->tutorial_undo(), 0);
  EXPECT_EQ(queryUsersInt("SELECT tutorial_undo FROM config"), 0);

  // A tap before the tap line shows is ignored; the first one after it closes the one page.
  seconds(0.6);
  tapScreen();
  seconds(0.8);
  // By 1.4 s after the undo press the dialog is on its page and takes taps.
  EXPECT_EQ(dialog->page(), 1u);
  EXPECT_TRUE(dialog->isTapEnabled());
  tapScreen();
  seconds(0.3);
  EXPECT_EQ(childOfClass<UndoTutorialDialog>(), nullptr);
  // Closing the dialog performs the one undo that was asked for: two moves become one, and block 1
  // is back where the first move left it.
  EXPECT_EQ(layer->moveCount(), 1u);
  EXPECT_EQ(block(1)->gridPos(), afterFirst);
  EXPECT_TRUE(menu()->isTouchEnabled());

  // The next undo is immediate.
  layer->undoButtonDidPress(nullptr);
  settle();
  EXPECT_EQ(layer->moveCount(), 0u);
  // Block 1 is back on the cell where the puzzle started it.
  EXPECT_EQ(block(1)->gridPos(), (GridCell{2, 3}));
}

TEST_F(GameSceneTest, MoveCountReachesTheLabelOnlyThroughUpdateMoveCount) {
  if (!gl) return;
  play("iphone", 1, 1, 3);
  layer->setMoveCount(5);
  // setMoveCount alone leaves the label at '0'; only updateMoveCount writes the count and enables
  // reset.
  EXPECT_EQ(label(Game::kMoveCountTag)->string(), "0");
  layer->updateMoveCount();
  EXPECT_EQ(label(Game::kMoveCountTag)->string(), "5");
  EXPECT_TRUE(layer->resetButton()->isEnabled());
}

// --- Record, stars and stamp ---

TEST_F(GameSceneTest, RecordLabelAndStarsShowTheBest) {
  if (!gl) return;
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(3, 1, 1, 14);  // minimum 13, within 10 more: two stars
  play("iphone", 1, 1, 3);
  // The record label reads best/minimum: 14 from the stored moves and 13 the puzzle's minimum.
  EXPECT_EQ(label(Game::kRecordTag)->string(), "game_record 14/13");
  EXPECT_TRUE(layer->star(1)->visible());
  EXPECT_FALSE(layer->star(0)->visible() || layer->star(2)->visible());
  EXPECT_FALSE(layer->seal()->visible());
  layer->nextPuzzle();
  layer->startPuzzle();
  // On puzzle 4, with nothing stored, the best shows '--' and the minimum 14, and the middle star
  // is hidden.
  EXPECT_EQ(label(Game::kRecordTag)->string(), "game_record --/14");
  EXPECT_FALSE(layer->star(1)->visible());
}

// The pack's name, measured, clears the stars above it on every device in challenge and daily play, in Latin letters
// and in Thai, whose marks reach high above the line: the name's box meets no star's, and a name that clears them on
// its row stays there. A name too wide for the puzzle's box on the panel (the Russian "Original Free") is drawn
// smaller to fit inside it; one that fits keeps its size.
TEST_F(GameSceneTest, ThePackNameNeverRunsUnderTheStarsNorOutOfItsBox) {
  if (!gl) return;
  for (const DeviceLayout& d : kLayouts) {
    const char* device = d.device;
    const CGPoint row = CGPointMake(d.challengeX, d.h - d.C);
    for (uint32_t mode : {1u, 2u}) {
      play(device, mode, mode == 2 ? 0 : 1, 3);
      for (const char* name : {"Beginner", "\u0E41\u0E1E\u0E47\u0E01\u0E40\u0E23\u0E34\u0E48\u0E21\u0E15\u0E49\u0E19",
                               "\u0E1B\u0E23\u0E34\u0E28\u0E19\u0E32\u0E23\u0E32\u0E22\u0E27\u0E31\u0E19",
                               "\u041E\u0440\u0438\u0433\u0438\u043D\u0430\u043B \u0431\u0435\u0441\u043F\u043B"
                               "\u0430\u0442\u043D\u043E"}) {
        SCOPED_TRACE(std::string(device) + " mode " + std::to_string(mode) + " " + name);
        label(Game::kPackNameTag)->setString(name);
        // layOutPackName is called by hand because the text is changed after the scene first
        // placed it.
        layer->layOutPackName();
        const CGRect box = label(Game::kPackNameTag)->boundingBox();
        const double widest = d.w == 768 ? Game::kPackNameWidthTablet : Game::kPackNameWidthPhone;
        // 0.01 points of slack on the width limit allow for rounding in the scaled box.
        EXPECT_LE(box.size.width, widest + 0.01);
        const double drawn = label(Game::kPackNameTag)->contentSize().width;
        // A name whose unscaled width fits must keep scale 1; a wider one may be drawn smaller.
        if (drawn <= widest) EXPECT_EQ(label(Game::kPackNameTag)->scale(), 1.0f);
        // Starts far above any screen, so the first min replaces it.
        double starsBottom = 1e9;
        for (int i = 0; i < 3; ++i) {
          EXPECT_FALSE(CGRectIntersectsRect(box, layer->star(i)->boundingBox())) << i;
          starsBottom = std::min(starsBottom, static_cast<double>(layer->star(i)->boundingBox().origin.y));
        }
        const CGPoint at = label(Game::kPackNameTag)->position();
        EXPECT_EQ(at.x, row.x);
        EXPECT_LE(at.y, row.y);
        // Moved no further than it must.
        if (at.y < row.y) {
          EXPECT_GT(box.origin.y + box.size.height + 1, starsBottom);
        }
      }
    }
  }
}

TEST_F(GameSceneTest, TheStampTiltsBetweenTwentyAndFortyDegreesEitherWay) {
  if (!gl) return;
  AppGlobals* globals = start();
  // A stored result for the puzzle about to be played makes the stamp show.
  globals->setMovesForPuzzle(3, 1, 0, 20);
  play("iphone", 0, 1, 3);
  int positive = 0, negative = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Each seed fixes what random returns, so the 40 starts give repeatable angles, and each sign
    // must turn up more than five times.
    srandom(seed);
    layer->startPuzzle();
    ASSERT_TRUE(layer->seal()->visible());
    float angle = layer->seal()->rotation();
    EXPECT_GE(std::fabs(angle), 20.0f);
    EXPECT_LE(std::fabs(angle), 40.0f);
    (angle > 0 ? positive : negative) += 1;
  }
  EXPECT_GT(positive, 5);
  EXPECT_GT(negative, 5);
  layer->nextPuzzle();
  layer->startPuzzle();
  // The next puzzle, with no stored result, hides the stamp.
  EXPECT_FALSE(layer->seal()->visible());
}

// --- Clock, pause board, slide ---

TEST_F(GameSceneTest, TheClockCountsSecondsUnderThePauseBoardNotWhileTheDirectorIsPaused) {
  if (!gl) return;
  play("iphone", 1, 1, 3);
  seconds(3.5);
  // The clock counts whole seconds, so 3.5 s reads 3.
  EXPECT_EQ(layer->timeCount(), 3u);
  layer->pauseButtonDidPress(nullptr);
  layer->pauseButtonDidPress(nullptr);  // a second press opens no second board
  int boards = 0;
  CCArray* children = layer->children();
  for (uint64_t i = 0; i < children->count(); ++i) {
    boards += static_cast<CCNode*>(children->objectAtIndex(i))->tag() == Game::kPauseDialogTag;
  }
  EXPECT_EQ(boards, 1);
  EXPECT_FALSE(menu()->isTouchEnabled());
  seconds(2);
  // The clock kept running under the pause board: 3 + 2 = 5.
  EXPECT_EQ(layer->timeCount(), 5u);
  director()->pause();
  seconds(3);
  // While the director is paused, no seconds are counted.
  EXPECT_EQ(layer->timeCount(), 5u);
  director()->resume();
  seconds(1.1);
  // 1.1 s after resuming adds one second.
  EXPECT_EQ(layer->timeCount(), 6u);
  moveBlock(1);
  layer->restartPuzzle();
  seconds(1);
  // Restarting the puzzle keeps the clock going, 6 + 1 = 7; only a new puzzle sets it back to 0.
  EXPECT_EQ(layer->timeCount(), 7u);
  layer->nextPuzzle();
  layer->startPuzzle();
  EXPECT_EQ(layer->timeCount(), 0u);
}

TEST_F(GameSceneTest, LeavingTheSceneRemovesThePauseBoard) {
  if (!gl) return;
  play("iphone", 1, 1, 3);
  layer->pauseButtonDidPress(nullptr);
  ASSERT_NE(child(Game::kPauseDialogTag), nullptr);
  // retain keeps the layer alive across onExit, and onEnter returns it to the entered state before
  // release.
  layer->retain();
  layer->onExit();
  EXPECT_EQ(child(Game::kPauseDialogTag), nullptr);
  layer->onEnter();
  layer->release();
}

TEST_F(GameSceneTest, TheSolvedBoardSlidesOutAndTheNextSlidesIn) {
  if (!gl) return;
  play("iphone", 1, 1, 3);
  layer->puzzleReady(false);
  layer->previousPuzzleMoveOut();
  seconds(0.45);
  // After 0.45 s of the 0.5 s slide, the board's x lies between 10 - 256 = -246 and 10 - 320 =
  // -310.
  EXPECT_LT(layer->puzzle()->position().x, 10 - 320 * 0.8);  // on its way out to the left
  EXPECT_GT(layer->puzzle()->position().x, 10 - 320);
  seconds(0.05);
  frame();
  EXPECT_EQ(layer->puzzle()->position(), CGPointMake(10 + 320, 58));  // out at 0.5 s, then put right of the window
  EXPECT_EQ(profile()->currentPuzzle(), 4u);
  // The menu stays off while the next board slides in.
  EXPECT_FALSE(menu()->isTouchEnabled());
  seconds(0.5);
  EXPECT_EQ(layer->puzzle()->position(), CGPointMake(10, 58));
  // At 1 s the new board stands at (10, 58), and both the menu and the puzzle take touches again.
  EXPECT_TRUE(menu()->isTouchEnabled());
  EXPECT_TRUE(layer->puzzle()->isTouchEnabled());
  moveBlock(1);
  EXPECT_EQ(layer->moveCount(), 1u);
}

// --- Reminder opt-in ---

TEST_F(GameSceneTest, TheOptInRuleCountsDailyAndPackSolves) {
  if (!gl) return;
  AppGlobals* globals = start();
  struct Case {
    double daily, eachPack;
    // packs counts the counters filled from the start of kPackCounters; the rest are set to 0.
    int packs;  // how many of the twelve pack counters hold eachPack
    bool canSend, asked;
    bool wanted;
  };
  // In these cases an opt-in is wanted at 3 daily solves, at 7 packs with one solve each, and at 2
  // packs with 4 each, but not at 2 daily solves, 6 packs of one, or 6 solves in a single pack.
  // Allowed sending or an earlier ask turns it off at 3 daily solves.
  const Case cases[] = {
      {2, 0, 0, false, false, false}, {3, 0, 0, false, false, true},   {0, 1, 6, false, false, false},
      {0, 1, 7, false, false, true},  {0, 6, 1, false, false, false},  {0, 4, 2, false, false, true},
      {3, 0, 0, true, false, false},    {3, 0, 0, false, true, false},
  };
  const char* const kPackCounters[] = {
      "relax.beginner.count",     "challenge.beginner.count", "relax.intermediate.count",
      "challenge.intermediate.count", "relax.advanced.count", "challenge.advanced.count",
      "relax.expert.count",       "challenge.expert.count",   "relax.original.count",
      "challenge.original.count", "relax.starterpack.count",  "challenge.starterpack.count"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.daily) + " " + std::to_string(c.eachPack) + "x" + std::to_string(c.packs));
    Statistics* stats = globals->statistics();
    stats->setValue(c.daily, "dailypuzzle.puzzles.count");
    for (int i = 0; i < 12; ++i) stats->setValue(i < c.packs ? c.eachPack : 0, kPackCounters[i]);
    NotificationManager* notifications = NotificationManager::sharedNotificationManager();
    notifications->setCanSentNotifiy(c.canSend);
    notifications->setAskedOptinDailyPuzzle(c.asked);
    // wantsOptIn is static and needs no scene; the cases change only the shared statistics and the
    // notification manager's flags.
    EXPECT_EQ(Game::wantsOptIn(), c.wanted);
  }
}

TEST_F(GameSceneTest, TheOptInIsOfferedAndTheOfferRecorded) {
  if (!gl) return;
  play("iphone", 1, 1, 3);
  AppGlobals::sharedAppGlobals()->statistics()->setValue(5, "dailypuzzle.puzzles.count");
  NotificationManager::sharedNotificationManager()->setCanSentNotifiy(false);
  NotificationManager::sharedNotificationManager()->setAskedOptinDailyPuzzle(false);
  ASSERT_TRUE(Game::wantsOptIn());
  uint64_t before = layer->children()->count();
  // With the opt-in wanted, puzzleReady adds exactly one child, the offer, and marks the offer as
  // asked, which the rule above turns into not wanted.
  layer->puzzleReady();
  EXPECT_EQ(layer->children()->count(), before + 1);
  EXPECT_TRUE(NotificationManager::sharedNotificationManager()->askedOptinDailyPuzzle());
}

// --- A play layer without hooks ---

struct PlainGame : GameBase {
  static PlainGame* make() {
    return os::create<PlainGame>([](PlainGame* game) {
      if (!game->init()) return false;
      // adopt hands the created board to board_.
      game->board_.adopt(os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); }));
      game->board_->setContentSize(CGSizeMake(300, 300));
      game->puzzle_ = Puzzle::puzzleWithGame(game);
      // The puzzle sits at the board's position, so block positions plus the puzzle's position
      // give the touch points used below.
      game->puzzle_->setPosition(game->board_->getBoardPosition());
      game->addChild(game->puzzle_.get(), 2);
      return true;
    });
  }
};

TEST_F(PuzzleTest, AHooklessLayerHostsAPuzzleAndCountsItsMoves) {
  if (!gl) return;
  start();
  scene = CCScene::node();
  PlainGame* plain = PlainGame::make();
  scene->addChild(plain);
  director()->runWithScene(scene);
  CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
  plain->puzzle()->loadPuzzle(0, 1, 0, false, false);
  plain->puzzle()->setIsTouchEnabled(true);
  frame();
  // Block 1 sits at tag 2001; one 50-point drag right counts one move.
  auto* three = static_cast<Block*>(plain->puzzle()->getChildByTag(2001));
  CGPoint from = CGPointMake(plain->puzzle()->position().x + three->position().x,
                             plain->puzzle()->position().y + three->position().y);
  touchDown(from);
  touchMove(CGPointMake(from.x + 50, from.y));
  touchUp();
  settle();
  EXPECT_EQ(plain->moveCount(), 1u);
  // The key block slides out with nothing further.
  auto* key = static_cast<Block*>(plain->puzzle()->getChildByTag(2000));
  from = CGPointMake(plain->puzzle()->position().x + key->position().x,
                     plain->puzzle()->position().y + key->position().y);
  touchDown(from);
  // Eight 25-point steps carry the key block 200 points to the right, and a further 60 frames let
  // it finish leaving the board.
  for (int i = 1; i <= 8; ++i) touchMove(CGPointMake(from.x + 25 * i, from.y));
  touchUp();
  frame(60);
  EXPECT_TRUE(plain->puzzle()->solved());
  EXPECT_FALSE(key->visible());
  // The key block's slide out counts as the second move.
  EXPECT_EQ(plain->moveCount(), 2u);
}

}  // namespace
}  // namespace puzzle_test
