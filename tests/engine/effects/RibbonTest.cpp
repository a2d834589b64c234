/*
 * Checks the ribbon geometry and its motion-streak wrapper: the edge laid across the path at each
 * added point, and texture v running along the path by the texture length. It also covers the
 * hand-over between full segments, alpha fading of each edge with time, reuse of finished
 * segments, and refusal of non-positive texture lengths. Before each test the fixture writes an 8
 * x 8 streak.png into the bundle; segment() reads a segment by index, and draw() wraps a draw call
 * in a GL frame.
 */
#include <gtest/gtest.h>

#include "engine/effects/CCMotionStreak.h"
#include "engine/effects/CCRibbon.h"
#include "tests/engine/effects/TileMapTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using namespace vardle::test;

class RibbonTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    writeImage("streak.png", 8, 8);
  }
  static CCRibbonSegment* segment(CCRibbon* ribbon, uint64_t i) {
    return static_cast<CCRibbonSegment*>(ribbon->segments()->objectAtIndex(i));
  }
  // Draws the ribbon with the frame's GL state around it.
  static void draw(CCRibbon* ribbon) {
    beginGLFrame(0, 0, 0, 1);
    ribbon->draw();
    endGLFrame();
  }
};

TEST_F(RibbonTest, EdgesStandAcrossThePath) {
  CCRibbon* ribbon = CCRibbon::ribbonWithWidth(10, "streak.png", 40, ccc4(255, 255, 255, 255), 0);
  ASSERT_NE(ribbon, nullptr);
  ribbon->addPointAt(CGPointMake(0, 0), 10);
  EXPECT_EQ(segment(ribbon, 0)->end, 0u);  // the first point only records
  ribbon->addPointAt(CGPointMake(10, 0), 10);
  CCRibbonSegment* s = segment(ribbon, 0);
  ASSERT_EQ(s->end, 2u);
  // Width 10 puts each edge 5 above and 5 below the path along +x; each edge stores two 3-D
  // vertices, six floats.
  const float expected[12] = {0, 5, 0, 0, -5, 0, 10, 5, 0, 10, -5, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(s->verts[i], expected[i], 1e-5) << i;
  EXPECT_FLOAT_EQ(s->coords[1], 0);
  // With texture length 40, the second edge, 10 along the path, sits at v = 10/40, and texVPos
  // carries that value forward.
  EXPECT_FLOAT_EQ(s->coords[5], 10.0f / 40);
  EXPECT_FLOAT_EQ(s->coords[6], 1);
  EXPECT_FLOAT_EQ(ribbon->texVPos(), 0.25f);
}

TEST_F(RibbonTest, FullSegmentContinuesWithItsLastEdge) {
  CCRibbon* ribbon = CCRibbon::ribbonWithWidth(4, "streak.png", 32, ccc4(255, 255, 255, 255), 0);
  ASSERT_NE(ribbon, nullptr);
  // With 51 points the first segment fills at 50 edges, and the next starts from a copy of its
  // last edge (index 49: 6 vertex floats, 4 texture floats), so the strip has no gap.
  for (int i = 0; i <= 50; ++i) ribbon->addPointAt(CGPointMake(i * 3, i), 4);
  ASSERT_EQ(ribbon->segments()->count(), 2u);
  CCRibbonSegment* full = segment(ribbon, 0);
  CCRibbonSegment* next = segment(ribbon, 1);
  EXPECT_EQ(full->end, 50u);
  EXPECT_EQ(next->end, 2u);  // the repeated edge and the 51st point's edge
  for (int v = 0; v < 6; ++v) EXPECT_EQ(next->verts[v], full->verts[49 * 6 + v]);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(next->coords[t], full->coords[49 * 4 + t]);
  EXPECT_EQ(next->creationTime[0], full->creationTime[49]);
}

TEST_F(RibbonTest, EdgesFadeAndFinishedSegmentsAreReused) {
  CCRibbon* ribbon = CCRibbon::ribbonWithWidth(4, "streak.png", 32, ccc4(200, 100, 50, 255), 2);
  ASSERT_NE(ribbon, nullptr);
  ribbon->update(0.5f);
  ribbon->addPointAt(CGPointMake(0, 0), 4);
  ribbon->addPointAt(CGPointMake(5, 0), 4);  // edges at 0 s (start) and 0.5 s
  ribbon->update(1.0f);                      // 1.5 s: the first edge 0.75 of its way, the second 0.5
  draw(ribbon);
  CCRibbonSegment* s = segment(ribbon, 0);
  // There are four colour bytes per vertex: byte 3 is the first edge's alpha and byte 11 the
  // second edge's; red keeps 200 while fading.
  EXPECT_EQ(s->colors[0], 200);
  EXPECT_EQ(s->colors[3], 63);   // 255 − 255 × 0.75
  EXPECT_EQ(s->colors[11], 127);  // 255 − 255 × 0.5
  EXPECT_EQ(s->begin, 0u);
  ribbon->update(0.6f);  // 2.1 s: the first edge is past its fade time, the second at 0.8
  draw(ribbon);
  // The faded first edge is skipped by advancing begin; 51 is 255 − 255 × 0.8.
  EXPECT_EQ(s->begin, 1u);
  EXPECT_EQ(s->colors[3], 0);
  EXPECT_EQ(s->colors[11], 51);

  // A segment whose 50 edges all faded finishes at its next draw and waits for reuse.
  for (int i = 2; i <= 60; ++i) ribbon->addPointAt(CGPointMake(i * 5, 0), 4);
  ribbon->update(10);
  draw(ribbon);
  draw(ribbon);
  EXPECT_TRUE(s->finished);
  ribbon->addPointAt(CGPointMake(1000, 0), 4);
  EXPECT_EQ(ribbon->deletedSegments()->count(), 1u);
  EXPECT_EQ(ribbon->segments()->count(), 1u);
}

TEST_F(RibbonTest, TextureLengthMustBePositive) {
  for (float length : {0.0f, -3.0f}) {
    LogCapture log;
    EXPECT_EQ(CCRibbon::ribbonWithWidth(4, "streak.png", length, ccc4(255, 255, 255, 255), 1), nullptr);
    EXPECT_TRUE(log.contains("CCRibbon: a texture length of")) << length;
    EXPECT_EQ(CCMotionStreak::streakWithFade(1, 5, "streak.png", 4, length, ccc4(255, 255, 255, 255)), nullptr);
  }
}

TEST_F(RibbonTest, StreakAddsPointsPastItsThreshold) {
  CCMotionStreak* streak = CCMotionStreak::streakWithFade(1, 5, "streak.png", 4, 16, ccc4(255, 255, 255, 255));
  ASSERT_NE(streak, nullptr);
  CCNode* parent = CCNode::node();
  parent->setPosition(CGPointMake(100, 50));
  parent->addChild(streak);
  auto edges = [&] { return static_cast<CCRibbonSegment*>(streak->ribbon()->segments()->lastObject())->end; };

  streak->setPosition(CGPointMake(3, 4));  // world (103, 54): far from (0, 0), the first point
  streak->update(0.1f);
  // The ribbon's position cancels the streak's world position, (100 + 3, 50 + 4).
  EXPECT_EQ(streak->ribbon()->position(), CGPointMake(-103, -54));
  streak->update(0.1f);
  EXPECT_EQ(edges(), 0u);
  streak->setPosition(CGPointMake(6, 8));  // exactly 5 away: not more
  streak->update(0.1f);
  EXPECT_EQ(edges(), 0u);
  streak->setPosition(CGPointMake(6.1, 8));
  streak->update(0.1f);
  EXPECT_EQ(edges(), 2u);
  // Four updates of 0.1 s bring the ribbon clock to 0.4.
  EXPECT_FLOAT_EQ(streak->ribbon()->curTime(), 0.4f);
}

}  // namespace
