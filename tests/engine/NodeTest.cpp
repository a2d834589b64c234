/*
 * Checks how the node tree behaves: the order of lifecycle notifications, which notifications
 * adding and removing send, draw order by z and arrival, hidden nodes, and tag lookup. It also
 * checks that timers, updates and actions are held until a node runs and dropped on cleanup, the
 * retain counts these registrations add, and assertion texts. Rec writes every notification, draw
 * and firing into the fixture's journal, and drawOrder isolates the entries of one visit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCAction.h"
#include "engine/CCNode.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;
using Journal = std::vector<std::string>;

// A node that writes its lifecycle calls, draws and timer firings into a journal. "+" after an entry means the
// parent was running at that moment.
struct Rec : CCNode {
  std::string name;
  Journal* journal = nullptr;

  static Rec* make(const char* name, Journal* journal) {
    return os::create<Rec>([&](Rec* r) {
      r->name = name;
      r->journal = journal;
      return r->init();
    });
  }
  // The "+" is decided before the base handler runs, so it shows the parent's state at the moment
  // this node is notified.
  void note(const std::string& event) {
    journal->push_back(name + "." + event + (parent() && parent()->isRunning() ? "+" : ""));
  }
  void onEnter() override {
    note("enter");
    CCNode::onEnter();
  }
  void onEnterTransitionDidFinish() override {
    note("entered");
    CCNode::onEnterTransitionDidFinish();
  }
  void onExitTransitionDidStart() override {
    note("exiting");
    CCNode::onExitTransitionDidStart();
  }
  void onExit() override {
    note("exit");
    CCNode::onExit();
  }
  void cleanup() override {
    note("cleanup");
    CCNode::cleanup();
  }
  void draw() override { journal->push_back(name); }
  void fire(float) { journal->push_back(name + ".fire"); }
  void update(float) override { journal->push_back(name + ".update"); }
};

// An action that never ends and counts its steps.
struct Counting : CCAction {
  int steps = 0;
  static Counting* make() { return os::create<Counting>(); }
  void step(float) override { ++steps; }
  // Never done, so the action manager keeps stepping it until it is stopped or cleaned up.
  bool isDone() override { return false; }
};

class Node : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The visits in drawOrder need the shared context to be current.
    ASSERT_NE(vardle::test::sharedGL(), nullptr);
  }
  // The names drawn by one visit of the node.
  Journal drawOrder(CCNode* root) {
    // Clearing before and after keeps entries from setup, or from the next step, out of the
    // returned list.
    journal.clear();
    root->visit();
    Journal drawn = journal;
    journal.clear();
    return drawn;
  }
  Journal journal;
};

TEST_F(Node, EnterVisitsChildrenDepthFirstBeforeTheParentAndExitStopsTheParentFirst) {
  Rec* p = Rec::make("P", &journal);
  Rec* c1 = Rec::make("c1", &journal);
  Rec* g = Rec::make("g", &journal);
  Rec* c2 = Rec::make("c2", &journal);
  c1->addChild(g);
  p->addChild(c1);
  p->addChild(c2);

  std::vector<bool> runningSeenByChildren;
  // P's own override is notified first, then the call recurses into c1 and its child g before
  // reaching c2.
  p->onEnter();
  EXPECT_EQ(journal, (Journal{"P.enter", "c1.enter", "g.enter", "c2.enter"}));  // no "+": P not yet running
  EXPECT_TRUE(p->isRunning() && c1->isRunning() && g->isRunning() && c2->isRunning());

  journal.clear();
  p->onExit();
  EXPECT_EQ(journal, (Journal{"P.exit", "c1.exit", "g.exit", "c2.exit"}));  // P already stopped for its children
  EXPECT_FALSE(p->isRunning() || c1->isRunning() || g->isRunning() || c2->isRunning());
}

TEST_F(Node, AddingAndRemovingSendNotificationsOnlyWhenTheParentRuns) {
  struct Case {
    bool running;
    bool cleanup;
    Journal onAdd, onRemove;
  };
  // A running parent sends enter and entered on adding, and exiting, exit and cleanup on removing;
  // a stopped parent sends nothing but the cleanup asked for.
  const std::vector<Case> cases = {
      {true, true, {"c.enter+", "c.entered+"}, {"c.exiting+", "c.exit+", "c.cleanup+"}},
      {true, false, {"c.enter+", "c.entered+"}, {"c.exiting+", "c.exit+"}},
      {false, true, {}, {"c.cleanup"}},
      {false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.running << " cleanup " << c.cleanup);
    CCNode* parent = CCNode::node();
    if (c.running) parent->onEnter();
    Rec* child = Rec::make("c", &journal);
    journal.clear();
    parent->addChild(child);
    EXPECT_EQ(journal, c.onAdd);
    journal.clear();
    parent->removeChild(child, c.cleanup);
    EXPECT_EQ(journal, c.onRemove);
    // Every case leaves the child detached and the parent empty.
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(parent->children()->count(), 0u);
  }
}

TEST_F(Node, DrawOrderFollowsZOrderThenArrival) {
  Rec* p = Rec::make("P", &journal);
  Rec* a = Rec::make("A", &journal);
  Rec* b = Rec::make("B", &journal);
  Rec* c = Rec::make("C", &journal);
  p->addChild(a, 0);
  p->addChild(b, 0);
  p->addChild(c, 0);
  EXPECT_EQ(drawOrder(p), (Journal{"P", "A", "B", "C"}));
  // A reordered to the same z goes behind its equals at the next visit.
  p->reorderChild(a, 0);
  EXPECT_EQ(drawOrder(p), (Journal{"P", "B", "C", "A"}));
  // Newcomers of equal z go behind those already drawn, in the order they came.
  Rec* d = Rec::make("D", &journal);
  Rec* e = Rec::make("E", &journal);
  p->addChild(e, 0);
  p->addChild(d, 0);
  EXPECT_EQ(drawOrder(p), (Journal{"P", "B", "C", "A", "E", "D"}));

  Rec* q = Rec::make("Q", &journal);
  Rec* one = Rec::make("z1", &journal);
  Rec* minus = Rec::make("z-1", &journal);
  Rec* zero = Rec::make("z0", &journal);
  Rec* grandchild = Rec::make("z-1/g", &journal);
  minus->addChild(grandchild, 5);
  q->addChild(one, 1);
  q->addChild(minus, -1);
  q->addChild(zero, 0);
  // Negative z draws before the parent, and zero and positive z after it; the grandchild's z 5
  // only orders it within z-1, so it is still drawn before Q.
  EXPECT_EQ(drawOrder(q), (Journal{"z-1", "z-1/g", "Q", "z0", "z1"}));
}

TEST_F(Node, HiddenNodeDrawsNothingAndKeepsItsArrivalNumber) {
  Rec* p = Rec::make("P", &journal);
  Rec* hidden = Rec::make("H", &journal);
  Rec* inside = Rec::make("I", &journal);
  hidden->addChild(inside);
  p->addChild(hidden);
  uint64_t arrival = hidden->orderOfArrival();
  // Adding hands out a nonzero arrival number and hiding keeps it; P was never added, so it keeps
  // 0.
  ASSERT_GT(arrival, 0u);
  hidden->setVisible(false);
  EXPECT_EQ(drawOrder(p), (Journal{"P"}));
  EXPECT_EQ(hidden->orderOfArrival(), arrival);
  EXPECT_EQ(p->orderOfArrival(), 0u);
}

TEST_F(Node, TagsFindTheFirstChildInListOrder) {
  CCNode* p = CCNode::node();
  EXPECT_EQ(p->getChildByTag(7), nullptr);
  CCNode* late = CCNode::node();
  CCNode* early = CCNode::node();
  p->addChild(late, 2, 7);
  p->addChild(early, 1, 7);
  // late (z 2) came first and early (z 1) second; after sorting, early leads the list, so the
  // lookup returns it.
  p->sortAllChildren();
  EXPECT_EQ(p->getChildByTag(7), early);
  EXPECT_EQ(late->tag(), 7);

  // Removing what is not there changes nothing.
  CCNode* stranger = CCNode::node();
  CCNode::node()->addChild(stranger);
  p->removeChild(stranger, true);
  p->removeChild(nullptr, true);
  // A child of another parent, nullptr and an unused tag are all ignored.
  p->removeChildByTag(99, true);
  EXPECT_EQ(p->children()->count(), 2u);
  EXPECT_NE(stranger->parent(), nullptr);

  p->removeChildByTag(7, true);
  // Removing by tag takes only the first match, so late remains.
  EXPECT_EQ(p->getChildByTag(7), late);
  p->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(p->children()->count(), 0u);
  EXPECT_EQ(late->parent(), nullptr);
}

TEST_F(Node, TimersAndActionsWaitUntilTheNodeRuns) {
  Rec* n = Rec::make("n", &journal);
  // Registered while the node is not running, the timer, the update and the action stay paused;
  // the action is counted but never stepped.
  n->schedule(OS_SELECTOR(Rec, fire));
  n->scheduleUpdate();
  Counting* action = Counting::make();
  n->runAction(action);
  EXPECT_EQ(n->numberOfRunningActions(), 1u);
  tick(0.1f, 3);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(action->steps, 0);

  n->onEnter();
  journal.clear();
  tick(0.1f, 2);  // the timer's first tick only initialises it
  EXPECT_EQ(journal, (Journal{"n.update", "n.update", "n.fire"}));
  EXPECT_EQ(action->steps, 2);

  n->onExit();
  journal.clear();
  tick(0.1f, 2);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(action->steps, 2);
}

TEST_F(Node, CleanupReleasesWhatTheSchedulerAndActionManagerHeld) {
  CCNode* parent = CCNode::node();
  parent->onEnter();
  Rec* n = Rec::make("n", &journal);
  Rec* child = Rec::make("c", &journal);
  n->addChild(child);
  parent->addChild(n);
  for (Rec* r : {n, child}) {
    r->schedule(OS_SELECTOR(Rec, fire), 0.5f);
    r->scheduleUpdateWithPriority(-3);
    r->runAction(Counting::make());
  }
  EXPECT_EQ(n->retainCount(), 5u);  // pool, parent's list, timer record, update record, action manager

  // Without cleanup the registrations stay, paused, and resume in the new place.
  n->retain();
  // Removing without cleanup keeps the registrations, and adding to the running other resumes
  // them; the extra retain keeps n alive in between.
  parent->removeChild(n, false);
  CCNode* other = CCNode::node();
  other->onEnter();
  other->addChild(n);
  n->release();
  journal.clear();
  tick(0.5f, 2);
  // Updates come on each tick, n before c at the same priority of -3; the 0.5 s timers fire only
  // on the second tick.
  EXPECT_EQ(journal, (Journal{"n.update", "c.update", "n.update", "c.update", "n.fire", "c.fire"}));

  other->removeChild(n, true);
  // Cleanup recurses into the child, so both lose their timer, update and action records, leaving
  // n only the pool's reference.
  EXPECT_EQ(n->retainCount(), 1u);
  EXPECT_EQ(child->retainCount(), 2u);  // pool, n's list
  EXPECT_EQ(n->numberOfRunningActions(), 0u);
  EXPECT_EQ(child->numberOfRunningActions(), 0u);
  journal.clear();
  tick(0.5f, 2);
  EXPECT_TRUE(journal.empty());
}

TEST_F(Node, ScheduleOnceFiresExactlyOnce) {
  Rec* n = Rec::make("n", &journal);
  n->onEnter();
  journal.clear();
  n->scheduleOnce(OS_SELECTOR(Rec, fire), 1.0f);
  // Twelve ticks of 0.25 s span 3 s, which is three intervals, yet the timer fires once and then
  // lets go of the node.
  tick(0.25f, 12);
  EXPECT_EQ(journal, (Journal{"n.fire"}));
  EXPECT_EQ(n->retainCount(), 1u);
}

TEST_F(Node, ReleasingAParentClearsItsChildrensParentLinks) {
  CCNode* child = CCNode::node();
  {
    // Draining the inner pool frees the parent, which must clear the child's parent link; the
    // outer pool keeps the child alive.
    os::AutoreleasePool inner;
    CCNode* parent = CCNode::node();
    parent->addChild(child);
    EXPECT_EQ(child->parent(), parent);
  }
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(child->retainCount(), 1u);
}

TEST_F(Node, AssertionTexts) {
  CCNode* n = CCNode::node();
  CCNode* child = CCNode::node();
  n->addChild(child);
  expectAssertion([&] { n->addChild(nullptr, 0, 0); }, "Argument must be non-nil");
  expectAssertion([&] { n->addChild(nullptr, 0); }, "Argument must be non-nil");
  expectAssertion([&] { n->addChild(nullptr); }, "Argument must be non-nil");
  // child already belongs to n, so adding it to another node asserts.
  expectAssertion([&] { CCNode::node()->addChild(child); }, "child already added. It can't be added again");
  expectAssertion([&] { n->getChildByTag(-1); }, "Invalid tag");
  expectAssertion([&] { n->removeChildByTag(-1, true); }, "Invalid tag");
  expectAssertion([&] { n->stopActionByTag(-1); }, "Invalid tag");
  expectAssertion([&] { n->getActionByTag(-1); }, "Invalid tag");
  expectAssertion([&] { n->reorderChild(nullptr, 1); }, "Child must be non-nil");
  expectAssertion([&] { n->runAction(nullptr); }, "Argument must be non-nil");
  expectAssertion([&] { n->schedule(os::Selector()); }, "Argument must be non-nil");
  expectAssertion([&] { n->schedule(OS_SELECTOR(Rec, fire), -0.1f); }, "Arguemnt must be positive");
  // Unscheduling a null selector returns quietly, while scheduling one asserts.
  n->unschedule(os::Selector());  // nothing, no assertion
}

TEST_F(Node, DescriptionAndCamera) {
  CCNode* n = CCNode::node();
  n->setTag(42);
  // ccAddress gives the value printed as eight hex digits beside the tag.
  EXPECT_EQ(n->description(), os::format("<CCNode = %08X | Tag = 42>", ccAddress(n)));
  CCCamera* camera = n->camera();
  ASSERT_NE(camera, nullptr);
  // The camera is made once and returned again on later calls, and a new camera is not dirty.
  EXPECT_EQ(n->camera(), camera);
  EXPECT_FALSE(camera->dirty());
}

}  // namespace
