#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace {

using vardle::test::expectColour;
using vardle::test::expectCorner;

class SpriteBatchTransformTest : public vardle::test::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    sheet = texture(64, 64);
    batch = CCSpriteBatchNode::batchNodeWithTexture(sheet);
  }
  CCSprite* sprite(double w, double h) { return CCSprite::spriteWithTexture(sheet, CGRectMake(0, 0, w, h)); }
  void draw() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    batch->visit();
  }
  ccV3F_C4B_T2F_Quad& slot(uint64_t i) { return batch->textureAtlas()->quads()[i]; }

  os::Ref<CCTexture2D> sheet;
  os::Ref<CCSpriteBatchNode> batch;
};

TEST_F(SpriteBatchTransformTest, SpriteDirectlyUnderTheBatchNodeIsPlacedByItsOwnTransform) {
  struct Case {
    const char* name;
    std::function<void(CCSprite*)> set;
    CGPoint bl, br, tl, tr;
  };
  const Case cases[] = {
      {"plain", [](CCSprite*) {}, {84, 34}, {116, 34}, {84, 66}, {116, 66}},
      // A clockwise quarter turn.
      {"rotated 90", [](CCSprite* s) { s->setRotation(90); }, {84, 66}, {84, 34}, {116, 66}, {116, 34}},
      {"scaled 2 by 0.5",
       [](CCSprite* s) { s->setScaleX(2), s->setScaleY(0.5f); },
       {68, 42},
       {132, 42},
       {68, 58},
       {132, 58}},
      {"skewed 45 along x", [](CCSprite* s) { s->setSkewX(45); }, {68, 34}, {100, 34}, {100, 66}, {132, 66}},
      {"anchored at the corner",
       [](CCSprite* s) { s->setAnchorPoint(CGPointZero); },
       {100, 50},
       {132, 50},
       {100, 82},
       {132, 82}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCSprite* s = sprite(32, 32);
    s->setPositionInPixels(CGPointMake(100, 50));
    s->setVertexZ(3);
    c.set(s);
    batch->addChild(s);
    draw();
    const ccV3F_C4B_T2F_Quad& q = slot(s->atlasIndex());
    expectCorner(q.bl, c.bl.x, c.bl.y, "bl", 1e-4f);
    expectCorner(q.br, c.br.x, c.br.y, "br", 1e-4f);
    expectCorner(q.tl, c.tl.x, c.tl.y, "tl", 1e-4f);
    expectCorner(q.tr, c.tr.x, c.tr.y, "tr", 1e-4f);
    EXPECT_EQ(q.bl.vertices.z, 3.0f);
    EXPECT_EQ(q.tr.vertices.z, 3.0f);
    batch->removeChild(s, true);
  }
}

// A sprite keeps the trigonometry of its last rotation: through a run of rotations (repeated, back to 0, the
// negative zero, a new angle) while it moves, its quad stays bit for bit that of a new sprite set straight to the
// same place and angle.
TEST_F(SpriteBatchTransformTest, ARotatedAndMovedSpriteMatchesANewOneBitForBit) {
  CCSprite* moving = sprite(32, 32);
  batch->addChild(moving);
  const float rotations[] = {30, 30, 0, -0.0f, 77.5f, 77.5f, -200, 0};
  double x = 100;
  for (float rotation : rotations) {
    SCOPED_TRACE(rotation);
    x += 7.25;
    moving->setPositionInPixels(CGPointMake(x, 50));
    moving->setRotation(rotation);
    CCSprite* fresh = sprite(32, 32);
    fresh->setPositionInPixels(CGPointMake(x, 50));
    fresh->setRotation(rotation);
    batch->addChild(fresh);
    draw();
    const ccV3F_C4B_T2F_Quad& a = slot(moving->atlasIndex());
    const ccV3F_C4B_T2F_Quad& b = slot(fresh->atlasIndex());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    batch->removeChild(fresh, true);
  }
}

TEST_F(SpriteBatchTransformTest, NestedSpritesAgreeWithTheNodeTransformsAndHonourOnlyWhatTheyAsk) {
  CCSprite* parent = sprite(32, 32);
  parent->setPositionInPixels(CGPointMake(100, 100));
  parent->setRotation(45);
  parent->setScale(2);
  parent->setSkewY(10);
  CCSprite* child = sprite(4, 4);
  child->setPositionInPixels(CGPointMake(10, 0));
  child->setRotation(-30);
  child->setScaleY(1.5f);
  parent->addChild(child);
  batch->addChild(parent);
  draw();

  // With every part honoured, the corners are the self-rendered ones through both node transforms.
  const CGAffineTransform toBatch =
      CGAffineTransformConcat(child->nodeToParentTransform(), parent->nodeToParentTransform());
  const CGPoint corners[] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  const ccV3F_C4B_T2F* drawn[] = {&slot(child->atlasIndex()).bl, &slot(child->atlasIndex()).br,
                                  &slot(child->atlasIndex()).tl, &slot(child->atlasIndex()).tr};
  for (int i = 0; i < 4; ++i) {
    CGPoint p = CGPointApplyAffineTransform(corners[i], toBatch);
    expectCorner(*drawn[i], static_cast<float>(p.x), static_cast<float>(p.y), "corner", 1e-3f);
  }

  // Translation only: the parent's position and anchor offset, none of its rotation, scale or skew.
  child->setHonorParentTransform(CC_HONOR_PARENT_TRANSFORM_TRANSLATE);
  child->setRotation(0);
  child->setScale(1);
  draw();
  const ccV3F_C4B_T2F_Quad& q = slot(child->atlasIndex());
  expectCorner(q.bl, 92, 82, "bl", 1e-4f);
  expectCorner(q.tr, 96, 86, "tr", 1e-4f);
}

TEST_F(SpriteBatchTransformTest, HiddenSpritesKeepTheirSlotWithEveryCornerAtZero) {
  CCSprite* parent = sprite(8, 8);
  CCSprite* child = sprite(4, 4);
  parent->addChild(child);
  CCSprite* other = sprite(2, 2);
  batch->addChild(parent);
  batch->addChild(other);
  parent->setPositionInPixels(CGPointMake(20, 20));
  draw();
  ASSERT_EQ(batch->textureAtlas()->totalQuads(), 3u);

  parent->setVisible(false);
  draw();
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 3u);
  for (const ccV3F_C4B_T2F_Quad* q : {&slot(0), &slot(1)}) {
    for (const ccV3F_C4B_T2F* corner : {&q->tl, &q->bl, &q->tr, &q->br}) {
      EXPECT_EQ(corner->vertices.x, 0.0f);
      EXPECT_EQ(corner->vertices.y, 0.0f);
      EXPECT_EQ(corner->vertices.z, 0.0f);
    }
  }
  EXPECT_NE(slot(2).tr.vertices.x, 0.0f);

  parent->setVisible(true);
  draw();
  expectCorner(slot(0).tr, 24, 24, "shown again");
}

