/*
 * Tests the foundation object model: reference counts with autorelease pools and the Ref holder,
 * creation whose init may fail, the assertion handler that throws, selectors compared by name and
 * invoked with each argument shape, and affine geometry. Counted keeps a static count of live
 * instances shared by every test, so each test's expectations assume it starts at zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "os/foundation/Assert.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

namespace {

struct Counted : os::Object {
  static inline int alive = 0;
  int calls = 0;
  float lastDt = 0;
  os::Object* lastSender = nullptr;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
  bool init() { return true; }
  bool initFailing() { return false; }
  void tick() { ++calls; }
  void update(float dt) { lastDt = dt; }
  void pressed(Counted* sender) { lastSender = sender; }
};

TEST(Object, PoolsReleaseWhatWasAutoreleased) {
  {
    os::AutoreleasePool outer;
    Counted* a = os::create<Counted>();
    // create answers an object with a count of 1 whose release the innermost pool already owes, so
    // the caller owns nothing.
    EXPECT_EQ(a->retainCount(), 1u);
    {
      os::AutoreleasePool inner;
      os::create<Counted>();
      EXPECT_EQ(Counted::alive, 2);
    }
    // The inner pool drained as its scope closed, freeing only what it held; a lives until outer
    // drains.
    EXPECT_EQ(Counted::alive, 1);
    outer.drain();
    EXPECT_EQ(Counted::alive, 0);
  }
}

TEST(Object, RefRetainsAndReleases) {
  os::AutoreleasePool pool;
  os::Ref<Counted> ref;
  {
    // createOwned leaves the caller the one reference; ref's assignment adds a second, so the
    // release below leaves ref the sole owner.
    Counted* c = os::createOwned<Counted>();
    ref = c;
    EXPECT_EQ(c->retainCount(), 2u);
    c->release();
  }
  os::Ref<Counted> copy = ref;
  EXPECT_EQ(ref->retainCount(), 2u);
  copy = nullptr;
  EXPECT_EQ(ref->retainCount(), 1u);
  ref.reset();
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Object, FailedInitAnswersNullAndFreesTheObject) {
  os::AutoreleasePool pool;
  // An init returning false makes create answer nullptr, and alive back at 0 shows the object was
  // freed at once.
  EXPECT_EQ(os::create<Counted>([](Counted* c) { return c->initFailing(); }), nullptr);
  EXPECT_EQ(Counted::alive, 0);
  // An init that fails an assertion under the throwing handler frees the object before the error goes on.
  EXPECT_THROW(os::createOwned<Counted>([](Counted*) -> bool { throw os::AssertionError("refused"); }),
               os::AssertionError);
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Assertions, TestHandlerThrowsTheExactText) {
  try {
    CCAssert(1 + 1 == 3, "Attempted to allocate a second instance of a singleton.");
    FAIL();
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "Attempted to allocate a second instance of a singleton.");
  }
}

TEST(Selectors, CompareByNameAndCallEachShape) {
  os::AutoreleasePool pool;
  Counted* target = os::create<Counted>();
  os::Selector tick = OS_SELECTOR(Counted, tick);
  os::Selector update = OS_SELECTOR(Counted, update);
  os::Selector pressed = OS_SELECTOR(Counted, pressed);
  // A selector taken from Counted::update equals, and hashes as, one made from the name alone.
  EXPECT_EQ(update, os::Selector::named("update"));
  EXPECT_NE(update, tick);
  EXPECT_EQ(std::hash<os::Selector>()(update), std::hash<os::Selector>()(os::Selector::named("update")));
  tick.invoke(target);
  update.invoke(target, 0.25f);
  pressed.invoke(target, target);
  tick.invoke(nullptr);  // a message to nil does nothing
  EXPECT_EQ(target->calls, 1);
  EXPECT_EQ(target->lastDt, 0.25f);
  EXPECT_EQ(target->lastSender, target);
}

TEST(Geometry, TransformsComposeInTheirOrder) {
  CGAffineTransform t = CGAffineTransformTranslate(CGAffineTransformIdentity, 10, 0);
  // The point is scaled first, then translated: (1,1) becomes (2,2), then (12,2).
  t = CGAffineTransformScale(t, 2, 2);  // the scale acts before the translation
  CGPoint p = CGPointApplyAffineTransform(CGPointMake(1, 1), t);
  EXPECT_EQ(p, CGPointMake(12, 2));
  CGPoint back = CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
  EXPECT_DOUBLE_EQ(back.x, 1);
  EXPECT_DOUBLE_EQ(back.y, 1);
  // A quarter turn maps the 2×1 rect's corners (2,0) to about (0,2) and (0,1) to (-1,0), so its
  // bounds span x from -1 to 0 and y from 0 to 2.
  CGRect r = CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), CGAffineTransformRotate(CGAffineTransformIdentity, M_PI / 2));
  EXPECT_NEAR(r.origin.x, -1, 1e-12);
  EXPECT_NEAR(r.size.width, 1, 1e-12);
  EXPECT_NEAR(r.size.height, 2, 1e-12);
  EXPECT_TRUE(CGRectContainsPoint(CGRectMake(0, 0, 1, 1), CGPointMake(0, 0)));
  // The rect holds its lower edges but not its upper: (1, 0.5) lies on the right edge, outside.
  EXPECT_FALSE(CGRectContainsPoint(CGRectMake(0, 0, 1, 1), CGPointMake(1, 0.5)));
}

}  // namespace
