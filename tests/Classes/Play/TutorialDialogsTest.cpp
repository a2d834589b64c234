// The tutorials' dialogs and overlays on a headless director: the paged board (page turning, its entry and exit,
// the tap line), the instruction board's movements and its reports, the introduction, finale and banner boards,
// the overlay toolbox's dialogs, finger and markers; and every close path with a parent that takes the dialog, or
// itself, away (run under the sanitizer build).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/BannerDialog.h"
#include "Classes/Play/FinaleDialog.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/InstructionHelper.h"
#include "Classes/Play/IntroduceDialog.h"
#include "Classes/Play/TutorialDialog.h"
#include "Classes/Play/TutorialHosts.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItem.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTextureCache.h"
#include "tests/Classes/Menu/MenuFixture.h"

namespace menu_test {
namespace {

namespace fs = std::filesystem;

// A puzzle node that counts its restarts.
struct CountingPuzzle : Puzzle {
  // Counts the restart first and then runs the base restart, so the puzzle still restarts;
  // StandInTutorial::restarts reads this count back.
  void restartPuzzle() override {
    ++restarts;
    Puzzle::restartPuzzle();
  }
  // Starts at zero for each puzzle; the retry test expects exactly 1 after one Retry press.
  int restarts = 0;
};

// The solo tutorial's play layer as the dialogs see it: a Game that builds nothing and records what it is told.
// Its exitTutorial takes every child and then itself away, as the real one does.
struct StandInTutorial : Game, IngameTutorialHost {
  // Builds through os::create with an init step that fails when Game::init fails. It then adopts a
  // CountingPuzzle tied to this layer as puzzle_, which is what lets restarts() cast puzzle() to
  // CountingPuzzle.
  static StandInTutorial* make() {
    return os::create<StandInTutorial>([](StandInTutorial* layer) {
      if (!layer->init()) return false;
      layer->puzzle_.adopt(os::createOwned<CountingPuzzle>([&](CountingPuzzle* p) { return p->initWithGame(layer); }));
      return true;
    });
  }
  // Answers true; every hook below records a fixed token in `calls` instead of acting, so tests
  // compare whole sequences such as {"menu:0", "menu:1"} in order.
  bool buildsItself() const override { return true; }
  void menuTouchenable(bool enabled) override { note(enabled ? "menu:1" : "menu:0"); }
  void setDimScreen(bool dim) override { note(dim ? "dim:1" : "dim:0"); }
  // Notes first, while the layer is still whole, so onMessage sees "exitTutorial". No member is
  // read after the two removals.
  void exitTutorial() override {
    note("exitTutorial");
    removeAllChildrenWithCleanup(true);
    removeFromParentAndCleanup(true);
  }
  void puzzleReady(bool ready) override { note(ready ? "puzzleReady:1" : "puzzleReady:0"); }
  void updateMoveCount() override { note("updateMoveCount"); }
  // Appends to `calls` and then forwards to onMessage when one is set. The Skip test needs the
  // forward because `calls` goes away with the layer.
  void note(const std::string& message) {
    calls.push_back(message);
    if (onMessage) onMessage(message);
  }
  // The static_cast holds only for layers built by make, whose puzzle is a CountingPuzzle.
  int restarts() const { return static_cast<CountingPuzzle*>(puzzle())->restarts; }

  std::vector<std::string> calls;
  std::function<void(const std::string&)> onMessage;
};

// The two-player tutorial's lobby page and match scene as the dialogs see them.
struct StandInLobby : CCLayer, TutorialMatchMenuHost {
  // Only records; unlike StandInTutorial it stays in the scene, so the test can read `calls` after
  // a Skip.
  void exitTutorial() override { calls.push_back("exitTutorial"); }
  std::vector<std::string> calls;
};
struct StandInMatch : CCLayer, TutorialMultiplayerGameHost {
  // Only records, so a Retry on a match leaves the finale in place for the test to find.
  void restartTutorial() override { calls.push_back("restartTutorial"); }
  std::vector<std::string> calls;
};

// A delegate of the instruction board; `onClose` runs after dialogDidClose is recorded.
struct BoardDelegate : IngameTutorialDialogDelegate {
  // Records the page the dialog reports at call time. The test's "nextPage:2" after the first tap
  // shows the board has already turned when it calls its delegate.
  void nextPage(IngameTutorialDialog* dialog) override { calls.push_back("nextPage:" + std::to_string(dialog->page())); }
  // Records first, then runs onClose, so a handler that removes the dialog still leaves
  // "dialogDidClose" in `calls`.
  void dialogDidClose(CCNode* dialog) override {
    calls.push_back("dialogDidClose");
    if (onClose) onClose(dialog);
  }
  std::vector<std::string> calls;
  std::function<void(CCNode*)> onClose;
};

// A target of the overlay toolbox that is also the boards' delegate.
struct DelegateLayer : CCLayer, IngameTutorialDialogDelegate {};

// The paged board with pages of its own, counting its dismissals.
struct PagedBoard : TutorialDialog {
  // Creation fails only when TutorialDialog::init fails; the pages are set before initDialog runs.
  static PagedBoard* make(const std::vector<std::string>& pages) {
    return os::create<PagedBoard>([&](PagedBoard* d) {
      if (!d->TutorialDialog::init()) return false;
      d->setMessages(pages);
      d->initDialog();
      return true;
    });
  }
  // Counts each dismissal and then runs the real one. The tests expect 1 even when a second tap
  // restarts the exit.
  void dismissDialog() override {
    ++dismissals;
    TutorialDialog::dismissDialog();
  }
  int dismissals = 0;
};

// Numbers from 1: pages(3) gives {"page 1", "page 2", "page 3"}, the strings the tests compare
// with textLabel. A count of 0 gives an empty vector.
std::vector<std::string> pages(size_t count) {
  std::vector<std::string> out;
  for (size_t i = 1; i <= count; ++i) out.push_back("page " + std::to_string(i));
  return out;
}

class TutorialDialogTest : public MenuTest {
 protected:
  // Runs the fixture's setup first, so the bundle directory that bundleFile names exists before
  // the links are added.
  void SetUp() override {
    MenuTest::SetUp();
    // The finger and the markers' art, besides the dialogs' and buttons' the fixture links.
    for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
      std::string name = entry.path().filename().string();
      // rfind(prefix, 0) == 0 is a prefix test, so both "touch.png" and "touch-hd.png", and both
      // back_btn_crop_left variants, are linked in.
      if (name.rfind("touch", 0) == 0 || name.rfind("back_btn_crop", 0) == 0) {
        fs::create_symlink(entry.path(), bundleFile(name));
      }
    }
  }