TEST_F(SpriteBatchTransformTest, OnlyDirtySpritesRewriteTheirQuads) {
  CCSprite* moving = sprite(4, 4);
  CCSprite* still = sprite(4, 4);
  batch->addChild(moving);
  batch->addChild(still);
  draw();
  EXPECT_FALSE(moving->dirty());
  EXPECT_FALSE(still->dirty());

  // Scribble over both slots: the next draw puts back only what changed.
  const ccV3F_C4B_T2F_Quad scribble{};
  slot(0) = scribble;
  slot(1) = scribble;
  moving->setPositionInPixels(CGPointMake(10, 0));
  draw();
  expectCorner(slot(0).tr, 12, 2, "moved");
  EXPECT_EQ(std::memcmp(&slot(1), &scribble, sizeof scribble), 0);

  // Colour changes go straight into the atlas, without waiting for the draw.
  still->setOpacity(100);
  expectColour(slot(1), ccc4(255, 255, 255, 100));
  // A new texture rectangle waits for the draw.
  still->setTextureRect(CGRectMake(0, 0, 8, 8));
  EXPECT_TRUE(still->dirty());
  draw();
  expectCorner(slot(1).tr, 4, 4, "resized");
}

TEST_F(SpriteBatchTransformTest, TransformSettersMarkTheSubtreeOncePerDraw) {
  CCSprite* parent = sprite(8, 8);
  CCSprite* child = sprite(4, 4);
  CCSprite* grandchild = sprite(2, 2);
  child->addChild(grandchild);
  parent->addChild(child);
  batch->addChild(parent);
  draw();

  parent->setPositionInPixels(CGPointMake(30, 0));
  EXPECT_TRUE(child->dirty());
  EXPECT_TRUE(grandchild->dirty());
  // The subtree is walked once: later changes before the draw leave it alone.
  grandchild->setDirty(false);
  parent->setRotation(90);
  parent->setScale(2);
  EXPECT_FALSE(grandchild->dirty());
  grandchild->setDirty(true);
  draw();
  for (CCSprite* s : {parent, child, grandchild}) EXPECT_FALSE(s->dirty());
  // The grandchild follows all three changes: at the parent's centre, turned and doubled.
  const CGAffineTransform toBatch = CGAffineTransformConcat(
      CGAffineTransformConcat(grandchild->nodeToParentTransform(), child->nodeToParentTransform()),
      parent->nodeToParentTransform());
  CGPoint tr = CGPointApplyAffineTransform(CGPointMake(2, 2), toBatch);
  expectCorner(slot(grandchild->atlasIndex()).tr, static_cast<float>(tr.x), static_cast<float>(tr.y), "tr", 1e-3f);

  // After a draw the next change walks the subtree again.
  parent->setSkewX(5);
  EXPECT_TRUE(grandchild->dirty());
}

