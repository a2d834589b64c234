/*
 * Checks the property actions (rotation, skew, move, jump, Bezier, scale, fade, tint and blink) by
 * starting each on a node, feeding update chosen progress values and comparing the node's
 * properties with numbers worked out by hand. The cases show how to-actions reduce the starting
 * angle and fold the turn, how by-actions build on whatever value the node holds at start, what
 * each reverse does, how 8-bit opacity and colour truncate and wrap, and that copies behave like
 * their originals. play restarts the action on every call, so start values are read from the node
 * anew each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

#include "engine/CCActionIntervalProperties.h"
#include "engine/CCLayer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::runningNode;

class PropertyActions : public vardle::test::EngineTest {
 protected:
  // Starts the action on the node and shows it each progress value in turn.
  static void play(CCActionInterval* action, CCNode* node, std::initializer_list<float> progress) {
    // Restarting means that a by-action played twice builds on the value the first play left.
    action->startWithTarget(node);
    for (float t : progress) action->update(t);
  }
};

TEST_F(PropertyActions, RotateToTurnsTheShorterWayFromTheReducedStartAngle) {
  struct Case {
    float from, to;
    float start, diff;  // expected start angle and turn
  };
  // Worked: 10 to 350 turns 340, folded to -20; 730 is reduced to 10; 0 to 181 turns -179, while
  // exactly 180 stays 180; -400 reduces to -40, keeping its sign; 190 to 0 turns -190, folded to
  // +170.
  const Case cases[] = {
      {10, 350, 10, -20},   {730, 20, 10, 10},    {-30, 90, -30, 120}, {0, 180, 0, 180},
      {0, 181, 0, -179},    {-400, 0, -40, 40},   {190, 0, 190, 170},
  };
  for (const Case& c : cases) {
    CCNode* node = CCNode::node();
    node->setRotation(c.from);
    auto* rotate = CCRotateTo::actionWithDuration(1, c.to);
    rotate->startWithTarget(node);
    for (float t : {0.0f, 0.3f, 1.0f}) {
      rotate->update(t);
      // At each step the rotation is expected to equal start + diff × t exactly.
      EXPECT_EQ(node->rotation(), c.start + c.diff * t) << c.from << " to " << c.to << " at " << t;
    }
  }
}

TEST_F(PropertyActions, RotateByAndItsReverse) {
  CCNode* node = CCNode::node();
  node->setRotation(30);
  // 405 is not reduced: a by-action turns the full amount from the start angle.
  auto* rotate = CCRotateBy::actionWithDuration(2, 405);
  play(rotate, node, {0.3f});
  EXPECT_EQ(node->rotation(), 30 + 405 * 0.3f);
  play(rotate, node, {1});
  EXPECT_EQ(node->rotation(), 30 + 405 * 0.3f + 405);  // a repeated by-action accumulates
  // The reverse turns -405 over the same duration, undoing one play.
  auto* back = static_cast<CCRotateBy*>(rotate->reverse());
  EXPECT_EQ(back->duration(), 2);
  play(back, node, {1});
  EXPECT_EQ(node->rotation(), 30 + 405 * 0.3f);
}

TEST_F(PropertyActions, SkewReducesXModulo180AndYModulo360) {
  CCNode* node = CCNode::node();
  node->setSkewX(200);
  node->setSkewY(200);
  auto* skew = CCSkewTo::actionWithDuration(1, 0, 0);
  // At start x is reduced modulo 180 (200 to 20) while y keeps its 200; the x change is then -20.
  play(skew, node, {0});
  EXPECT_EQ(node->skewX(), 20);
  EXPECT_EQ(node->skewY(), 200);
  // The y change of -200 is folded to +160.
  skew->update(1);
  EXPECT_EQ(node->skewX(), 0);
  EXPECT_EQ(node->skewY(), 360);

  node->setSkewX(200);
  node->setSkewY(-10);
  auto* skewBy = CCSkewBy::actionWithDuration(1, 15, -5);
  // The by-action starts from the reduced x of 20, so adding 15 gives 35; y goes from -10 to -15.
  play(skewBy, node, {1});
  EXPECT_EQ(node->skewX(), 35);
  EXPECT_EQ(node->skewY(), -15);
  play(skewBy->reverse(), node, {1});
  EXPECT_EQ(node->skewX(), 20);
  EXPECT_EQ(node->skewY(), -10);
}

TEST_F(PropertyActions, StraightMovesAndRepeatedMoves) {
  CCNode* node = CCNode::node();
  node->setPosition(CGPointMake(10, 20));
  // A quarter of the way from (10, 20) to (30, -20) is (15, 10).
  play(CCMoveTo::actionWithDuration(1, CGPointMake(30, -20)), node, {0.25f});
  EXPECT_EQ(node->position(), CGPointMake(15, 10));
  auto* moveBy = CCMoveBy::actionWithDuration(1, CGPointMake(0.1, 4));
  play(moveBy, node, {0.5f});
  // The by-action moves half of (0.1, 4) from (15, 10).
  EXPECT_EQ(node->position(), CGPointMake(15 + 0.1 * 0.5f, 12));
  play(moveBy->reverse(), node, {1});
  // Reversed, the full (-0.1, -4) is applied from where the node now is.
  EXPECT_EQ(node->position(), CGPointMake(15 + 0.1 * 0.5f - 0.1, 8));

  // Inside a three-fold repeat the by-action moves three times, the to-action once.
  CCNode* byNode = runningNode();
  CCNode* toNode = runningNode();
  byNode->runAction(CCRepeat::actionWithAction(CCMoveBy::actionWithDuration(1, CGPointMake(5, 0)), 3));
  toNode->runAction(CCRepeat::actionWithAction(CCMoveTo::actionWithDuration(1, CGPointMake(5, 0)), 3));
  // The first tick's delta is discarded; tick(1, 3) then runs three full rounds.
  tick(0);
  tick(1, 3);
  // The by-move adds 5 each round from the origin, while the to-move lands on 5 in every round.
  EXPECT_EQ(byNode->position(), CGPointMake(15, 0));
  EXPECT_EQ(toNode->position(), CGPointMake(5, 0));
  EXPECT_EQ(byNode->numberOfRunningActions(), 0u);
}

TEST_F(PropertyActions, JumpsArcAboveTheStraightLine) {
  CCNode* node = CCNode::node();
  node->setPosition(CGPointMake(10, 20));
  auto* jump = CCJumpBy::actionWithDuration(1, CGPointMake(100, 0), 50, 2);
  struct Case {
    float t;
    CGPoint expected;
  };
  // With offset (100, 0), height 50 and 2 jumps, the expected heights fit 4 × 50 × f × (1 - f), f
  // being the fractional part of 2t: t = 0.25 gives f = 0.5 and +50, t = 0.125 gives f = 0.25 and
  // +37.5, and t = 0.5 lands between jumps at +0. x simply moves t × 100.
  for (Case c : {Case{0, {10, 20}}, Case{0.25f, {35, 70}}, Case{0.5f, {60, 20}}, Case{0.125f, {22.5, 20 + 37.5}},
                 Case{1, {110, 20}}}) {
    play(jump, node, {c.t});
    EXPECT_EQ(node->position(), c.expected) << c.t;
    // Reset, since each play starts from the node's current position.
    node->setPosition(CGPointMake(10, 20));
  }
  auto* back = static_cast<CCJumpBy*>(jump->reverse());
  play(back, node, {0.25f});
  // The reverse jumps by (-100, 0): a quarter of the way from (10, 20) is x = -15, at the top of
  // its first arc.
  EXPECT_EQ(node->position(), CGPointMake(-15, 70));

  // A jump to an absolute point measures its offset from the node's position at every start.
  auto* jumpTo = CCJumpTo::actionWithDuration(1, CGPointMake(100, 0), 10, 1);
  play(jumpTo, node, {1});
  EXPECT_EQ(node->position(), CGPointMake(100, 0));
  node->setPosition(CGPointMake(40, 40));
  // From (40, 40) the offset is (60, -40); at 0.5 that gives (70, 20) plus the full arc height of
  // 10.
  play(jumpTo, node, {0.5f});
  EXPECT_EQ(node->position(), CGPointMake(70, 30));
  // Its copy goes to the same point, its reverse to the negated point.
  play(os::autorelease(static_cast<CCActionInterval*>(jumpTo->copy())), node, {1});
  EXPECT_EQ(node->position(), CGPointMake(100, 0));
  CCActionInterval* jumpBack = jumpTo->reverse();
  EXPECT_TRUE(os::isKind<CCJumpTo>(jumpBack));
  play(jumpBack, node, {1});
  // The reverse of a jump-to targets the negated point.
  EXPECT_EQ(node->position(), CGPointMake(-100, 0));
}

TEST_F(PropertyActions, BezierCurvesAndTheirReverse) {
  ccBezierConfig config{CGPointMake(100, 0), CGPointMake(0, 100), CGPointMake(100, 100)};
  CCNode* node = CCNode::node();
  node->setPosition(CGPointMake(10, 10));
  // The node ends at its start plus the config's first point, (100, 0); the midpoint (+50, +75)
  // matches a cubic curve from 0 through (0, 100) and (100, 100) to (100, 0).
  auto* curve = CCBezierBy::actionWithDuration(1, config);
  play(curve, node, {0});
  EXPECT_EQ(node->position(), CGPointMake(10, 10));
  curve->update(0.5f);
  EXPECT_EQ(node->position(), CGPointMake(10 + 50, 10 + 75));
  curve->update(0.25f);
  CGPoint quarter = node->position();
  curve->update(1);
  EXPECT_EQ(node->position(), CGPointMake(110, 10));

  // The reverse walks the same curve back from the end.
  CCActionInterval* back = curve->reverse();
  // The reverse at 0.75 is expected within 1e-4 of the forward curve at 0.25, and at 1 it is back
  // at the start.
  play(back, node, {0.75f});
  EXPECT_NEAR(node->position().x, quarter.x, 1e-4);
  EXPECT_NEAR(node->position().y, quarter.y, 1e-4);
  back->update(1);
  EXPECT_NEAR(node->position().x, 10, 1e-4);
  EXPECT_NEAR(node->position().y, 10, 1e-4);

  // Absolute points are measured from the node's position at each start.
  auto* curveTo = CCBezierTo::actionWithDuration(1, config);
  node->setPosition(CGPointMake(50, 50));
  play(curveTo, node, {1});
  // Absolute: from (50, 50) it still ends at (100, 0), and from the origin its midpoint equals the
  // relative curve's.
  EXPECT_EQ(node->position(), CGPointMake(100, 0));
  node->setPosition(CGPointMake(0, 0));
  play(curveTo, node, {0.5f});
  EXPECT_EQ(node->position(), CGPointMake(50, 75));
  EXPECT_TRUE(os::isKind<CCBezierTo>(curveTo->reverse()));
}

TEST_F(PropertyActions, ScaleToAndScaleBy) {
  CCNode* node = CCNode::node();
  // From scale 1, halfway to (2, 3) gives (1.5, 2).
  play(CCScaleTo::actionWithDuration(1, 2, 3), node, {0.5f});
  EXPECT_EQ(node->scaleX(), 1.5f);
  EXPECT_EQ(node->scaleY(), 2);

  node->setScale(1.5f);
  auto* scaleBy = CCScaleBy::actionWithDuration(1, 2);
  play(scaleBy, node, {1});
  EXPECT_EQ(node->scale(), 3);
  // The reverse scales by 1/2, taking 3 back to 1.5.
  play(scaleBy->reverse(), node, {1});
  EXPECT_EQ(node->scale(), 1.5f);
}

TEST_F(PropertyActions, FadesAndTintsTruncateAndWrap) {
  struct Case {
    const char* name;
    std::function<CCActionInterval*()> make;
    uint8_t startOpacity;
    ccColor3B startColor;
    float t;
    uint8_t opacity;
    ccColor3B color;
  };
  // Worked: fade in ignores the start opacity and gives 0.3 × 255 = 76.5, truncated to 76; fade
  // out gives 255 × 0.75 = 191.25, so 191; 0 to 255 at half is 127.5, so 127. Tint to gives 127.5,
  // 50 and 1.5, truncated to 127, 50 and 1, and leaves opacity at 9. Tint by 100 on 200 gives 300,
  // which wraps to 44; -250 × 0.5 on 10 gives -115, wrapped as an 8-bit value.
  const Case cases[] = {
      {"fade in starts from 0", [] { return CCFadeIn::actionWithDuration(1); }, 200, ccWHITE, 0, 0, ccWHITE},
      {"fade in", [] { return CCFadeIn::actionWithDuration(1); }, 200, ccWHITE, 0.3f, 76, ccWHITE},
      {"fade out", [] { return CCFadeOut::actionWithDuration(1); }, 10, ccWHITE, 0.25f, 191, ccWHITE},
      {"fade to from the current opacity", [] { return CCFadeTo::actionWithDuration(1, 100); }, 200, ccWHITE, 0.5f,
       150, ccWHITE},
      {"fade to, half-way", [] { return CCFadeTo::actionWithDuration(1, 255); }, 0, ccWHITE, 0.5f, 127, ccWHITE},
      {"tint to", [] { return CCTintTo::actionWithDuration(1, 255, 100, 3); }, 9, ccBLACK, 0.5f, 9, ccc3(127, 50, 1)},
      {"tint by wraps past 255", [] { return CCTintBy::actionWithDuration(1, 100, 0, 0); }, 9, ccc3(200, 7, 7), 1, 9,
       ccc3(44, 7, 7)},
      {"tint by wraps below 0", [] { return CCTintBy::actionWithDuration(1, 0, -250, 10); }, 9, ccc3(0, 10, 0),
       0.5f, 9, ccc3(0, static_cast<uint8_t>(-115), 5)},
  };
  for (const Case& c : cases) {
    // Layers carry both colour and opacity and start from the case's values.
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(c.startColor.r, c.startColor.g, c.startColor.b, c.startOpacity));
    play(c.make(), layer, {c.t});
    EXPECT_EQ(layer->opacity(), c.opacity) << c.name;
    EXPECT_TRUE(layer->color() == c.color) << c.name << ": " << int(layer->color().r) << "," << int(layer->color().g)
                                           << "," << int(layer->color().b);
  }

  CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(0, 0, 0, 255));
  EXPECT_TRUE(os::isKind<CCFadeOut>(CCFadeIn::actionWithDuration(2)->reverse()));
  EXPECT_TRUE(os::isKind<CCFadeIn>(CCFadeOut::actionWithDuration(2)->reverse()));
  play(CCTintBy::actionWithDuration(1, 10, -20, 30)->reverse(), layer, {1});
  // The reverse of a tint by (10, -20, 30) adds (-10, 20, -30) to black, which wraps to (246, 20,
  // 226).
  EXPECT_TRUE(layer->color() == ccc3(246, 20, 226));
}

TEST_F(PropertyActions, BlinkHidesInTheFirstHalfOfEachSliceAndLeavesTheLastStateAlone) {
  struct Case {
    uint64_t blinks;
    float t;
    bool visible;
  };
  // Each blink is a slice of 1/blinks, and the node is hidden while its position inside the slice
  // is at most half the slice. With 3 blinks, 0.2 lies past 1/6 and shows, while 0.4 lies 0.067
  // into its slice and hides.
  const Case cases[] = {
      {1, 0, false},    {1, 0.25f, false}, {1, 0.5f, false}, {1, 0.5001f, true},
      {1, 0.99f, true}, {3, 0.2f, true},   {3, 0.4f, false}, {3, 0.6f, true},
  };
  for (const Case& c : cases) {
    CCNode* node = CCNode::node();
    play(CCBlink::actionWithDuration(1, c.blinks), node, {c.t});
    EXPECT_EQ(node->visible(), c.visible) << c.blinks << " blinks at " << c.t;
  }

  CCNode* node = runningNode();
  node->runAction(CCBlink::actionWithDuration(1, 1));
  // tick(0) gives progress 0 and hides the node; 0.75 later it shows again.
  tick(0);
  EXPECT_FALSE(node->visible());
  tick(0.75f);
  EXPECT_TRUE(node->visible());
  tick(0.25f);  // the final step, progress 1: unchanged
  EXPECT_TRUE(node->visible());
  EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(PropertyActions, CopiesActLikeTheirOriginals) {
  ccBezierConfig config{CGPointMake(10, 0), CGPointMake(0, 10), CGPointMake(10, 10)};
  const std::vector<CCActionInterval*> actions = {
      CCRotateTo::actionWithDuration(2, 300),
      CCRotateBy::actionWithDuration(2, 30),
      CCMoveTo::actionWithDuration(2, CGPointMake(7, 8)),
      CCMoveBy::actionWithDuration(2, CGPointMake(7, 8)),
      CCSkewTo::actionWithDuration(2, 20, 30),
      CCSkewBy::actionWithDuration(2, 20, 30),
      CCJumpBy::actionWithDuration(2, CGPointMake(7, 8), 9, 3),
      CCJumpTo::actionWithDuration(2, CGPointMake(7, 8), 9, 3),
      CCBezierBy::actionWithDuration(2, config),
      CCBezierTo::actionWithDuration(2, config),
      CCScaleTo::actionWithDuration(2, 2, 3),
      CCScaleBy::actionWithDuration(2, 2, 3),
      CCBlink::actionWithDuration(2, 3),
      CCFadeIn::actionWithDuration(2),
      CCFadeOut::actionWithDuration(2),
      CCFadeTo::actionWithDuration(2, 40),
      CCTintTo::actionWithDuration(2, 1, 2, 3),
      CCTintBy::actionWithDuration(2, 1, 2, 3),
  };
  // Collects every property the listed actions can change into one string, so a single comparison
  // covers them all.
  auto state = [](CCLayerColor* n) {
    return os::format("%s r%g s%g,%g k%g,%g v%d o%d c%d,%d,%d", NSStringFromCGPoint(n->position()).c_str(),
                      n->rotation(), n->scaleX(), n->scaleY(), n->skewX(), n->skewY(), n->visible(), n->opacity(),
                      n->color().r, n->color().g, n->color().b);
  };
  // The original and its copy start on identical layers and must leave identical states at each
  // progress value.
  for (CCActionInterval* action : actions) {
    auto* copy = os::autorelease(static_cast<CCActionInterval*>(action->copy()));
    // copy keeps the concrete class.
    EXPECT_EQ(typeid(*copy), typeid(*action));
    EXPECT_EQ(copy->duration(), 2);
    CCLayerColor* a = CCLayerColor::layerWithColor(ccc4(100, 100, 100, 100));
    CCLayerColor* b = CCLayerColor::layerWithColor(ccc4(100, 100, 100, 100));
    for (CCLayerColor* n : {a, b}) {
      n->setPosition(CGPointMake(1, 2));
      n->setRotation(5);
    }
    action->startWithTarget(a);
    copy->startWithTarget(b);
    for (float t : {0.1f, 0.6f}) {
      action->update(t);
      copy->update(t);
      EXPECT_EQ(state(a), state(b)) << ccClassName(action) << " at " << t;
    }
  }
}

}  // namespace
