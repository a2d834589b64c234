#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effects/CCActionGrid3D.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "engine/effects/ccRandom.h"
#include "tests/engine/effects/EffectsTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::isFinite;
using vardle::test::isOff;
using vardle::test::sameQuad;
using vardle::test::sameVertex;

using Effects3D = vardle::test::GridTest;
using TiledEffects = vardle::test::GridTest;

// Every vertex of a grid against its rest position.
int movedVertices(const CCGrid3D* grid) {
  int moved = 0;
  for (size_t k = 0; k < grid->vertices().size(); ++k) {
    moved += !sameVertex(grid->vertices()[k], grid->originalVertices()[k]);
  }
  return moved;
}

TEST_F(Effects3D, WavesRaiseZAlongASine) {
  // A 32 x 48 grid on 320 x 480 pixels: vertex (5, 5) lies at (50, 50).
  runAt(CCWaves3D::actionWithWaves(2, 10, {32, 48}, 1), 0);
  EXPECT_NEAR(grid3D()->vertex({5, 5}).z, 8.41, 0.005);
  EXPECT_EQ(grid3D()->vertex({5, 5}).x, 50);
}

TEST_F(Effects3D, FlipsMirrorTheNodeAtTheEnd) {
  for (bool flipY : {false, true}) {
    CCFlipX3D* flip = flipY ? CCFlipY3D::actionWithDuration(1) : CCFlipX3D::actionWithDuration(1);
    runAt(flip, 0);
    EXPECT_EQ(movedVertices(grid3D()), 0) << flipY;
    flip->update(1);
    const float size = flipY ? 480 : 320;
    auto along = [&](ccGridSize pos) { return flipY ? grid3D()->vertex(pos).y : grid3D()->vertex(pos).x; };
    // The edge that started at 0 ends at the far side and the far edge at 0.
    ccGridSize startsAtZero[2] = {{0, 0}, flipY ? ccGridSize{1, 0} : ccGridSize{0, 1}};
    ccGridSize startsFar[2] = {{1, 1}, flipY ? ccGridSize{0, 1} : ccGridSize{1, 0}};
    for (ccGridSize p : startsAtZero) EXPECT_NEAR(along(p), size, 1e-3) << flipY;
    for (ccGridSize p : startsFar) EXPECT_NEAR(along(p), 0, 1e-3) << flipY;
  }
  expectAssertion([] { CCFlipX3D::actionWithSize({2, 1}, 1); }, "Grid size must be (1,1)");
}

TEST_F(Effects3D, RippleAndLensActInsideTheirRadiusOnly) {
  // The centre (160, 240) is vertex (16, 24) of a 32 x 48 grid; the radius 100 pixels.
  CCRipple3D* ripple = CCRipple3D::actionWithPosition(CGPointMake(160, 240), 100, 1, 10, {32, 48}, 1);
  runAt(ripple, 0);
  EXPECT_NEAR(grid3D()->vertex({16, 24}).z, std::sin(10.0) * 10, 1e-4);  // rate 1 at the centre
  EXPECT_EQ(grid3D()->vertex({16, 34}).z, 0);                             // exactly at the radius
  EXPECT_EQ(grid3D()->vertex({0, 0}).z, 0);

  CCLens3D* lens = CCLens3D::actionWithPosition(CGPointMake(160, 240), 100, {32, 48}, 1);
  EXPECT_FLOAT_EQ(lens->lensEffect(), 0.7f);
  runAt(lens, 0);
  EXPECT_EQ(grid3D()->vertex({16, 24}).z, 0);  // length 0 at the centre: unchanged
  EXPECT_EQ(grid3D()->vertex({0, 0}).z, 0);
  EXPECT_NEAR(grid3D()->vertex({16, 29}).z, 100 * std::pow(0.5, 0.7) * 0.7, 1e-3);  // half-way out
  // Computed once: an equal position does not compute again, a new one does.
  grid3D()->setVertex({16, 29}, ccVertex3F{0, 0, 0});
  lens->setPosition(CGPointMake(160, 240));
  lens->update(0.5f);
  EXPECT_EQ(grid3D()->vertex({16, 29}).z, 0);
  lens->setPosition(CGPointMake(160, 241));
  lens->update(0.6f);
  EXPECT_GT(grid3D()->vertex({16, 29}).z, 1);
  // Started again on a fresh grid, it computes the lens there too.
  node->setGrid(nullptr);
  runAt(lens, 0);
  EXPECT_GT(grid3D()->vertex({16, 29}).z, 1);
}

