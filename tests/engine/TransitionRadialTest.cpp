/*
 * Tests the radial wipe transitions on the frame-stepping director fixture. A red scene is
 * replaced through a clockwise or counter-clockwise radial transition into a blue one. The test
 * checks how the progress timer holding the outgoing snapshot is set up. It samples one point in
 * each quarter of the framebuffer to follow the wipe. At the end it checks that the wipe is gone
 * and touches are dispatched again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCTransitionRadial.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Clock.h"
#include "tests/engine/EngineFixture.h"

namespace {

class RadialTransitions : public vardle::test::DirectorFramesTest {
 protected:
  // A scene whose only child is a full-window layer of one colour, so any sampled pixel shows
  // which scene is visible.
  static CCScene* filled(ccColor4B colour) {
    CCScene* scene = CCScene::node();
    scene->addChild(CCLayerColor::layerWithColor(colour));
    return scene;
  }
  // "A" where the outgoing red shows, "B" where the incoming blue does: top-left, top-right, bottom-left,
  // bottom-right quarters, sampled off the diagonals.
  std::string quarters() {
    // A pixel counts as red when red is above 200 and blue below 50, and blue the other way round.
    // Anything blended or black becomes '?', so a half-drawn frame fails the comparison.
    os::PixelImage image = gl->readPixels();
    std::string out;
    for (auto [x, y] : {std::pair{10, 4}, {22, 4}, {10, 28}, {22, 28}}) {
      const uint8_t* p = image.pixel(x, y);
      out += p[0] > 200 && p[2] < 50 ? 'A' : p[2] > 200 && p[0] < 50 ? 'B' : '?';
    }
    return out;
  }
};

TEST_F(RadialTransitions, TheSnapshotIsWipedLikeAClockHand) {
  struct Case {
    const char* name;
    bool clockwise;
    const char* quarterThrough;  // top-left, top-right, bottom-left, bottom-right
  };
  // A quarter through, clockwise has uncovered the top-left quarter and counter-clockwise the
  // top-right; the rest still shows the snapshot.
  const Case cases[] = {{"clockwise", true, "BAAA"}, {"counter-clockwise", false, "ABAA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    director()->runWithScene(filled(ccc4(255, 0, 0, 255)));
    frame();
    CCScene* in = filled(ccc4(0, 0, 255, 255));
    CCTransitionScene* t = c.clockwise ? CCTransitionRadialCW::transitionWithDuration(1, in)
                                       : CCTransitionRadialCCW::transitionWithDuration(1, in);
    // The snapshot of the outgoing scene is drawn over the incoming one, so the incoming scene is
    // not on top.
    EXPECT_FALSE(t->isInSceneOnTop());
    director()->replaceScene(t);
    frame();  // the transition enters and takes the snapshot
    auto* wipe = dynamic_cast<CCProgressTimer*>(t->getChildByTag(kSceneRadial));
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->type(), c.clockwise ? kCCProgressTimerTypeRadialCW : kCCProgressTimerTypeRadialCCW);
    EXPECT_EQ(wipe->zOrder(), 2);
    EXPECT_TRUE(wipe->sprite()->flipY());
    // The live outgoing scene is hidden; from here on its picture comes only from the snapshot.
    EXPECT_FALSE(t->outScene()->visible());
    frame();  // the first step: all of the snapshot
    EXPECT_EQ(quarters(), "AAAA");
    frame();
    frame();  // a quarter through
    // The wipe counts down from 100: two steps after the start, 75 percent of the snapshot
    // remains.
    EXPECT_FLOAT_EQ(wipe->percentage(), 75);
    EXPECT_EQ(quarters(), c.quarterThrough);

    // The loop is bounded so a transition that never hands over fails the checks instead of
    // hanging.
    for (int i = 0; i < 20 && director()->runningScene() != in; ++i) frame();
    EXPECT_EQ(director()->runningScene(), in);
    EXPECT_EQ(t->getChildByTag(kSceneRadial), nullptr);
    EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
    frame();
    EXPECT_EQ(quarters(), "BBBB");
    // Ending the director and drawing one more frame clears the running scene, so the next case
    // starts again with runWithScene.
    director()->end();
    frame();
  }
}

}  // namespace