  // A tap at the top of the window, where only a page-turning board takes it.
  void tapScreen() { tap(CGPointMake(win.width / 2, win.height - 5)); }
  // static_cast does no check, so the child tagged kDialogPanelTag must be a CCSprite.
  static CCSprite* panelOf(CCNode* dialog) { return static_cast<CCSprite*>(dialog->getChildByTag(kDialogPanelTag)); }
  // How often the analytics log names the event.
  int events(const std::string& name) const {
    // Reads the whole log on each call, so counts keep growing across a test. A missing log gives
    // 0, because the first getline fails.
    std::ifstream in(docs("analytics.log"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("\"event\":\"" + name + "\"") != std::string::npos;
    return n;
  }
  static CCTexture2D* textureOf(const std::string& name) {
    // The texture cache hands back the same texture object for a name already loaded, so pointer
    // equality with a sprite's texture shows which file it draws.
    return CCTextureCache::sharedTextureCache()->addImage(name);
  }
  // The introduction's button menu on its board (the one untagged menu).
  static CCMenu* buttonMenu(CCNode* dialog) { return childOfClass<CCMenu>(panelOf(dialog)); }
  // Indexes the menu's children in order. Index 0 sits at x -60 and index 1 at x 60, as
  // TheIntroductionWithAndWithoutIcon checks; the tests press 0 for Start or Retry and 1 for Skip
  // or Next.
  static CCMenuItem* button(CCNode* dialog, int index) {
    return static_cast<CCMenuItem*>(buttonMenu(dialog)->children()->objectAtIndex(index));
  }
  // A stand-in tutorial layer running in the scene.
  StandInTutorial* addTutorialLayer() {
    // The layer goes into the scene itself, not into `parent`, so its exit removes it from the
    // scene.
    StandInTutorial* layer = StandInTutorial::make();
    scene->addChild(layer);
    return layer;
  }
};

// --- The paged board ---

TEST_F(TutorialDialogTest, TapsTurnPagesOnlyOnceTheTapLineShowsAndTheLastClosesIt) {
  // The same checks run for one page and for three. With one page the turning loop runs zero times
  // and the first counted tap already leaves.
  startScene();
  for (size_t count : {1u, 3u}) {
    SCOPED_TRACE(count);
    PagedBoard* board = PagedBoard::make(pages(count));
    parent->addChild(board, 20);
    settle();
    ASSERT_NE(board->panel(), nullptr);
    CCNode* tapLine = board->panel()->getChildByTag(TutorialDialog::kTapLineTag);
    // The overlay dims at opacity 180; the instruction board, by contrast, has no overlay at all.
    EXPECT_EQ(static_cast<CCLayerColor*>(board->getChildByTag(TutorialDialog::kOverlayTag))->opacity(), 180);

    // Entering and pausing: taps are ignored.
    wait(0.5);
    // At 0.5 s the board is still entering, so this tap changes nothing. By 1.25 s the tap line
    // shows and taps count from then on.
    tapScreen();
    EXPECT_EQ(board->page(), 1u);
    EXPECT_FALSE(tapLine->visible());
    wait(0.75);
    EXPECT_TRUE(tapLine->visible());

    // For three pages this taps twice, reaching pages 2 and 3. The next tap is then past the last
    // page.
    for (size_t page = 2; page <= count; ++page) {
      tapScreen();
      EXPECT_EQ(board->page(), page);
      EXPECT_EQ(board->textLabel()->string(), "page " + std::to_string(page));
    }
    EXPECT_EQ(board->dismissals, 0);
    // Past the last page it leaves; a tap during the exit starts the exit again, and it is dismissed once.
    tapScreen();
    // The board is still there 0.25 s after the first tap, which is 0.15 s after the second. It is
    // gone 0.25 s after the second tap, with one dismissal.
    wait(0.1);
    tapScreen();
    wait(0.15);
    EXPECT_EQ(board->dismissals, 0);
    wait(0.1);
    EXPECT_EQ(board->dismissals, 1);
    // The panel ends one panel height above the window's top, off screen.
    EXPECT_DOUBLE_EQ(board->panel()->position().y, win.height + board->panel()->contentSize().height);
    // A layer that is not a solo play layer removes the board itself.
    EXPECT_EQ(board->parent(), parent);
    EXPECT_TRUE(parent->calls.empty());
    parent->removeChild(board, true);
  }
}

TEST_F(TutorialDialogTest, TheUpArrowClosesAtAnyPage) {
  startScene();
  // For at == 1 the while loop taps nothing; the 1.3 s wait lies past the 1.25 s at which taps
  // begin to count.
  for (uint64_t at : {1u, 2u, 3u}) {
    PagedBoard* board = PagedBoard::make(pages(3));
    parent->addChild(board, 20);
    settle();
    wait(1.3);
    while (board->page() < at) tapScreen();
    auto* menu = board->panel()->getChildByTag(TutorialDialog::kMenuTag);
    // The dismiss button closes from any page without turning it, and dismissal follows within 0.3
    // s.
    tapItem(static_cast<CCMenuItem*>(menu->getChildByTag(TutorialDialog::kDismissButtonTag)));
    EXPECT_EQ(board->page(), at) << "the button's tap turns no page";
    wait(0.3);
    EXPECT_EQ(board->dismissals, 1) << at;
    parent->removeChild(board, true);
  }
}

// On a solo play layer the board is removed and the layer readied: the hint and undo explanations close so.
TEST_F(TutorialDialogTest, ASoloPlayLayerTakesTheBoardAwayAndIsReadied) {
  startScene();
  StandInTutorial* layer = addTutorialLayer();
  PagedBoard* board = PagedBoard::make(pages(1));
  layer->addChild(board, 20);
  settle();
  wait(1.3);
  tapScreen();
  wait(0.3);
  // The solo layer itself removes the board, which is the path the hint and undo explanations
  // take.
  EXPECT_EQ(childOfClass<PagedBoard>(layer), nullptr);
  // A paged board notes only puzzleReady:1 here, with no menu or dim tokens; the instruction
  // board, by contrast, also toggles the layer's menu.
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"puzzleReady:1"}));
}

