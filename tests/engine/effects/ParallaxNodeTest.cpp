/*
 * Checks that a parallax node moves each child on visit by the child's ratio of the node's
 * absolute movement, plus its offset, and that plain addChild is refused. The expected positions
 * follow child = offset + ratio · p − p, where p is the node's absolute position, so on screen the
 * child lands at offset + ratio · p.
 */
#include <gtest/gtest.h>

#include "engine/effects/CCParallaxNode.h"
#include "tests/engine/EngineFixture.h"

namespace {

using namespace vardle::test;

class ParallaxNodeTest : public EngineTest {};

TEST_F(ParallaxNodeTest, ChildrenFollowTheirRatioOfTheMovement) {
  CCParallaxNode* node = CCParallaxNode::node();
  CCNode* half = CCNode::node();
  CCNode* same = CCNode::node();
  node->addChild(half, 0, CGPointMake(0.5, 0.5), CGPointMake(0, 0));
  node->addChild(same, 1, CGPointMake(1, 1), CGPointMake(10, 20));
  node->visit();
  node->setPosition(CGPointMake(100, 0));
  node->visit();
  // Ratio 0.5 with p = (100, 0): 0.5 · 100 − 100 = −50.
  EXPECT_EQ(half->position(), CGPointMake(-50, 0));  // 50 points right on screen
  EXPECT_EQ(same->position(), CGPointMake(10, 20));

  // No movement: no repositioning.
  half->setPosition(CGPointMake(7, 7));
  // The node has not moved since the last visit, so the hand-set position survives.
  node->visit();
  EXPECT_EQ(half->position(), CGPointMake(7, 7));

  // The absolute position counts the ancestors' positions.
  CCNode* parent = CCNode::node();
  parent->setPosition(CGPointMake(0, 40));
  parent->addChild(node);
  EXPECT_EQ(node->absolutePosition_(), CGPointMake(100, 40));
  node->visit();
  // p = (100, 40): 0.5 · 100 − 100 = −50 and 0.5 · 40 − 40 = −20.
  EXPECT_EQ(half->position(), CGPointMake(-50, -20));

  // A removed child's record goes with it.
  node->removeChild(half, true);
  EXPECT_EQ(node->parallaxArray()->count, 1u);
  node->setPosition(CGPointMake(0, 0));
  node->visit();
  // The removed child is no longer repositioned, so it keeps its last place.
  EXPECT_EQ(half->position(), CGPointMake(-50, -20));
  EXPECT_EQ(same->position(), CGPointMake(10, 20));
  node->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(node->parallaxArray()->count, 0u);
}

TEST_F(ParallaxNodeTest, FirstVisitPlacesChildrenEvenAtTheStartingPosition) {
  CCParallaxNode* node = CCParallaxNode::node();
  node->setPosition(CGPointMake(-100, -100));
  CCNode* child = CCNode::node();
  node->addChild(child, 0, CGPointMake(0.5, 0.5), CGPointMake(3, 4));
  EXPECT_EQ(child->position(), CGPointMake(-47, -46));  // as added: offset + ratio × position
  node->visit();
  EXPECT_EQ(child->position(), CGPointMake(53, 54));  // −100 × 0.5 + 100 + offset
}

TEST_F(ParallaxNodeTest, PlainAddChildIsRefused) {
  CCParallaxNode* node = CCParallaxNode::node();
  expectAssertion([&] { node->addChild(CCNode::node(), 0, 5); },
                  "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead");
  expectAssertion([&] { node->addChild(nullptr, 0, CGPointZero, CGPointZero); }, "Argument must be non-nil");
}

}  // namespace
