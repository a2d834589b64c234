/*
 * Checks the shared action manager: how a pass over a target's actions copes with actions removed
 * or added during their own step, how finished actions are stopped and released, that the paused
 * flag belongs to the target's entry, how tags match, the assertion texts, and purging. Step is a
 * minimal action that writes its name on each step, runs an optional hook from inside step and
 * reports done after life steps. Its static alive counter rises in the constructor and falls in
 * the destructor, so tests compare it before and after to prove the manager released every action.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/CCAction.h"
#include "engine/CCActionManager.h"
#include "engine/CCNode.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using Journal = std::vector<std::string>;

// An action that writes its steps into a journal, runs a hook inside its step and finishes after `life` steps.
struct Step : CCAction {
  std::string name;
  Journal* journal = nullptr;
  // The default of 1000 steps keeps an action running through any of these tests unless a smaller
  // life is given.
  int life = 1000;
  int steps = 0;
  bool stopped = false;
  // Runs from inside step, so it can remove or add actions while the manager is in the middle of a
  // pass.
  std::function<void(Step*)> hook;
  static inline int alive = 0;

  Step() { ++alive; }
  ~Step() override { --alive; }
  static Step* make(const char* name, Journal* journal, int life = 1000) {
    return os::create<Step>([&](Step* s) {
      s->name = name;
      s->journal = journal;
      s->life = life;
      return s->init();
    });
  }
  void step(float) override {
    journal->push_back(name);
    if (hook) hook(this);
    ++steps;  // after the hook: an action removed during its step must still be alive here
  }
  bool isDone() override { return steps >= life; }
  // Records the stop before delegating, so tests can tell a stop from a plain removal.
  void stop() override {
    stopped = true;
    CCAction::stop();
  }
};

class ActionManager : public vardle::test::EngineTest {
 protected:
  CCActionManager* manager() { return CCActionManager::sharedManager(); }
  Journal journal;
};

TEST_F(ActionManager, ActionRemovingItselfDuringItsStepLetsTheNextOneStep) {
  CCNode* node = CCNode::node();
  Step* first = Step::make("first", &journal);
  Step* second = Step::make("second", &journal);
  manager()->addAction(first, node, false);
  manager()->addAction(second, node, false);
  first->hook = [](Step* self) { CCActionManager::sharedManager()->removeAction(self); };
  tick(0.1f);
  EXPECT_EQ(journal, (Journal{"first", "second"}));
  // Only second is left: first was removed during its own step, yet second still stepped in that
  // pass.
  EXPECT_EQ(manager()->numberOfRunningActionsInTarget(node), 1u);
  EXPECT_FALSE(first->stopped);  // removed, not stopped

  // Removing all of its node's actions from inside a step: the node's entry goes after the pass.
  journal.clear();
  second->hook = [node](Step*) { CCActionManager::sharedManager()->removeAllActionsFromTarget(node); };
  // There are two references, the test's and the manager's entry for the node; the second drops
  // once the emptied entry goes after the pass.
  EXPECT_EQ(node->retainCount(), 2u);
  tick(0.1f);
  EXPECT_EQ(journal, (Journal{"second"}));
  EXPECT_EQ(manager()->numberOfRunningActionsInTarget(node), 0u);
  EXPECT_EQ(node->retainCount(), 1u);
}

TEST_F(ActionManager, RemovingItselfAndALaterActionStillStepsTheOneBetween) {
  // Itself first or the later one first, from the first slot or a later one: the action left between them steps
  // in the same pass.
  struct Case {
    const char* what;
    bool selfFirst;
    bool leading;  // an action before the remover
  };
  for (Case c : {Case{"itself first", true, false}, Case{"the later one first", false, false},
                 Case{"itself first, not first in line", true, true}}) {
    journal.clear();
    CCNode* node = CCNode::node();
    if (c.leading) manager()->addAction(Step::make("lead", &journal), node, false);
    Step* remover = Step::make("remover", &journal);
    Step* between = Step::make("between", &journal);
    Step* later = Step::make("later", &journal);
    for (Step* s : {remover, between, later}) manager()->addAction(s, node, false);
    // The hook removes both itself and later, in the order the case chooses; between must still
    // step and later must not.
    remover->hook = [later, c](Step* self) {
      CCActionManager* m = CCActionManager::sharedManager();
      if (c.selfFirst) m->removeAction(self);
      m->removeAction(later);
      if (!c.selfFirst) m->removeAction(self);
    };
    tick(0.1f);
    Journal expected = c.leading ? Journal{"lead", "remover", "between"} : Journal{"remover", "between"};
    EXPECT_EQ(journal, expected) << c.what;
    // Clears the remaining actions so the next case starts with no entry for its new node.
    manager()->removeAllActionsFromTarget(node);
  }
}

TEST_F(ActionManager, ActionsAddedDuringAStepAreSteppedInTheSamePass) {
  CCNode* node = CCNode::node();
  Step* adder = Step::make("adder", &journal);
  Step* added = Step::make("added", &journal);
  adder->hook = [&](Step* self) {
    CCActionManager::sharedManager()->addAction(added, node, false);
    // The hook clears itself so added is added only once.
    self->hook = nullptr;
  };
  manager()->addAction(adder, node, false);
  tick(0.1f);
  EXPECT_EQ(journal, (Journal{"adder", "added"}));
}

TEST_F(ActionManager, DoneActionsAreStoppedAndRemoved) {
  CCNode* node = CCNode::node();
  int aliveBefore = Step::alive;
  {
    os::AutoreleasePool inner;
    // Created in the inner pool, so after it drains the manager holds the only references and the
    // alive counter can show their release.
    manager()->addAction(Step::make("short", &journal, 2), node, false);
    manager()->addAction(Step::make("long", &journal, 3), node, false);
  }
  // Over four ticks short ends after its second step and long after its third, and each is
  // stopped, removed and destroyed; with no actions left, the node's entry is gone and its retain
  // released.
  tick(0.1f, 4);
  EXPECT_EQ(journal, (Journal{"short", "long", "short", "long", "long"}));
  EXPECT_EQ(Step::alive, aliveBefore);
  EXPECT_EQ(node->retainCount(), 1u);
}

TEST_F(ActionManager, PausedStateBelongsToTheTargetsEntry) {
  CCNode* node = CCNode::node();
  Step* a = Step::make("a", &journal);
  Step* b = Step::make("b", &journal);
  // Adding with paused set to true creates the entry paused.
  manager()->addAction(a, node, true);
  manager()->addAction(b, node, false);  // the existing entry stays paused
  tick(0.1f);
  EXPECT_TRUE(journal.empty());
  manager()->resumeTarget(node);
  tick(0.1f);
  EXPECT_EQ(journal, (Journal{"a", "b"}));
  // Adding through the manager sets both the target and the original target.
  EXPECT_EQ(a->target(), node);
  EXPECT_EQ(a->originalTarget(), node);
}

TEST_F(ActionManager, TagsFindAndRemoveTheFirstMatchOnly) {
  CCNode* node = CCNode::node();
  Step* a = Step::make("a", &journal);
  Step* b = Step::make("b", &journal);
  a->setTag(5);
  b->setTag(5);
  manager()->addAction(a, node, false);
  manager()->addAction(b, node, false);
  EXPECT_EQ(manager()->getActionByTag(5, node), a);
  EXPECT_EQ(manager()->getActionByTag(6, node), nullptr);
  // Removing by tag drops only the first match, so b is found next.
  manager()->removeActionByTag(5, node);
  EXPECT_EQ(manager()->getActionByTag(5, node), b);
  manager()->removeActionByTag(6, node);
  // A null action, a null target and an unknown tag are all accepted without effect; b is still
  // running.
  manager()->removeAction(nullptr);
  manager()->removeAllActionsFromTarget(nullptr);
  EXPECT_EQ(manager()->numberOfRunningActionsInTarget(node), 1u);
}

TEST_F(ActionManager, AssertionTexts) {
  CCNode* node = CCNode::node();
  Step* a = Step::make("a", &journal);
  manager()->addAction(a, node, false);
  expectAssertion([&] { manager()->addAction(a, node, false); }, "runAction: Action already running");
  expectAssertion([&] { manager()->addAction(nullptr, node, false); }, "Argument action must be non-nil");
  expectAssertion([&] { manager()->addAction(a, nullptr, false); }, "Argument target must be non-nil");
  expectAssertion([&] { manager()->removeActionByTag(-1, node); }, "Invalid tag");
  expectAssertion([&] { manager()->removeActionByTag(1, nullptr); }, "Target should be ! nil");
  expectAssertion([&] { manager()->getActionByTag(-1, node); }, "Invalid tag");
  // The manager is a singleton; constructing another one asserts.
  expectAssertion([&] { new CCActionManager(); }, "Attempted to allocate a second instance of a singleton.");
  // The same action object on another node is not detected.
  manager()->addAction(a, CCNode::node(), false);
}

TEST_F(ActionManager, PurgingReleasesTargetsAndActions) {
  CCNode* node = CCNode::node();
  int aliveBefore = Step::alive;
  {
    os::AutoreleasePool inner;
    manager()->addAction(Step::make("a", &journal), node, false);
  }
  EXPECT_EQ(node->retainCount(), 2u);
  // Purging drops the node's entry, releases its retain and destroys the actions it held.
  CCActionManager::purgeSharedManager();
  EXPECT_EQ(node->retainCount(), 1u);
  EXPECT_EQ(Step::alive, aliveBefore);
}

TEST(Action, BaseActionLogsWhatIsNotOverridden) {
  os::AutoreleasePool pool;
  vardle::test::LogCapture log;
  CCAction* action = CCAction::action();
  action->setTag(3);
  // The base step and update only log; isDone is true without any override.
  action->step(0.1f);
  action->update(0.5f);
  EXPECT_TRUE(action->isDone());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Action step]. override me", "[Action update]. override me"}));
  CCAction* copy = action->copy();
  EXPECT_EQ(copy->tag(), 3);
  // copy hands back an owned reference, released here by hand.
  copy->release();
  // The description shows the address as eight hex digits and the tag.
  EXPECT_EQ(action->description(), os::format("<CCAction = %08X | Tag = 3>", ccAddress(action)));
}

}  // namespace