TEST_F(Effects3D, LiquidWavesAndTwirlKeepWhatTheirRulesLeave) {
  runAt(CCLiquid::actionWithWaves(2, 10, {1, 1}, 1), 0.3f);
  EXPECT_EQ(movedVertices(grid3D()), 0);  // no inner vertices
  runAt(CCLiquid::actionWithWaves(2, 10, {4, 4}, 1), 0.3f);
  EXPECT_EQ(movedVertices(grid3D()), 9);  // the 3 x 3 inner ones
  runAt(CCWaves::actionWithWaves(2, 10, false, false, {4, 4}, 1), 0.3f);
  EXPECT_EQ(movedVertices(grid3D()), 0);
  // Sideways with the phase along y: x of vertex (2, 2) at (160, 240) moves by sin(2π·0.3·2 + 2.4)·10.
  runAt(CCWaves::actionWithWaves(2, 10, false, true, {4, 4}, 1), 0.3f);
  EXPECT_NEAR(grid3D()->vertex({2, 2}).x, 160 + std::sin(2 * M_PI * 0.3 * 2 + 2.4) * 10, 1e-3);
  EXPECT_EQ(grid3D()->vertex({2, 2}).y, 240);
  // A quarter through one twirl the turn is largest; the vertex at the grid's centre stays.
  runAt(CCTwirl::actionWithPosition(CGPointMake(160, 240), 1, 1, {4, 4}, 1), 0.25f);
  EXPECT_TRUE(sameVertex(grid3D()->vertex({2, 2}), ccVertex3F{160, 240, 0}));
  EXPECT_GT(movedVertices(grid3D()), 20);
}

TEST_F(Effects3D, PageTurnStaysFiniteAndEndsFoldedAway) {
  CCPageTurn3D* turn = CCPageTurn3D::actionWithSize({12, 16}, 1);
  turn->startWithTarget(node);
  for (float t : {0.0f, 0.5f, 0.999f, 1.0f}) {
    turn->update(t);
    for (const ccVertex3F& v : grid3D()->vertices()) ASSERT_TRUE(isFinite(v)) << t;
    for (const ccVertex3F& v : grid3D()->vertices()) ASSERT_GE(v.z, 0.5f) << t;
  }
  // At the end every vertex lies on the left edge, at y = R + ay (ay = -100 - 500 · 0.75²).
  const float ay = -100 - 0.75f * 0.75f * 500;
  const ccVertex3F rest = grid3D()->originalVertex({12, 16});
  const ccVertex3F end = grid3D()->vertex({12, 16});
  EXPECT_EQ(end.x, 0);
  EXPECT_EQ(end.z, 0.5f);
  EXPECT_FLOAT_EQ(end.y, std::sqrt(rest.x * rest.x + (rest.y - ay) * (rest.y - ay)) + ay);
  // At the start the page lies flat, just above the one beneath.
  turn->update(0);
  for (size_t k = 0; k < grid3D()->vertices().size(); ++k) {
    EXPECT_NEAR(grid3D()->vertices()[k].x, grid3D()->originalVertices()[k].x, 1e-3);
    EXPECT_NEAR(grid3D()->vertices()[k].y, grid3D()->originalVertices()[k].y, 1e-2);
    EXPECT_EQ(grid3D()->vertices()[k].z, 0.5f);
  }
}

TEST_F(Effects3D, ShakingMovesByWholePixelsAndARangeOfZeroShakesNothing) {
  runAt(CCShaky3D::actionWithRange(4, true, {4, 4}, 1), 0.5f);
  for (size_t k = 0; k < grid3D()->vertices().size(); ++k) {
    const float dx = grid3D()->vertices()[k].x - grid3D()->originalVertices()[k].x;
    EXPECT_EQ(dx, std::floor(dx));
    EXPECT_GE(dx, -4);
    EXPECT_LE(dx, 3);
  }
  ccSrand(3);
  const int32_t expected = ccRand();
  for (int32_t range : {0, -5}) {
    ccSrand(3);
    runAt(CCShaky3D::actionWithRange(range, true, {4, 4}, 1), 0.5f);
    EXPECT_EQ(movedVertices(grid3D()), 0);
    runAt(CCShakyTiles3D::actionWithRange(range, true, {4, 4}, 1), 0.5f);
    runAt(CCShatteredTiles3D::actionWithRange(range, true, {4, 4}, 1), 0.5f);
    for (size_t k = 0; k < tiled()->vertices().size(); ++k) {
      EXPECT_TRUE(sameQuad(tiled()->vertices()[k], tiled()->originalVertices()[k]));
    }
    EXPECT_EQ(ccRand(), expected);  // nothing drawn
  }
}

