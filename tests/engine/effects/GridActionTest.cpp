/*
 * Drives the grid effect actions against the fixture's node and checks what each one leaves on it:
 * which grid is attached and whether it is active, how a reuse count lets the next effect take
 * over the mesh the last one left, which grids a following effect refuses, how amplitude wrappers
 * scale a wrapped effect, and what copies and reverses return. Each test starts effects through
 * startWithTarget and steps them through update or runAt, then reads the node's grid back through
 * grid3D() and tiled(). Order matters because each start looks at the grid the previous effect
 * left on the node.
 */
#include <gtest/gtest.h>

#include "engine/effects/CCActionGrid.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "tests/engine/effects/EffectsTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::sameVertex;

using GridActions = vardle::test::GridTest;

TEST_F(GridActions, StartGivesTheNodeAFreshActiveGridAndSwitchesTheOldOneOff) {
  CCWaves3D* first = CCWaves3D::actionWithWaves(1, 5, {4, 6}, 1);
  first->startWithTarget(node);
  // Kept so the first grid can still be checked after the second effect replaces it on the node.
  os::Ref<CCGridBase> old = node->grid();
  ASSERT_NE(grid3D(), nullptr);
  EXPECT_TRUE(old->active());
  EXPECT_EQ(old->gridSize(), (ccGridSize{4, 6}));

  // Reuse count 0: a second effect replaces the grid, the old one is switched off.
  CCShakyTiles3D::actionWithRange(2, false, {4, 6}, 1)->startWithTarget(node);
  // The replacement went through because the reuse count was 0, so the old grid was not taken
  // over.
  EXPECT_FALSE(old->active());
  ASSERT_NE(tiled(), nullptr);
  EXPECT_TRUE(tiled()->active());

  // Stop switches it off; stop and reuse on a node without an active grid change nothing.
  CCStopGrid::action()->startWithTarget(node);
  EXPECT_FALSE(tiled()->active());
  // Reuse on a node whose grid is inactive leaves the count at 0 instead of setting it to 2.
  CCReuseGrid::actionWithTimes(2)->startWithTarget(node);
  EXPECT_EQ(tiled()->reuseGrid(), 0);
  // A fresh node has no grid, so both actions must return without attaching one.
  CCNode* bare = CCNode::node();
  CCStopGrid::action()->startWithTarget(bare);
  CCReuseGrid::actionWithTimes(1)->startWithTarget(bare);
  EXPECT_EQ(bare->grid(), nullptr);
}

TEST_F(GridActions, ReuseLetsTheNextEffectStartFromTheMeshTheLastOneLeft) {
  // Amplitude 10 at time 0.5 moves the mesh, so vertex (2, 3) leaves its rest position and can be
  // followed.
  runAt(CCWaves3D::actionWithWaves(1, 10, {4, 6}, 1), 0.5f);
  CCGrid3D* grid = grid3D();
  const ccVertex3F moved = grid->vertex({2, 3});
  CCReuseGrid::actionWithTimes(1)->startWithTarget(node);
  EXPECT_EQ(grid->reuseGrid(), 1);

  // With amplitude 0 the second effect adds no movement, so whatever vertex (2, 3) shows later
  // comes from the reused mesh.
  CCWaves3D* second = CCWaves3D::actionWithWaves(1, 0, {4, 6}, 1);
  second->startWithTarget(node);
  EXPECT_EQ(grid3D(), grid);  // taken over, not replaced
  // Starting spent the single reuse, taking the count from 1 to 0.
  EXPECT_EQ(grid->reuseGrid(), 0);
  // The moved mesh became the new original, so the next effect works from it instead of from the
  // flat grid.
  EXPECT_TRUE(sameVertex(grid->originalVertex({2, 3}), moved));
  // At amplitude 0 each vertex equals its original, and that original is now the moved position.
  second->update(0);
  EXPECT_TRUE(sameVertex(grid->vertex({2, 3}), moved));
}