// --- Placement by device ---

struct DeviceCase {
  // Each case names the device profile and its expected art files, so one test body checks all
  // three devices.
  const char* device;
  double boardMargin;  // below the top edge
  const char* finger;
  const char* marker;
  const char* banner;
  double iconHeight;  // of the board's height
};

// gtest calls this to print the parameter, so failures and test names show the device rather than
// the struct's bytes.
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.device; }

class TutorialDeviceTest : public TutorialDialogTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(TutorialDeviceTest, BoardsFingerMarkersAndBannerFollowTheDevice) {
  const DeviceCase& c = GetParam();
  useDevice(c.device);
  startScene();
  // Offsets inside panels scale by this multiplier, so one formula such as 20 * m covers phones
  // and tablets alike.
  const double m = menu_art::multiplier();

  PagedBoard* board = PagedBoard::make(pages(1));
  parent->addChild(board, 20);
  settle();
  wait(0.25);
  // The panel hangs from its top edge (anchor y 1), so the margin is its distance below the top,
  // e.g. 50 on "iphonex" against 6 on "iphone".
  EXPECT_DOUBLE_EQ(board->panel()->position().y, win.height - c.boardMargin);
  EXPECT_DOUBLE_EQ(board->panel()->anchorPoint().y, 1.0);
  CCLabelTTF* text = board->textLabel();
  EXPECT_DOUBLE_EQ(text->position().y, board->panel()->contentSize().height - 20 * m);
  EXPECT_DOUBLE_EQ(board->panel()->getChildByTag(TutorialDialog::kTapLineTag)->position().y, 36 * m);

  // Tag 1005 is how the test finds the finger again.
  InstructionHelper::pressingGuide(parent, 1005, CGPointMake(100, 200));
  auto* finger = static_cast<CCSprite*>(parent->getChildByTag(1005));
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(finger->texture(), textureOf(c.finger));

  // Given the base name "back_btn_crop_left", the marker draws the device's file,
  // "back_btn_crop_left-ipad.png" on "ipad".
  InstructionHelper::guide(parent, "back_btn_crop_left", true);
  auto* marker = static_cast<CCSprite*>(parent->getChildByTag(InstructionHelper::kLeftMarkerTag));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->texture(), textureOf(c.marker));

  InstructionHelper::tutorialBanner(parent, 1002, "Game Center", "dialog_gamecenter");
  auto* banner = static_cast<BannerDialog*>(parent->getChildByTag(1002));
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->bannerFileName(), c.banner);
  EXPECT_EQ(banner->delegate(), nullptr);
  CCSprite* bannerSprite = nullptr;
  // Keeps the last sprite child that is not the title, which here is the banner art.
  for (os::Object* child : *banner->panel()->children()) {
    auto* s = dynamic_cast<CCSprite*>(child);
    if (s && s->tag() != kDialogTitleTag) bannerSprite = s;
  }
  ASSERT_NE(bannerSprite, nullptr);
  EXPECT_EQ(bannerSprite->texture(), textureOf(c.banner));
  EXPECT_DOUBLE_EQ(bannerSprite->position().y, banner->panel()->contentSize().height / 2 - 12 * m);
  // A banner has no button menu, unlike the introduction.
  EXPECT_EQ(buttonMenu(banner), nullptr);

  // The introduction is never added to the scene; only its layout is read.
  IntroduceDialog* intro = IntroduceDialog::dialogWithTitle("Tutorial", std::string("Welcome"), "icon_hint.png");
  CCNode* icon = intro->panel()->getChildByTag(IntroduceDialog::kIconTag);
  ASSERT_NE(icon, nullptr);
  // The icon sits at 0.73 of the panel's height on the phones and at 0.68 on "ipad".
  EXPECT_DOUBLE_EQ(icon->position().y, intro->panel()->contentSize().height * c.iconHeight);
}

// "iphone" and "iphonex" differ only in the board margin (6 against 50); "ipad" differs in every
// file and in the icon height.
INSTANTIATE_TEST_SUITE_P(Devices, TutorialDeviceTest,
                         ::testing::Values(DeviceCase{"iphone", 6, "touch.png", "back_btn_crop_left.png",
                                                      "dialog_gamecenter.png", 0.73},
                                           DeviceCase{"iphonex", 50, "touch.png", "back_btn_crop_left.png",
                                                      "dialog_gamecenter.png", 0.73},
                                           DeviceCase{"ipad", 12, "touch-hd.png", "back_btn_crop_left-ipad.png",
                                                      "dialog_gamecenter-ipad.png", 0.68}));

