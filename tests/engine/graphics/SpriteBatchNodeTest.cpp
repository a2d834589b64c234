#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::expectCorner;

class SpriteBatchNodeTest : public vardle::test::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    sheet = texture(64, 64);
    batch = CCSpriteBatchNode::batchNodeWithTexture(sheet);
  }

  // A sprite of the sheet named by its 1 x 1 texel at (n, 0): every sprite has its own texture coordinates.
  CCSprite* sprite(int n) {
    CCSprite* s = CCSprite::spriteWithTexture(sheet, CGRectMake(n, 0, 1, 1));
    names[s] = n;
    return s;
  }

  // Draws the batch as a frame would (sorting, then rewriting dirty quads).
  void draw() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    batch->visit();
  }

  // The sprites in atlas order, by name; checks that every descendant's index is its position, that it belongs to
  // this batch node, and (when the batch is clean) that quad i is descendant i's.
  std::vector<int> order(bool clean = true) {
    std::vector<int> result;
    CCArray* descendants = batch->descendants();
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), descendants->count());
    for (uint64_t i = 0; i < descendants->count(); ++i) {
      auto* s = static_cast<CCSprite*>(descendants->objectAtIndex(i));
      EXPECT_EQ(s->atlasIndex(), i);
      EXPECT_EQ(s->batchNode(), batch.get());
      EXPECT_TRUE(s->usesBatchNode());
      if (clean) {
        ccV3F_C4B_T2F_Quad q = s->quad();
        EXPECT_EQ(std::memcmp(&q, &batch->textureAtlas()->quads()[i], sizeof q), 0) << "quad " << i;
      }
      result.push_back(names[s]);
    }
    return result;
  }

  static void expectSelfRendered(CCSprite* s) {
    EXPECT_FALSE(s->usesBatchNode());
    EXPECT_EQ(s->atlasIndex(), CCSpriteIndexNotInitialized);
    EXPECT_EQ(s->batchNode(), nullptr);
    EXPECT_EQ(s->textureAtlas(), nullptr);
  }

  os::Ref<CCTexture2D> sheet;
  os::Ref<CCSpriteBatchNode> batch;
  std::map<CCSprite*, int> names;
};

TEST_F(SpriteBatchNodeTest, AddedSpritesWaitAtTheEndUntilTheNextVisitSortsThem) {
  batch->addChild(sprite(2), 2);
  batch->addChild(sprite(0), 0);
  batch->addChild(sprite(1), 1);
  EXPECT_EQ(order(false), (std::vector<int>{2, 0, 1}));
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));

  // Reordering also waits for the visit; equal z keeps the order of arrival (the reordered one arrives last).
  batch->reorderChild(static_cast<CCNode*>(batch->children()->objectAtIndex(0)), 2);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
  draw();
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
}

TEST_F(SpriteBatchNodeTest, ChildrenOfSpritesDrawBeforeOrAfterThemByTheSignOfTheirZ) {
  CCSprite* parent = sprite(10);
  parent->addChild(sprite(12), 1);
  parent->addChild(sprite(11), -1);
  batch->addChild(sprite(0), -5);
  batch->addChild(parent, 0);
  EXPECT_EQ(order(false), (std::vector<int>{0, 10, 12, 11}));
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 11, 10, 12}));

  // A child added to a sprite that has a quad is appended, then sorted into its parent's run.
  CCSprite* late = sprite(13);
  parent->addChild(late, -2);
  EXPECT_EQ(order(false), (std::vector<int>{0, 11, 10, 12, 13}));
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 13, 11, 10, 12}));

  // Reordering a grandchild marks the way up to the batch node.
  parent->reorderChild(late, 5);
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 11, 10, 12, 13}));

  // Indexes computed for insertion agree with the sorted order.
  EXPECT_EQ(batch->atlasIndexForChild(late, late->zOrder()), 4u);
  EXPECT_EQ(batch->highestAtlasIndexInChild(parent), 4u);
  EXPECT_EQ(batch->lowestAtlasIndexInChild(parent), 1u);
  EXPECT_EQ(batch->rebuildIndexInOrder(batch, 0), 5u);
  EXPECT_EQ(order(), (std::vector<int>{0, 11, 10, 12, 13}));
}

