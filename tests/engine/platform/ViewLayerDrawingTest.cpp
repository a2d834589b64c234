// The view layer over the engine: drawn after the scene on the same frame, on its own refreshes while the director
// is paused, and in the way of touches meant for the engine only where a view or an alert is.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CCActionIntervalProperties.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/effects/CCGrid.h"
#include "engine/effects/CCParticleSystemQuad.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/media/Text.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UILabel.h"
#include "os/ui/UITableView.h"
#include "os/ui/UIWindow.h"
#include "tests/engine/EngineFixture.h"

namespace {

// A touch handler of the engine that claims every touch.
class Handler : public CCTargetedTouchDelegate, public os::Object {
 public:
  bool ccTouchBegan(UITouch*, UIEvent*) override {
    ++began;
    return true;
  }
  void ccTouchEnded(UITouch*, UIEvent*) override { ++ended; }
  int32_t implementedTargetedTouchMethods() const override { return kCCTouchSelectorAllBits; }
  int began = 0;
  int ended = 0;
};

// A 320 x 480 phone at scale 1 with the game's arrangement: the window as the application's root view, the GL
// view at its back, the display-link director drawing a blue scene.
class ViewLayerDrawing : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    savedProfile = os::currentDeviceProfile();
    os::setCurrentDeviceProfile(os::DeviceProfile{"small", os::UserInterfaceIdiom::Phone, 320, 480, 1, "12.4"});
    os::setMainClock(&clock);
    glWindow = os::GLWindow::openHeadless(320, 480);
    ASSERT_NE(glWindow, nullptr);
    os::GLWindow::setMain(glWindow.get());
    EngineTest::SetUp();
    CCDirector::purgeSharedDirector();
    director = static_cast<CCDirectorIOS*>(CCDirectorDisplayLink::sharedDirector());
    view = EAGLView::viewWithFrame(CGRectMake(0, 0, 320, 480));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    scene = CCScene::node();
    blue = CCLayerColor::layerWithColor(ccc4(0, 0, 255, 255));
    scene->addChild(blue);
    director->runWithScene(scene);
    window = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 480));
    window->setGLView(view);
    window->makeKeyAndVisible();
    os::App::shared().setRootView(window.get());
    os::MainQueue::shared().runPending();  // laid out: the first frame
  }
  void TearDown() override {
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    director->end();
    os::App::shared().reset();
    window = nullptr;
    pool.drain();
    EngineTest::TearDown();
    os::MainQueue::shared().clear();
    os::RunLoop::main().reset();
    os::GLWindow::setMain(nullptr);
    os::setMainClock(nullptr);
    os::setCurrentDeviceProfile(savedProfile);
  }
  void refresh(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(1.0 / 60);
      os::RunLoop::main().displayRefresh();
    }
  }
  // The director paused under a white view over the left 100 points, and the layer holding its frame.
  void pauseUnderAView() {
    director->pause();
    refresh();
    UIView* bar = UIView::viewWithFrame(CGRectMake(0, 0, 100, 480));
    bar->setBackgroundColor(UIColor::whiteColor());
    view->addSubview(bar);
    refresh(20);
  }
  // RGB565 keeps 5 or 6 bits a channel.
  static void expectPixel(const os::PixelImage& image, int x, int yFromTop, int r, int g, int b,
                          const std::string& what) {
    const uint8_t* p = image.pixel(x, yFromTop);
    EXPECT_LE(std::abs(p[0] - r), 9) << what << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    EXPECT_LE(std::abs(p[1] - g), 9) << what << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    EXPECT_LE(std::abs(p[2] - b), 9) << what << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
  }
  UITouch* touchAt(CGPoint p) {
    UITouch* t = os::create<UITouch>([](UITouch*) { return true; });
    t->setLocation(p);
    return t;
  }
  void tapEngine(CGPoint p) {
    UITouch* t = touchAt(p);
    t->setPhase(UITouch::Phase::Began);
    window->touchesBegan(UITouchSet{t}, nullptr);
    t->setPhase(UITouch::Phase::Ended);
    window->touchesEnded(UITouchSet{t}, nullptr);
  }

  os::DeviceProfile savedProfile;
  os::FakeClock clock{5};
  std::unique_ptr<os::GLWindow> glWindow;
  CCDirectorIOS* director = nullptr;
  EAGLView* view = nullptr;
  CCScene* scene = nullptr;
  CCLayerColor* blue = nullptr;
  os::Ref<UIWindow> window;
};

