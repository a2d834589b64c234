/*
 * Tests scene transitions on the frame-stepping director fixture. RecordingScene fills the window
 * with one colour and logs its lifecycle calls into a journal. Each test drives a replace or push
 * through a transition, stepping frames and sampling the centre pixel. Checks cover the order of
 * enter, exit and cleanup calls and the blend colours part-way through. They also cover touch
 * dispatch being off while a transition lives and the state both scenes are left in. Further tests
 * cover draw order, grid sizes chosen by window size, and assertion texts.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCTransition.h"
#include "engine/CCTransitionPageTurn.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Clock.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;
using Journal = std::vector<std::string>;

// A scene filled with one colour that writes its entries, exits and cleanups into a journal.
class RecordingScene : public CCScene {
 public:
  // Name and journal are set before `init`, so anything logged during set-up has both. A failed
  // `init` makes the creation fail.
  static RecordingScene* make(const char* name, Journal* journal, ccColor4B color) {
    return os::create<RecordingScene>([&](RecordingScene* s) {
      s->name = name;
      s->journal = journal;
      if (!s->init()) return false;
      s->addChild(CCLayerColor::layerWithColor(color));
      return true;
    });
  }
  // Each override logs before calling the base, so the journal records the order in which the
  // director and transition called in.
  void onEnter() override {
    note("enter");
    CCScene::onEnter();
  }
  void onEnterTransitionDidFinish() override {
    note("entered");
    CCScene::onEnterTransitionDidFinish();
  }
  void onExitTransitionDidStart() override {
    note("exit starts");
    CCScene::onExitTransitionDidStart();
  }
  void onExit() override {
    note("exit");
    CCScene::onExit();
  }
  void cleanup() override {
    note("cleanup");
    CCScene::cleanup();
  }

  std::string name;
  Journal* journal = nullptr;

 private:
  // No null check: a scene must get a journal before any lifecycle call, which `scene()` ensures.
  void note(const char* what) { journal->push_back(name + " " + what); }
};

constexpr ccColor4B kRed{255, 0, 0, 255};
constexpr ccColor4B kBlue{0, 0, 255, 255};
constexpr ccColor4B kGreen{0, 255, 0, 255};

class Transitions : public vardle::test::DirectorFramesTest {
 protected:
  // Returns whether touch events are dispatched. The tests expect false while a transition exists
  // and true once the incoming scene runs.
  static bool touches() { return CCTouchDispatcher::sharedDispatcher()->dispatchEvents(); }
  RecordingScene* scene(const char* name, ccColor4B color) { return RecordingScene::make(name, &journal, color); }

  // Frames until the scene runs; at most `limit`.
  int framesUntilRunning(CCScene* scene, int limit = 40) {
    // Returns the number of frames stepped, so tests can bound a transition's length; reaching
    // `limit` means it never handed over.
    int frames = 0;
    while (director()->runningScene() != scene && frames < limit) {
      frame();
      ++frames;
    }
    return frames;
  }
  // Red, green and blue of the centre pixel of the last frame.
  std::vector<int> centre() {
    os::PixelImage image = gl->readPixels();
    const uint8_t* p = image.pixel(16, 16);
    return {p[0], p[1], p[2]};
  }
  // The tolerance of 2 covers blending round-off, such as half of 255 being read as 127 or 128.
  static void expectColour(const std::vector<int>& rgb, int r, int g, int b) {
    EXPECT_NEAR(rgb[0], r, 2);
    EXPECT_NEAR(rgb[1], g, 2);
    EXPECT_NEAR(rgb[2], b, 2);
  }

  Journal journal;
};

TEST_F(Transitions, FadeThroughBlackHandsOverToTheIncomingScene) {
  RecordingScene* a = scene("A", kRed);
  RecordingScene* b = scene("B", kBlue);
  director()->runWithScene(a);
  frame();
  expectColour(centre(), 255, 0, 0);
  EXPECT_EQ(journal, (Journal{"A enter", "A entered"}));

  journal.clear();
  director()->replaceScene(CCTransitionFade::transitionWithDuration(1, b));
  EXPECT_FALSE(touches());
  // The first frame only starts the transition: A is told its exit starts and B enters, while A
  // has not exited yet.
  frame();  // the transition runs: A hears its exit start, B enters
  EXPECT_EQ(journal, (Journal{"A exit starts", "B enter"}));
  frame();  // the fade's first step, progress 0
  frame();
  // Two frames after the start show a quarter of the one-second fade. The black layer rises to
  // full opacity over the first half, so at a quarter it is half opaque over red: about 128.
  frame();  // a quarter through: the black layer at half opacity over A
  expectColour(centre(), 128, 0, 0);
  EXPECT_FALSE(touches());
  frame();
  frame();  // half-way: the scenes swap under an opaque layer
  expectColour(centre(), 0, 0, 0);
  EXPECT_TRUE(b->visible());
  EXPECT_FALSE(a->visible());
  frame();
  frame();  // three quarters: the layer at half opacity over B
  expectColour(centre(), 0, 0, 128);
  EXPECT_FALSE(touches());
  EXPECT_EQ(journal.size(), 2u);

  // From three quarters, the rest of the fade plus the hand-over take three frames.
  int frames = framesUntilRunning(b);
  EXPECT_EQ(frames, 3);
  expectColour(centre(), 0, 0, 255);
  EXPECT_TRUE(touches());
  // B was entered once, by the transition; A exited and was cleaned up; A is visible again for later use.
  EXPECT_EQ(journal, (Journal{"A exit starts", "B enter", "A exit", "B entered", "A cleanup"}));
  EXPECT_TRUE(a->visible());
  // A replace leaves only the incoming scene on the stack.
  EXPECT_EQ(director()->scenesStack()->count(), 1u);
  frame();
  EXPECT_EQ(journal.size(), 5u);
}

// Snapshots of both scenes, taken as the transition enters, blend from the outgoing picture to the incoming one.
TEST_F(Transitions, CrossFadeBlendsSnapshotsAndHandsOverToTheIncomingScene) {
  RecordingScene* a = scene("A", kRed);
  RecordingScene* b = scene("B", kBlue);
  director()->runWithScene(a);
  frame();

  journal.clear();
  CCTransitionScene* t = CCTransitionCrossFade::transitionWithDuration(1, b);
  director()->replaceScene(t);
  EXPECT_FALSE(touches());
  frame();  // the transition enters and takes both snapshots
  EXPECT_EQ(journal, (Journal{"A exit starts", "B enter"}));
  CCNode* layer = t->getChildByTag(kSceneFade);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->zOrder(), 2);
  expectColour(centre(), 255, 0, 0);
  // What the scenes draw from now on is not seen.
  static_cast<CCLayerColor*>(a->children()->objectAtIndex(0))->setColor(ccc3(0, 255, 0));
  static_cast<CCLayerColor*>(b->children()->objectAtIndex(0))->setColor(ccc3(0, 255, 0));
  frame();     // the fade's first step, progress 0
  frame(0.5);  // half-way: half of each
  // An even mix of the red and blue snapshots, not green, shows that the live scenes are no longer
  // drawn.
  expectColour(centre(), 128, 0, 128);
  EXPECT_FALSE(touches());

  // Half of the duration remains after the half-way frame; it and the hand-over take five more
  // frames.
  EXPECT_EQ(framesUntilRunning(b), 5);
  EXPECT_TRUE(touches());
  EXPECT_EQ(t->getChildByTag(kSceneFade), nullptr);
  EXPECT_EQ(journal, (Journal{"A exit starts", "B enter", "A exit", "B entered", "A cleanup"}));
  EXPECT_TRUE(a->visible());
  EXPECT_TRUE(b->visible());
}

// Each case's incoming scene becomes the next case's outgoing one, so every transition starts from
// a scene that just arrived through another. Once it runs, the incoming scene must be reset to
// position zero, scale 1 and rotation 0, visible and with a clean camera. The outgoing scene must
// be visible again and cleaned up last.
TEST_F(Transitions, EveryTransitionEndsWithTheIncomingSceneInPlace) {
  struct Case {
    const char* name;
    std::function<CCTransitionScene*(CCScene*)> make;
    bool inOnTop;
  };
  const Case cases[] = {
      {"base", [](CCScene* s) { return CCTransitionScene::transitionWithDuration(1, s); }, true},
      {"roto-zoom", [](CCScene* s) { return CCTransitionRotoZoom::transitionWithDuration(1, s); }, true},
      {"jump-zoom", [](CCScene* s) { return CCTransitionJumpZoom::transitionWithDuration(1, s); }, true},
      {"move in L", [](CCScene* s) { return CCTransitionMoveInL::transitionWithDuration(1, s); }, true},
      {"move in R", [](CCScene* s) { return CCTransitionMoveInR::transitionWithDuration(1, s); }, true},
      {"move in T", [](CCScene* s) { return CCTransitionMoveInT::transitionWithDuration(1, s); }, true},
      {"move in B", [](CCScene* s) { return CCTransitionMoveInB::transitionWithDuration(1, s); }, true},
      {"slide in L", [](CCScene* s) { return CCTransitionSlideInL::transitionWithDuration(1, s); }, false},
      {"slide in R", [](CCScene* s) { return CCTransitionSlideInR::transitionWithDuration(1, s); }, true},
      {"slide in T", [](CCScene* s) { return CCTransitionSlideInT::transitionWithDuration(1, s); }, false},
      {"slide in B", [](CCScene* s) { return CCTransitionSlideInB::transitionWithDuration(1, s); }, true},
      {"shrink-grow", [](CCScene* s) { return CCTransitionShrinkGrow::transitionWithDuration(1, s); }, true},
      {"flip X", [](CCScene* s) { return CCTransitionFlipX::transitionWithDuration(1, s, 1); }, true},
      {"flip Y", [](CCScene* s) { return CCTransitionFlipY::transitionWithDuration(1, s, 0); }, true},
      {"flip angular", [](CCScene* s) { return CCTransitionFlipAngular::transitionWithDuration(1, s, 0); }, true},
      {"zoom flip X", [](CCScene* s) { return CCTransitionZoomFlipX::transitionWithDuration(1, s, 0); }, true},
      {"zoom flip Y", [](CCScene* s) { return CCTransitionZoomFlipY::transitionWithDuration(1, s, 1); }, true},
      {"zoom flip angular", [](CCScene* s) { return CCTransitionZoomFlipAngular::transitionWithDuration(1, s, 1); },
       true},
      {"fade to green", [](CCScene* s) { return CCTransitionFade::transitionWithDuration(1, s, ccc3(0, 255, 0)); },
       true},
      {"cross-fade", [](CCScene* s) { return CCTransitionCrossFade::transitionWithDuration(1, s); }, true},
      {"turn off tiles", [](CCScene* s) { return CCTransitionTurnOffTiles::transitionWithDuration(1, s); }, false},
      {"split cols", [](CCScene* s) { return CCTransitionSplitCols::transitionWithDuration(1, s); }, true},
      {"split rows", [](CCScene* s) { return CCTransitionSplitRows::transitionWithDuration(1, s); }, true},
      {"fade TR", [](CCScene* s) { return CCTransitionFadeTR::transitionWithDuration(1, s); }, false},
      {"fade BL", [](CCScene* s) { return CCTransitionFadeBL::transitionWithDuration(1, s); }, false},
      {"fade up", [](CCScene* s) { return CCTransitionFadeUp::transitionWithDuration(1, s); }, false},
      {"fade down", [](CCScene* s) { return CCTransitionFadeDown::transitionWithDuration(1, s); }, false},
      {"page turn", [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, false); }, false},
      {"page turn back", [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, true); }, true},
  };
  RecordingScene* current = scene("first", kRed);
  director()->runWithScene(current);
  frame();
  for (const Case& c : cases) {
    RecordingScene* next = scene(c.name, kBlue);
    CCTransitionScene* transition = c.make(next);
    EXPECT_EQ(transition->isInSceneOnTop(), c.inOnTop) << c.name;
    EXPECT_EQ(transition->outScene(), current);
    director()->replaceScene(transition);
    // The base transition never finishes by itself.
    if (typeid(*transition) == typeid(CCTransitionScene)) {
      frame();
      transition->finish();
    }
    // Cleared after the replace, so the last entry checked below comes from the hand-over.
    journal.clear();
    EXPECT_LE(framesUntilRunning(next), 12) << c.name;
    EXPECT_TRUE(touches()) << c.name;
    EXPECT_EQ(next->position(), CGPointZero) << c.name;
    EXPECT_EQ(next->scale(), 1) << c.name;
    EXPECT_EQ(next->rotation(), 0) << c.name;
    EXPECT_TRUE(next->visible()) << c.name;
    EXPECT_FALSE(next->camera()->dirty()) << c.name;
    EXPECT_TRUE(current->visible()) << c.name;
    EXPECT_EQ(journal.back(), current->name + " cleanup") << c.name;
    // Grids end switched off: both scenes are drawn directly again.
    for (CCNode* n : {static_cast<CCNode*>(next), static_cast<CCNode*>(current), static_cast<CCNode*>(transition)}) {
      // A grid that is missing or inactive both pass.
      EXPECT_FALSE(n->grid() && n->grid()->active()) << c.name;
    }
    expectColour(centre(), 0, 0, 255);
    current = next;
  }
}

TEST_F(Transitions, FlipsTurnTheWayTheOrientationSays) {
  RecordingScene* current = scene("first", kRed);
  director()->runWithScene(current);
  frame();
  for (int32_t orientation : {0, 1}) {
    RecordingScene* next = scene("next", kBlue);
    director()->replaceScene(CCTransitionFlipX::transitionWithDuration(1, next, orientation));
    for (int i = 0; i < 4; ++i) frame();  // a quarter through: the outgoing scene half-way round its orbit
    float x, y, z;
    // The arguments receive the camera's eye; only x is checked.
    current->camera()->eyeX(&x, &y, &z);
    // From angle Z 0 by +90 (orientation 1) or by -90: the eye leans towards +x or -x.
    float zenith = (orientation == 1 ? 90 : -90) * 0.017453292f * 0.5f;
    // The expected x is FLT_EPSILON times the sine of half of plus or minus 90 degrees, about
    // ±0.707·FLT_EPSILON. The tolerance has to be far below FLT_EPSILON for the sign to count.
    EXPECT_NEAR(x, FLT_EPSILON * std::sin(zenith), 1e-12) << orientation;
    EXPECT_TRUE(next->camera()->dirty() == false);
    for (int i = 0; i < 2; ++i) frame();  // half-way: the incoming scene shows and starts at 270 or at 90
    next->camera()->eyeX(&x, &y, &z);
    // After the swap the incoming scene's eye x sits at plus or minus FLT_EPSILON: the sign is the
    // opposite of the orientation's.
    EXPECT_NEAR(x, orientation == 1 ? -FLT_EPSILON : FLT_EPSILON, 1e-12) << orientation;
    EXPECT_TRUE(next->visible());
    EXPECT_FALSE(current->visible());
    framesUntilRunning(next);
    current = next;
  }
}

TEST_F(Transitions, PushedTransitionKeepsTheOutgoingSceneBelow) {
  RecordingScene* a = scene("A", kRed);
  RecordingScene* b = scene("B", kBlue);
  director()->runWithScene(a);
  frame();
  director()->pushScene(CCTransitionFade::transitionWithDuration(1, b));
  journal.clear();
  framesUntilRunning(b);
  // Unlike a replace, the journal has no cleanup for A, and A stays at the bottom of the stack.
  EXPECT_EQ(journal, (Journal{"A exit starts", "B enter", "A exit", "B entered"}));
  EXPECT_EQ(director()->scenesStack()->count(), 2u);
  EXPECT_EQ(director()->scenesStack()->objectAtIndex(0), a);
}

TEST_F(Transitions, TouchesComeBackWhenATransitionIsReplacedOrDroppedBeforeItsEnd) {
  RecordingScene* a = scene("A", kRed);
  director()->runWithScene(a);
  frame();

  // Replaced while it runs.
  RecordingScene* b = scene("B", kBlue);
  RecordingScene* c = scene("C", kGreen);
  director()->replaceScene(CCTransitionFade::transitionWithDuration(1, b));
  frame();
  frame();
  frame();
  EXPECT_FALSE(touches());
  // A plain replace while the fade runs takes over on the next frame and turns touches back on.
  director()->replaceScene(c);
  frame();
  EXPECT_EQ(director()->runningScene(), c);
  EXPECT_TRUE(touches());
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(director()->runningScene(), c);  // the abandoned fade never hands over
  EXPECT_TRUE(touches());

  // Dropped before it ran: replaced within the same frame.
  RecordingScene* d = scene("D", kRed);
  {
    os::AutoreleasePool inner;
    director()->replaceScene(CCTransitionFade::transitionWithDuration(1, b));
    // A second transition made meanwhile holds touches off while it exists.
    CCTransitionScene* idle = CCTransitionFade::transitionWithDuration(1, d);
    // The fade made just above and `idle` are both still alive in the inner pool here, so touches
    // stay off.
    director()->replaceScene(d);
    EXPECT_FALSE(touches());
    // The extra retain keeps `idle` alive through the drain, which shows that its existence alone
    // keeps touches off. Releasing it is what lets them come back.
    idle->retain();
    inner.drain();
    EXPECT_FALSE(touches());
    idle->release();
  }
  EXPECT_TRUE(touches());
  frame();
  EXPECT_EQ(director()->runningScene(), d);
}

TEST_F(Transitions, WithoutAnOutgoingSceneTheTransitionStillEnds) {
  RecordingScene* b = scene("B", kBlue);
  CCTransitionScene* slide = CCTransitionSlideInL::transitionWithDuration(1, b);
  EXPECT_EQ(slide->outScene(), nullptr);
  director()->runWithScene(slide);
  // With no outgoing scene the slide still finishes within the usual frame bound.
  EXPECT_LE(framesUntilRunning(b), 12);
  EXPECT_TRUE(touches());
}

TEST_F(Transitions, GridTransitionsWithoutAnOutgoingSceneEndAfterTheirDuration) {
  const std::function<CCTransitionScene*(CCScene*)> makers[] = {
      [](CCScene* s) { return CCTransitionTurnOffTiles::transitionWithDuration(1, s); },
      [](CCScene* s) { return CCTransitionFadeDown::transitionWithDuration(1, s); },
      [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, false); },
  };
  for (const auto& make : makers) {
    // A fresh director for each maker, reshaped back to the small 2D projection, so each grid
    // transition starts without an outgoing scene.
    CCDirector::purgeSharedDirector();
    director()->reshapeProjection(CGSizeMake(32, 32));
    director()->setProjection(kCCDirectorProjection2D);
    RecordingScene* b = scene("B", kBlue);
    CCTransitionScene* t = make(b);
    EXPECT_EQ(t->outScene(), nullptr);
    director()->runWithScene(t);
    const int frames = framesUntilRunning(b);
    // Both bounds together check that the transition lasts its full second and does not end early
    // for lack of an outgoing scene.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 12);
    EXPECT_TRUE(touches());
  }
}

TEST_F(Transitions, DrawingOrderAndAssertions) {
  RecordingScene* a = scene("A", kRed);
  RecordingScene* b = scene("B", kBlue);
  director()->runWithScene(a);
  frame();
  // Both scenes cover the window: the one drawn last shows.
  auto drawn = [&](CCTransitionScene* t) {
    // Client state and texturing are set up around `visit` so the transition can draw outside a
    // director frame; the colour left at the centre is from whichever scene was drawn last.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    t->visit();
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    return centre();
  };
  // Slide in R puts the incoming scene on top, so blue shows; slide in L draws the outgoing scene
  // last, so red shows.
  expectColour(drawn(CCTransitionSlideInR::transitionWithDuration(1, b)), 0, 0, 255);
  expectColour(drawn(CCTransitionSlideInL::transitionWithDuration(1, b)), 255, 0, 0);

  expectAssertion([] { CCTransitionFade::transitionWithDuration(1, nullptr); }, "Argument scene must be non-nil");
  // The incoming scene here is the one already running.
  expectAssertion([&] { CCTransitionFade::transitionWithDuration(1, a); },
                  "Incoming scene must be different from the outgoing scene");
}

// The tile transitions keep cells about square with 12 rows; the page is 12 x 16 unless the window is wider.
TEST_F(Transitions, GridTransitionsSizeTheirGridsByTheWindow) {
  // The columns are 12 rows times width over height, rounded down: 320 by 568 gives 6.76, so 6,
  // and 480 by 320 gives 18.
  EXPECT_EQ(ccTransitionTileGrid(CGSizeMake(320, 480)), (ccGridSize{8, 12}));
  EXPECT_EQ(ccTransitionTileGrid(CGSizeMake(768, 1024)), (ccGridSize{9, 12}));
  EXPECT_EQ(ccTransitionTileGrid(CGSizeMake(480, 320)), (ccGridSize{18, 12}));
  EXPECT_EQ(ccTransitionTileGrid(CGSizeMake(320, 568)), (ccGridSize{6, 12}));

  struct Case {
    CGSize window;
    std::function<CCTransitionScene*(CCScene*)> make;
    bool onIncoming;
    ccGridSize grid;
  };
  // Forward page turns put their grid on the outgoing scene and backward ones on the incoming
  // scene. The page is 12 by 16 unless the window is wider than tall, as 480 by 320 is, when it
  // becomes 16 by 12.
  const Case cases[] = {
      {CGSizeMake(320, 480), [](CCScene* s) { return CCTransitionTurnOffTiles::transitionWithDuration(1, s); }, false,
       {8, 12}},
      {CGSizeMake(480, 320), [](CCScene* s) { return CCTransitionFadeUp::transitionWithDuration(1, s); }, false,
       {18, 12}},
      {CGSizeMake(320, 480), [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, false); },
       false, {12, 16}},
      {CGSizeMake(480, 320), [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, true); },
       true, {16, 12}},
      {CGSizeMake(32, 32), [](CCScene* s) { return CCTransitionPageTurn::transitionWithDuration(1, s, false); }, false,
       {12, 16}},
  };
  for (const Case& c : cases) {
    director()->reshapeProjection(c.window);
    RecordingScene* a = scene("A", kRed);
    RecordingScene* b = scene("B", kBlue);
    // Only the first case has no running scene; later cases replace the one the previous case left
    // running.
    if (director()->runningScene()) {
      director()->replaceScene(a);
    } else {
      director()->runWithScene(a);
    }
    framesUntilRunning(a);
    director()->replaceScene(c.make(b));
    frame();  // the transition enters
    frame();  // its effect starts
    CCScene* target = c.onIncoming ? static_cast<CCScene*>(b) : static_cast<CCScene*>(a);
    // The grid exists only once the effect has started, hence the two frames above.
    ASSERT_NE(target->grid(), nullptr);
    EXPECT_EQ(target->grid()->gridSize(), c.grid);
    framesUntilRunning(b);
  }
}

// Backwards, the incoming page starts hidden, then folded away on the left, and uncurls over the outgoing scene.
TEST_F(Transitions, BackwardsPageTurnUncurlsTheIncomingScene) {
  RecordingScene* a = scene("A", kRed);
  RecordingScene* b = scene("B", kBlue);
  director()->runWithScene(a);
  frame();
  auto* turn = CCTransitionPageTurn::transitionWithDuration(1, b, true);
  EXPECT_TRUE(turn->backwards());
  EXPECT_TRUE(turn->isInSceneOnTop());  // set before the base initialiser asked for the order
  director()->replaceScene(turn);
  frame();
  // Hidden in the transition's first frame, before its effect has taken any step.
  EXPECT_FALSE(b->visible());
  frame();  // the first step: shown, and the page at the end of its forward turn
  EXPECT_TRUE(b->visible());
  auto* grid = dynamic_cast<CCGrid3D*>(b->grid());
  ASSERT_NE(grid, nullptr);
  // Every vertex at x 0 means the incoming page starts fully folded onto the left edge, with
  // finite y values.
  for (const ccVertex3F& v : grid->vertices()) {
    EXPECT_EQ(v.x, 0);
    EXPECT_TRUE(std::isfinite(v.y));
  }
  expectColour(centre(), 255, 0, 0);  // nothing of B shows yet
  EXPECT_LE(framesUntilRunning(b), 12);
  expectColour(centre(), 0, 0, 255);
}

}  // namespace
