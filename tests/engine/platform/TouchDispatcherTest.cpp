#include <gtest/gtest.h>

#include "engine/platform/CCTouchDispatcher.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

struct Targeted : os::Object, CCTargetedTouchDelegate {
  static Targeted* make() { return os::create<Targeted>([](Targeted*) { return true; }); }
  bool ccTouchBegan(UITouch*, UIEvent*) override { return true; }
  void ccTouchEnded(UITouch*, UIEvent*) override {}
  int32_t implementedTargetedTouchMethods() const override { return 1 | 4; }
};

struct Standard : os::Object, CCStandardTouchDelegate {
  static Standard* make() { return os::create<Standard>([](Standard*) { return true; }); }
  void ccTouchesEnded(const CCTouchSet&, UIEvent*) override {}
  int32_t implementedStandardTouchMethods() const override { return 4; }
};

class TouchDispatcher : public vardle::test::EngineTest {
 protected:
  CCTouchDispatcher* dispatcher() { return CCTouchDispatcher::sharedDispatcher(); }
  static std::vector<os::Object*> delegates(CCArray* list) {
    std::vector<os::Object*> out;
    for (os::Object* h : *list) out.push_back(static_cast<CCTouchHandler*>(h)->delegate());
    return out;
  }
};

TEST_F(TouchDispatcher, HandlersAreOrderedByPriorityNewestFirstAmongEquals) {
  Targeted* menu = Targeted::make();
  Targeted* block1 = Targeted::make();
  Targeted* block2 = Targeted::make();
  Targeted* dialog = Targeted::make();
  dispatcher()->addTargetedDelegate(block1, 0, true);
  dispatcher()->addTargetedDelegate(menu, -128, true);
  dispatcher()->addTargetedDelegate(block2, 0, false);
  dispatcher()->addTargetedDelegate(dialog, -1, true);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()),
            (std::vector<os::Object*>{menu, dialog, block2, block1}));
  auto* handler = static_cast<CCTargetedTouchHandler*>(dispatcher()->targetedHandlers()->objectAtIndex(2));
  EXPECT_FALSE(handler->swallowsTouches());
  EXPECT_EQ(handler->enabledSelectors(), 1 | 4);
  EXPECT_EQ(handler->tag(), 0);
  EXPECT_EQ(handler->disable(), 0);
  EXPECT_FALSE(handler->remove());

  Standard* layer = Standard::make();
  dispatcher()->addStandardDelegate(layer, 0);
  EXPECT_EQ(static_cast<CCTouchHandler*>(dispatcher()->standardHandlers()->objectAtIndex(0))->enabledSelectors(), 4);
}

TEST_F(TouchDispatcher, RegistrationRetainsTheDelegateUntilRemoved) {
  Targeted* delegate = Targeted::make();
  {
    os::AutoreleasePool inner;  // the handlers are made autoreleased
    dispatcher()->addTargetedDelegate(delegate, 0, true);
    expectAssertion([&] { dispatcher()->addTargetedDelegate(delegate, 5, true); },
                    "Delegate already added to touch dispatcher.");
  }
  EXPECT_EQ(delegate->retainCount(), 2u);
  EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 1u);
  dispatcher()->removeDelegate(delegate);
  EXPECT_EQ(delegate->retainCount(), 1u);
  EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 0u);
  dispatcher()->removeDelegate(nullptr);

  expectAssertion([&] { CCTouchHandler::handlerWithDelegate(nullptr, 0); }, "Touch delegate may not be nil");
  expectAssertion([&] { new CCTouchDispatcher(); }, "Attempted to allocate a second instance of a singleton.");
}

}  // namespace