TEST_F(ViewLayerDrawing, AHalfTransparentViewBlendsOverTheEngineFrame) {
  UIView* white = UIView::viewWithFrame(CGRectMake(0, 0, 100, 480));
  white->setBackgroundColor(UIColor::whiteColor());
  white->setAlpha(0.5);
  UIView* inner = UIView::viewWithFrame(CGRectMake(0, 0, 50, 50));
  inner->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));  // its alpha multiplies its parent's
  white->addSubview(inner);
  view->addSubview(white);
  refresh();
  os::PixelImage frame = glWindow->readFrame();
  ASSERT_EQ(frame.width, 320);
  expectPixel(frame, 80, 240, 128, 128, 255, "white at half over blue");
  expectPixel(frame, 10, 10, 191, 64, 128, "red at half over the half white: alphas multiply down the tree");
  expectPixel(frame, 200, 240, 0, 0, 255, "blue beside it");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The GL state is as the engine left it.
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(ViewLayerDrawing, ALabelBecomesATextureOncePerChange) {
  UILabel* label = UILabel::labelWithFrame(CGRectMake(10, 10, 200, 30));
  label->setText("Solving puzzle...");
  label->setTextColor(UIColor::whiteColor());
  view->addSubview(label);
  refresh(3);
  EXPECT_EQ(label->textureBuilds(), 1u);
  label->setText("Solving puzzle...");  // the same text: nothing to redo
  refresh();
  EXPECT_EQ(label->textureBuilds(), 1u);
  label->setText("Updating saved stats...");
  refresh(2);
  EXPECT_EQ(label->textureBuilds(), 2u);
  // Some of the white text shows over the blue.
  os::PixelImage frame = glWindow->readFrame();
  int lit = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 210; ++x) lit += frame.pixel(x, y)[0] > 128;
  EXPECT_GT(lit, 50);
  // Another interface language may draw the same characters in other forms: drawn again, once.
  os::Font::setPreferredLanguage("zh-Hans");
  refresh(2);
  EXPECT_EQ(label->textureBuilds(), 3u);
  os::Font::setPreferredLanguage("zh-Hans");
  refresh();
  EXPECT_EQ(label->textureBuilds(), 3u);
  os::Font::setPreferredLanguage("en");
}

// A cell that paints a red and a green half.
class HalvesCell : public UIFastTableViewCell {
 public:
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    canvas.setFillColor(1, 0, 0);
    canvas.fillRect(CGRectMake(0, 0, rect.size.width / 2, rect.size.height));
    canvas.setFillColor(0, 1, 0);
    canvas.fillRect(CGRectMake(rect.size.width / 2, 0, rect.size.width / 2, rect.size.height));
  }
};

class Halves : public UITableViewDataSource {
 public:
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return 3; }
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath&) override {
    if (UITableViewCell* cell = table->dequeueReusableCellWithIdentifier("Halves")) return cell;
    return os::create<HalvesCell>([](HalvesCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "Halves"); });
  }
};

// A list out of the window (covered by the next screen) keeps its cells' painted pixels but not their textures;
// back in the window it shows the same pixels without painting again.
TEST_F(ViewLayerDrawing, AFastCellOutOfTheWindowGivesUpItsTextureAndShowsTheSameWhenBack) {
  Halves halves;
  os::Ref<UITableView> table = UITableView::tableViewWithStyle(CGRectMake(0, 0, 320, 480), UITableViewStyle::Plain);
  table->setRowHeight(60);
  table->setDataSource(&halves);
  view->addSubview(table);
  table->reloadData();
  refresh(2);
  std::vector<UIFastTableViewCell*> cells;
  for (UITableViewCell* cell : table->visibleCells()) cells.push_back(static_cast<UIFastTableViewCell*>(cell));
  ASSERT_EQ(cells.size(), 3u);
  os::PixelImage before = glWindow->readFrame();
  expectPixel(before, 80, 30, 255, 0, 0, "the left half of the first row");
  expectPixel(before, 240, 150, 0, 255, 0, "the right half of the third row");
  for (UIFastTableViewCell* cell : cells) EXPECT_TRUE(cell->hasTexture());

  table->removeFromSuperview();
  refresh();
  for (UIFastTableViewCell* cell : cells) {
    EXPECT_FALSE(cell->hasTexture());
    EXPECT_EQ(cell->paintCount(), 1u);
  }

  view->addSubview(table);
  refresh(2);
  os::PixelImage after = glWindow->readFrame();
  for (UIFastTableViewCell* cell : cells) {
    EXPECT_TRUE(cell->hasTexture());
    EXPECT_EQ(cell->paintCount(), 1u) << "made from the kept pixels";
  }
  ASSERT_EQ(after.rgba.size(), before.rgba.size());
  EXPECT_TRUE(after.rgba == before.rgba);
  table->setDataSource(nullptr);
}