TEST_F(SpriteBatchNodeTest, SiblingsOfEqualZKeepTheirOrderOfArrival) {
  CCSprite* parent = sprite(0);
  batch->addChild(parent);
  parent->addChild(sprite(1), 0);
  parent->addChild(sprite(2), -1);
  parent->addChild(sprite(3), 0);
  draw();
  EXPECT_EQ(order(), (std::vector<int>{2, 0, 1, 3}));
}

TEST_F(SpriteBatchNodeTest, InsertingAtAnIndexPlacesTheSubtreeAndMovesLaterSpritesUp) {
  batch->addChild(sprite(0));
  batch->addChild(sprite(1));
  draw();
  CCSprite* parent = sprite(5);
  parent->addChild(sprite(4), -1);
  parent->addChild(sprite(6), 1);
  // The subtree joins the batch's children first, as a caller of insertChild does.
  batch->CCNode::addChild(parent, 0, -1);
  batch->insertChild(parent, 1);
  EXPECT_EQ(order(false), (std::vector<int>{0, 4, 5, 6, 1}));
}

TEST_F(SpriteBatchNodeTest, RemovingASpriteFreesItsSubtreeAndMovesLaterQuadsDown) {
  CCSprite* parent = sprite(1);
  CCSprite* below = sprite(2);
  CCSprite* above = sprite(3);
  parent->addChild(below, -1);
  parent->addChild(above, 1);
  batch->addChild(sprite(0), 0);
  batch->addChild(parent, 1);
  batch->addChild(sprite(4), 2);
  batch->addChild(sprite(5), 3);
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 2, 1, 3, 4, 5}));

  os::Ref<CCSprite> kept = parent;
  batch->removeChild(parent, true);
  EXPECT_EQ(order(), (std::vector<int>{0, 4, 5}));
  for (CCSprite* s : {parent, below, above}) expectSelfRendered(s);
  // The removed subtree draws itself again: its corners are in its own space.
  expectCorner(parent->quad().tr, 1, 1, "tr");

  // Clearing leaves an empty atlas of the same capacity.
  std::vector<os::Ref<CCSprite>> rest;
  for (os::Object* s : *batch->descendants()) rest.push_back(static_cast<CCSprite*>(s));
  const uint64_t capacity = batch->textureAtlas()->capacity();
  batch->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(order(), std::vector<int>{});
  EXPECT_EQ(batch->textureAtlas()->capacity(), capacity);
  for (CCSprite* s : rest) expectSelfRendered(s);
}

TEST_F(SpriteBatchNodeTest, RemovingAChildOfABatchedSpriteFreesItsQuads) {
  CCSprite* parent = sprite(0);
  CCSprite* child = sprite(1);
  child->addChild(sprite(2));
  parent->addChild(child);
  parent->addChild(sprite(3));
  batch->addChild(parent);
  batch->addChild(sprite(4));
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
  // A sprite of the batch that is not this sprite's child is not its to remove.
  parent->removeChild(static_cast<CCSprite*>(batch->children()->lastObject()), true);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
  parent->removeChild(child, true);
  EXPECT_EQ(order(), (std::vector<int>{0, 3, 4}));
  parent->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(order(), (std::vector<int>{0, 4}));
}

TEST_F(SpriteBatchNodeTest, ChildrenOfASpriteWithoutAQuadGetQuadsWhenItJoins) {
  CCSprite* parent = CCSprite::spriteWithBatchNode(batch, CGRectMake(0, 0, 1, 1));
  names[parent] = 0;
  EXPECT_TRUE(parent->usesBatchNode());
  EXPECT_EQ(parent->atlasIndex(), CCSpriteIndexNotInitialized);
  parent->addChild(sprite(1));
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
  batch->addChild(parent);
  draw();
  EXPECT_EQ(order(), (std::vector<int>{0, 1}));
}