// Each board and overlay drawn on a phone and a tablet, written as PNGs (see MenuTest::shoot) for a look by eye.
class TutorialShots : public TutorialDialogTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Draws and writes the frame; answers the brightness of the bottom left corner (0-255).
  int shoot(const std::string& name) {
    // MenuTest::shoot is called with the device name from the parameter, so each device writes its
    // own frame.
    os::PixelImage shot = MenuTest::shoot(GetParam(), name);
    // Reads channel index 1 of a pixel two columns in from the left and three rows from the last
    // row, as the corner's brightness.
    return shot.pixel(2, shot.height - 3)[1];
  }
};

TEST_P(TutorialShots, BoardsAndOverlays) {
  useDevice(GetParam());
  startScene();
  // A light backdrop at z -1 gives the corner a brightness that a dimming overlay visibly lowers.
  parent->addChild(CCLayerColor::layerWithColor(ccc4(120, 200, 230, 255)), -1);
  // This frame has no dialog, so `light` is the baseline the later shots compare against.
  const int light = shoot("tutorial-background");

  InstructionHelper::tutorialIntroduce(parent, 1002, "Tutorial", "Slide the red block out through the exit.",
                                       std::string("icon_hint.png"));
  wait(0.3);
  // The introduction's backdrop darkens the corner.
  EXPECT_LT(shoot("tutorial-introduction"), light);
  parent->removeChildByTag(1002, true);
  InstructionHelper::tutorialFinale(parent, 1002, "Tutorial", "You have finished the tutorial!", std::nullopt);
  wait(0.3);
  shoot("tutorial-finale");
  parent->removeChildByTag(1002, true);
  InstructionHelper::tutorialBanner(parent, 1002, "Game Center", "dialog_gamecenter");
  wait(0.3);
  shoot("tutorial-banner");
  parent->removeChildByTag(1002, true);

  PagedBoard* board = PagedBoard::make(pages(2));
  parent->addChild(board, 20);
  wait(1.3);
  // The paged board's overlay darkens the corner once it is in, 1.3 s after it is added.
  EXPECT_LT(shoot("tutorial-paged-board"), light);
  parent->removeChild(board, true);

  InstructionHelper::tutorial(parent, 1001, std::string("Drag the block to the marked place."),
                              std::string("Tutorial"), true);
  auto* target = CCNode::node();
  target->setContentSize(CGSizeMake(160, 50));
  target->setPosition(CGPointMake(win.width / 2 - 80, win.height * 0.7));
  parent->addChild(target);
  InstructionHelper::guide(target, "back_btn_crop_left", true);
  InstructionHelper::pressingGuide(parent, 1005, CGPointMake(win.width / 2, win.height * 0.7));
  wait(1.35);  // the finger in, the markers at the top of their blink
  // The instruction board adds no overlay, as the instruction-board test also checks, so the
  // corner keeps the baseline exactly.
  EXPECT_EQ(shoot("tutorial-instruction-finger-markers"), light);  // no overlay
}

INSTANTIATE_TEST_SUITE_P(Devices, TutorialShots, ::testing::Values("iphone5", "ipad"));

// --- The instruction board ---

TEST_F(TutorialDialogTest, InstructionBoardsEnterOvershootRestAndLeaveByTheTable) {
  startScene();
  struct Case {
    bool fromBottom;
    double customY;  // 0: none
  };
  // Covers default and custom rest heights, entering from the bottom and from the top.
  for (Case c : {Case{true, 0}, Case{false, 0}, Case{true, 200}, Case{false, 300}}) {
    SCOPED_TRACE(std::to_string(c.fromBottom) + " " + std::to_string(c.customY));
    IngameTutorialDialog* board = IngameTutorialDialog::dialogWithTitle(std::nullopt, pages(1));
    board->setFromBottom(c.fromBottom);
    if (c.customY != 0) board->setDlgTargetY(c.customY);
    parent->addChild(board, 20);
    settle();
    CCSprite* panel = board->panel();
    double ph = panel->contentSize().height;
    double h = win.height;
    // It starts 1.5 panel heights past the edge it enters from.
    double start = c.fromBottom ? -1.5 * ph : h + 1.5 * ph;
    // With a 480-point window from the bottom, it overshoots to 0.37 * 480 = 177.6 and rests at
    // 0.33 * 480 = 158.4. From the top, the figures are 398.4 and 417.6.
    double firstStop = c.fromBottom ? 0.37 * h : 0.83 * h;
    double rest = c.fromBottom ? 0.33 * h : 0.87 * h;
    if (c.customY != 0) {
      // A custom height overshoots by 4% toward the entering edge: 1.04 * 200 = 208 before resting
      // at 200 from the bottom, or 0.96 * 300 = 288 before 300 from the top.
      firstStop = (c.fromBottom ? 1.04 : 0.96) * c.customY;
      rest = c.customY;
    }
    EXPECT_EQ(board->getChildByTag(TutorialDialog::kOverlayTag), nullptr);
    EXPECT_DOUBLE_EQ(panel->position().x, win.width / 2);
    EXPECT_DOUBLE_EQ(panel->position().y, start);
    frame();  // actions start on the first frame and move from the next
    wait(0.3);
    // The overshoot takes 0.3 s and the settle 0.2 s more. Taps stay off until somewhere between
    // 0.5 s and 0.9 s after that first frame.
    EXPECT_NEAR(panel->position().y, firstStop, 1e-3);
    wait(0.2);
    EXPECT_NEAR(panel->position().y, rest, 1e-3);
    EXPECT_FALSE(board->isTapEnabled());
    wait(0.4);
    EXPECT_TRUE(board->isTapEnabled());

    // Out: a 5-point bounce away from the edge it leaves by, then off the window.
    tapScreen();
    frame();
    double bounce = c.fromBottom ? 5 : -5;
    double away = c.fromBottom ? -1.5 * ph : 1.5 * ph;
    // The custom case leaves by its own height plus one panel. From the bottom at 200 it ends at
    // 200 + 5 - (200 + ph) = 5 - ph.
    if (c.customY != 0) away = c.fromBottom ? -(c.customY + ph) : c.customY + ph;
    wait(0.1);
    EXPECT_NEAR(panel->position().y, rest + bounce, 1e-3);
    // The Ref keeps the panel alive for the last read, even if the board lets it go when its exit
    // ends.
    os::Ref<CCSprite> held(panel);
    wait(0.2);
    EXPECT_NEAR(held->position().y, rest + bounce + away, 1e-3);
    parent->removeChild(board, true);
  }
}