// A cell painted again puts its new pixels into the texture it has when they fit. Drawn between pixels, a row
// blends its right and bottom edges with the texels beyond them: a narrower, shorter row put where a larger one
// was shows exactly what it shows from a texture of its own.
TEST_F(ViewLayerDrawing, ARowPaintedIntoItsCellsTextureShowsWhatANewTextureShows) {
  Halves halves;
  auto showTable = [&](double width, double rowHeight) {
    os::Ref<UITableView> table =
        UITableView::tableViewWithStyle(CGRectMake(0.5, 0.5, width, 470), UITableViewStyle::Plain);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setRowHeight(rowHeight);
    table->setDataSource(&halves);
    view->addSubview(table);
    table->reloadData();
    refresh(2);
    return table;
  };
  os::Ref<UITableView> fresh = showTable(300, 50);
  os::PixelImage expected = glWindow->readFrame();
  fresh->removeFromSuperview();
  fresh->setDataSource(nullptr);

  // Rows of 320 x 59 pixels, then 300 x 49 in the same cells: both in textures of 512 x 64.
  os::Ref<UITableView> table = showTable(320, 60);
  std::vector<UIFastTableViewCell*> cells;
  for (UITableViewCell* cell : table->visibleCells()) cells.push_back(static_cast<UIFastTableViewCell*>(cell));
  ASSERT_EQ(cells.size(), 3u);
  table->setFrame(CGRectMake(0.5, 0.5, 300, 470));
  table->setRowHeight(50);
  refresh(2);
  for (UIFastTableViewCell* cell : cells) EXPECT_EQ(cell->paintCount(), 2u);
  os::PixelImage shown = glWindow->readFrame();
  expectPixel(shown, 225, 25, 0, 255, 0, "the right half of the first row");
  ASSERT_EQ(shown.rgba.size(), expected.rgba.size());
  EXPECT_TRUE(shown.rgba == expected.rgba);
  table->setDataSource(nullptr);
}

TEST_F(ViewLayerDrawing, ATooLongLineEndsInAnEllipsisAtTheLabelsEdge) {
  // Centred, as the waiting panel's message is: the start stays, the end gives way to "…".
  UILabel* label = UILabel::labelWithFrame(CGRectMake(10, 50, 100, 30));
  label->setText(std::string(60, 'W'));
  label->setTextColor(UIColor::whiteColor());
  label->setTextAlignment(os::TextAlignmentCenter);
  view->addSubview(label);
  refresh(2);
  os::PixelImage frame = glWindow->readFrame();
  auto lit = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += frame.pixel(x, y)[0] > 128;
    return n;
  };
  EXPECT_GT(lit(10, 16, 50, 80), 5) << "the first letter starts at the left edge";
  EXPECT_EQ(lit(100, 110, 50, 62), 0) << "only the low dots of the ellipsis at the right edge, no letter";
  EXPECT_GT(lit(96, 110, 62, 80), 0) << "the ellipsis";
  EXPECT_EQ(lit(110, 130, 50, 80), 0) << "nothing beyond the label";
}

TEST_F(ViewLayerDrawing, AnAlertDimsEverythingAndTakesTheEngineTouches) {
  Handler* handler = os::create<Handler>([](Handler*) { return true; });
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(handler, -128, true);
  tapEngine(CGPointMake(10, 10));
  EXPECT_EQ(handler->began, 1) << "no view: the touch reaches the engine";
  EXPECT_EQ(handler->ended, 1);

  UIView* overlay = UIView::viewWithFrame(CGRectMake(0, 0, 40, 40));
  view->addSubview(overlay);
  tapEngine(CGPointMake(10, 10));
  EXPECT_EQ(handler->began, 1) << "a view over the engine takes it";

  UIAlertView* alert = UIAlertView::alertWithTitle("Title", "Message", nullptr, {"OK"});
  alert->show();
  tapEngine(CGPointMake(300, 460));
  EXPECT_EQ(handler->began, 1) << "under an alert the engine's menu gets nothing";
  refresh();
  os::PixelImage frame = glWindow->readFrame();
  expectPixel(frame, 300, 5, 0, 0, 153, "the backdrop: black at 40 % over blue");
  expectPixel(frame, 160, 240, 247, 247, 247, "the light panel in the middle");
  CCTouchDispatcher::sharedDispatcher()->removeDelegate(handler);
}