TEST_F(TiledEffects, ShatterHappensOncePerRun) {
  CCShatteredTiles3D* shatter = CCShatteredTiles3D::actionWithRange(6, false, {4, 4}, 1);
  runAt(shatter, 0);
  const std::vector<ccQuad3> thrown = tiled()->vertices();
  shatter->update(0.5f);
  EXPECT_EQ(std::memcmp(thrown.data(), tiled()->vertices().data(), thrown.size() * sizeof(ccQuad3)), 0);
  // A second run on a fresh grid shatters it too.
  node->setGrid(nullptr);
  runAt(shatter, 0);
  int moved = 0;
  for (size_t k = 0; k < tiled()->vertices().size(); ++k) {
    moved += !sameQuad(tiled()->vertices()[k], tiled()->originalVertices()[k]);
  }
  EXPECT_GT(moved, 10);
}

TEST_F(TiledEffects, ShuffleMovesTilesByWholePixelsToAPermutation) {
  runAt(CCShuffleTiles::actionWithSeed(3, {1, 1}, 1), 1);
  EXPECT_TRUE(sameQuad(tiled()->tile({0, 0}), tiled()->originalTile({0, 0})));

  // A 10 x 15 grid has 32-pixel cells: a delta of one column is 16 pixels at 0.5 and at 0.51 (16.32 truncated).
  CCShuffleTiles* shuffle = CCShuffleTiles::actionWithSeed(3, {10, 15}, 1);
  runAt(shuffle, 0);
  for (float t : {0.5f, 0.51f}) {
    shuffle->placeTile({2, 3}, CCShuffleTile{CGPointMake(1.0 * t, -1.0 * t), CGPointMake(2, 3), {1, -1}});
    EXPECT_EQ(tiled()->tile({2, 3}).bl.x - tiled()->originalTile({2, 3}).bl.x, 16) << t;
    EXPECT_EQ(tiled()->tile({2, 3}).tr.y - tiled()->originalTile({2, 3}).tr.y, -16) << t;
  }
  // At the end the tiles cover every cell once.
  shuffle->update(1);
  std::vector<int> covered(150, 0);
  for (const ccQuad3& q : tiled()->vertices()) ++covered[static_cast<int>(q.bl.x / 32) * 15 + static_cast<int>(q.bl.y / 32)];
  for (int c : covered) EXPECT_EQ(c, 1);
}

TEST_F(TiledEffects, TurnOffTilesFollowsTheSeededOrder) {
  CCTurnOffTiles* off = CCTurnOffTiles::actionWithSize({4, 3}, 1);
  runAt(off, 0.5f);
  const std::vector<int32_t> order = off->tilesOrder();
  ASSERT_EQ(order.size(), 12u);
  for (size_t k = 0; k < 12; ++k) {
    const ccGridSize pos{order[k] / 3, order[k] % 3};
    EXPECT_EQ(isOff(tiled()->tile(pos)), k < 6) << k;
  }
  off->update(1);
  for (const ccQuad3& q : tiled()->vertices()) EXPECT_TRUE(isOff(q));

  // Seed 0 again: the same order. Seed -1 does not reseed: it goes on from where the generator is.
  ccSrand(99);
  runAt(off, 0);
  EXPECT_EQ(off->tilesOrder(), order);
  CCTurnOffTiles* unseeded = CCTurnOffTiles::actionWithSeed(-1, {4, 3}, 1);
  ccSrand(0);
  runAt(unseeded, 0);
  EXPECT_EQ(unseeded->tilesOrder(), order);
}