TEST_F(TutorialDialogTest, APlacedBoardRestsItsEdgeAtTheGivenHeight) {
  startScene();
  struct Case {
    bool fromBottom;
    double y;
    double edge;  // -1 lower, +1 upper
  };
  // Bottom cases place the lower edge and top cases the upper edge: y 0 from the bottom rests the
  // lower edge on the window's floor, and 480 from the top rests the upper edge there.
  for (Case c : {Case{true, 0, -1}, Case{true, 120, -1}, Case{false, 480, 1}, Case{false, 300, 1}}) {
    // This is the overload that takes a height; the board is added under tag 1001.
    InstructionHelper::tutorial(parent, 1001, std::string("Drag the block"), std::string("Tutorial"), c.fromBottom, c.y);
    auto* board = static_cast<IngameTutorialDialog*>(parent->getChildByTag(1001));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->zOrder(), 20);
    settle();
    wait(0.6);
    double ph = board->panel()->contentSize().height;
    // Adding or subtracting half the panel height turns the panel's y into the edge's height. With
    // ph 100 and y 120 from the bottom, the panel sits at 170.
    EXPECT_NEAR(board->panel()->position().y + c.edge * ph / 2, c.y, 1e-3) << c.fromBottom << " " << c.y;
    parent->removeChild(board, true);
  }
}

TEST_F(TutorialDialogTest, TheInstructionBoardTitlesItsTextAndReportsToItsLayerAndDelegate) {
  startScene();
  StandInTutorial* layer = addTutorialLayer();
  BoardDelegate delegate;
  IngameTutorialDialog* board = IngameTutorialDialog::dialogWithTitle(std::string("Tutorial"), pages(2));
  board->setDelegate(&delegate);
  CCSprite* panel = board->panel();
  double pw = panel->contentSize().width, ph = panel->contentSize().height;
  auto* title = static_cast<CCLabelTTF*>(panel->getChildByTag(IngameTutorialDialog::kTitleTag));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->string(), "Tutorial");
  // The title is yellow: 255, 255, 0.
  EXPECT_EQ(title->color().r, 255);
  EXPECT_EQ(title->color().g, 255);
  EXPECT_EQ(title->color().b, 0);
  EXPECT_DOUBLE_EQ(title->position().x, pw / 2);
  EXPECT_DOUBLE_EQ(title->position().y, ph - 20 + 7.2);
  EXPECT_DOUBLE_EQ(board->textLabel()->position().y, ph - 20 - 8.4);
  EXPECT_EQ(board->textLabel()->string(), "page 1");

  // Tag 1001 is how the test checks the board's removal later.
  layer->addChild(board, 20, 1001);
  settle();
  // Adding the board turns the layer's menu off at once; it comes back on once the board has
  // entered, within 1 s.
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"menu:0"}));
  wait(1.0);
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"menu:0", "menu:1"}));
  EXPECT_TRUE(panel->getChildByTag(TutorialDialog::kTapLineTag)->visible());
  tapScreen();
  // The first tap turns to page 2 and tells the delegate.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"nextPage:2"}));
  EXPECT_EQ(board->textLabel()->string(), "page 2");
  // On the last page a tap starts the exit: the menu goes off and the board stops taking touches
  // at once.
  tapScreen();
  EXPECT_EQ(layer->calls.back(), "menu:0");
  EXPECT_FALSE(board->isTouchEnabled());
  // The layer removes the board (its last owner) before the board tells the layer and the delegate.
  settle();
  wait(0.35);
  EXPECT_EQ(layer->getChildByTag(1001), nullptr);
  // After the exit the layer is readied and its menu restored, adding "puzzleReady:1" and then
  // "menu:1".
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"menu:0", "menu:1", "menu:0", "puzzleReady:1", "menu:1"}));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"nextPage:2", "dialogDidClose"}));
}

// As on the two-player tutorial's screens: the parent is no solo play layer and removes the board when told.
TEST_F(TutorialDialogTest, TheUpArrowClosesAnInstructionBoardWhoseDelegateRemovesIt) {
  startScene();
  BoardDelegate delegate;
  // The handler removes the dialog inside dialogDidClose, after the board has recorded it.
  delegate.onClose = [this](CCNode* dialog) { parent->removeChild(dialog, true); };
  // Three untitled pages entering from the bottom; the dismiss tap comes on page 1.
  InstructionHelper::tutorial(parent, 1001, pages(3), std::nullopt, true);
  auto* board = static_cast<IngameTutorialDialog*>(parent->getChildByTag(1001));
  board->setDelegate(&delegate);
  settle();
  wait(1.0);
  tapItem(static_cast<CCMenuItem*>(
      board->panel()->getChildByTag(TutorialDialog::kMenuTag)->getChildByTag(TutorialDialog::kDismissButtonTag)));
  EXPECT_EQ(services.played.back(), "click.wav");
  // The menu stops taking touches straight after the tap, before the exit ends.
  EXPECT_FALSE(static_cast<CCLayer*>(board->panel()->getChildByTag(TutorialDialog::kMenuTag))->isTouchEnabled());
  settle();
  wait(0.35);
  EXPECT_EQ(parent->getChildByTag(1001), nullptr);
  // No nextPage is recorded: the dismiss button closes without turning the remaining pages.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"dialogDidClose"}));
}