TEST_F(SpriteBatchNodeTest, CapacityGrowsByAThirdPlusOne) {
  // An image that cannot be loaded is not checked: the atlas has no texture.
  EXPECT_EQ(CCSpriteBatchNode::batchNodeWithFile("none.png")->texture(), nullptr);

  writeImage("sheet.png", 8, 8);
  os::Ref<CCSpriteBatchNode> node = CCSpriteBatchNode::batchNodeWithFile("sheet.png");
  EXPECT_EQ(node->textureAtlas()->capacity(), 29u);
  std::vector<uint64_t> capacities;
  for (int i = 0; i < 41; ++i) {
    node->addChild(CCSprite::spriteWithBatchNode(node, CGRectMake(0, 0, 1, 1)));
    capacities.push_back(node->textureAtlas()->capacity());
  }
  EXPECT_EQ(capacities[28], 29u);
  EXPECT_EQ(capacities[29], 40u);
  EXPECT_EQ(capacities[39], 40u);
  EXPECT_EQ(capacities[40], 54u);
}

TEST_F(SpriteBatchNodeTest, ChildrenMustBeSpritesOfTheSameTextureAndRemovalsMustBeChildren) {
  CCSprite* stranger = CCSprite::spriteWithTexture(texture(64, 64));
  CCSprite* member = sprite(0);
  batch->addChild(member);
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { batch->addChild(nullptr, 0, 0); }, "Argument must be non-nil"},
      {[&] { batch->addChild(CCNode::node()); }, "CCSpriteBatchNode only supports CCSprites as children"},
      {[&] { batch->addChild(stranger); }, "CCSprite is not using the same texture id"},
      {[&] { batch->removeChild(sprite(1), true); }, "CCSpriteBatchNode doesn't contain the sprite. Can't remove it"},
      {[&] { batch->reorderChild(nullptr, 1); }, "Child must be non-nil"},
      {[&] { batch->reorderChild(sprite(1), 1); }, "Child doesn't belong to Sprite"},
      {[&] { member->addChild(CCNode::node()); },
       "CCSprite only supports CCSprites as children when using CCSpriteBatchNode"},
      {[&] { member->addChild(stranger); }, "CCSprite is not using the same texture id"},
      {[&] { member->reorderChild(sprite(1), 1); }, "Child doesn't belong to Sprite"},
      {[&] { member->setTexture(sheet); },
       "CCSprite: setTexture doesn't work when the sprite is rendered using a CCSpriteBatchNode"},
      {[&] { member->setIsRelativeAnchorPoint(false); }, "relativeTransformAnchor is invalid in CCSprite"},
      {[&] { member->draw(); },
       "If CCSprite is being rendered by CCSpriteBatchNode, CCSprite#draw SHOULD NOT be called"},
      {[&] { stranger->updateTransform(); },
       "updateTransform is only valid when CCSprite is being renderd using an CCSpriteBatchNode"},
  };
  for (const auto& c : cases) expectAssertion(c.call, c.text);
  batch->removeChild(nullptr, true);
  EXPECT_EQ(order(false), std::vector<int>{0});
}

TEST_F(SpriteBatchNodeTest, BlendFunctionFollowsTheTexturesAlpha) {
  EXPECT_EQ(batch->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
  writeImage("sheet.png", 8, 8);
  os::Ref<CCSpriteBatchNode> premultiplied = CCSpriteBatchNode::batchNodeWithFile("sheet.png");
  EXPECT_EQ(premultiplied->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
  premultiplied->setTexture(sheet);
  EXPECT_EQ(premultiplied->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
  // A premultiplied texture later does not bring the standing function back.
  premultiplied->setTexture(CCTextureCache::sharedTextureCache()->addImage("sheet.png"));
  EXPECT_EQ(premultiplied->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
}

}  // namespace