TEST_F(TiledEffects, FadingTilesRunFromTheirCornerOrEdge) {
  // T, B, U, D: the fade towards the top-right, the bottom-left, upwards and downwards.
  auto make = [](char kind) -> CCGridAction* {
    switch (kind) {
      case 'T': return CCFadeOutTRTiles::actionWithSize({8, 12}, 1);
      case 'B': return CCFadeOutBLTiles::actionWithSize({8, 12}, 1);
      case 'U': return CCFadeOutUpTiles::actionWithSize({8, 12}, 1);
      default: return CCFadeOutDownTiles::actionWithSize({8, 12}, 1);
    }
  };
  struct Case {
    char kind;
    float t;
    ccGridSize tile;
    enum { On, Off, Shrunk } state;
  };
  const Case cases[] = {
      {'T', 0, {0, 0}, Case::On},       {'T', 0.01f, {0, 0}, Case::Off},  {'T', 0.5f, {7, 11}, Case::On},
      {'T', 0.5f, {5, 4}, Case::Shrunk}, {'B', 1, {0, 0}, Case::On},       {'B', 1, {0, 1}, Case::Off},
      {'U', 0.5f, {3, 0}, Case::Off},   {'U', 0.5f, {3, 5}, Case::Shrunk}, {'D', 1, {3, 0}, Case::On},
      {'D', 1, {3, 11}, Case::Off},
  };
  for (const Case& c : cases) {
    runAt(make(c.kind), c.t);
    const ccQuad3 q = tiled()->tile(c.tile);
    const ccQuad3 rest = tiled()->originalTile(c.tile);
    switch (c.state) {
      case Case::On:
        EXPECT_TRUE(sameQuad(q, rest)) << c.kind << " at " << c.t;
        break;
      case Case::Off:
        EXPECT_TRUE(isOff(q)) << c.kind << " at " << c.t;
        break;
      case Case::Shrunk:
        EXPECT_FALSE(isOff(q) || sameQuad(q, rest)) << c.kind << " at " << c.t;
        EXPECT_GT(q.tl.y, q.bl.y) << c.kind << " at " << c.t;
        EXPECT_LT(q.tl.y - q.bl.y, rest.tl.y - rest.bl.y) << c.kind << " at " << c.t;
        break;
    }
  }
  // Up and down flatten rows without narrowing them.
  runAt(CCFadeOutUpTiles::actionWithSize({8, 12}, 1), 0.5f);
  EXPECT_EQ(tiled()->tile({3, 5}).bl.x, tiled()->originalTile({3, 5}).bl.x);
}

TEST_F(TiledEffects, WavesJumpsAndSplits) {
  // Waves set z (a z left by an earlier effect is lost); jumps put neighbours in opposite phase.
  runAt(CCWavesTiles3D::actionWithWaves(1, 10, {4, 4}, 1), 0);
  const ccQuad3 q = tiled()->tile({1, 2});
  EXPECT_FLOAT_EQ(q.tr.z, std::sin((q.bl.x + q.bl.y) * 0.01f) * 10);
  EXPECT_EQ(q.bl.z, q.tr.z);
  runAt(CCJumpTiles3D::actionWithJumps(1, 10, {4, 4}, 1), 0.25f);
  EXPECT_NEAR(tiled()->tile({0, 0}).bl.z, 10, 1e-4);
  EXPECT_NEAR(tiled()->tile({0, 1}).bl.z, -10, 1e-4);
  EXPECT_NEAR(tiled()->tile({1, 1}).tr.z, 10, 1e-4);

  // On a 640-pixel-wide window: rows 0 and 2 at -320, row 1 at +320.
  setScale(2);
  runAt(CCSplitRows::actionWithRows(3, 1), 0.5f);
  EXPECT_EQ(tiled()->gridSize(), (ccGridSize{1, 3}));
  EXPECT_EQ(tiled()->tile({0, 0}).bl.x, -320);
  EXPECT_EQ(tiled()->tile({0, 1}).br.x, 640 + 320);
  EXPECT_EQ(tiled()->tile({0, 2}).tl.x, -320);
  runAt(CCSplitCols::actionWithCols(3, 1), 1);
  EXPECT_EQ(tiled()->gridSize(), (ccGridSize{3, 1}));
  EXPECT_EQ(tiled()->tile({0, 0}).bl.y, -960);
  EXPECT_EQ(tiled()->tile({1, 0}).bl.y, 960);
}

}  // namespace