TEST_F(GridActions, AGridThatCannotBeReusedIsRefused) {
  struct Case {
    const char* name;
    std::function<void(CCGridBase*)> spoil;
    std::function<CCGridAction*()> next;
  };
  // Each case first starts a 3 x 3 tiled grid with reuse 1, then breaks one condition a reuse
  // needs: the same grid kind, the same size, or an active grid.
  const Case cases[] = {
      {"other kind", [](CCGridBase*) {}, [] { return CCWaves3D::actionWithWaves(1, 1, {3, 3}, 1); }},
      {"other size", [](CCGridBase*) {}, [] { return CCShakyTiles3D::actionWithRange(1, false, {3, 4}, 1); }},
      {"inactive", [](CCGridBase* g) { g->setActive(false); },
       [] { return CCShakyTiles3D::actionWithRange(1, false, {3, 3}, 1); }},
  };
  for (const Case& c : cases) {
    CCShakyTiles3D::actionWithRange(1, false, {3, 3}, 1)->startWithTarget(node);
    node->grid()->setReuseGrid(1);
    c.spoil(node->grid());
    CCGridAction* next = c.next();
    expectAssertion([&] { next->startWithTarget(node); }, "Cannot reuse grid");
    // Drops the grid so the next case starts from a node with no grid, not from this spoiled one.
    node->setGrid(nullptr);
  }
}

TEST_F(GridActions, AnActionWithoutAGridLeavesTheNodeDrawnDirectly) {
  // A 0 x 3 size is refused, so the effect gets no grid; its vertex accessors then read zeros, and
  // setVertex is dropped.
  CCWaves3D* waves = CCWaves3D::actionWithWaves(1, 5, {0, 3}, 1);
  runAt(waves, 0.5f);
  EXPECT_EQ(node->grid(), nullptr);
  EXPECT_TRUE(sameVertex(waves->vertex({1, 1}), ccVertex3F{0, 0, 0}));
  waves->setVertex({1, 1}, ccVertex3F{1, 1, 1});
  EXPECT_TRUE(sameVertex(waves->originalVertex({1, 1}), ccVertex3F{0, 0, 0}));

  // A refused size on a node with an active grid: the old grid goes off and the node is drawn directly.
  runAt(CCShuffleTiles::actionWithSize({2, 2}, 1), 0.5f);
  // The shuffle leaves an active 2 x 2 tiled grid first. This size is then refused, so the tile
  // order stays empty and tile (0, 0) reads as off.
  CCTurnOffTiles* huge = CCTurnOffTiles::actionWithSize({100000, 100000}, 1);
  runAt(huge, 0.5f);
  EXPECT_EQ(node->grid(), nullptr);
  EXPECT_TRUE(huge->tilesOrder().empty());
  EXPECT_TRUE(vardle::test::isOff(huge->tile({0, 0})));
}

