/*
 * Checks the instant actions: that show, hide, place, toggle and flip take effect when started and
 * finish by their first step, what each one reverses into, and how the callback and block actions
 * call, retain and release their targets. Receiver appends a tag for each callback to a journal
 * owned by the fixture and keeps the last arguments, so tests can check both the call order and
 * what was passed. Tests either start an action directly or run it on a node and advance time with
 * tick.
 */
#include <gtest/gtest.h>

#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/graphics/CCSprite.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

using vardle::test::Journal;
using vardle::test::runningNode;

// A callback target that writes each call into a journal.
class Receiver : public os::Object {
 public:
  // Points at the fixture's journal, which must outlive the receiver; every ping method writes
  // through it without a null check.
  Journal* journal = nullptr;
  CCNode* lastNode = nullptr;
  void* lastData = nullptr;
  os::Object* lastObject = nullptr;

  // Built through os::create with an init callback that only stores the journal and reports
  // success.
  static Receiver* make(Journal* journal) {
    return os::create<Receiver>([&](Receiver* r) {
      r->journal = journal;
      return true;
    });
  }
  void ping() { journal->push_back("ping"); }
  void pingNode(CCNode* node) {
    journal->push_back("node");
    lastNode = node;
  }
  void pingData(CCNode* node, void* data) {
    journal->push_back("data");
    lastNode = node;
    lastData = data;
  }
  void pingObject(os::Object* object) {
    journal->push_back("object");
    lastObject = object;
  }
};

class ActionInstant : public vardle::test::EngineTest {
 protected:
  Journal journal;
};

TEST_F(ActionInstant, RunAloneTheEffectHappensOnceAtStartAndTheActionEndsAtItsFirstStep) {
  CCNode* node = runningNode();
  node->setVisible(false);
  CCShow* show = CCShow::action();
  EXPECT_EQ(show->duration(), 0);
  node->runAction(show);
  // runAction alone applies the effect, before any tick.
  EXPECT_TRUE(node->visible());
  // Hiding the node again shows that the first step does not reapply the show; that step only ends
  // the action, so none stays running.
  node->setVisible(false);
  tick(0);  // any time, also 0
  EXPECT_FALSE(node->visible());
  EXPECT_EQ(node->numberOfRunningActions(), 0u);

  node->runAction(CCPlace::actionWithPosition(CGPointMake(3.5, -2)));
  EXPECT_EQ(node->position(), CGPointMake(3.5, -2));
  node->runAction(CCHide::action());
  EXPECT_FALSE(node->visible());
  // Toggling twice restores the visibility.
  node->runAction(CCToggleVisibility::action());
  EXPECT_TRUE(node->visible());
  node->runAction(CCToggleVisibility::action());
  EXPECT_FALSE(node->visible());
}

TEST_F(ActionInstant, Reverses) {
  EXPECT_TRUE(os::isKind<CCHide>(CCShow::action()->reverse()));
  EXPECT_TRUE(os::isKind<CCShow>(CCHide::action()->reverse()));
  // The others reverse into an equal copy.
  CCPlace* place = CCPlace::actionWithPosition(CGPointMake(1, 2));
  CCActionInstant* placeBack = place->reverse();
  // The reverse is a new object, yet started on a fresh node it places at the same point.
  EXPECT_NE(placeBack, place);
  CCNode* node = CCNode::node();
  placeBack->startWithTarget(node);
  EXPECT_EQ(node->position(), CGPointMake(1, 2));
  CCActionInstant* toggleBack = CCToggleVisibility::action()->reverse();
  EXPECT_TRUE(os::isKind<CCToggleVisibility>(toggleBack));

  // A reversed sequence of calls calls the same callbacks, in the reversed order.
  Receiver* receiver = Receiver::make(&journal);
  CCFiniteTimeAction* calls = CCSequence::actions({CCCallFunc::actionWithTarget(receiver, OS_SELECTOR(Receiver, ping)),
                                                   CCCallFuncN::actionWithTarget(receiver, OS_SELECTOR(Receiver, pingNode))});
  // Reversing the sequence puts the node callback first; a single update at 1 runs both instant
  // members in that order.
  CCFiniteTimeAction* back = calls->reverse();
  back->startWithTarget(node);
  back->update(1);
  EXPECT_EQ(journal, (Journal{"node", "ping"}));
}