TEST_F(ViewLayerDrawing, WhileTheDirectorIsPausedTheLayerAnimatesAtDisplayRate) {
  blue->runAction(CCMoveBy::actionWithDuration(1, CGPointMake(100, 0)));
  director->pause();
  refresh();
  uint64_t engineFrames = director->totalFrames();

  // Added after the pause, as the list screens are: the layer asks for the paused frame once, then keeps it.
  UIView* white = UIView::viewWithFrame(CGRectMake(0, 0, 100, 480));
  white->setBackgroundColor(UIColor::whiteColor());
  view->addSubview(white);
  std::vector<bool> done;
  UIView::animateWithDuration(0.2, 0.1, UIViewAnimationCurve::Linear, [&] { white->setAlpha(0); },
                              [&](bool finished) { done.push_back(finished); });
  for (int i = 1; i <= 18; ++i) {
    refresh();
    EXPECT_EQ(done.empty(), i < 18) << "refresh " << i;
    os::PixelImage frame = glWindow->readFrame();
    double shown = i <= 6 ? 1.0 : std::max(0.0, 1.0 - (i - 6) / 12.0);
    int w = static_cast<int>(std::lround(255 * shown));
    expectPixel(frame, 50, 240, w, w, 255, "refresh " + std::to_string(i));
    expectPixel(frame, 250, 240, 0, 0, 255, "the engine's frame, refresh " + std::to_string(i));
  }
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_EQ(blue->position().x, 0) << "the scheduler stood still";
  // Four engine frames a second at most: the one the layer asked for and the paused link's.
  EXPECT_LE(director->totalFrames() - engineFrames, 2u);
  EXPECT_GE(window->layerFrames(), 16u);

  // The view goes: one more frame of the layer shows the engine's frame without it, then the link ends.
  white->removeFromSuperview();
  refresh();
  expectPixel(glWindow->readFrame(), 50, 240, 0, 0, 255, "without the view");
  refresh();
  EXPECT_FALSE(UIWindow::hasDisplayLink());
}

