/*
 * Tests of the shared touch dispatcher through recording delegates that append one entry a call to
 * a global journal, naming touches by the names the fixture gave them. Each test registers
 * delegates, sends events through the fixture's send(), and compares take(), which joins and
 * clears the journal, so every expectation covers exactly the calls made since the previous one.
 * The fixture clears the journal and the touch names before each test and keeps its touches alive
 * until teardown. Together the tests cover handler order, claiming and swallowing, changes made
 * from inside a dispatch, sorting, criteria queries and dispatching switched off.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/CCTouchDispatcher.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

// What every recording delegate writes to: "A.began t1", "S.ended [t1 t2]".
std::vector<std::string> journal;
// Cleared in SetUp, so a touch allocated at an address an earlier test used does not inherit that
// test's name.
std::map<const UITouch*, std::string> touchNames;

// Checks with count before using operator[], so looking up an unnamed touch gives "?" without
// inserting an entry.
std::string nameOf(const UITouch* touch) { return touchNames.count(touch) ? touchNames[touch] : "?"; }

// Names follow the set's iteration order; a set of t1 and t2 gives "[t1 t2]", and an empty set
// gives "[]".
std::string nameOf(const CCTouchSet& set) {
  std::string text = "[";
  // The text is only "[" until the first name is added, so size() > 1 puts a space before every
  // name but the first.
  for (UITouch* t : set) text += (text.size() > 1 ? " " : "") + nameOf(t);
  return text + "]";
}

// A targeted delegate: claims the touches `claims` accepts (all by default), implements the methods in `methods`,
// and runs `hook` after logging each call.
struct Targeted : os::Object, CCTargetedTouchDelegate {
  // The default 15 enables every method; the tests pass 1 for began only, 4 for ended only and 1 |
  // 2 | 4 for all but cancellation, and the dispatcher reports this value as the handler's
  // enabledSelectors().
  static Targeted* make(const std::string& name, int32_t methods = 15) {
    return os::create<Targeted>([&](Targeted* t) {
      t->name = name;
      t->methods = methods;
      return true;
    });
  }
  // The entry is logged before the hook runs, so anything the hook causes appears after it in the
  // journal; the result is the claim the dispatcher acts on.
  bool ccTouchBegan(UITouch* touch, UIEvent*) override {
    bool claimed = claims ? claims(touch) : true;
    // A refused touch is logged with " no", as in "C.began t1 no".
    journal.push_back(name + ".began " + nameOf(touch) + (claimed ? "" : " no"));
    if (hook) hook("began", touch);
    return claimed;
  }
  void ccTouchMoved(UITouch* touch, UIEvent*) override { record("moved", touch); }
  void ccTouchEnded(UITouch* touch, UIEvent*) override { record("ended", touch); }
  void ccTouchCancelled(UITouch* touch, UIEvent*) override { record("cancelled", touch); }
  int32_t implementedTargetedTouchMethods() const override { return methods; }

  // Shared by moved, ended and cancelled, which only log and run the hook.
  void record(const std::string& what, UITouch* touch) {
    journal.push_back(name + "." + what + " " + nameOf(touch));
    if (hook) hook(what, touch);
  }

  std::string name;
  int32_t methods = 15;
  // When empty, every touch is claimed.
  std::function<bool(UITouch*)> claims;
  // Receives the method name ("began", "moved", "ended", "cancelled") and the touch; tests use it
  // to change the dispatcher while a dispatch is running.
  std::function<void(const std::string&, UITouch*)> hook;
};

// A standard delegate receives whole sets and claims nothing; `methods` plays the same role as in
// Targeted.
struct Standard : os::Object, CCStandardTouchDelegate {
  static Standard* make(const std::string& name, int32_t methods = 15) {
    return os::create<Standard>([&](Standard* s) {
      s->name = name;
      s->methods = methods;
      return true;
    });
  }
  void ccTouchesBegan(const CCTouchSet& set, UIEvent*) override { record("began", set); }
  void ccTouchesMoved(const CCTouchSet& set, UIEvent*) override { record("moved", set); }
  void ccTouchesEnded(const CCTouchSet& set, UIEvent*) override { record("ended", set); }
  void ccTouchesCancelled(const CCTouchSet& set, UIEvent*) override { record("cancelled", set); }
  int32_t implementedStandardTouchMethods() const override { return methods; }

  void record(const std::string& what, const CCTouchSet& set) {
    journal.push_back(name + "." + what + " " + nameOf(set));
    // Only the address is kept, so a test can check whether the set passed in is the caller's own;
    // it is not dereferenced after the call.
    lastSet = &set;
  }

  std::string name;
  int32_t methods = 15;
  const CCTouchSet* lastSet = nullptr;
};

class TouchDispatcher : public vardle::test::EngineTest {
 protected:
  // The journal and names are cleared after the base setup.
  void SetUp() override {
    EngineTest::SetUp();
    journal.clear();
    touchNames.clear();
  }
  void TearDown() override {
    // The touches are released before the engine is torn down.
    touches_.clear();
    EngineTest::TearDown();
  }

  // After purgeSharedDispatcher() the next call gives a new dispatcher with default settings,
  // which the first registration test relies on.
  CCTouchDispatcher* dispatcher() { return CCTouchDispatcher::sharedDispatcher(); }
  UITouch* touch(const std::string& name) {
    os::Ref<UITouch> t;
    // The fixture holds the reference in touches_, so each returned pointer stays valid and
    // distinct for the whole test.
    t.adopt(os::createOwned<UITouch>([](UITouch*) { return true; }));
    touchNames[t.get()] = name;
    touches_.push_back(t);
    return t.get();
  }
  // One event of the kind ("began", "moved", "ended", "cancelled") as the GL view delivers it.
  void send(const std::string& kind, const CCTouchSet& set) {
    // Each kind goes to the matching entry point with a null event; any other kind sends nothing.
    if (kind == "began") dispatcher()->touchesBegan(set, nullptr);
    if (kind == "moved") dispatcher()->touchesMoved(set, nullptr);
    if (kind == "ended") dispatcher()->touchesEnded(set, nullptr);
    if (kind == "cancelled") dispatcher()->touchesCancelled(set, nullptr);
  }
  // The journal since the last call, one entry a line.
  std::string take() {
    std::string text;
    // Entries are joined with " | " and none precedes the first, so an empty journal gives "".
    for (const std::string& entry : journal) text += (text.empty() ? "" : " | ") + entry;
    journal.clear();
    return text;
  }
  // Lists the delegates of a handler list in its current order, for comparing orders.
  static std::vector<os::Object*> delegates(CCArray* list) {
    std::vector<os::Object*> out;
    for (os::Object* h : *list) out.push_back(static_cast<CCTouchHandler*>(h)->delegate());
    return out;
  }

  std::vector<os::Ref<UITouch>> touches_;
};

// ---- Registration

TEST_F(TouchDispatcher, HandlersAreOrderedByPriorityNewestFirstAmongEquals) {
  // Expected order: ascending priority, and among equal priorities the handler added last comes
  // first, which is why block2 precedes block1.
  Targeted* menu = Targeted::make("menu");
  Targeted* block1 = Targeted::make("block1");
  Targeted* block2 = Targeted::make("block2", 1 | 4);
  Targeted* dialog = Targeted::make("dialog");
  dispatcher()->addTargetedDelegate(block1, 0, true);
  dispatcher()->addTargetedDelegate(menu, -128, true);
  dispatcher()->addTargetedDelegate(block2, 0, false);
  dispatcher()->addTargetedDelegate(dialog, -1, true);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()),
            (std::vector<os::Object*>{menu, dialog, block2, block1}));
  // Index 2 is block2, registered without swallowing and with methods 1 | 4; its tag, disable
  // field and remove flag start at zero.
  auto* handler = static_cast<CCTargetedTouchHandler*>(dispatcher()->targetedHandlers()->objectAtIndex(2));
  EXPECT_FALSE(handler->swallowsTouches());
  EXPECT_EQ(handler->enabledSelectors(), 1 | 4);
  EXPECT_EQ(handler->tag(), 0);
  EXPECT_EQ(handler->disable(), 0);
  EXPECT_FALSE(handler->remove());

  // With the order reversed before registering, higher priorities come first.
  CCTouchDispatcher::purgeSharedDispatcher();
  // Set before registering, so both additions are placed in the reversed order: block1 (0) comes
  // before menu (-128).
  dispatcher()->setReversePriority(true);
  dispatcher()->addTargetedDelegate(menu, -128, true);
  dispatcher()->addTargetedDelegate(block1, 0, true);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{block1, menu}));
  CCTouchDispatcher::purgeSharedDispatcher();
  EXPECT_FALSE(dispatcher()->reversePriority()) << "a new dispatcher starts in the plain order";
}

// The delegate is counted once by its own creation and once by its handler, giving 2 while
// registered and 1 after removal.
TEST_F(TouchDispatcher, RegistrationRetainsTheDelegateUntilRemoved) {
  Targeted* delegate = Targeted::make("A");
  {
    // The pool drains the autoreleased handler at the end of the block, so the retain counts below
    // count only lasting references.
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
  // Removing a null delegate is accepted without an assertion.
  dispatcher()->removeDelegate(nullptr);

  // An unsorted addition of a handler the list already holds.
  CCTouchHandler* handler = CCTargetedTouchHandler::handlerWithDelegate(delegate, 0, true);
  // forceAddHandler appends without sorting, yet still refuses a handler already in the list.
  dispatcher()->forceAddHandler(handler, 1, 0);
  expectAssertion([&] { dispatcher()->forceAddHandler(handler, 1, 0); },
                  "Delegate already added to touch dispatcher!");
  // A handler marked for removal is not added.
  CCTouchHandler* marked = CCTargetedTouchHandler::handlerWithDelegate(Targeted::make("B"), 0, true);
  marked->setRemove(true);
  dispatcher()->add(marked, 0, 0);
  // Neither the marked handler nor a null one is added, so the count stays at the forced handler
  // alone.
  dispatcher()->add(nullptr, 0, 0);
  EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 1u);

  expectAssertion([&] { CCTouchHandler::handlerWithDelegate(nullptr, 0); }, "Touch delegate may not be nil");
  expectAssertion([&] { new CCTouchDispatcher(); }, "Attempted to allocate a second instance of a singleton.");
  expectAssertion([&] { dispatcher()->touches({}, nullptr, 4); }, "Invalid idx value");
}

// A layer is both kinds of delegate; so is this.
struct Both : os::Object, CCTargetedTouchDelegate, CCStandardTouchDelegate {
  bool ccTouchBegan(UITouch*, UIEvent*) override { return true; }
};

TEST_F(TouchDispatcher, OneDelegateOncePerList) {
  Both* both = os::create<Both>([](Both*) { return true; });
  dispatcher()->addTargetedDelegate(both, 0, true);
  dispatcher()->addStandardDelegate(both, 0);
  // The last argument selects the list: 0 the targeted handlers, 1 the standard ones.
  EXPECT_EQ(dispatcher()->countDelegateUsage(both, 0), 1);
  EXPECT_EQ(dispatcher()->countDelegateUsage(both, 1), 1);
  dispatcher()->removeDelegate(both);
  EXPECT_EQ(dispatcher()->countDelegatesUsage(0) + dispatcher()->countDelegatesUsage(1), 0);
}

// ---- Dispatching

TEST_F(TouchDispatcher, StandardHandlersAloneGetTheEventsOwnSet) {
  Standard* all = Standard::make("S");
  // With methods 4 it hears only the end of a touch.
  Standard* endsOnly = Standard::make("E", 4);
  dispatcher()->addStandardDelegate(all, 0);
  dispatcher()->addStandardDelegate(endsOnly, 1);
  EXPECT_EQ(static_cast<CCTouchHandler*>(dispatcher()->standardHandlers()->objectAtIndex(1))->enabledSelectors(), 4);
  UITouch* t1 = touch("t1");
  UITouch* t2 = touch("t2");
  CCTouchSet set{t1, t2};
  send("began", set);
  // With no targeted handlers the standard handler gets the caller's set itself, not a copy.
  EXPECT_EQ(take(), "S.began [t1 t2]");
  EXPECT_EQ(all->lastSet, &set) << "no copy is made";
  send("moved", set);
  send("ended", set);
  // E has priority 1, after S, so it is called second and only for the end.
  EXPECT_EQ(take(), "S.moved [t1 t2] | S.ended [t1 t2] | E.ended [t1 t2]");
}

// menu at -128 claims and swallows all but t2; block refuses everything. t1 never reaches block or
// the standard handler; t2, refused by both, reaches the standard handler alone.
TEST_F(TouchDispatcher, ASwallowingClaimHidesTheTouchFromLaterHandlers) {
  UITouch* t1 = touch("t1");
  UITouch* t2 = touch("t2");
  UITouch* t3 = touch("t3");
  Targeted* menu = Targeted::make("menu");
  menu->claims = [&](UITouch* t) { return t != t2; };
  Targeted* block = Targeted::make("block");
  block->claims = [](UITouch*) { return false; };
  Standard* layer = Standard::make("S");
  dispatcher()->addTargetedDelegate(block, 0, true);
  dispatcher()->addTargetedDelegate(menu, -128, true);
  dispatcher()->addStandardDelegate(layer, 0);

  send("began", {t1, t2});
  EXPECT_EQ(take(), "menu.began t1 | menu.began t2 no | block.began t2 no | S.began [t2]");
  send("moved", {t1, t2});
  // Moves and ends go only to claimers: block claimed nothing, so it hears nothing more.
  EXPECT_EQ(take(), "menu.moved t1 | S.moved [t2]");
  send("ended", {t1, t2});
  EXPECT_EQ(take(), "menu.ended t1 | S.ended [t2]");
  // Every touch swallowed: the standard handlers are not called at all.
  send("began", {t3});
  // When every touch of an event is swallowed the standard set is empty and no standard method is
  // called.
  EXPECT_EQ(take(), "menu.began t3");

  // Standard handlers first: they see every touch, swallowed or not.
  dispatcher()->setProcessStandardHandlersFirst(true);
  send("moved", {t3});
  EXPECT_EQ(take(), "S.moved [t3] | menu.moved t3");
}

// C, A and B share priority 0, so the newest, B, comes first; D at priority 1 comes last, and none
// of them swallows.
TEST_F(TouchDispatcher, OnlyClaimersHearTheRestOfATouchInListOrder) {
  UITouch* t1 = touch("t1");
  Targeted* a = Targeted::make("A");
  Targeted* b = Targeted::make("B");
  Targeted* refuser = Targeted::make("C");
  refuser->claims = [](UITouch*) { return false; };
  Targeted* beganOnly = Targeted::make("D", 1);
  dispatcher()->addTargetedDelegate(refuser, 0, false);
  dispatcher()->addTargetedDelegate(a, 0, false);
  dispatcher()->addTargetedDelegate(b, 0, false);
  dispatcher()->addTargetedDelegate(beganOnly, 1, false);
  auto* dHandler = static_cast<CCTargetedTouchHandler*>(dispatcher()->targetedHandlers()->objectAtIndex(3));
  EXPECT_EQ(dHandler->enabledSelectors(), 1);

  send("began", {t1});
  EXPECT_EQ(take(), "B.began t1 | A.began t1 | C.began t1 no | D.began t1");
  // D claimed t1 even though it implements only began.
  EXPECT_TRUE(dHandler->hasClaimed(t1));
  send("moved", {t1});
  EXPECT_EQ(take(), "B.moved t1 | A.moved t1");
  send("ended", {t1});
  EXPECT_EQ(take(), "B.ended t1 | A.ended t1");
  // Claims are dropped when the touch ends, whether or not the handler's ended method was called.
  EXPECT_FALSE(dHandler->hasClaimed(t1)) << "claims end with the touch, called or not";
}

TEST_F(TouchDispatcher, ADisabledClaimerHearsNothingAndNoLongerSwallows) {
  UITouch* t1 = touch("t1");
  Targeted* block = Targeted::make("block");
  Standard* layer = Standard::make("S");
  dispatcher()->addTargetedDelegate(block, 0, true);
  dispatcher()->addStandardDelegate(layer, 0);
  send("began", {t1});
  EXPECT_EQ(take(), "block.began t1");

  // The returned 1 counts the handler changed.
  EXPECT_EQ(dispatcher()->disableDelegate(block, 1, 0), 1);
  send("moved", {t1});
  send("ended", {t1});
  // The disabled handler is skipped and its claim no longer swallows, so the standard handler
  // hears the rest of a touch whose beginning it never saw.
  EXPECT_EQ(take(), "S.moved [t1] | S.ended [t1]");
  auto* handler = static_cast<CCTargetedTouchHandler*>(dispatcher()->targetedHandlers()->objectAtIndex(0));
  EXPECT_TRUE(handler->hasClaimed(t1)) << "it keeps the claim";
  EXPECT_EQ(dispatcher()->retrieveDisableField(block, 0), 1);
}

// ---- Changes from inside a dispatch

TEST_F(TouchDispatcher, AdditionsFromInsideADispatchStartWithTheNextEvent) {
  UITouch* t1 = touch("t1");
  UITouch* t2 = touch("t2");
  UITouch* t3 = touch("t3");
  Targeted* a = Targeted::make("A");
  a->claims = [](UITouch*) { return false; };
  Targeted* late = Targeted::make("N");
  Targeted* never = Targeted::make("X");
  a->hook = [&](const std::string&, UITouch* t) {
    if (t != t1) return;
    EXPECT_TRUE(dispatcher()->locked());
    // The fourth argument is the tag, which is why retrieveTagField finds 7 on the queued handler.
    dispatcher()->addTargetedDelegate(late, -10, true, 7, 0, 0);
    EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 1u) << "queued, not added";
    EXPECT_EQ(dispatcher()->retrieveTagField(late, 0), 7) << "queued handlers answer too";
    // Removing a delegate whose addition waits: it is never added.
    dispatcher()->addTargetedDelegate(never, -20, true);
    // Removed while still queued, `never` is taken off the queue and never reaches the list.
    EXPECT_EQ(dispatcher()->removeDelegate(never, false, 0), 1);
  };
  dispatcher()->addTargetedDelegate(a, 0, true);

  send("began", {t1, t2});
  // Still queued while t2 is dispatched, late hears neither touch of this event.
  EXPECT_EQ(take(), "A.began t1 no | A.began t2 no") << "the new delegate hears nothing of this event";
  EXPECT_FALSE(dispatcher()->locked());
  // The queued handler was inserted by priority when the dispatch ended, and the queue is empty.
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{late, a}));
  EXPECT_EQ(dispatcher()->handlersToDo()->count(), 0u);
  send("began", {t3});
  // late claims and swallows t3, so A is not called.
  EXPECT_EQ(take(), "N.began t3");
}

// A removes itself while t1's end is dispatched; the removal waits until the dispatch ends, so A
// still hears t2's end.
TEST_F(TouchDispatcher, ADelegateRemovingItselfHearsTheRestOfTheDispatch) {
  UITouch* t1 = touch("t1");
  UITouch* t2 = touch("t2");
  Targeted* a = Targeted::make("A");
  Targeted* b = Targeted::make("B");
  a->hook = [&](const std::string& what, UITouch*) {
    if (what == "ended") dispatcher()->removeDelegate(a);
  };
  dispatcher()->addTargetedDelegate(a, 0, false);
  dispatcher()->addTargetedDelegate(b, 1, false);
  send("began", {t1, t2});
  take();
  send("ended", {t1, t2});
  EXPECT_EQ(take(), "A.ended t1 | B.ended t1 | A.ended t2 | B.ended t2");
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{b}));
  // The pending-removal counter returns to zero once the removal is carried out.
  EXPECT_EQ(dispatcher()->actionToDo().targetedRemoval, 0);
}

// While locked, setters queue their values and getters answer the queued ones; the debug log and
// the to-do removal refuse with -1.
TEST_F(TouchDispatcher, SettingsAndRemovalsDuringADispatchWaitForItsEnd) {
  UITouch* t1 = touch("t1");
  Targeted* a = Targeted::make("A");
  Standard* s = Standard::make("S");
  a->hook = [&](const std::string&, UITouch*) {
    dispatcher()->setProcessStandardHandlersFirst(true);
    dispatcher()->setSortingAlgorithm(kCCTouchDispatcherSortMerge);
    EXPECT_TRUE(dispatcher()->processStandardHandlersFirst()) << "the getter answers the waiting value";
    EXPECT_EQ(dispatcher()->sortingAlgorithm(), kCCTouchDispatcherSortMerge);
    EXPECT_EQ(dispatcher()->printDebugLog(0, true, 0), -1);
    EXPECT_EQ(dispatcher()->removeToDoDelegates(0), -1);
    // The standard list is marked rather than emptied, so its handler still hears this dispatch
    // and is removed when it ends.
    EXPECT_EQ(dispatcher()->removeAllDelegates(1), 1);
    EXPECT_EQ(dispatcher()->countDelegatesUsage(1), 0) << "marked handlers do not count";
  };
  dispatcher()->addTargetedDelegate(a, 0, false);
  dispatcher()->addStandardDelegate(s, 0);
  send("began", {t1});
  EXPECT_EQ(take(), "A.began t1 | S.began [t1]") << "the standard handler still hears this dispatch";
  EXPECT_TRUE(dispatcher()->processStandardHandlersFirst());
  EXPECT_EQ(dispatcher()->sortingAlgorithm(), kCCTouchDispatcherSortMerge);
  EXPECT_EQ(dispatcher()->standardHandlers()->count(), 0u);
  // The debug-log request made during the dispatch leaves no flag behind.
  EXPECT_FALSE(dispatcher()->actionToDo().targetedDebugLogFlag);
}

TEST_F(TouchDispatcher, DelayedChangesOutsideADispatchWaitForTheNextOne) {
  UITouch* t1 = touch("t1");
  Targeted* a = Targeted::make("A");
  Targeted* b = Targeted::make("B");
  dispatcher()->addTargetedDelegate(a, 0, false);
  dispatcher()->addTargetedDelegate(b, 1, false);

  // With the delay flag set, the priority change is recorded but the list keeps its order until
  // the next dispatch.
  EXPECT_EQ(dispatcher()->setPriority(5, a, true, 0), 1);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{a, b})) << "not re-sorted yet";
  EXPECT_EQ(dispatcher()->removeDelegate(b, true, 0), 1);
  send("began", {t1});
  // Both delayed changes take effect only when that dispatch ends, so B still hears it.
  EXPECT_EQ(take(), "A.began t1 | B.began t1") << "B still hears the next dispatch";
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{a}));
  EXPECT_EQ(dispatcher()->retrievePriorityField(a, 0), 5);
}

// ---- Ordering

// Orders by tag, highest first.
int byTagDescending(const void* first, const void* second) {
  auto* a = *static_cast<CCTouchHandler* const*>(first);
  auto* b = *static_cast<CCTouchHandler* const*>(second);
  return a->tag() == b->tag() ? 0 : (a->tag() > b->tag() ? -1 : 1);
}

TEST_F(TouchDispatcher, PriorityChangesReSortTheListOnlyWhenSomethingChanged) {
  Targeted* a = Targeted::make("A");
  Targeted* b = Targeted::make("B");
  Targeted* c = Targeted::make("C");
  // Appended unsorted: C(0), A(2), B(1).
  dispatcher()->addTargetedDelegate(c, 0, true, 1, 0, 1);
  dispatcher()->addTargetedDelegate(a, 2, true, 3, 0, 1);
  dispatcher()->addTargetedDelegate(b, 1, true, 2, 0, 1);
  std::vector<os::Object*> unsorted{c, a, b};

  // Setting a handler's current priority changes nothing, returns 0 and triggers no re-sort.
  dispatcher()->setPriority(2, a);  // its own priority: nothing counts, nothing is re-sorted
  EXPECT_EQ(dispatcher()->setPriority(2, a, false, 0), 0);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), unsorted);

  dispatcher()->setSortingAlgorithm(kCCTouchDispatcherSortNone);
  EXPECT_EQ(dispatcher()->setPriority(3, a, false, 0), 1);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), unsorted) << "no sorting at all";

  for (int32_t algorithm : {kCCTouchDispatcherSortInsertion, kCCTouchDispatcherSortQuick,
                            kCCTouchDispatcherSortMerge, 42}) {
    SCOPED_TRACE(algorithm);
    // Empties the targeted list so each algorithm starts from the same unsorted order.
    dispatcher()->forceRemoveAllObjects(0);
    dispatcher()->addTargetedDelegate(c, 0, true, 1, 0, 1);
    dispatcher()->addTargetedDelegate(a, 2, true, 3, 0, 1);
    dispatcher()->addTargetedDelegate(b, 1, true, 2, 0, 1);
    dispatcher()->setSortingAlgorithm(algorithm);
    EXPECT_EQ(dispatcher()->setPriority(3, a, false, 0), 1);
    // Every algorithm sorts by ascending priority: c (0), b (1), a (3).
    EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{c, b, a}));
  }

  // The user comparator replaces priority order; c's new priority 9 does not affect its place,
  // because only tags are compared.
  dispatcher()->setUsersComparator(byTagDescending);
  EXPECT_EQ(dispatcher()->setPriority(9, c, false, 0), 1);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{a, b, c}));
}

// ---- Queries and bulk changes

TEST_F(TouchDispatcher, OperatorsCompareOneOrTwoBounds) {
  struct Case {
    int32_t op, a1, a2;
    // Listed in handler-list order, which is ascending priority because these handlers are added
    // sorted.
    std::vector<int32_t> matching;  // of the priorities -128, -1, 0, 5
  };
  const Case cases[] = {
      {0, 0, 0, {}},          {1, 0, 0, {-128, -1, 0, 5}}, {2, 0, 0, {-128, -1, 5}}, {3, -1, 0, {-1}},
      {4, 0, 0, {0, 5}},      {5, 0, 0, {5}},             {6, -1, 0, {-128, -1}},  {7, -1, 0, {-128}},
      {8, -1, 0, {-1, 0}},    {9, -1, 0, {-1}},           {10, -1, 5, {0, 5}},     {11, -128, 5, {-1, 0}},
      {12, 0, -1, {-1, 0}},   {13, 0, -1, {0}},           {14, 5, -1, {-1, 0}},    {15, 5, -128, {-1, 0}},
      {16, 5, -128, {-128, 5}}, {17, 5, -1, {-128, 5}},   {19, 0, -1, {-128, 5}},  {20, -128, 5, {-128, 5}},
      {23, -1, 0, {-128, 5}}, {24, 0, 0, {}},             {-1, 0, 0, {}},
  };
  const int32_t priorities[] = {-128, -1, 0, 5};
  // Added with the default sorted insertion, so the list holds -128, -1, 0 and 5 in that order.
  for (int32_t p : priorities) dispatcher()->addTargetedDelegate(Targeted::make("p"), p, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // Tagging the matches counts them and shows which they are.
    dispatcher()->setDelegatesField(2, 0, 9, 0, 0, 1, 0);
    // Sets tag 1 on the handlers whose priority the case's operator picks, and returns how many it
    // set.
    EXPECT_EQ(dispatcher()->setDelegatesField(2, 1, 1, c.a1, c.a2, c.op, 0), static_cast<int32_t>(c.matching.size()));
    std::vector<int32_t> tagged;
    for (os::Object* h : *dispatcher()->targetedHandlers()) {
      auto* handler = static_cast<CCTouchHandler*>(h);
      if (handler->tag()) tagged.push_back(handler->priority());
    }
    EXPECT_EQ(tagged, c.matching);
  }
}

TEST_F(TouchDispatcher, QueriesCountReadAndChangeByCriteria) {
  Targeted* menu = Targeted::make("menu");
  Targeted* block = Targeted::make("block");
  Targeted* dialog = Targeted::make("dialog");
  Standard* layer = Standard::make("S");
  dispatcher()->addTargetedDelegate(menu, -128, true, 1, 0, 0);
  dispatcher()->addTargetedDelegate(block, 0, true, 2, 0, 0);
  dispatcher()->addTargetedDelegate(dialog, 0, false, 2, 0, 0);
  dispatcher()->addStandardDelegate(layer, 0, 2, 0, 0);

  // menu, block and dialog are in the targeted list; the layer is counted in the standard list.
  EXPECT_EQ(dispatcher()->countDelegatesUsage(0), 3);
  EXPECT_EQ(dispatcher()->countTagUsage(2, 0), 2);
  EXPECT_EQ(dispatcher()->countTagUsage(2, 1), 1);
  EXPECT_EQ(dispatcher()->countPriorityUsage(0, 0), 2);
  EXPECT_EQ(dispatcher()->countFieldUsage(5, 1, 0), 2) << "swallowing handlers";
  EXPECT_EQ(dispatcher()->countFieldUsage(5, 1, 1), 0) << "the standard list has no swallow flag";
  EXPECT_EQ(dispatcher()->retrieveField(0, menu, 0), 1);
  EXPECT_EQ(dispatcher()->retrievePriorityField(menu, 0), -128);
  EXPECT_EQ(dispatcher()->retrieveField(5, dialog, 0), 0);
  // The layer is not in the targeted list, so the lookup answers -1.
  EXPECT_EQ(dispatcher()->retrievePriorityField(layer, 0), -1) << "not in that list";
  EXPECT_EQ(dispatcher()->retrieveField(5, layer, 1), -1);
  expectAssertion([&] { dispatcher()->retrieveField(1, nullptr, 0); }, "Got nil touch delegate!");
  // A null delegate gives -1 here rather than an assertion.
  EXPECT_EQ(dispatcher()->alterTouchHandler(0, nullptr, 0, 0, 0, 1, 3, 1), -1);

  EXPECT_EQ(dispatcher()->disableDelegatesWithTag(2, 1, 0), 2);
  EXPECT_EQ(dispatcher()->countDisableUsage(1, 0), 2);
  // All three handlers count, including menu, whose value was already 0.
  EXPECT_EQ(dispatcher()->disableAllDelegates(0, 0), 3);
  EXPECT_EQ(dispatcher()->setTagForPriority(-128, 9, 0), 1);
  EXPECT_EQ(dispatcher()->retrieveTagField(menu, 0), 9);
  EXPECT_EQ(dispatcher()->setField(5, 0, block, 0), 1);
  // The standard list has no swallow flag, so nothing is set.
  EXPECT_EQ(dispatcher()->setField(5, 1, layer, 1), 0);
  // Applied at once: block and dialog move to -5 and the list is re-sorted ahead of the other
  // entry at 0, keeping dialog before block.
  EXPECT_EQ(dispatcher()->setPriorityForTag(2, -5, false, 0), 2);
  EXPECT_EQ(delegates(dispatcher()->targetedHandlers()), (std::vector<os::Object*>{menu, dialog, block}));

  // This call answers -1 and removes nothing, as the next count shows.
  EXPECT_EQ(dispatcher()->removeDelegatesWithField(0, 0, 0, 1, false, 0), -1);
  EXPECT_EQ(dispatcher()->countDelegatesUsage(0), 3);
  // Delayed, the two handlers are only marked, and marked handlers drop out of the count.
  EXPECT_EQ(dispatcher()->removeDelegatesWithPriority(-5, true, 0), 2);
  EXPECT_EQ(dispatcher()->countDelegatesUsage(0), 1) << "marked, waiting for a dispatch";
  EXPECT_EQ(dispatcher()->disableRemovedDelegates(1, 0), 2);
  // Carries out the waiting removals now, since no dispatch is running.
  EXPECT_EQ(dispatcher()->removeToDoDelegates(0), 2);
  EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 1u);
  EXPECT_EQ(dispatcher()->printDebugLog(0, 0), 1);
  EXPECT_EQ(dispatcher()->printDebugLog(0, 5), 0);
  EXPECT_EQ(dispatcher()->removeDelegatesWithTag(9, false, 0), 1);
  EXPECT_EQ(dispatcher()->targetedHandlers()->count(), 0u);
  // The standard list still holds the layer.
  EXPECT_EQ(dispatcher()->removeAllDelegates(1), 1);
}

// ---- Dispatching switched off

TEST_F(TouchDispatcher, WhileSwitchedOffOnlyTheEndOfAClaimedTouchArrivesAsACancellation) {
  UITouch* t1 = touch("t1");
  UITouch* t2 = touch("t2");
  UITouch* t3 = touch("t3");
  Targeted* block = Targeted::make("block");
  // quiet, at priority 1, follows block and swallows, so the standard handler never hears t1 or
  // t2.
  Targeted* quiet = Targeted::make("quiet", 1 | 2 | 4);  // has no cancellation method
  Standard* layer = Standard::make("S");
  dispatcher()->addTargetedDelegate(block, 0, false);
  dispatcher()->addTargetedDelegate(quiet, 1, true);
  dispatcher()->addStandardDelegate(layer, 0);
  send("began", {t1, t2});
  EXPECT_EQ(take(), "block.began t1 | quiet.began t1 | block.began t2 | quiet.began t2");

  // While off, began and moved events reach no delegate.
  dispatcher()->setDispatchEvents(false);  // a transition starts mid-drag
  send("began", {t3});
  send("moved", {t1, t2});
  EXPECT_EQ(take(), "") << "events reach nobody";
  send("ended", {t1});
  send("cancelled", {t2});
  // The end and the cancellation of claimed touches both arrive as cancellations, and only at
  // handlers that implement the cancellation method; quiet is skipped.
  EXPECT_EQ(take(), "block.cancelled t1 | block.cancelled t2");
  for (os::Object* h : *dispatcher()->targetedHandlers()) {
    // Every claim is dropped, whether or not the handler was told.
    EXPECT_TRUE(static_cast<CCTargetedTouchHandler*>(h)->claimedTouches().empty()) << "no touch stays claimed";
  }

  dispatcher()->setDispatchEvents(true);
  send("began", {t3});
  // quiet swallows t3, so the standard handler is not called.
  EXPECT_EQ(take(), "block.began t3 | quiet.began t3");
}

}  // namespace