// A sprite that lets the test run the matrix path, which serves every sprite, next to the quick one.
class MatrixPathSprite : public CCSprite {
 public:
  bool cornersByMatrices(ccVertex3F corners[4]) { return cornersThroughMatrices(corners); }
};

// Whatever its place, scale, rotation, mirroring, anchor, trimmed frame, depth or parent, a sprite's quad in the
// atlas is bit for bit the matrix path's corners, with its own colours and texture coordinates.
TEST_F(SpriteBatchTransformTest, EverySpritesQuadIsTheMatrixPathsBitForBit) {
  struct Case {
    const char* name;
    std::function<void(CCSprite*)> set;
    bool nested = false;  // under a sprite of its own
  };
  const Case cases[] = {
      {"plain at a fraction", [](CCSprite* s) { s->setPosition(CGPointMake(10.3, 7.77)); }},
      {"negative place", [](CCSprite* s) { s->setPositionInPixels(CGPointMake(-1e5, -0.1)); }},
      {"scaled", [](CCSprite* s) { s->setScaleX(1.7f), s->setScaleY(0.3f); }},
      {"mirrored by scale", [](CCSprite* s) { s->setScaleX(-1), s->setScaleY(-2.5f); }},
      {"scaled to zero and minus zero", [](CCSprite* s) { s->setScaleX(0), s->setScaleY(-0.0f); }},
      {"rotated", [](CCSprite* s) { s->setRotation(33.3f); }},
      {"rotated back and forth", [](CCSprite* s) { s->setRotation(-721), s->setScale(1.25f); }},
      {"rotation minus zero", [](CCSprite* s) { s->setRotation(-0.0f); }},
      {"flipped", [](CCSprite* s) { s->setFlipX(true), s->setFlipY(true), s->setRotation(90); }},
      {"anchored at the corner", [](CCSprite* s) { s->setAnchorPoint(CGPointZero); }},
      {"anchored outside", [](CCSprite* s) { s->setAnchorPoint(CGPointMake(-0.5, 2.25)), s->setRotation(10); }},
      {"trimmed frame",
       [](CCSprite* s) { s->setTextureRectInPixels(CGRectMake(3, 5, 11, 7), false, CGSizeMake(20, 16)); }},
      {"rotated frame",
       [](CCSprite* s) { s->setTextureRectInPixels(CGRectMake(3, 5, 11, 7), true, CGSizeMake(7, 11)); }},
      {"in depth", [](CCSprite* s) { s->setVertexZ(-12.5f), s->setPositionInPixels(CGPointMake(0.1, 0.2)); }},
      {"skewed", [](CCSprite* s) { s->setSkewX(20), s->setSkewY(-5), s->setRotation(15); }},
      {"under a turned parent",
       [](CCSprite* s) {
         auto* parent = static_cast<CCSprite*>(s->parent());
         parent->setRotation(30), parent->setScale(0.75f), s->setRotation(-12), s->setPosition(CGPointMake(3, 4));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = os::create<MatrixPathSprite>(
        [&](MatrixPathSprite* m) { return m->initWithTexture(sheet, CGRectMake(8, 4, 16, 24)); });
    CCSprite* parent = nullptr;
    if (c.nested) {
      parent = sprite(8, 8);
      parent->setPosition(CGPointMake(20, 30));
      parent->addChild(s);
      batch->addChild(parent);
    } else {
      batch->addChild(s);
    }
    s->setPosition(CGPointMake(40, 60));
    c.set(s);
    draw();
    ccVertex3F corners[4];
    ASSERT_TRUE(s->cornersByMatrices(corners));
    const ccV3F_C4B_T2F_Quad& q = slot(s->atlasIndex());
    const ccVertex3F* drawn[] = {&q.bl.vertices, &q.br.vertices, &q.tl.vertices, &q.tr.vertices};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(drawn[i], &corners[i], sizeof corners[i]), 0) << "corner " << i;
    const ccV3F_C4B_T2F_Quad own = s->quad();
    EXPECT_EQ(std::memcmp(&own, &q, sizeof q), 0);
    batch->removeChild(parent ? parent : static_cast<CCSprite*>(s), true);
  }
}

}  // namespace