// --- Introduction, finale and banner ---

TEST_F(TutorialDialogTest, TheIntroductionWithAndWithoutIcon) {
  startScene();
  for (bool withIcon : {false, true}) {
    std::optional<std::string> icon;
    if (withIcon) icon = "icon_hint.png";
    IntroduceDialog* intro = IntroduceDialog::dialogWithTitle("Tutorial", std::string("Slide the red block out"), icon);
    CCSprite* panel = intro->panel();
    double pw = panel->contentSize().width, ph = panel->contentSize().height;
    // Title, message, button menu, and the icon.
    EXPECT_EQ(panel->children()->count(), withIcon ? 4u : 3u);
    EXPECT_EQ(panel->getChildByTag(IntroduceDialog::kIconTag) != nullptr, withIcon);
    auto* message = static_cast<CCLabelTTF*>(panel->getChildByTag(kDialogMessageTag));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->string(), "Slide the red block out");
    // The message hangs up from y 30, so a longer text grows upward.
    EXPECT_DOUBLE_EQ(message->anchorPoint().y, 0);
    EXPECT_DOUBLE_EQ(message->position().x, pw / 2);
    EXPECT_DOUBLE_EQ(message->position().y, 30);
    if (withIcon) {
      EXPECT_DOUBLE_EQ(panel->getChildByTag(IntroduceDialog::kIconTag)->position().y, 0.73 * ph);
    }
    EXPECT_DOUBLE_EQ(buttonMenu(intro)->position().x, pw / 2);
    EXPECT_DOUBLE_EQ(buttonMenu(intro)->position().y, 20);
    // The two buttons sit 60 points either side of the menu's centre, which lies at the panel's
    // middle, 20 points up.
    EXPECT_DOUBLE_EQ(button(intro, 0)->position().x, -60);
    EXPECT_DOUBLE_EQ(button(intro, 1)->position().x, 60);
    EXPECT_DOUBLE_EQ(button(intro, 1)->position().y, 8);
    // The backdrop belongs to the dialog itself, not to its panel.
    EXPECT_NE(intro->getChildByTag(kDialogBackdropTag), nullptr);
  }
}

TEST_F(TutorialDialogTest, StartSlidesTheIntroductionOutAndGivesTheTutorialItsMenuBack) {
  startScene();
  StandInTutorial* layer = addTutorialLayer();
  BoardDelegate delegate;
  // No icon argument is passed; the introduction goes in at z 20 under tag 1002.
  InstructionHelper::tutorialIntroduce(layer, 1002, "Tutorial", "Welcome");
  auto* intro = static_cast<IntroduceDialog*>(layer->getChildByTag(1002));
  ASSERT_NE(intro, nullptr);
  intro->setDelegate(&delegate);
  EXPECT_EQ(intro->zOrder(), 20);
  CCSprite* panel = intro->panel();
  // It starts two window widths to the right, off screen, and reaches the centre within 0.2 s.
  EXPECT_DOUBLE_EQ(panel->position().x, 2 * win.width);
  // Creating the introduction turns the layer's menu off at once and logs one "Introduce Tutorial"
  // event.
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"menu:0"}));
  EXPECT_EQ(events("Introduce Tutorial"), 1);
  frame();  // actions start on the first frame and move from the next
  wait(0.2);
  EXPECT_NEAR(panel->position().x, win.width / 2, 1e-3);

  // Index 0 is Start.
  tapItem(button(intro, 0));
  EXPECT_EQ(events("Introduce Tutorial Start"), 1);
  auto* dimming = static_cast<CCLayerColor*>(intro->getChildByTag(kDialogBackdropTag));
  frame();
  wait(0.2);
  // Start slides the panel a full width past the left edge.
  EXPECT_NEAR(panel->position().x, -win.width, 1e-3);
  // The backdrop fades to nothing within 0.5 s. The dialog goes between 0.5 s and 0.75 s after the
  // press.
  EXPECT_GT(dimming->opacity(), 0);
  wait(0.3);
  EXPECT_EQ(dimming->opacity(), 0);
  EXPECT_EQ(layer->getChildByTag(1002), intro);
  wait(0.25);
  EXPECT_EQ(layer->getChildByTag(1002), nullptr);
  // After the entry's "menu:0", Start adds "menu:0", "menu:1", "dim:0" and a final "menu:1", in
  // that order.
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"menu:0", "menu:0", "menu:1", "dim:0", "menu:1"}));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"dialogDidClose"}));
  EXPECT_EQ(events("Introduce Tutorial Skip"), 0);
}

