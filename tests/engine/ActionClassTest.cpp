/*
 * Checks that copy() and reverse() keep the dynamic class of objects built with makeSub rather
 * than through the action classes' own factories. Each table row pairs an object with a flag. The
 * loop always compares the typeid of the copy with the receiver's, and compares the typeid of the
 * reverse against that flag. Failures are labelled with ccClassName. Repeat-forever and follow
 * actions get separate checks after the table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "engine/CCActionCamera.h"
#include "engine/CCActionEase.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCActionTween.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::makeSub;

class ActionClasses : public vardle::test::EngineTest {};

// Copies, and reverses that the classes make "of the receiver's class", keep the class of a subclass that does not
// override them.
TEST_F(ActionClasses, CopiesAndReversesKeepTheReceiversClass) {
  // Each call builds a new move, so every composite row below gets its own inner actions instead
  // of sharing one.
  auto move = [] { return CCMoveBy::actionWithDuration(1, CGPointMake(1, 0)); };
  // Captured by reference in both bezier rows. It is a local of this test, so it outlives the
  // table.
  ccBezierConfig curve{CGPointMake(1, 0), CGPointMake(0, 1), CGPointMake(1, 1)};
  struct Case {
    CCFiniteTimeAction* action;
    // True when reverse() must return exactly the receiver's dynamic class. When false, the row
    // fails if the class does match.
    bool reverseKeepsClass;
  };
  const Case cases[] = {
      {makeSub<CCMoveBy>([](auto* a) { return a->initWithDuration(1, CGPointMake(1, 0)); }), true},
      {makeSub<CCRotateBy>([](auto* a) { return a->initWithDuration(1, 10); }), true},
      {makeSub<CCSkewBy>([](auto* a) { return a->initWithDuration(1, 1, 2); }), true},
      {makeSub<CCScaleBy>([](auto* a) { return a->initWithDuration(1, 2); }), true},
      {makeSub<CCJumpBy>([](auto* a) { return a->initWithDuration(1, CGPointMake(1, 0), 2, 3); }), true},
      {makeSub<CCJumpTo>([](auto* a) { return a->initWithDuration(1, CGPointMake(1, 0), 2, 3); }), true},
      {makeSub<CCBezierBy>([&](auto* a) { return a->initWithDuration(1, curve); }), true},
      {makeSub<CCBezierTo>([&](auto* a) { return a->initWithDuration(1, curve); }), true},
      {makeSub<CCBlink>([](auto* a) { return a->initWithDuration(1, 2); }), true},
      {makeSub<CCDelayTime>([](auto* a) { return a->initWithDuration(1); }), true},
      {makeSub<CCSequence>([&](auto* a) { return a->initOne(move(), move()); }), true},
      {makeSub<CCSpawn>([&](auto* a) { return a->initOne(move(), move()); }), true},
      {makeSub<CCRepeat>([&](auto* a) { return a->initWithAction(move(), 2); }), true},
      {makeSub<CCEaseIn>([&](auto* a) { return a->initWithAction(move(), 2); }), true},
      {makeSub<CCEaseInOut>([&](auto* a) { return a->initWithAction(move(), 2); }), true},
      {makeSub<CCEaseExponentialInOut>([&](auto* a) { return a->initWithAction(move()); }), true},
      {makeSub<CCEaseBounceInOut>([&](auto* a) { return a->initWithAction(move()); }), true},
      {makeSub<CCActionTween>([](auto* a) { return a->initWithDuration(1, "scale", 1, 2); }), true},
      {makeSub<CCPlace>([](auto* a) { return a->initWithPosition(CGPointMake(1, 2)); }), true},
      {makeSub<CCToggleVisibility>([](auto* a) { return a->init(); }), true},
      // These reverse into a class of their own choosing.
      {makeSub<CCFadeIn>([](auto* a) { return a->initWithDuration(1); }), false},
      {makeSub<CCTintBy>([](auto* a) { return a->initWithDuration(1, 1, 2, 3); }), false},
      {makeSub<CCEaseSineIn>([&](auto* a) { return a->initWithAction(move()); }), false},
      {makeSub<CCShow>([](auto* a) { return a->init(); }), false},
      {makeSub<CCFlipX>([](auto* a) { return a->initWithFlipX(true); }), false},
      {makeSub<CCOrbitCamera>([](auto* a) { return a->initWithDuration(1, 1, 0, 0, 90, 0, 0); }), false},
  };
  for (const Case& c : cases) {
    // The copy is passed to os::autorelease. Using typeid on the dereferenced pointer compares
    // dynamic types, not the static CCAction type.
    CCAction* copy = os::autorelease(c.action->copy());
    EXPECT_EQ(typeid(*copy), typeid(*c.action)) << ccClassName(c.action);
    CCFiniteTimeAction* reversed = c.action->reverse();
    EXPECT_EQ(typeid(*reversed) == typeid(*c.action), c.reverseKeepsClass) << ccClassName(c.action);
  }

  // Handled outside the table. For the repeat-forever action, both reverse and copy must keep the
  // class. The follow action is checked only for its copy.
  auto* forever = makeSub<CCRepeatForever>([&](auto* a) { return a->initWithAction(move()); });
  auto* reversed = forever->reverse();
  auto* foreverCopy = os::autorelease(forever->copy());
  EXPECT_EQ(typeid(*reversed), typeid(*forever));
  EXPECT_EQ(typeid(*foreverCopy), typeid(*forever));
  // The follow target is a freshly made node used for nothing else in this test.
  auto* follow = makeSub<CCFollow>([](auto* a) { return a->initWithTarget(CCNode::node()); });
  auto* followCopy = os::autorelease(follow->copy());
  EXPECT_EQ(typeid(*followCopy), typeid(*follow));
}

}  // namespace
