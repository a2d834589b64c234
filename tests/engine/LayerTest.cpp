/*
 * Checks layers without drawing them. It covers the window-sized geometry that scenes and layers
 * start with, touch registration following the running state, and the corner vertices and colours
 * of colour and gradient layers. It also checks how a multiplex keeps exactly one of its layers as
 * its child. RecLayer writes enter, exit and timer entries into a journal owned by the test, so
 * whole sequences can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;
using Journal = std::vector<std::string>;

class Layer : public vardle::test::EngineTest {};

// A layer that records its notifications and timer firings.
struct RecLayer : CCLayer {
  std::string name;
  Journal* journal = nullptr;
  // The name and journal are set inside the init callback, before onEnter or fire can run and
  // dereference the journal; the callback returns init's result.
  static RecLayer* make(const char* name, Journal* journal) {
    return os::create<RecLayer>([&](RecLayer* l) {
      l->name = name;
      l->journal = journal;
      return l->init();
    });
  }
  void onEnter() override {
    journal->push_back(name + ".enter");
    CCLayer::onEnter();
  }
  void onExit() override {
    journal->push_back(name + ".exit");
    CCLayer::onExit();
  }
  void fire(float) { journal->push_back(name + ".fire"); }
};

TEST_F(Layer, ScenesAndLayersCoverTheWindowWithTheirOriginAtTheirPosition) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    setScale(s);
    std::vector<CCNode*> nodes = {CCScene::node(), CCLayer::node(), CCLayerColor::node(),
                                  CCLayerGradient::layerWithColor(ccc4(1, 2, 3, 4), ccc4(5, 6, 7, 8))};
    for (CCNode* n : nodes) {
      // The window stays 320 x 480 points at every scale, so only the anchor in pixels doubles.
      EXPECT_EQ(n->contentSize(), CGSizeMake(320, 480));
      EXPECT_EQ(n->anchorPoint(), CGPointMake(0.5, 0.5));
      EXPECT_EQ(n->anchorPointInPixels(), CGPointMake(160 * s, 240 * s));
      EXPECT_FALSE(n->isRelativeAnchorPoint());
      // With the relative anchor off, the centre anchor does not shift the box, which starts at
      // the position (0, 0).
      EXPECT_EQ(n->boundingBox(), CGRectMake(0, 0, 320, 480));
    }
  }
}

TEST_F(Layer, TouchRegistrationFollowsTheRunningState) {
  CCTouchDispatcher* dispatcher = CCTouchDispatcher::sharedDispatcher();
  CCScene* scene = CCScene::node();
  scene->onEnter();

  CCLayer* layer = CCLayer::node();
  layer->setIsTouchEnabled(true);  // not running: only the flag
  EXPECT_EQ(dispatcher->standardHandlers()->count(), 0u);
  // Entering the running scene registers the layer as a standard handler with priority 0 and no
  // targeted handler.
  scene->addChild(layer);
  ASSERT_EQ(dispatcher->standardHandlers()->count(), 1u);
  auto* handler = static_cast<CCTouchHandler*>(dispatcher->standardHandlers()->objectAtIndex(0));
  EXPECT_EQ(handler->delegate(), layer);
  EXPECT_EQ(handler->priority(), 0);
  EXPECT_EQ(dispatcher->targetedHandlers()->count(), 0u);

  layer->setIsTouchEnabled(false);
  EXPECT_EQ(dispatcher->standardHandlers()->count(), 0u);
  layer->setIsTouchEnabled(true);
  EXPECT_EQ(dispatcher->standardHandlers()->count(), 1u);
  scene->removeChild(layer, true);
  EXPECT_EQ(dispatcher->standardHandlers()->count(), 0u);
  // Removing the layer drops its handler but leaves the flag set.
  EXPECT_TRUE(layer->isTouchEnabled());

  // The base layer's touch-began handler raises this assertion.
  expectAssertion([&] { layer->ccTouchBegan(nullptr, nullptr); }, "Layer#ccTouchBegan override me");
}

TEST_F(Layer, ColourLayerCornersFollowItsSizeInPixels) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    setScale(s);
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(0, 0, 0, 150));
    EXPECT_EQ(layer->contentSize(), CGSizeMake(320, 480));
    layer->changeWidth(100);
    EXPECT_EQ(layer->contentSize(), CGSizeMake(100, 480));
    // The vertices are in pixels, in the order (0, 0), (w, 0), (0, h), (w, h); at scale 2 a width
    // of 100 points gives x 200.
    const ccVertex2F* v = layer->squareVertices();
    const float fs = static_cast<float>(s);
    const float expected[4][2] = {{0, 0}, {100 * fs, 0}, {0, 480 * fs}, {100 * fs, 480 * fs}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(v[i].x, expected[i][0]) << i;
      EXPECT_EQ(v[i].y, expected[i][1]) << i;
      EXPECT_EQ(layer->squareColors()[i], ccc4(0, 0, 0, 150)) << i;
    }
    layer->changeHeight(10);
    EXPECT_EQ(layer->contentSize(), CGSizeMake(100, 10));
    // The pointer taken earlier sees the new height, so changeHeight rewrites the same vertex
    // array.
    EXPECT_EQ(v[3].y, 10 * fs);

    CCLayerColor* sized = CCLayerColor::layerWithColor(ccc4(9, 8, 7, 6), 40, 30);
    EXPECT_EQ(sized->contentSizeInPixels(), CGSizeMake(40 * s, 30 * s));
    sized->setOpacity(200);
    sized->setColor(ccc3(1, 2, 3));
    // Opacity and colour both rewrite the corner colours, and the blend stays GL_ONE,
    // GL_ONE_MINUS_SRC_ALPHA even at opacity 200.
    EXPECT_EQ(sized->squareColors()[2], ccc4(1, 2, 3, 200));
    EXPECT_EQ(sized->blendFunc(), (ccBlendFunc{1, 0x0303}));
  }
}

TEST_F(Layer, GradientCornerColours) {
  // Corners in the order (0, 0), (w, 0), (0, h), (w, h): lower left, lower right, upper left, upper right.
  struct Case {
    const char* what;
    CGPoint vector;
    bool compressed;
    uint8_t opacity;
    ccColor4B corners[4];
  };
  const ccColor4B red{255, 0, 0, 255};
  const ccColor4B blue{0, 0, 255, 255};
  const std::vector<Case> cases = {
      // The single-precision compression factor keeps the mix factors a hair inside 1 and 0: 254, not 255.
      {"top to bottom", CGPointMake(0, -1), true, 255, {{0, 0, 254, 255}, {0, 0, 254, 255}, {254, 0, 0, 255}, {254, 0, 0, 255}}},
      {"no direction", CGPointMake(0, 0), true, 255, {red, red, red, red}},
      {"left to right, uncompressed", CGPointMake(1, 0), false, 255,
       {{217, 0, 37, 255}, {37, 0, 217, 255}, {217, 0, 37, 255}, {37, 0, 217, 255}}},
      {"half opacity", CGPointMake(0, -1), true, 128,
       {{0, 0, 254, 128}, {0, 0, 254, 128}, {254, 0, 0, 128}, {254, 0, 0, 128}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a fresh gradient and sets the interpolation mode and opacity after
    // construction, so the corners read back are the ones those setters leave.
    CCLayerGradient* g = CCLayerGradient::layerWithColor(red, blue, c.vector);
    g->setCompressedInterpolation(c.compressed);
    g->setOpacity(c.opacity);
    for (int i = 0; i < 4; ++i) {
      const ccColor4B got = g->squareColors()[i];
      const ccColor4B want = c.corners[i];
      // The channels are cast to int because a uint8_t would be streamed as a character.
      EXPECT_TRUE(got == want) << "corner " << i << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b)
                               << "," << int(got.a);
    }
  }
  // The two-colour form runs top to bottom with compression, the layer itself opaque.
  CCLayerGradient* g = CCLayerGradient::layerWithColor(ccc4(255, 0, 0, 100), blue);
  EXPECT_EQ(g->vector(), CGPointMake(0, -1));
  EXPECT_TRUE(g->compressedInterpolation());
  EXPECT_EQ(g->opacity(), 255);
  // The start colour's alpha becomes the start opacity, kept apart from the layer's own opacity.
  EXPECT_EQ(g->startOpacity(), 100);
  EXPECT_EQ(g->squareColors()[0], ccc4(0, 0, 254, 254));  // alpha from the end opacity, truncated as well
  EXPECT_EQ(g->squareColors()[2].a, 100);
}

TEST_F(Layer, MultiplexShowsOneLayerAndSwitchingCleansTheOldOneUp) {
  Journal journal;
  RecLayer* a = RecLayer::make("A", &journal);
  RecLayer* b = RecLayer::make("B", &journal);
  // The list ends with nullptr, and only the first layer becomes a child; the other waits in the
  // multiplex.
  CCLayerMultiplex* m = CCLayerMultiplex::layerWithLayers({a, b, nullptr});
  EXPECT_EQ(m->layerCount(), 2u);
  ASSERT_EQ(m->children()->count(), 1u);
  EXPECT_EQ(m->children()->objectAtIndex(0), a);
  m->onEnter();
  // The timer is scheduled on the running A, so the cleanup done on switching has something to
  // remove.
  a->schedule(OS_SELECTOR(RecLayer, fire));
  journal.clear();

  // The shown index again: removed with cleanup and added back.
  m->switchTo(0);
  EXPECT_EQ(journal, (Journal{"A.exit", "A.enter"}));
  tick(0.1f, 3);
  EXPECT_EQ(journal.size(), 2u);  // the timer is gone

  journal.clear();
  m->switchTo(1);
  // Switching away removes A with cleanup and enters B; A stays in the multiplex's list, as its
  // return at the end shows.
  EXPECT_EQ(journal, (Journal{"A.exit", "B.enter"}));
  EXPECT_EQ(a->parent(), nullptr);
  // Index 2 equals the layer count, one past the last slot, and both forms reject it.
  expectAssertion([&] { m->switchTo(2); }, "Invalid index in MultiplexLayer switchTo message");
  expectAssertion([&] { m->switchToAndReleaseMe(2); }, "Invalid index in MultiplexLayer switchTo message");

  // Switching away with release lets the multiplex's reference go.
  b->retain();
  m->switchToAndReleaseMe(0);
  // Two references left means both the child list's hold and the multiplex's hold on B were let
  // go.
  EXPECT_EQ(b->retainCount(), 2u);  // the pool's and ours
  b->release();
  // The released slot shows nothing when switched to.
  m->switchTo(1);
  EXPECT_EQ(m->children()->count(), 0u);
  // A's slot was kept, so switching back adds it again.
  m->switchTo(0);
  EXPECT_EQ(m->children()->objectAtIndex(0), a);
}

}  // namespace