TEST_F(GridActions, AmplitudeWrappersSetTheRateThenUpdate) {
  struct Case {
    const char* name;
    CCAmplitudeWrapper* (*make)(CCActionInterval*);
    float rate, t, expected;
  };
  // Expected rates, traced: accel at rate 3 and t = 0.5 gives 0.5³ = 0.125. Deccel at rate 1 and t
  // = 0.25 gives 1 − 0.25 = 0.75. Accel-deccel is 0 at both ends and 1 at the midpoint, and at
  // rate 2 and t = 0.25 it gives (2 · 0.25)² = 0.25.
  const Case cases[] = {
      {"accel-deccel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCAccelDeccelAmplitude::actionWithAction(a, 1); }, 1, 0, 0},
      {"accel-deccel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCAccelDeccelAmplitude::actionWithAction(a, 1); }, 1, 0.5f, 1},
      {"accel-deccel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCAccelDeccelAmplitude::actionWithAction(a, 1); }, 1, 1, 0},
      {"accel-deccel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCAccelDeccelAmplitude::actionWithAction(a, 1); }, 2, 0.25f, 0.25f},
      {"accel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCAccelAmplitude::actionWithAction(a, 1); }, 3, 0.5f, 0.125f},
      {"deccel", [](CCActionInterval* a) -> CCAmplitudeWrapper* { return CCDeccelAmplitude::actionWithAction(a, 1); }, 1, 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    // One wave of amplitude 10 on a 4 x 6 grid. The wrapper starts and updates it, so its grid
    // appears on the node and its amplitude rate can be read afterwards.
    CCWaves3D* waves = CCWaves3D::actionWithWaves(1, 10, {4, 6}, 5);
    CCAmplitudeWrapper* wrapper = c.make(waves);
    // A new wrapper starts at rate 1; each case's own rate is set before start.
    EXPECT_EQ(wrapper->rate(), 1.0f);
    wrapper->setRate(c.rate);
    wrapper->startWithTarget(node);
    EXPECT_EQ(grid3D()->gridSize(), (ccGridSize{4, 6}));  // the wrapped effect attached its grid
    wrapper->update(c.t);
    EXPECT_FLOAT_EQ(waves->amplitudeRate(), c.expected) << c.name << " at " << c.t;
    // The mesh moved by the rate: vertex (0, 0) at z = sin(2πt) · 10 · rate.
    EXPECT_NEAR(grid3D()->vertex({0, 0}).z, std::sin(2 * M_PI * c.t) * 10 * c.expected, 1e-4) << c.name;
  }
}

TEST_F(GridActions, WithoutAnAmplitudeRateTheWrapperFailsAtItsFirstUpdate) {
  CCActionInterval* plain = CCActionInterval::actionWithDuration(1);
  // A plain interval has no amplitude rate, so both the setter and the getter assert.
  expectAssertion([&] { plain->setAmplitudeRate(0.5f); }, "Abstract class needs implementation");
  expectAssertion([&] { plain->getAmplitudeRate(); }, "Abstract class needs implementation");

  CCAccelAmplitude* flip = CCAccelAmplitude::actionWithAction(CCFlipX3D::actionWithDuration(1), 1);
  flip->startWithTarget(node);
  // The flip effect has no amplitude rate either. Starting the wrapper succeeds, and the assertion
  // only comes at the first update, when the wrapper hands the rate on.
  expectAssertion([&] { flip->update(0); }, "Abstract class needs implementation");

  // The reverse of an amplitude effect is a reverse-time action, which has no rate of its own either.
  CCActionInterval* reversed =
      CCDeccelAmplitude::actionWithAction(CCWaves3D::actionWithWaves(1, 1, {2, 2}, 1), 1)->reverse();
  // The reverse keeps the wrapper type but wraps a reverse-time action, so updating it hits the
  // same assertion.
  ASSERT_NE(dynamic_cast<CCDeccelAmplitude*>(reversed), nullptr);
  reversed->startWithTarget(node);
  expectAssertion([&] { reversed->update(0.5f); }, "Abstract class needs implementation");
}

TEST_F(GridActions, CopiesKeepSizeAndDurationAndAreUnstarted) {
  // Seed 7, a 3 x 5 grid and 2.5 s. It is started so the copy can be shown not to carry the
  // target.
  CCTurnOffTiles* original = CCTurnOffTiles::actionWithSeed(7, {3, 5}, 2.5f);
  original->startWithTarget(node);
  os::Ref<CCTurnOffTiles> copy;
  copy.adopt(static_cast<CCTurnOffTiles*>(original->copy()));
  EXPECT_EQ(copy->gridSize(), (ccGridSize{3, 5}));
  EXPECT_EQ(copy->duration(), 2.5f);
  EXPECT_EQ(copy->target(), nullptr);
  EXPECT_NE(dynamic_cast<CCTurnOffTiles*>(copy.get()), nullptr);
  // Reverse plays backwards in time.
  EXPECT_NE(dynamic_cast<CCReverseTime*>(original->reverse()), nullptr);
  // The base grid action has no grid kind of its own, so asking it for a grid asserts.
  expectAssertion([] { CCGridAction::actionWithSize({1, 1}, 1)->grid(); }, "Abstract class needs implementation");
}

}  // namespace
