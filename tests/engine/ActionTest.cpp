/*
 * Checks the engine's action classes by running them on nodes and comparing what they do against
 * expected journals and positions: the root action's description, copy and stop, endless repeats,
 * speed scaling, following a node with or without a world rectangle, and actions stopped while the
 * action manager is stepping. Each test makes nodes running with runningNode, adds actions through
 * runAction and drives them with the fixture's tick. Probe actions append "name start", "name <t>"
 * and "name stop" entries to the fixture's journal, so the order of those entries shows the order
 * of calls.
 */
#include <gtest/gtest.h>

#include "engine/CCAction.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCNode.h"
#include "tests/engine/ActionTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::Journal;
using vardle::test::Probe;
using vardle::test::runningNode;

class Actions : public vardle::test::EngineTest {
 protected:
  // Shared by every Probe a test makes through &journal; tests clear it between phases so each
  // expectation sees only the entries written since.
  Journal journal;
};

// A copy keeps the tag but gets no target, and stop clears target while originalTarget still names
// the node the action was started with.
TEST_F(Actions, RootDescribesItselfAndCopiesOnlyItsTag) {
  CCAction* action = CCAction::action();
  action->setTag(7);
  EXPECT_EQ(action->description(), os::format("<CCAction = %08X | Tag = 7>", ccAddress(action)));
  CCNode* node = CCNode::node();
  action->startWithTarget(node);
  CCAction* copy = os::autorelease(action->copy());
  EXPECT_EQ(copy->tag(), 7);
  EXPECT_EQ(copy->target(), nullptr);
  EXPECT_EQ(copy->originalTarget(), nullptr);
  action->stop();
  EXPECT_EQ(action->target(), nullptr);
  EXPECT_EQ(action->originalTarget(), node);
}

// With a one-second probe, tick(0) starts it and updates at 0; tick(1.25) ends the cycle at 1,
// then restarts and steps by the 0.25 overshoot. In the second phase 0.25 + 2.5 leaves 1.75 after
// the first cycle, which is clamped to an update of 1; the zero tick then finishes that cycle and
// restarts with the remaining 0.75.
TEST_F(Actions, RepeatForeverCarriesTheOvershootIntoTheNextCycle) {
  CCNode* node = runningNode();
  Probe* probe = Probe::make("p", &journal, 1);
  CCRepeatForever* forever = CCRepeatForever::actionWithAction(probe);
  node->runAction(forever);
  tick(0);
  tick(1.25f);
  EXPECT_EQ(journal, (Journal{"p start", "p 0", "p 1", "p start", "p 0", "p 0.25"}));

  // An overshoot longer than a cycle ends the frame done again; the next frame restarts with the remainder.
  journal.clear();
  tick(2.5f);
  tick(0);
  EXPECT_EQ(journal, (Journal{"p 1", "p start", "p 0", "p 1", "p 1", "p start", "p 0", "p 0.75"}));
  EXPECT_FALSE(forever->isDone());

  // Stopping the repeat leaves the inner action alone.
  journal.clear();
  forever->stop();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(forever->target(), nullptr);
}

// At speed 2, tick(0.25) moves the probe to 0.5; after setSpeed(4), tick(0.125) adds another 0.5,
// so the probe reaches 1, finishes, and is stopped along with the speed action, leaving no running
// actions.
TEST_F(Actions, SpeedScalesTimeFromTheNextStepAndStopsItsInnerAction) {
  CCNode* node = runningNode();
  Probe* probe = Probe::make("p", &journal, 1);
  CCSpeed* speed = CCSpeed::actionWithAction(probe, 2);
  node->runAction(speed);
  tick(0);
  tick(0.25f);
  speed->setSpeed(4);
  tick(0.125f);
  EXPECT_EQ(journal, (Journal{"p start", "p 0", "p 0.5", "p 1", "p stop"}));
  EXPECT_EQ(node->numberOfRunningActions(), 0u);

  // The reverse keeps the speed and wraps the inner action's own reverse, which for a Probe
  // carries a trailing prime; the copy also copies the inner action into a distinct object.
  CCSpeed* reversed = speed->reverse();
  EXPECT_EQ(reversed->speed(), 4);
  EXPECT_EQ(static_cast<Probe*>(reversed->innerAction())->name, "p'");
  CCSpeed* copy = os::autorelease(static_cast<CCSpeed*>(speed->copy()));
  EXPECT_EQ(copy->speed(), 4);
  EXPECT_NE(copy->innerAction(), speed->innerAction());
}

// The window is 320 x 480, so its centre is (160, 240) and the layer moves to centre minus the
// hero's position: (160 - 100, 240 - 50) = (60, 190), then (160 + 20.25, 240 - 1000) = (180.25,
// -760).
TEST_F(Actions, FollowKeepsTheFollowedNodeAtTheWindowCentreUntilItLeaves) {
  CCNode* layer = runningNode();
  CCNode* hero = CCNode::node();
  layer->addChild(hero);
  hero->setPosition(CGPointMake(100, 50));
  CCFollow* follow = CCFollow::actionWithTarget(hero);
  layer->runAction(follow);
  tick(0.1f);
  EXPECT_EQ(layer->position(), CGPointMake(60, 190));
  hero->setPosition(CGPointMake(-20.25, 1000));
  tick(0.1f);
  EXPECT_EQ(layer->position(), CGPointMake(180.25, -760));

  // Removing the followed node with cleanup marks the follow done at once; the next tick is what
  // takes it out of the layer's running actions.
  layer->removeChild(hero, true);
  EXPECT_TRUE(follow->isDone());
  tick(0.1f);
  EXPECT_EQ(layer->numberOfRunningActions(), 0u);
}