// Under a paused director the layer keeps one copy of the engine's frame: the scene is drawn and copied again only
// when something in it changed, and the pixels then show the change.
TEST_F(ViewLayerDrawing, UnderAPausedDirectorTheEngineFrameIsCopiedOnceUntilItChanges) {
  director->pause();
  refresh();
  UIView* white = UIView::viewWithFrame(CGRectMake(0, 0, 100, 480));
  white->setBackgroundColor(UIColor::whiteColor());
  view->addSubview(white);
  refresh();
  uint64_t copies = window->frameCopies(), frames = director->totalFrames();
  EXPECT_EQ(copies, 1u) << "the layer asked for the paused frame once";
  refresh(120);
  EXPECT_EQ(window->frameCopies(), copies + 2) << "two seconds of a still scene: a copy a second, no more";
  EXPECT_EQ(director->totalFrames(), frames + 2) << "and a frame of the engine a second";
  expectPixel(glWindow->readFrame(), 50, 240, 255, 255, 255, "the view");
  expectPixel(glWindow->readFrame(), 250, 240, 0, 0, 255, "the kept engine frame");

  struct Case {
    const char* what;
    std::function<void()> change;
    int r, g, b;  // the engine's frame at (250, 240) afterwards
  };
  CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255));
  CCScene* green = CCScene::node();
  green->addChild(CCLayerColor::layerWithColor(ccc4(0, 255, 0, 255)));
  const Case cases[] = {
      {"a colour changed", [&] { blue->setColor(ccc3(255, 255, 0)); }, 255, 255, 0},
      {"a node moved", [&] { blue->setPosition(CGPointMake(0, 300)); }, 0, 0, 0},
      {"a node moved back", [&] { blue->setPosition(CGPointZero); }, 255, 255, 0},
      {"a node hidden", [&] { blue->setVisible(false); }, 0, 0, 0},
      {"a node added", [&] { scene->addChild(red); }, 255, 0, 0},
      {"a node removed", [&] { red->removeFromParentAndCleanup(true); }, 0, 0, 0},
      {"the scene replaced", [&] { director->replaceScene(green); }, 0, 255, 0},
  };
  for (const Case& c : cases) {
    copies = window->frameCopies();
    c.change();
    refresh(16);  // the paused director's next frame comes within a quarter of a second
    EXPECT_EQ(window->frameCopies(), copies + 1) << c.what;
    expectPixel(glWindow->readFrame(), 250, 240, c.r, c.g, c.b, c.what);
    expectPixel(glWindow->readFrame(), 50, 240, 255, 255, 255, std::string(c.what) + ": the view over it");
    refresh(30);
    EXPECT_EQ(window->frameCopies(), copies + 1) << c.what << ": then still again";
  }

  // Laid out again (a new surface size): the frame drawn at once is the one kept.
  copies = window->frameCopies();
  view->layoutSubviews();
  EXPECT_EQ(window->frameCopies(), copies + 1);
  refresh(30);
  EXPECT_EQ(window->frameCopies(), copies + 1);

  // Running, the engine draws and the layer copies every refresh; paused again, the copies stop: the last frame
  // drawn running stands for a second.
  director->resume();
  copies = window->frameCopies();
  refresh(10);
  EXPECT_EQ(window->frameCopies(), copies + 10);
  director->pause();
  copies = window->frameCopies();
  refresh(45);
  EXPECT_EQ(window->frameCopies(), copies);
  refresh(15);
  EXPECT_EQ(window->frameCopies(), copies + 1);

  // The last view goes: the engine's frame alone, at the paused rate as before; a view that comes back asks for a
  // new copy, which shows what changed meanwhile.
  white->removeFromSuperview();
  refresh(2);
  EXPECT_FALSE(UIWindow::hasDisplayLink());
  green->removeAllChildrenWithCleanup(true);
  refresh(16);
  expectPixel(glWindow->readFrame(), 250, 240, 0, 0, 0, "the changed frame without the layer");
  copies = window->frameCopies();
  view->addSubview(white);
  refresh(2);
  EXPECT_EQ(window->frameCopies(), copies + 1);
  expectPixel(glWindow->readFrame(), 50, 240, 255, 255, 255, "the view back");
  expectPixel(glWindow->readFrame(), 250, 240, 0, 0, 0, "over the new copy");
  refresh(30);
  EXPECT_EQ(window->frameCopies(), copies + 1);
}

