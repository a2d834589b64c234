/*
 * Tests the ease actions by wrapping a Probe as the inner action. The probe records each progress
 * value it is updated with in `values` and logs start and stop into the fixture's Journal. eased()
 * builds one ease through a Maker, starts it on a new node, updates it once and returns the first
 * value the inner action received. The tests cover curve values at chosen points, the 0 and 1
 * endpoints, the elastic zero period, the classes and parameters of reverses and copies,
 * forwarding of start, stop and duration, and two assertion messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

#include "engine/CCActionEase.h"
#include "engine/CCActionIntervalProperties.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::Journal;
using vardle::test::Probe;

using Maker = std::function<CCActionEase*(CCActionInterval*)>;

// Every Probe made in one test logs into the same journal, so a test can check both which probes
// were started or stopped and in what order.
class Easing : public vardle::test::EngineTest {
 protected:
  // What the ease hands its inner action at progress t.
  float eased(const Maker& make, float t) {
    // A new probe and ease on each call keep earlier calls from adding values, so values.at(0) is
    // the value from this single update.
    Probe* probe = Probe::make("p", &journal, 2);
    CCActionEase* ease = make(probe);
    ease->startWithTarget(CCNode::node());
    ease->update(t);
    // The inner action of a reversed ease is the probe's reverse.
    return static_cast<Probe*>(ease->innerAction())->values.at(0);
  }
  Journal journal;
};

// Rate-2 ease in, shared by two tables. At t = 0.5 it hands 0.5^2 = 0.25 to the inner action.
const Maker easeIn2 = [](CCActionInterval* a) { return CCEaseIn::actionWithAction(a, 2); };

TEST_F(Easing, CurveValues) {
  struct Case {
    const char* name;
    Maker make;
    float t;
    float expected;
    // Bound passed to EXPECT_NEAR. A value of 0 demands exact equality with the expected float.
    float tolerance;
  };
  // Worked values: in-out rate 2 at 0.25 gives 0.5*(2*0.25)^2 = 0.125, and at 0.75 gives 1 -
  // 0.5*(2*0.25)^2 = 0.875. Rate 3 at 0.75 gives 1 - 0.5*0.5^3 = 0.9375. Exponential in at 0.5 is
  // 2^-5 = 0.03125 less 0.001, so at 1 it hands 0.999, not 1. Exponential out at 0.5 is 1 - 2^-5.
  // Bounce in at 0.5 is 1 - 0.765625, the bounce-out value mirrored. Back out at 0.8 is likewise 1
  // minus back in at 0.2.
  const Case cases[] = {
      {"in, rate 2", easeIn2, 0.5f, 0.25f, 0},
      {"out, rate 2", [](auto* a) { return CCEaseOut::actionWithAction(a, 2); }, 0.25f, 0.5f, 0},
      {"in-out, rate 2, first half", [](auto* a) { return CCEaseInOut::actionWithAction(a, 2); }, 0.25f, 0.125f, 0},
      {"in-out, rate 2", [](auto* a) { return CCEaseInOut::actionWithAction(a, 2); }, 0.75f, 0.875f, 0},
      {"in-out, rate 3", [](auto* a) { return CCEaseInOut::actionWithAction(a, 3); }, 0.75f, 0.9375f, 0},
      {"exponential in", [](auto* a) { return CCEaseExponentialIn::actionWithAction(a); }, 0.5f, 0.03125f - 0.001f,
       1e-7f},
      {"exponential in at 1", [](auto* a) { return CCEaseExponentialIn::actionWithAction(a); }, 1, 0.999f, 0},
      {"exponential out", [](auto* a) { return CCEaseExponentialOut::actionWithAction(a); }, 0.5f, 0.96875f, 0},
      {"exponential in-out at 0", [](auto* a) { return CCEaseExponentialInOut::actionWithAction(a); }, 0,
       0.00048828125f, 0},
      {"exponential in-out", [](auto* a) { return CCEaseExponentialInOut::actionWithAction(a); }, 0.75f, 0.984375f, 0},
      {"exponential in-out arrives at 1", [](auto* a) { return CCEaseExponentialInOut::actionWithAction(a); }, 1, 1,
       0},
      {"sine in", [](auto* a) { return CCEaseSineIn::actionWithAction(a); }, 0.5f, 0.29289323f, 1e-7f},
      {"sine out", [](auto* a) { return CCEaseSineOut::actionWithAction(a); }, 0.5f, 0.70710677f, 1e-7f},
      {"sine in-out", [](auto* a) { return CCEaseSineInOut::actionWithAction(a); }, 0.25f, 0.14644662f, 1e-7f},
      {"bounce out", [](auto* a) { return CCEaseBounceOut::actionWithAction(a); }, 0.5f, 0.765625f, 1e-6f},
      {"bounce in", [](auto* a) { return CCEaseBounceIn::actionWithAction(a); }, 0.5f, 0.234375f, 1e-6f},
      {"bounce in-out", [](auto* a) { return CCEaseBounceInOut::actionWithAction(a); }, 0.25f, 0.1171875f, 1e-6f},
      {"bounce in-out, second half", [](auto* a) { return CCEaseBounceInOut::actionWithAction(a); }, 0.75f,
       0.8828125f, 1e-6f},
      // Overshooting curves.
      {"back in moves backwards first", [](auto* a) { return CCEaseBackIn::actionWithAction(a); }, 0.2f, -0.0464506f,
       1e-6f},
      {"back out", [](auto* a) { return CCEaseBackOut::actionWithAction(a); }, 0.8f, 1.0464506f, 1e-6f},
      {"back in-out", [](auto* a) { return CCEaseBackInOut::actionWithAction(a); }, 0.25f, -0.0996818f, 1e-6f},
      {"elastic out overshoots", [](auto* a) { return CCEaseElasticOut::actionWithAction(a); }, 0.1f, 1.25f, 1e-6f},
      {"elastic in", [](auto* a) { return CCEaseElasticIn::actionWithAction(a); }, 0.5f, -0.015625f, 1e-6f},
      {"elastic in-out", [](auto* a) { return CCEaseElasticInOut::actionWithAction(a, 0.3f); }, 0.25f, -0.0078125f,
       1e-6f},
  };
  // Each case gets its own probe and ease through eased(), so one case's updates cannot reach
  // another's values. The name labels any failure.
  for (const Case& c : cases) EXPECT_NEAR(eased(c.make, c.t), c.expected, c.tolerance) << c.name;
}

// CCEaseExponentialIn and CCEaseExponentialInOut are absent here. The table above expects them to
// hand 0.999 at 1 and 0.00048828125 at 0, which would fail these bounds.
TEST_F(Easing, EveryCurveRunsFromZeroToOne) {
  const Maker makers[] = {
      easeIn2,
      [](auto* a) { return CCEaseOut::actionWithAction(a, 3); },
      [](auto* a) { return CCEaseInOut::actionWithAction(a, 2); },
      [](auto* a) { return CCEaseExponentialOut::actionWithAction(a); },
      [](auto* a) { return CCEaseSineIn::actionWithAction(a); },
      [](auto* a) { return CCEaseSineOut::actionWithAction(a); },
      [](auto* a) { return CCEaseSineInOut::actionWithAction(a); },
      [](auto* a) { return CCEaseElasticIn::actionWithAction(a); },
      [](auto* a) { return CCEaseElasticOut::actionWithAction(a); },
      [](auto* a) { return CCEaseElasticInOut::actionWithAction(a); },
      [](auto* a) { return CCEaseBounceIn::actionWithAction(a); },
      [](auto* a) { return CCEaseBounceOut::actionWithAction(a); },
      [](auto* a) { return CCEaseBounceInOut::actionWithAction(a); },
      [](auto* a) { return CCEaseBackIn::actionWithAction(a); },
      [](auto* a) { return CCEaseBackOut::actionWithAction(a); },
      [](auto* a) { return CCEaseBackInOut::actionWithAction(a); },
  };
  for (const Maker& make : makers) {
    Probe* probe = Probe::make("p", &journal, 2);
    CCActionEase* ease = make(probe);
    ease->startWithTarget(CCNode::node());
    // values[0] comes from update(0) and is checked within 1e-6. values[1] comes from update(1)
    // and must equal 1 exactly.
    ease->update(0);
    ease->update(1);
    EXPECT_NEAR(probe->values[0], 0, 1e-6) << ccClassName(ease);
    EXPECT_EQ(probe->values[1], 1) << ccClassName(ease);
  }
}

// For the in and out curves, a period of 0 must produce the same values as 0.3 at all three
// progress points.
TEST_F(Easing, ElasticPeriodOfZeroStaysFinite) {
  for (float t : {0.1f, 0.5f, 0.9f}) {
    EXPECT_EQ(eased([](auto* a) { return CCEaseElasticIn::actionWithAction(a, 0); }, t),
              eased([](auto* a) { return CCEaseElasticIn::actionWithAction(a, 0.3f); }, t));
    EXPECT_EQ(eased([](auto* a) { return CCEaseElasticOut::actionWithAction(a, 0); }, t),
              eased([](auto* a) { return CCEaseElasticOut::actionWithAction(a, 0.3f); }, t));
  }
  // The in-out curve takes 0.45 at its first update and keeps it.
  auto* inOut = CCEaseElasticInOut::actionWithAction(Probe::make("p", &journal, 1), 0);
  inOut->startWithTarget(CCNode::node());
  // update(0) leaves the stored period at 0. Only the update at 0.25 replaces it, with 0.3 * 1.5 =
  // 0.45.
  inOut->update(0);
  EXPECT_EQ(inOut->period(), 0);
  inOut->update(0.25f);
  EXPECT_EQ(inOut->period(), 0.3f * 1.5f);
  // values.back() is the value handed at 0.25, after the period was replaced.
  EXPECT_TRUE(std::isfinite(static_cast<Probe*>(inOut->innerAction())->values.back()));
}

// One probe p is the inner action of every ease in the table, so each reverse and copy is checked
// for building its own inner action rather than reusing p.
TEST_F(Easing, ReversesCopiesAndTheInnerAction) {
  struct Case {
    CCActionEase* ease;
    // A reference is enough here because typeid yields objects that live for the whole program.
    const std::type_info& reversed;
  };
  Probe* p = Probe::make("p", &journal, 1);
  const Case cases[] = {
      {CCEaseIn::actionWithAction(p, 2), typeid(CCEaseIn)},
      {CCEaseOut::actionWithAction(p, 2), typeid(CCEaseOut)},
      {CCEaseInOut::actionWithAction(p, 2), typeid(CCEaseInOut)},
      {CCEaseExponentialIn::actionWithAction(p), typeid(CCEaseExponentialOut)},
      {CCEaseExponentialOut::actionWithAction(p), typeid(CCEaseExponentialIn)},
      {CCEaseExponentialInOut::actionWithAction(p), typeid(CCEaseExponentialInOut)},
      {CCEaseSineIn::actionWithAction(p), typeid(CCEaseSineOut)},
      {CCEaseSineOut::actionWithAction(p), typeid(CCEaseSineIn)},
      {CCEaseSineInOut::actionWithAction(p), typeid(CCEaseSineInOut)},
      {CCEaseElasticIn::actionWithAction(p, 0.4f), typeid(CCEaseElasticOut)},
      {CCEaseElasticOut::actionWithAction(p, 0.4f), typeid(CCEaseElasticIn)},
      {CCEaseElasticInOut::actionWithAction(p, 0.4f), typeid(CCEaseElasticInOut)},
      {CCEaseBounceIn::actionWithAction(p), typeid(CCEaseBounceOut)},
      {CCEaseBounceOut::actionWithAction(p), typeid(CCEaseBounceIn)},
      {CCEaseBounceInOut::actionWithAction(p), typeid(CCEaseBounceInOut)},
      {CCEaseBackIn::actionWithAction(p), typeid(CCEaseBackOut)},
      {CCEaseBackOut::actionWithAction(p), typeid(CCEaseBackIn)},
      {CCEaseBackInOut::actionWithAction(p), typeid(CCEaseBackInOut)},
  };
  for (const Case& c : cases) {
    auto* reversed = static_cast<CCActionEase*>(c.ease->reverse());
    EXPECT_EQ(typeid(*reversed), c.reversed) << ccClassName(c.ease);
    // The reversed ease must wrap the probe's reverse, whose name is expected to be p with a
    // trailing prime.
    EXPECT_EQ(static_cast<Probe*>(reversed->innerAction())->name, "p'");
    if (auto* elastic = dynamic_cast<CCEaseElastic*>(reversed)) {
      EXPECT_EQ(elastic->period(), 0.4f);
    }
    if (auto* rated = dynamic_cast<CCEaseRateAction*>(reversed)) {
      // Reversing an in or out ease of rate 2 is expected to give rate 1/2 = 0.5, while an in-out
      // ease keeps 2.
      EXPECT_EQ(rated->rate(), os::isKind<CCEaseInOut>(rated) ? 2 : 0.5f);
    }

    // A copy eases a copy of the inner action with the same rate or period.
    auto* copy = os::autorelease(static_cast<CCActionEase*>(c.ease->copy()));
    EXPECT_EQ(typeid(*copy), typeid(*c.ease));
    // A pointer different from p shows the copy has its own inner action. Its rate and period
    // below must still match 2 and 0.4.
    EXPECT_NE(copy->innerAction(), p);
    if (auto* elastic = dynamic_cast<CCEaseElastic*>(copy)) {
      EXPECT_EQ(elastic->period(), 0.4f);
    }
    if (auto* rated = dynamic_cast<CCEaseRateAction*>(copy)) {
      EXPECT_EQ(rated->rate(), 2);
    }
  }
  // The original's inner action was left alone by all of that.
  EXPECT_TRUE(journal.empty());

  // Around a move: the reversed ease moves back.
  auto* move = CCMoveBy::actionWithDuration(1, CGPointMake(10, 0));
  // Exponential in, once reversed, is expected to become exponential out around the move's
  // reverse, so at progress 1 the node ends at (-10, 0).
  auto* back = static_cast<CCActionEase*>(CCEaseExponentialIn::actionWithAction(move)->reverse());
  EXPECT_TRUE(os::isKind<CCEaseExponentialOut>(back));
  CCNode* node = CCNode::node();
  back->startWithTarget(node);
  back->update(1);
  EXPECT_EQ(node->position(), CGPointMake(-10, 0));

  // With the reversed rate, the in curve at 0.5 hands about 0.7071.
  EXPECT_NEAR(eased([](auto* a) { return static_cast<CCActionEase*>(CCEaseIn::actionWithAction(a, 2)->reverse()); },
                    0.5f),
              0.70710677f, 1e-6);
}

// The ease reports its inner probe's 1.5 duration, hands its target to the probe at start, and
// forwards stop. The journal therefore holds exactly the start entry followed by the stop entry.
TEST_F(Easing, StartAndStopReachTheInnerActionAndAssertions) {
  Probe* probe = Probe::make("p", &journal, 1.5f);
  auto* ease = CCEaseSineIn::actionWithAction(probe);
  EXPECT_EQ(ease->duration(), 1.5f);
  CCNode* node = CCNode::node();
  ease->startWithTarget(node);
  EXPECT_EQ(probe->target(), node);
  ease->stop();
  EXPECT_EQ(journal, (Journal{"p start", "p stop"}));

  // A null inner action must trip the quoted assertion. Calling reverse() on the plain elastic
  // base class must also assert.
  expectAssertion([] { CCEaseIn::actionWithAction(nullptr, 2); }, "Ease: arguments must be non-nil");
  expectAssertion([&] { CCEaseElastic::actionWithAction(probe)->reverse(); }, "Override me");
}

}  // namespace