TEST_F(TutorialDialogTest, SkipLeavesThroughTheTutorialScreenElseActsAsStart) {
  startScene();
  // The tutorial layer's exit takes the layer and the introduction away in the middle of the press.
  StandInTutorial* layer = addTutorialLayer();
  InstructionHelper::tutorialIntroduce(layer, 1002, "Tutorial", "Welcome");
  auto* intro = static_cast<IntroduceDialog*>(layer->getChildByTag(1002));
  settle();
  // `seen` lives outside the layer, so it still holds the messages after the exit destroys the
  // layer and its `calls`.
  std::vector<std::string> seen;
  layer->onMessage = [&seen](const std::string& message) { seen.push_back(message); };
  // Index 1 is Skip.
  tapItem(button(intro, 1));
  settle();
  // Only "exitTutorial" is seen: nothing is noted on the layer after its exit.
  EXPECT_EQ(seen, (std::vector<std::string>{"exitTutorial"}));
  EXPECT_EQ(childOfClass<StandInTutorial>(scene), nullptr);
  EXPECT_EQ(services.played.back(), "click.wav");
  EXPECT_EQ(events("Introduce Tutorial Skip"), 1);
  EXPECT_EQ(events("Introduce Tutorial Start"), 0);

  // The two-player tutorial's lobby leaves the tutorial itself.
  auto* lobby = os::create<StandInLobby>();
  scene->addChild(lobby);
  InstructionHelper::tutorialIntroduce(lobby, 1002, "Tutorial", "Welcome");
  // The lobby records the exit but stays in the scene.
  tapItem(button(lobby->getChildByTag(1002), 1));
  EXPECT_EQ(lobby->calls, (std::vector<std::string>{"exitTutorial"}));
  // The count is 2 because the log keeps the first Skip of this test.
  EXPECT_EQ(events("Introduce Tutorial Skip"), 2);

  // Any other parent: the introduction slides out as with Start.
  InstructionHelper::tutorialIntroduce(parent, 1002, "Tutorial", "Welcome");
  auto* plain = parent->getChildByTag(1002);
  tapItem(button(plain, 1));
  EXPECT_EQ(events("Introduce Tutorial Start"), 1);
  EXPECT_EQ(events("Introduce Tutorial Skip"), 3);
  wait(0.75);
  EXPECT_EQ(parent->getChildByTag(1002), nullptr);
}

TEST_F(TutorialDialogTest, RetryRestartsThePuzzleAndTheFinaleGoesOnTheNextFrame) {
  startScene();
  StandInTutorial* layer = addTutorialLayer();
  // Retry brings this count of 7 back to 0.
  layer->setMoveCount(7);
  InstructionHelper::tutorialFinale(layer, 1002, "Tutorial", "Well done", std::nullopt);
  auto* finale = static_cast<FinaleDialog*>(layer->getChildByTag(1002));
  ASSERT_NE(finale, nullptr);
  // With no icon name the finale has no icon.
  EXPECT_EQ(finale->panel()->getChildByTag(IntroduceDialog::kIconTag), nullptr);
  settle();
  // Clearing `calls` leaves only the notes of the Retry press.
  layer->calls.clear();
  // Index 0 is Retry. In the same frame the puzzle restarts once, the count resets and the layer
  // is readied, while the finale stays.
  tapItem(button(finale, 0));
  EXPECT_EQ(services.played.back(), "click.wav");
  EXPECT_EQ(layer->restarts(), 1);
  EXPECT_EQ(layer->moveCount(), 0u);
  EXPECT_EQ(layer->calls, (std::vector<std::string>{"updateMoveCount", "puzzleReady:1"}));
  EXPECT_EQ(layer->getChildByTag(1002), finale);
  frame(2);  // a timer arms on its first frame and fires on the next
  EXPECT_EQ(layer->getChildByTag(1002), nullptr);

  // Next leaves the tutorial as Skip does.
  InstructionHelper::tutorialFinale(layer, 1002, "Tutorial", "Well done", std::nullopt);
  settle();
  tapItem(button(layer->getChildByTag(1002), 1));
  settle();
  EXPECT_EQ(childOfClass<StandInTutorial>(scene), nullptr);

  // The two-player tutorial's match scene restarts the tutorial itself.
  auto* match = os::create<StandInMatch>();
  scene->addChild(match);
  InstructionHelper::tutorialFinale(match, 1002, "Tutorial", "Well done", std::nullopt);
  // On a match Retry asks the scene to restart. Three frames later the finale is still there,
  // unlike on a solo layer.
  tapItem(button(match->getChildByTag(1002), 0));
  EXPECT_EQ(match->calls, (std::vector<std::string>{"restartTutorial"}));
  frame(3);
  EXPECT_NE(match->getChildByTag(1002), nullptr);
}

TEST_F(TutorialDialogTest, RetryWithTheLayerGoneBeforeTheNextFrame) {
  startScene();
  StandInTutorial* layer = addTutorialLayer();
  InstructionHelper::tutorialFinale(layer, 1002, "Tutorial", "Well done", std::nullopt);
  auto* finale = static_cast<FinaleDialog*>(layer->getChildByTag(1002));
  settle();
  // The press arms the finale's removal for a later frame. The layer and finale are then removed
  // with cleanup before it fires, and the frames after must pass without touching them.
  tapItem(button(finale, 0));
  layer->removeFromParentAndCleanup(true);
  settle();  // the layer and the finale are gone
  frame(3);

  // A finale held elsewhere whose parent let it go without cleanup: its removal finds no parent.
  layer = addTutorialLayer();
  InstructionHelper::tutorialFinale(layer, 1002, "Tutorial", "Well done", std::nullopt);
  // The Ref keeps the finale alive after its parent lets go.
  os::Ref<FinaleDialog> held(static_cast<FinaleDialog*>(layer->getChildByTag(1002)));
  settle();
  tapItem(button(held.get(), 0));
  // Without cleanup the finale's scheduled work is not stopped, so removeDialog meets a finale
  // with no parent.
  layer->removeChild(held.get(), false);
  held->removeDialog(0);
  EXPECT_EQ(held->parent(), nullptr);
  frame(3);
}

// --- The overlay toolbox ---