// A GL view made anew (its context lost and made again) takes over: the copy of the old context's frame is no copy,
// so the layer asks for the paused frame again in the new context, once.
TEST_F(ViewLayerDrawing, AFrameCopiedInALostContextIsCopiedAgainInTheNewOne) {
  director->pause();
  refresh();
  UIView* white = UIView::viewWithFrame(CGRectMake(0, 0, 100, 480));
  white->setBackgroundColor(UIColor::whiteColor());
  window->addSubview(white);
  refresh(20);
  uint64_t copies = window->frameCopies();
  EXPECT_EQ(copies, 1u);

  EAGLView* fresh = EAGLView::viewWithFrame(CGRectMake(0, 0, 320, 480));
  ASSERT_NE(fresh, nullptr);
  director->setOpenGLView(fresh);
  window->setGLView(fresh);
  view = fresh;
  EXPECT_FALSE(fresh->showsHeldFrame()) << "the copy is of the old context";
  fresh->layoutSubviews();  // its framebuffers, and a frame at once
  refresh(2);
  EXPECT_EQ(window->frameCopies(), copies + 1);
  EXPECT_TRUE(fresh->showsHeldFrame());
  os::PixelImage frame = glWindow->readFrame();
  expectPixel(frame, 50, 240, 255, 255, 255, "the view");
  expectPixel(frame, 250, 240, 0, 0, 255, "the engine's frame drawn in the new context");
  refresh(30);
  EXPECT_EQ(window->frameCopies(), copies + 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Under opaque views the layer leaves its copy of the engine frame out: at whole and fractional offsets, clipped,
// beside faint and half-transparent views, the frame it draws is the one the engine's frame with the views drawn
// straight over it gives, pixel for pixel.
TEST_F(ViewLayerDrawing, LeavingTheCopyOutUnderOpaqueViewsChangesNoPixel) {
  scene->addChild(CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 160, 240));
  scene->addChild(CCLayerColor::layerWithColor(ccc4(0, 255, 0, 128), 90, 470));
  director->pause();
  refresh();
  UIView* list = UIView::viewWithFrame(CGRectMake(20.25, 30.5, 200, 300));
  list->setClipsToBounds(true);
  view->addSubview(list);
  for (int i = 0; i < 9; ++i) {
    UIView* row = UIView::viewWithFrame(CGRectMake(-10.5, i * 45.75, 250, 45.25));
    row->setBackgroundColor(UIColor::colorWithRed(0.2 + 0.08 * i, 0.5, 0.3, i == 4 ? 0.999 : 1));
    list->addSubview(row);
  }
  UIView* faint = UIView::viewWithFrame(CGRectMake(150.3, 200.7, 120, 80));
  faint->setAlpha(0.5);
  UIView* inside = UIView::viewWithFrame(CGRectMake(5, 5, 60, 40));
  inside->setBackgroundColor(UIColor::colorWithRed(1, 1, 0, 1));
  faint->addSubview(inside);
  view->addSubview(faint);
  UIView* glass = UIView::viewWithFrame(CGRectMake(0, 400, 320, 30.5));
  glass->setBackgroundColor(UIColor::colorWithWhite(1, 0.5));
  view->addSubview(glass);
  UIView* bar = UIView::viewWithFrame(CGRectMake(0.25, 440.75, 319.5, 39.25));
  bar->setBackgroundColor(UIColor::colorWithRed(0.1, 0.1, 0.1, 1));
  view->addSubview(bar);

  for (double offset : {0.0, 0.25, 0.5, 13.75, 101.3, 45.75}) {
    list->setBounds(CGRectMake(0, offset, 200, 300));
    refresh();  // over the kept copy, left out under the opaque rows and the bar
    os::PixelImage layered = glWindow->readFrame();
    director->drawScene();  // the engine's frame, the views straight over it
    os::PixelImage straight = glWindow->readFrame();
    ASSERT_EQ(layered.rgba.size(), straight.rgba.size());
    size_t differ = 0;
    for (size_t i = 0; i < layered.rgba.size(); ++i) differ += layered.rgba[i] != straight.rgba[i];
    EXPECT_EQ(differ, 0u) << "offset " << offset;
  }
  expectPixel(glWindow->readFrame(), 120, 350, 255, 0, 0, "the engine's red below the list");
}

// A texture of w x h pixels, each from `colour(x, y)`.
CCTexture2D* textureOf(int w, int h, const std::function<ccColor4B(int, int)>& colour) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ccColor4B c = colour(x, y);
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return os::create<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, static_cast<uint64_t>(w),
                           static_cast<uint64_t>(h), CGSizeMake(w, h));
  });
}

// The pixels of two frames that differ.
size_t differingPixels(const os::PixelImage& a, const os::PixelImage& b) {
  if (a.rgba.size() != b.rgba.size()) return a.rgba.size() + b.rgba.size();
  size_t differ = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
    differ += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
  return differ;
}