TEST_F(ActionInstant, FlipsMirrorASpriteAndReverseIntoTheNegatedFlag) {
  CCSprite* sprite = CCSprite::node();
  sprite->onEnter();
  sprite->runAction(CCFlipX::actionWithFlipX(true));
  sprite->runAction(CCFlipY::actionWithFlipY(true));
  EXPECT_TRUE(sprite->flipX());
  EXPECT_TRUE(sprite->flipY());

  // Reversed, each sets the opposite flag and only its own axis; reversed twice, the original again.
  CCActionInstant* unflipX = CCFlipX::actionWithFlipX(true)->reverse();
  ASSERT_TRUE(os::isKind<CCFlipX>(unflipX));
  sprite->runAction(unflipX);
  EXPECT_FALSE(sprite->flipX());
  EXPECT_TRUE(sprite->flipY());
  sprite->runAction(CCFlipY::actionWithFlipY(true)->reverse());
  EXPECT_FALSE(sprite->flipY());
  sprite->runAction(CCFlipX::actionWithFlipX(true)->reverse()->reverse());
  EXPECT_TRUE(sprite->flipX());

  // A copy keeps the flag.
  os::autorelease(CCFlipY::actionWithFlipY(true)->copy())->startWithTarget(sprite);
  EXPECT_TRUE(sprite->flipY());
  // One tick of zero ends every flip run on the sprite, since instant actions finish at their
  // first step.
  tick(0);
  EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
}

TEST_F(ActionInstant, CallFunctionFamily) {
  Receiver* receiver = Receiver::make(&journal);
  os::Object* object = Receiver::make(&journal);
  int data = 42;
  CCNode* node = CCNode::node();
  // Baselines are taken before any action exists, so the checks below measure only what the
  // actions add.
  uint32_t receiverCount = receiver->retainCount();
  uint32_t objectCount = object->retainCount();
  {
    // Actions made inside this pool are released when it goes out of scope, so the counts after
    // the block show what they give back.
    os::AutoreleasePool inner;
    auto* call = CCCallFunc::actionWithTarget(receiver, OS_SELECTOR(Receiver, ping));
    auto* callN = CCCallFuncN::actionWithTarget(receiver, OS_SELECTOR(Receiver, pingNode));
    auto* callND = CCCallFuncND::actionWithTarget(receiver, OS_SELECTOR(Receiver, pingData), &data);
    auto* callO = CCCallFuncO::actionWithTarget(receiver, OS_SELECTOR(Receiver, pingObject), object);
    // Only the CCCallFuncO holds the object argument, so the object gains one retain.
    EXPECT_EQ(object->retainCount(), objectCount + 1);
    // The callback target stays retained for the life of the action, also after it has run.
    for (CCActionInstant* action : std::initializer_list<CCActionInstant*>{call, callN, callND, callO}) {
      action->startWithTarget(node);
    }
    EXPECT_EQ(journal, (Journal{"ping", "node", "data", "object"}));
    EXPECT_EQ(receiver->lastNode, node);
    EXPECT_EQ(receiver->lastData, &data);
    EXPECT_EQ(receiver->lastObject, object);
    // Each of the four actions holds one retain on the receiver, so the count rises by four.
    EXPECT_EQ(receiver->retainCount(), receiverCount + 4);

    // A copy calls the same callback with the same data pointer.
    receiver->lastData = nullptr;
    // The copy is autoreleased into the inner pool, so its own retain on the receiver is also gone
    // once the pool ends.
    auto* copyND = os::autorelease(static_cast<CCCallFuncND*>(callND->copy()));
    copyND->startWithTarget(node);
    EXPECT_EQ(receiver->lastData, &data);
    // The description embeds the action's address as eight hex digits, the default tag -1, the
    // target's class name and the selector name.
    EXPECT_EQ(call->description(),
              os::format("<CCCallFunc = %08X | Tag = -1 | target = Receiver | selector = ping>", ccAddress(call)));
  }
  // Released: the object exactly once, the callback target by every action.
  EXPECT_EQ(object->retainCount(), objectCount);
  EXPECT_EQ(receiver->retainCount(), receiverCount);
  // The data pointer is only passed along; the value it points at is never changed.
  EXPECT_EQ(data, 42);

  // A null callback target calls nothing.
  journal.clear();
  // These actions land in the fixture's outer pool; with a null target neither journal entry is
  // written.
  CCCallFunc::actionWithTarget(nullptr, OS_SELECTOR(Receiver, ping))->startWithTarget(node);
  CCCallFuncO::actionWithTarget(nullptr, OS_SELECTOR(Receiver, pingObject), object)->startWithTarget(node);
  EXPECT_TRUE(journal.empty());
}

TEST_F(ActionInstant, BlocksAreCalledOncePerStartWithTheirOwnCopy) {
  int calls = 0;
  CCNode* seen = nullptr;
  CCNode* node = runningNode();
  auto* block = CCCallBlock::actionWithBlock([&] { ++calls; });
  auto* blockN = CCCallBlockN::actionWithBlock([&](CCNode* n) { seen = n; });
  node->runAction(block);
  node->runAction(blockN);
  // A single tick is enough for both block actions: each fires once and ends in that step.
  tick(0.1f);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, node);
  // Reversing a block action yields a copy holding the same block, so starting it calls the same
  // lambda a second time.
  CCActionInstant* copy = block->reverse();
  copy->startWithTarget(node);
  EXPECT_EQ(calls, 2);
}

}  // namespace
