/*
 * Checks interval actions and their composites: how stepping turns elapsed time into a progress
 * value, which inits and reverses are refused, and how sequences, spawns, repeats, reverse time
 * and targeted actions hand progress to their members, stop, copy and reverse. Probe, from the
 * test support, records its start, each update value and its stop under its name in the journal,
 * so the expected journals spell out which member saw which progress. Most tests call
 * startWithTarget, step or update directly to control progress exactly; the rest run actions on a
 * node and advance the clock with tick.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/support/CCArray.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::Journal;
using vardle::test::Probe;
using vardle::test::runningNode;

class ActionInterval : public vardle::test::EngineTest {
 protected:
  Journal journal;

  // Starts the action on a node and steps it directly with each delta in turn.
  void drive(CCActionInterval* action, std::initializer_list<float> deltas) {
    // Each call starts the action on a new node, so any earlier start state is replaced before the
    // deltas are applied.
    action->startWithTarget(CCNode::node());
    for (float dt : deltas) action->step(dt);
  }
};

TEST_F(ActionInterval, StepsTurnElapsedTimeIntoProgress) {
  struct Case {
    float duration;
    std::vector<float> deltas;
    std::vector<float> expected;
  };
  // Worked trace of the first case: the 0.5 right after the start is dropped, giving 0; elapsed
  // time then reaches 0.25, 0.75 and 1.25, the last clamped to 1.
  const Case cases[] = {
      // The first delta after a start is discarded; progress is clamped at 1.
      {1, {0.5f, 0.25f, 0.5f, 0.5f}, {0, 0.25f, 0.75f, 1}},
      // Elapsed time adds up in single precision.
      {1, {0, 0.1f, 0.1f, 0.1f}, {0, 0.1f, 0.1f + 0.1f, 0.1f + 0.1f + 0.1f}},
      {0.3f, {0, 0.1f, 0.1f}, {0, 0.1f / 0.3f, (0.1f + 0.1f) / 0.3f}},
      // A zero duration lasts one machine epsilon: 0 at the first step, 1 at the second.
      {0, {0.1f, 0.1f}, {0, 1}},
      // No lower clamp: a negative delta shows a negative progress.
      {1, {0, -0.5f}, {0, -0.5f}},
  };
  for (const Case& c : cases) {
    Probe* probe = Probe::make("p", &journal, c.duration);
    probe->startWithTarget(CCNode::node());
    for (float dt : c.deltas) probe->step(dt);
    EXPECT_EQ(probe->values, c.expected) << "duration " << c.duration;
  }
  // The requested duration of 0 comes back as the float machine epsilon, not 0.
  Probe* zero = Probe::make("z", &journal, 0);
  EXPECT_EQ(zero->duration(), 1.1920929e-07f);
  zero->startWithTarget(CCNode::node());
  // Even a delta of 5 does not finish it, because the first step after a start is discarded.
  zero->step(5);
  EXPECT_FALSE(zero->isDone());
  // The second step adds 1e-6, which exceeds the epsilon duration, so the action is done.
  zero->step(1e-6f);
  EXPECT_TRUE(zero->isDone());
}

TEST_F(ActionInterval, PlainInitAndMissingReverseAreRefused) {
  // A plain init, without a duration, must assert with this exact message.
  expectAssertion([] { os::createOwned<CCActionInterval>(); },
                  "IntervalActionInit: Init not supported. Use InitWithDuration");
  // Neither the base interval action, CCMoveTo nor CCTargetedAction has a reverse; each call
  // asserts the same text.
  for (CCActionInterval* action : std::initializer_list<CCActionInterval*>{
           CCActionInterval::actionWithDuration(1), CCMoveTo::actionWithDuration(1, CGPointZero),
           CCTargetedAction::actionWithTarget(CCNode::node(), CCDelayTime::actionWithDuration(1))}) {
    expectAssertion([&] { action->reverse(); }, "CCIntervalAction: reverse not implemented.");
  }
}

TEST_F(ActionInterval, SequenceFactoriesFoldFromTheLeft) {
  Probe* a = Probe::make("a", &journal, 1);
  Probe* b = Probe::make("b", &journal, 2);
  Probe* c = Probe::make("c", &journal, 3);
  // A single action is returned as it is, not wrapped.
  EXPECT_EQ(CCSequence::actions({a}), a);
  // A null as the first element ends the list before anything is added, so the result is null.
  EXPECT_EQ(CCSequence::actions({nullptr, a}), nullptr);
  EXPECT_EQ(CCSequence::actions({}), nullptr);

  // Three actions fold as ((a, b), c): the outer sequence's first member is itself a sequence.
  auto* abc = static_cast<CCSequence*>(CCSequence::actions({a, b, c}));
  auto* ab = static_cast<CCSequence*>(abc->actionAt(0));
  EXPECT_EQ(abc->actionAt(1), c);
  EXPECT_EQ(ab->actionAt(0), a);
  EXPECT_EQ(ab->actionAt(1), b);
  // Durations add: 1 + 2 + 3.
  EXPECT_EQ(abc->duration(), 6);
  // A null ends the list.
  auto* cut = static_cast<CCSequence*>(CCSequence::actions({a, b, nullptr, c}));
  EXPECT_EQ(cut->actionAt(1), b);

  // From an array, the same; an empty array answers null instead of reading past the end.
  auto* fromArray = static_cast<CCSequence*>(CCSequence::actionsWithArray(CCArray::arrayWithNSArray(std::vector{a, b, c})));
  EXPECT_EQ(static_cast<CCSequence*>(fromArray->actionAt(0))->actionAt(0), a);
  EXPECT_EQ(CCSequence::actionsWithArray(CCArray::arrayWithNSArray(std::vector{a})), a);
  EXPECT_EQ(CCSequence::actionsWithArray(CCArray::array()), nullptr);
  EXPECT_EQ(CCSpawn::actionsWithArray(CCArray::array()), nullptr);
  EXPECT_EQ(CCSpawn::actionsWithArray(nullptr), nullptr);

  expectAssertion([&] { CCSequence::actionOne(a, nullptr); }, "Sequence: arguments must be non-nil");
  // Calling initOne again on an already built sequence asserts instead of replacing its members.
  expectAssertion([&] { ab->initOne(b, c); }, "Sequence: re-init using the same parameters is not supported");
  expectAssertion([&] { CCSpawn::actionOne(nullptr, a); }, "Spawn: arguments must be non-nil");
  auto* spawn = static_cast<CCSpawn*>(CCSpawn::actions({a, b}));
  expectAssertion([&] { spawn->initOne(c, b); }, "Spawn: reinit using same parameters is not supported");
}

TEST_F(ActionInterval, SequenceHandsOverAtItsSplitPoint) {
  struct Case {
    const char* name;
    float first, second;
    std::vector<float> progress;  // update values given to the sequence
    Journal expected;
  };
  // Worked trace for the first case: the split sits at 1 / (1 + 1) = 0.5, so 0.25 gives a 0.5, and
  // 0.75 finishes a at 1, stops it, starts b and gives b (0.75 - 0.5) / 0.5 = 0.5. In the second
  // case the split is 0.25, so 0.5 gives b (0.5 - 0.25) / 0.75.
  const Case cases[] = {
      {"within the first half, then across the split in one frame", 1, 1, {0, 0.25f, 0.75f},
       {"a start", "a 0", "a 0.5", "a 1", "a stop", "b start", "b 0.5"}},
      {"exactly at the split", 1, 3, {0.25f, 0.5f},
       {"a start", "a 1", "a stop", "b start", "b 0", "b 0.333333"}},
      {"zero-length second member", 1, 0, {0.5f, 1},
       {"a start", "a 0.5", "a 1", "a stop", "b start", "b 1"}},
      // Backwards (under a reverse-time action or an overshooting curve) the hand-over runs the other way.
      {"backwards", 1, 1, {1, 0.25f},
       {"a start", "a 1", "a stop", "b start", "b 1", "b 1", "b stop", "a start", "a 0.5"}},
  };
  // For a zero-length b the split lies just short of 1, so 0.5 stays in a and 1 finishes a and
  // gives b 1. Going backwards from 1 to 0.25, b is set to 1 and stopped before a is restarted at
  // 0.25 / 0.5 = 0.5.
  for (const Case& c : cases) {
    journal.clear();
    auto* sequence = CCSequence::actionOne(Probe::make("a", &journal, c.first), Probe::make("b", &journal, c.second));
    sequence->startWithTarget(CCNode::node());
    EXPECT_TRUE(journal.empty()) << c.name;  // members start when their turn comes
    for (float t : c.progress) sequence->update(t);
    EXPECT_EQ(journal, c.expected) << c.name;
  }

  // An instant first member: the split is 0, so the first update already lies past it.
  journal.clear();
  auto* sequence = CCSequence::actionOne(CCCallBlock::actionWithBlock([&] { journal.push_back("instant"); }),
                                         Probe::make("b", &journal, 1));
  sequence->startWithTarget(CCNode::node());
  // Progress 0 is already at the zero split, so the instant runs at this update together with b's
  // start and b 0.
  sequence->update(0);
  sequence->update(0.5f);
  EXPECT_EQ(journal, (Journal{"instant", "b start", "b 0", "b 0.5"}));
}

TEST_F(ActionInterval, SequenceOfAnInstantActionAndAMoveStartsBothInTheFirstStep) {
  CCNode* node = runningNode();
  node->setVisible(false);
  // runAction starts the sequence but not the show: the node stays hidden until the first update.
  node->runAction(CCSequence::actions({CCShow::action(), CCMoveBy::actionWithDuration(1, CGPointMake(10, 0))}));
  EXPECT_FALSE(node->visible());
  // The first tick's delta is discarded, so progress 0 already passes the zero split: the show
  // fires and the move starts at 0. The next tick gives progress 0.5, half of 10.
  tick(0.5f);
  EXPECT_TRUE(node->visible());
  EXPECT_EQ(node->position(), CGPointZero);
  tick(0.5f);
  EXPECT_EQ(node->position(), CGPointMake(5, 0));
}

TEST_F(ActionInterval, SequenceStopAndReverse) {
  auto* sequence = CCSequence::actionOne(Probe::make("a", &journal, 1), Probe::make("b", &journal, 2));
  sequence->startWithTarget(CCNode::node());
  sequence->stop();
  EXPECT_EQ(journal, (Journal{"a stop", "b stop"}));  // also the members that never started

  // The reverse swaps member order and reverses each member; Probe marks a reversed copy with a
  // trailing prime.
  auto* reversed = static_cast<CCSequence*>(sequence->reverse());
  EXPECT_EQ(static_cast<Probe*>(reversed->actionAt(0))->name, "b'");
  EXPECT_EQ(static_cast<Probe*>(reversed->actionAt(1))->name, "a'");

  auto* copy = os::autorelease(static_cast<CCSequence*>(sequence->copy()));
  // The copy holds new member objects, not the originals, with the same durations.
  EXPECT_NE(copy->actionAt(0), sequence->actionAt(0));
  EXPECT_EQ(copy->actionAt(1)->duration(), 2);
}

TEST_F(ActionInterval, SpawnPadsTheShorterMemberSoBothEndTogether) {
  Probe* one = Probe::make("one", &journal, 1);
  Probe* three = Probe::make("three", &journal, 3);
  auto* spawn = CCSpawn::actionOne(one, three);
  // The spawn lasts as long as its longer member.
  EXPECT_EQ(spawn->duration(), 3);
  spawn->startWithTarget(CCNode::node());
  // one runs until t = 1/3: 0.25 maps to 0.25 × 3 = 0.75, 0.5 finishes it at 1, and t = 1 adds no
  // further value.
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) spawn->update(t);
  EXPECT_EQ(one->values, (std::vector<float>{0, 0.25f / (1.0f / 3), 1}));  // at its end from t = 1/3, then held
  EXPECT_EQ(three->values, (std::vector<float>{0, 0.25f, 0.5f, 1}));

  // Reversed, the padding comes first: the shorter member ends together with the longer one.
  journal.clear();
  auto* reversed = spawn->reverse();
  reversed->startWithTarget(CCNode::node());
  // With the padding first, one' stays in its delay at 0.5 and starts only past 2/3: at 5/6 it
  // gets (5/6 - 2/3) / (1/3) = 0.5, while three' simply follows t.
  reversed->update(0.5f);
  reversed->update(5.0f / 6);
  EXPECT_EQ(journal, (Journal{"three' start", "three' 0.5", "one' start", "one' 0.5", "three' 0.833333"}));

  // The original is stopped before copying; the copy still reports the padded duration of 3.
  spawn->stop();
  auto* copy = os::autorelease(static_cast<CCSpawn*>(spawn->copy()));
  EXPECT_EQ(copy->duration(), 3);
}

TEST_F(ActionInterval, RepeatFinishesEachRoundBeforeTheNext) {
  auto* repeat = CCRepeat::actionWithAction(Probe::make("p", &journal, 1), 2);
  // The duration is the inner duration times the count.
  EXPECT_EQ(repeat->duration(), 2);
  repeat->startWithTarget(CCNode::node());
  repeat->update(0.25f);
  // 0.75 crosses the end of the first round, so the inner action is finished at 1, stopped and
  // restarted before it receives 0.5 of its second round.
  repeat->update(0.75f);
  EXPECT_EQ(journal, (Journal{"p start", "p 0.5", "p 1", "p stop", "p start", "p 0.5"}));
  EXPECT_FALSE(repeat->isDone());
  journal.clear();
  // At 1 the last round ends and is stopped; the repeat then reports done.
  repeat->update(1);
  EXPECT_EQ(journal, (Journal{"p 1", "p stop"}));
  EXPECT_TRUE(repeat->isDone());
}

TEST_F(ActionInterval, RepeatOfAnInstantActionPerformsItCountTimes) {
  int calls = 0;
  auto* repeat = CCRepeat::actionWithAction(CCCallBlock::actionWithBlock([&] { ++calls; }), 3);
  // The same expectations hold for the original, its copy and its reverse.
  for (CCActionInterval* action : {static_cast<CCActionInterval*>(repeat),
                                   os::autorelease(static_cast<CCActionInterval*>(repeat->copy())), repeat->reverse()}) {
    calls = 0;
    CCNode* node = runningNode();
    node->runAction(action);
    // The first performance happens when the action is run and the other two over the next two
    // ticks, after which nothing stays running.
    EXPECT_EQ(calls, 1);
    tick(0.1f);
    tick(0.1f);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
  }
}

TEST_F(ActionInterval, RepeatOfZeroRunsNothingAndEndsAtOnce) {
  int calls = 0;
  Probe* probe = Probe::make("p", &journal, 1);
  for (CCFiniteTimeAction* inner :
       {static_cast<CCFiniteTimeAction*>(CCCallBlock::actionWithBlock([&] { ++calls; })),
        static_cast<CCFiniteTimeAction*>(probe)}) {
    // A count of zero is done as soon as it starts, and the inner action is never started or
    // updated, whether it is instant or interval.
    auto* repeat = CCRepeat::actionWithAction(inner, 0);
    CCNode* node = runningNode();
    node->runAction(repeat);
    EXPECT_TRUE(repeat->isDone());
    tick(0.1f);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    auto* copy = os::autorelease(static_cast<CCRepeat*>(repeat->copy()));
    copy->startWithTarget(node);
    EXPECT_TRUE(copy->isDone());
  }
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(probe->values.empty());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "p start"), 0);
}

TEST_F(ActionInterval, DelayAndReverseTime) {
  CCDelayTime* delay = CCDelayTime::actionWithDuration(2);
  // A delay reverses into another delay of the same length.
  CCActionInterval* back = delay->reverse();
  EXPECT_TRUE(os::isKind<CCDelayTime>(back));
  EXPECT_EQ(back->duration(), 2);

  CCNode* node = runningNode();
  node->setPosition(CGPointMake(10, 10));
  auto* move = CCMoveBy::actionWithDuration(1, CGPointMake(20, 0));
  // Reverse time feeds the move 1 - t: tick(0) gives progress 0 and puts the node at the move's
  // end, (30, 10); 0.25 later it is at 0.75 of the way, (25, 10); at the end it is back at the
  // start.
  node->runAction(CCReverseTime::actionWithAction(move));
  tick(0);
  EXPECT_EQ(node->position(), CGPointMake(30, 10));
  tick(0.25f);
  EXPECT_EQ(node->position(), CGPointMake(25, 10));
  tick(0.75f);
  EXPECT_EQ(node->position(), CGPointMake(10, 10));

  auto* reverseTime = CCReverseTime::actionWithAction(move);
  // Each reverse call returns a new CCMoveBy, not the wrapped move.
  EXPECT_NE(reverseTime->reverse(), move);
  EXPECT_TRUE(os::isKind<CCMoveBy>(reverseTime->reverse()));
  expectAssertion([] { CCReverseTime::actionWithAction(nullptr); }, "CCReverseTime: action should not be nil");
  // Re-initialising with the same inner action asserts.
  expectAssertion([&] { reverseTime->initWithAction(move); },
                  "CCReverseTime: re-init doesn't support using the same arguments");
}

TEST_F(ActionInterval, TargetedActionMovesItsForcedTargetAndIsKeptUnderItsRunner) {
  CCNode* runner = runningNode();
  CCNode* moved = CCNode::node();
  auto* targeted = CCTargetedAction::actionWithTarget(moved, CCMoveBy::actionWithDuration(1, CGPointMake(4, 0)));
  // The action is kept in the runner's entry, while the forced target is the node that moves.
  runner->runAction(targeted);
  EXPECT_EQ(runner->numberOfRunningActions(), 1u);
  EXPECT_EQ(moved->numberOfRunningActions(), 0u);
  // The first tick's delta is discarded; the next half second moves the forced target by half of
  // 4.
  tick(0);
  tick(0.5f);
  EXPECT_EQ(moved->position(), CGPointMake(2, 0));
  EXPECT_EQ(runner->position(), CGPointZero);
  tick(0.5f);
  EXPECT_EQ(moved->position(), CGPointMake(4, 0));
  EXPECT_EQ(runner->numberOfRunningActions(), 0u);
  EXPECT_EQ(targeted->target(), runner);  // its own stop leaves the target set

  // The copy has the duration only: run, it does nothing and ends.
  auto* copy = os::autorelease(static_cast<CCTargetedAction*>(targeted->copy()));
  // A copy carries only the duration, not the forced target, so running it leaves the moved node
  // where it was and ends after its second tick.
  EXPECT_EQ(copy->forcedTarget(), nullptr);
  EXPECT_EQ(copy->duration(), 1);
  runner->runAction(copy);
  tick(0);
  tick(1);
  EXPECT_EQ(runner->numberOfRunningActions(), 0u);
  EXPECT_EQ(moved->position(), CGPointMake(4, 0));
}

}  // namespace