// Whatever changes what a node draws under a paused director shows on the next paused frame: after each change
// the frame the layer presents is the one the scene drawn anew gives, and the check of the kept frame (on in the
// tests) finds no stale copy on the refreshes between.
TEST_F(ViewLayerDrawing, EveryDrawingStateChangedUnderAPausedDirectorShows) {
  CCTexture2D* white = textureOf(8, 8, [](int, int) { return ccc4(255, 255, 255, 255); });
  CCTexture2D* checker = textureOf(2, 2, [](int x, int y) {
    return (x + y) % 2 ? ccc4(255, 255, 0, 255) : ccc4(255, 0, 255, 255);
  });
  CCTexture2D* green = textureOf(8, 8, [](int, int) { return ccc4(0, 255, 0, 255); });

  // The grid's capture is drawn over the whole window: the others come after it.
  CCLayerColor* gridded = CCLayerColor::layerWithColor(ccc4(0, 255, 255, 255), 60, 60);
  gridded->setPosition(CGPointMake(130, 200));
  scene->addChild(gridded);
  CCGrid3D* grid = CCGrid3D::gridWithSize(ccGridSize{2, 2});
  ASSERT_NE(grid, nullptr);
  grid->setActive(true);
  gridded->setGrid(grid);
  CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 320, 60);
  red->setPosition(CGPointMake(0, 400));
  scene->addChild(red);
  CCSprite* sprite = CCSprite::spriteWithTexture(white);
  sprite->setScale(8);
  sprite->setPosition(CGPointMake(250, 340));
  scene->addChild(sprite);
  CCSprite* scaled = CCSprite::spriteWithTexture(checker);
  scaled->setScale(20);
  scaled->setPosition(CGPointMake(250, 240));
  checker->setAliasTexParameters();
  scene->addChild(scaled);
  CCSpriteBatchNode* batch = CCSpriteBatchNode::batchNodeWithTexture(white);
  CCSprite* batched = CCSprite::spriteWithBatchNode(batch, CGRectMake(0, 0, 8, 8));
  batched->setScale(6);
  batched->setPosition(CGPointMake(250, 140));
  batch->addChild(batched);
  scene->addChild(batch);
  auto* particles = os::create<CCParticleSystemQuad>([](CCParticleSystemQuad* p) { return p->initWithTotalParticles(4); });
  particles->setEmissionRate(100);
  particles->setLife(1000);
  particles->setDuration(kCCParticleDurationInfinity);
  particles->setStartSize(40);
  particles->setEndSize(kCCParticleStartSizeEqualToEndSize);
  particles->setStartColor(ccc4f(1, 0, 0, 1));
  particles->setEndColor(ccc4f(1, 0, 0, 1));
  particles->setTexture(white);
  particles->setPosition(CGPointMake(250, 60));
  scene->addChild(particles);
  CCLayerColor* notice = CCLayerColor::layerWithColor(ccc4(255, 255, 255, 255), 40, 40);
  notice->setPosition(CGPointMake(270, 10));

  refresh(10);  // running: the particles are born
  pauseUnderAView();

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const ccBlendFunc invisible{GL_ZERO, GL_ONE};
  const Case cases[] = {
      {"a colour layer's blend function", [&] { red->setBlendFunc(invisible); }},
      {"a sprite's blend function", [&] { sprite->setBlendFunc(invisible); }},
      {"a batch node's blend function", [&] { batch->setBlendFunc(invisible); }},
      {"a texture's sampling", [&] { checker->setAntiAliasTexParameters(); }},
      {"a particle system's texture", [&] { particles->setTexture(green); }},
      {"a grid's vertex", [&] { grid->setVertex(ccGridSize{1, 1}, ccVertex3F{0, 0, 0}); }},
      {"a grid's step, its mesh built anew",
       [&] {
         grid->setStep(CGPointMake(grid->step().x / 2, grid->step().y / 2));
         grid->calculateVertexPoints();
       }},
      {"a particle system's gravity, at its next step",
       [&] {
         particles->setGravity(CGPointMake(0, -600));
         particles->update(0.1f);
       }},
      {"a grid switched off", [&] { grid->setActive(false); }},
      {"the notification node", [&] { director->setNotificationNode(notice); }},
      {"the orientation", [&] { director->setDeviceOrientation(kCCDeviceOrientationPortraitUpsideDown); }},
  };
  for (const Case& c : cases) {
    os::PixelImage before = glWindow->readFrame();
    c.change();
    EXPECT_NO_THROW(refresh(16)) << c.what;  // the paused director's next frame comes within a quarter of a second
    EXPECT_NO_THROW(refresh(16)) << c.what << ": the refreshes after it";
    os::PixelImage shown = glWindow->readFrame();
    director->drawScene();  // the scene drawn anew, the views over it
    os::PixelImage anew = glWindow->readFrame();
    EXPECT_GT(differingPixels(before, anew), 0u) << c.what << " changes what the scene draws";
    EXPECT_EQ(differingPixels(shown, anew), 0u) << c.what << " shows";
  }
  director->setDeviceOrientation(kCCDeviceOrientationPortrait);
  director->setNotificationNode(nullptr);
}