TEST_F(TutorialDialogTest, TheFingerFadesInAndPulsesAndASecondCallLeavesIt) {
  startScene();
  // The 0.5 argument delays the fade. The finger is still clear at 0.45 s and fully shown by 0.85
  // s.
  InstructionHelper::pressingGuide(parent, 1005, CGPointMake(100, 200), 0.5);
  auto* finger = static_cast<CCSprite*>(parent->getChildByTag(1005));
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(finger->zOrder(), 20);
  // Anchored at (0.1, 1), so the given point is near the sprite's top-left corner.
  EXPECT_DOUBLE_EQ(finger->anchorPoint().x, 0.1);
  EXPECT_DOUBLE_EQ(finger->anchorPoint().y, 1.0);
  EXPECT_EQ(finger->opacity(), 0);
  size_t children = parent->children()->count();

  // A second call with a tag already present adds nothing and moves nothing; the finger keeps
  // (100, 200).
  InstructionHelper::pressingGuide(parent, 1005, CGPointMake(10, 20), 0);
  EXPECT_EQ(parent->children()->count(), children);
  EXPECT_DOUBLE_EQ(finger->position().x, 100);
  EXPECT_DOUBLE_EQ(finger->position().y, 200);

  wait(0.45);
  EXPECT_EQ(finger->opacity(), 0);
  wait(0.4);
  EXPECT_EQ(finger->opacity(), 255);
  // After the fade the finger pulses in scale, about 0.9 half a second on and back to 1.0 half a
  // second later.
  wait(0.5);
  EXPECT_NEAR(finger->scale(), 0.9, 0.02);
  wait(0.5);
  EXPECT_NEAR(finger->scale(), 1.0, 0.02);
}

TEST_F(TutorialDialogTest, MarkersFrameTheTargetAndBlinkAndNoRemovesThem) {
  startScene();
  auto* target = CCNode::node();
  target->setContentSize(CGSizeMake(100, 40));
  parent->addChild(target);
  InstructionHelper::guide(target, "back_btn_crop_left", false);
  // Turning markers off on a target that has none leaves it childless. The null check covers a
  // target whose children were never created.
  EXPECT_EQ(target->children() ? target->children()->count() : 0u, 0u);

  InstructionHelper::guide(target, "back_btn_crop_left", true);
  // A second call with markers already present adds no children. Its offset moves both markers by
  // 3 points in x.
  InstructionHelper::guide(target, "back_btn_crop_left", true, CGPointMake(3, 0));
  ASSERT_EQ(target->children()->count(), 2u);
  auto* left = static_cast<CCSprite*>(target->getChildByTag(InstructionHelper::kLeftMarkerTag));
  auto* right = static_cast<CCSprite*>(target->getChildByTag(InstructionHelper::kRightMarkerTag));
  // On a target 100 wide the markers sit 9 points in from each edge, 3 + 9 and 3 + 91, at half its
  // 40-point height. The right marker is a mirrored copy of the left.
  EXPECT_DOUBLE_EQ(left->position().x, 3 + 9);
  EXPECT_DOUBLE_EQ(right->position().x, 3 + 91);
  EXPECT_DOUBLE_EQ(right->position().y, 20);
  EXPECT_FALSE(left->flipX());
  EXPECT_TRUE(right->flipX());
  EXPECT_EQ(right->zOrder(), 20);
  // In, a pause, out, a pause.
  frame();
  // A blink fades in to full by 0.4 s and is fully out by 0.85 s.
  wait(0.4);
  EXPECT_EQ(left->opacity(), 255);
  wait(0.45);
  EXPECT_EQ(left->opacity(), 0);

  InstructionHelper::guide(target, "back_btn_crop_left", true);
  // The call finds the markers in place and adds none; the left one's y then reads 22.
  EXPECT_DOUBLE_EQ(static_cast<CCNode*>(target->getChildByTag(InstructionHelper::kLeftMarkerTag))->position().y, 22);
  // False removes both markers.
  InstructionHelper::guide(target, "back_btn_crop_left", false);
  EXPECT_EQ(target->children()->count(), 0u);
}

TEST_F(TutorialDialogTest, TheToolboxDialogsTakeTheTargetAsDelegate) {
  startScene();
  auto* target = os::create<DelegateLayer>();
  scene->addChild(target);
  // Tags 1 to 4 are how the test finds each of the four dialogs.
  InstructionHelper::tutorialIntroduce(target, 1, "Tutorial", "Welcome", std::string("icon_hint.png"));
  InstructionHelper::tutorialFinale(target, 2, "Tutorial", "Done", std::string("icon_hint.png"));
  InstructionHelper::tutorial(target, 3, std::string("One"), std::nullopt);
  InstructionHelper::tutorial(target, 4, pages(3), std::string("Title"), true);
  auto* intro = dynamic_cast<IntroduceDialog*>(target->getChildByTag(1));
  auto* finale = dynamic_cast<FinaleDialog*>(target->getChildByTag(2));
  auto* one = dynamic_cast<IngameTutorialDialog*>(target->getChildByTag(3));
  auto* paged = dynamic_cast<IngameTutorialDialog*>(target->getChildByTag(4));
  ASSERT_TRUE(intro && finale && one && paged);
  EXPECT_EQ(intro->delegate(), target);
  EXPECT_NE(intro->panel()->getChildByTag(IntroduceDialog::kIconTag), nullptr);
  EXPECT_EQ(finale->delegate(), target);
  // The finale was given an icon name and still shows no icon, unlike the introduction.
  EXPECT_EQ(finale->panel()->getChildByTag(IntroduceDialog::kIconTag), nullptr);
  EXPECT_EQ(one->delegate(), target);
  // When the direction is left out, the board comes from the top. A single string gives one page
  // with no title.
  EXPECT_FALSE(one->fromBottom());
  EXPECT_EQ(one->maxPages(), 1u);
  EXPECT_EQ(one->panel()->getChildByTag(IngameTutorialDialog::kTitleTag), nullptr);
  EXPECT_TRUE(paged->fromBottom());
  EXPECT_EQ(paged->maxPages(), 3u);
  EXPECT_NE(paged->panel()->getChildByTag(IngameTutorialDialog::kTitleTag), nullptr);
  // Every toolbox dialog goes in at z 20.
  for (int64_t tag : {1, 2, 3, 4}) EXPECT_EQ(target->getChildByTag(tag)->zOrder(), 20);
}

}  // namespace
}  // namespace menu_test