// The unclamped position is (160, 240) minus the followed point; for a 1000 x 1000 world it is
// clamped between (320 - 1000, 480 - 1000) = (-680, -520) and (0, 0), so (500, 600) gives (-340,
// -360) and (990, 990) is clamped to (-680, -520). For the 200-wide world x is 60, halfway between
// 0 and 320 - 200 = 120.
TEST_F(Actions, FollowInsideAWorldRectangleClampsOrStaysPut) {
  struct Case {
    CGRect world;
    CGPoint followed;
    CGPoint expected;
  };
  const Case cases[] = {
      // Wider and taller than the 320 x 480 window: clamped to the edges.
      {CGRectMake(0, 0, 1000, 1000), CGPointMake(100, 100), CGPointMake(0, 0)},
      {CGRectMake(0, 0, 1000, 1000), CGPointMake(500, 600), CGPointMake(-340, -360)},
      {CGRectMake(0, 0, 1000, 1000), CGPointMake(990, 990), CGPointMake(-680, -520)},
      // Narrower than the window: x stays at the middle value.
      {CGRectMake(0, 0, 200, 960), CGPointMake(100, 600), CGPointMake(60, -360)},
      {CGRectMake(0, 0, 200, 960), CGPointMake(-500, 100), CGPointMake(60, 0)},
      // Exactly the window: the target never moves.
      {CGRectMake(0, 0, 320, 480), CGPointMake(-500, 900), CGPointMake(7, 7)},
  };
  for (const Case& c : cases) {
    CCNode* layer = runningNode();
    CCNode* hero = CCNode::node();
    layer->addChild(hero);
    // Starting every case at (7, 7) tells a follow that leaves the layer alone apart from one that
    // moves it to the origin.
    layer->setPosition(CGPointMake(7, 7));
    hero->setPosition(c.followed);
    layer->runAction(CCFollow::actionWithTarget(hero, c.world));
    tick(0.1f);
    EXPECT_EQ(layer->position(), c.expected) << NSStringFromCGRect(c.world) << " " << NSStringFromCGPoint(c.followed);
    // Stops this case's follow so that later ticks act only on the next case's layer.
    layer->stopAllActions();
  }
}

// A copy keeps the tag but not the followed node, so running it neither moves the layer from (7,
// 7) nor stays running after one tick.
TEST_F(Actions, ACopiedFollowHasNoFollowedNodeAndDoesNothing) {
  CCNode* layer = runningNode();
  CCNode* hero = CCNode::node();
  layer->addChild(hero);
  CCFollow* follow = CCFollow::actionWithTarget(hero);
  follow->setTag(3);
  CCFollow* copy = os::autorelease(static_cast<CCFollow*>(follow->copy()));
  EXPECT_EQ(copy->tag(), 3);
  layer->setPosition(CGPointMake(7, 7));
  layer->runAction(copy);
  tick(0.1f);
  EXPECT_EQ(layer->position(), CGPointMake(7, 7));
  EXPECT_EQ(layer->numberOfRunningActions(), 0u);
}

TEST_F(Actions, AnActionStoppingItselfOrAnotherDuringItsStep) {
  CCNode* node = runningNode();
  CCNode* other = runningNode();
  // The sequence's first member stops the sequence itself and every action of another node; the sequence's step
  // goes on with its second member, and the node's next action is still stepped in the same pass.
  CCFiniteTimeAction* quitter = nullptr;
  // quitter is declared before the assignment so the lambda, which captures by reference, sees the
  // finished sequence when the call block runs.
  quitter = CCSequence::actions({CCCallBlockN::actionWithBlock([&](CCNode* n) {
                                   n->stopAction(quitter);
                                   other->stopAllActions();
                                 }),
                                 Probe::make("second", &journal, 1)});
  node->runAction(quitter);
  node->runAction(Probe::make("next", &journal, 1));
  other->runAction(Probe::make("elsewhere", &journal, 1));
  journal.clear();
  tick(0);
  EXPECT_EQ(journal, (Journal{"second start", "second 0", "next 0"}));
  EXPECT_EQ(node->numberOfRunningActions(), 1u);
  EXPECT_EQ(other->numberOfRunningActions(), 0u);
  // The manager no longer holds the stopped sequence, so only the autorelease pool keeps it alive
  // until the pool drains.
  EXPECT_EQ(quitter->retainCount(), 1u);  // only the autorelease pool's reference is left

  // A callback stopping a later action of its own node: that one is not stepped, the one after it is.
  node->stopAllActions();
  Probe* victim = Probe::make("victim", &journal, 1);
  node->runAction(CCSequence::actions({CCCallBlock::actionWithBlock([&] { node->stopAction(victim); }),
                                       Probe::make("remover", &journal, 1)}));
  node->runAction(victim);
  node->runAction(Probe::make("after", &journal, 1));
  journal.clear();
  tick(0);
  EXPECT_EQ(journal, (Journal{"remover start", "remover 0", "after 0"}));
  // Left running are the second sequence, whose one-second remover has not finished, and the probe
  // named after; the victim was removed before being stepped.
  EXPECT_EQ(node->numberOfRunningActions(), 2u);
}

}  // namespace