// The setters of a grid or an emitter whose value shows only later (when the mesh is built, when an effect takes
// the grid over, at the emitter's next step) mark the scene as well.
TEST_F(ViewLayerDrawing, SettersWhoseValueShowsLaterMarkTheScene) {
  CCGrid3D* grid = CCGrid3D::gridWithSize(ccGridSize{2, 2});
  ASSERT_NE(grid, nullptr);
  auto* particles = os::create<CCParticleSystemQuad>([](CCParticleSystemQuad* p) { return p->initWithTotalParticles(4); });
  auto* radial = os::create<CCParticleSystemQuad>([](CCParticleSystemQuad* p) { return p->initWithTotalParticles(4); });
  radial->setEmitterMode(kCCParticleModeRadius);
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"grid step", [&] { grid->setStep(CGPointMake(10, 10)); }},
      {"grid reuse count", [&] { grid->setReuseGrid(1); }},
      {"grid mesh built anew", [&] { grid->calculateVertexPoints(); }},
      {"emitter duration", [&] { particles->setDuration(2); }},
      {"emitter source position", [&] { particles->setSourcePosition(CGPointMake(3, 4)); }},
      {"emitter life", [&] { particles->setLife(2); }},
      {"emitter start size", [&] { particles->setStartSize(8); }},
      {"emitter end colour", [&] { particles->setEndColor(ccc4f(0, 1, 0, 1)); }},
      {"emitter end spin", [&] { particles->setEndSpin(90); }},
      {"emitter emission rate", [&] { particles->setEmissionRate(5); }},
      {"emitter capacity in use", [&] { particles->setTotalParticles(2); }},
      {"emitter position type", [&] { particles->setPositionType(kCCPositionTypeGrouped); }},
      {"emitter animation type", [&] { particles->setAnimationType(kCCParticleAnimationTypeOnce); }},
      {"emitter speed (gravity mode)", [&] { particles->setSpeed(30); }},
      {"emitter radial acceleration (gravity mode)", [&] { particles->setRadialAccel(30); }},
      {"emitter end radius (radius mode)", [&] { radial->setEndRadius(30); }},
      {"emitter turn per second (radius mode)", [&] { radial->setRotatePerSecond(30); }},
  };
  for (const Case& c : cases) {
    CCNode::takeSceneChange();
    c.set();
    EXPECT_TRUE(CCNode::sceneChangePending()) << c.what;
  }
}

// The check of the kept frame: a change that no setter notes (a subclass writing its corners straight) makes the
// next paused refresh fail with the difference, while the check is on. With it off (as outside the tests) the
// frame stands no longer than a second: then the scene is drawn anew and the change shows.
TEST_F(ViewLayerDrawing, TheCheckOfTheKeptFrameCatchesAChangeNobodyNoted) {
  class Silent : public CCLayerColor {
   public:
    void paintSilently(ccColor4B colour) {
      for (ccColor4B& corner : squareColors_) corner = colour;
    }
  };
  auto* silent = os::create<Silent>([](Silent* l) { return l->initWithColor(ccc4(255, 0, 0, 255), 320, 100); });
  scene->addChild(silent);
  pauseUnderAView();
  ASSERT_TRUE(UIWindow::checksHeldFrame()) << "the tests turn the check on";

  silent->paintSilently(ccc4(0, 255, 0, 255));
  try {
    refresh(16);
    ADD_FAILURE() << "the stale frame went unnoticed";
  } catch (const os::AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("A paused frame kept under the views differs from its scene drawn anew: "),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("kept 255,0,0, drawn 0,255,0"), std::string::npos) << e.what();
  }

  UIWindow::setChecksHeldFrame(false);
  // A change noted: the next paused frame is drawn, and from there the stale one stands.
  uint64_t drawn = director->totalFrames();
  CCNode::noteSceneChange();
  for (int i = 0; i < 15 && director->totalFrames() == drawn; ++i) refresh();
  ASSERT_EQ(director->totalFrames(), drawn + 1);
  silent->paintSilently(ccc4(0, 0, 255, 255));
  uint64_t frames = director->totalFrames();
  int refreshes = 0;
  while (refreshes < 120) {
    ++refreshes;
    refresh();
    if (glWindow->readFrame().pixel(250, 460)[2] > 128) break;
  }
  EXPECT_LE(refreshes, 61) << "shown within a second";
  EXPECT_GE(refreshes, 45) << "the frame stood until then";
  EXPECT_EQ(director->totalFrames(), frames + 1) << "one frame drawn for it";
  expectPixel(glWindow->readFrame(), 250, 460, 0, 0, 255, "the change nobody noted");
  UIWindow::setChecksHeldFrame(true);
}

}  // namespace
