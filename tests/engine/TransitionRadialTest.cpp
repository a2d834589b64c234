#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCTransitionRadial.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/Clock.h"
#include "tests/engine/EngineFixture.h"

namespace {

// Frames of 1/8 s on a fake clock, drawn into the shared 32 x 32 surface with a flat projection.
class RadialTransitions : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gl = vardle::test::sharedGL();
    ASSERT_NE(gl, nullptr);
    os::setMainClock(&clock);
    director()->reshapeProjection(CGSizeMake(32, 32));
    director()->setProjection(kCCDirectorProjection2D);
    director()->setAlphaBlending(true);
  }
  void TearDown() override {
    EngineTest::TearDown();
    os::setMainClock(nullptr);
  }
  static CCDirector* director() { return CCDirector::sharedDirector(); }
  static CCScene* filled(ccColor4B colour) {
    CCScene* scene = CCScene::node();
    scene->addChild(CCLayerColor::layerWithColor(colour));
    return scene;
  }
  void frame() {
    clock.advance(0.125);
    director()->drawScene();
  }
  // "A" where the outgoing red shows, "B" where the incoming blue does: top-left, top-right, bottom-left,
  // bottom-right quarters, sampled off the diagonals.
  std::string quarters() {
    os::PixelImage image = gl->readPixels();
    std::string out;
    for (auto [x, y] : {std::pair{10, 4}, {22, 4}, {10, 28}, {22, 28}}) {
      const uint8_t* p = image.pixel(x, y);
      out += p[0] > 200 && p[2] < 50 ? 'A' : p[2] > 200 && p[0] < 50 ? 'B' : '?';
    }
    return out;
  }

  os::GLContext* gl = nullptr;
  os::FakeClock clock{100};
};

TEST_F(RadialTransitions, TheSnapshotIsWipedLikeAClockHand) {
  struct Case {
    const char* name;
    bool clockwise;
    const char* quarterThrough;  // top-left, top-right, bottom-left, bottom-right
  };
  const Case cases[] = {{"clockwise", true, "BAAA"}, {"counter-clockwise", false, "ABAA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    director()->runWithScene(filled(ccc4(255, 0, 0, 255)));
    frame();
    CCScene* in = filled(ccc4(0, 0, 255, 255));
    CCTransitionScene* t = c.clockwise ? CCTransitionRadialCW::transitionWithDuration(1, in)
                                       : CCTransitionRadialCCW::transitionWithDuration(1, in);
    EXPECT_FALSE(t->isInSceneOnTop());
    director()->replaceScene(t);
    frame();  // the transition enters and takes the snapshot
    auto* wipe = dynamic_cast<CCProgressTimer*>(t->getChildByTag(kSceneRadial));
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->type(), c.clockwise ? kCCProgressTimerTypeRadialCW : kCCProgressTimerTypeRadialCCW);
    EXPECT_EQ(wipe->zOrder(), 2);
    EXPECT_TRUE(wipe->sprite()->flipY());
    EXPECT_FALSE(t->outScene()->visible());
    frame();  // the first step: all of the snapshot
    EXPECT_EQ(quarters(), "AAAA");
    frame();
    frame();  // a quarter through
    EXPECT_FLOAT_EQ(wipe->percentage(), 75);
    EXPECT_EQ(quarters(), c.quarterThrough);

    for (int i = 0; i < 20 && director()->runningScene() != in; ++i) frame();
    EXPECT_EQ(director()->runningScene(), in);
    EXPECT_EQ(t->getChildByTag(kSceneRadial), nullptr);
    EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
    frame();
    EXPECT_EQ(quarters(), "BBBB");
    director()->end();
    frame();
  }
}

}  // namespace
