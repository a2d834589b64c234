/*
 * Keeps one record per target node in a uthash table keyed by the node pointer, each holding that
 * node's action array, and steps the actions from update once per scheduler tick. Actions may be
 * removed from inside a step, so two guards keep the walk valid. The action being stepped gets an
 * extra retain and a salvaged flag, and update drops that retain. The record being walked is only
 * flagged, and update deletes it once it has moved past it. removeActionAtIndex lowers the shared
 * actionIndex so update neither skips nor repeats an action.
 */
#include "engine/CCActionManager.h"

#include <uthash.h>

#include "engine/CCNode.h"
#include "engine/CCScheduler.h"
#include "engine/support/ccCArray.h"
#include "os/foundation/Assert.h"

// One per target with actions.
struct _hashElement {
  ccArray* actions = nullptr;  // each slot holds one retain
  uint64_t actionIndex = 0;
  // Set when currentAction is removed during its own step; the action then holds one extra retain,
  // which update releases.
  bool currentActionSalvaged = false;
  bool paused = false;
  UT_hash_handle hh;
  CCNode* target = nullptr;  // retained; the key
  // Non-null only while update steps this action; the removal paths compare against it.
  CCAction* currentAction = nullptr;
};

namespace {
CCActionManager* sharedInstance = nullptr;
}

CCActionManager* CCActionManager::sharedManager() {
  if (!sharedInstance) {
    CCActionManager* manager = new CCActionManager();
    sharedInstance = manager;
    manager->init();
  }
  return sharedInstance;
}

void CCActionManager::purgeSharedManager() {
  CCActionManager* manager = sharedInstance;
  if (!manager) return;
  CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(manager);
  // The scheduler may still hold the manager until the end of a running tick.
  sharedInstance = nullptr;
  manager->release();
}

CCActionManager::CCActionManager() {
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCActionManager::init() {
  CCScheduler::sharedScheduler()->scheduleUpdateForTarget(this, 0, false);
  targets = nullptr;
  return true;
}

CCActionManager::~CCActionManager() {
  removeAllActions();
  // Only clears the pointer if it still names this instance, so a newer instance made after a
  // purge is kept.
  if (sharedInstance == this) sharedInstance = nullptr;
}

void CCActionManager::deleteHashElement(_hashElement* element) {
  ccArrayFree(element->actions);
  element->actions = nullptr;
  HASH_DEL(targets, element);
  CCNode* target = element->target;
  delete element;
  // The node is released last, after its record is out of the table and freed.
  target->release();
}

void CCActionManager::actionAllocWithHashElement(_hashElement* element) {
  // The first action gets an array of 4 slots; after that the capacity doubles each time it is
  // full.
  if (!element->actions) {
    element->actions = ccArrayNew(4);
  } else if (element->actions->count == element->actions->capacity) {
    ccArrayDoubleCapacity(element->actions);
  }
}

void CCActionManager::removeActionAtIndex(uint64_t index, _hashElement* element) {
  CCAction* action = static_cast<CCAction*>(element->actions->items[index]);
  // Keeps the action that update is stepping alive after the array lets go of it, so its step can
  // return safely.
  if (action == element->currentAction && !element->currentActionSalvaged) {
    element->currentAction->retain();
    element->currentActionSalvaged = true;
  }
  action->removedFromActionManager();
  // Example: update is stepping slot 2 and that step removes slot 0. The index drops to 1, and the
  // loop's increment moves it to 2, which now holds the action that was in slot 3.
  ccArrayRemoveObjectAtIndex(element->actions, index);
  // Stepping goes on with the action that moved into the freed slot. The index is the slot stepped last: from 0 it
  // wraps to "before the first" (the increment after the current step brings it back), and a wrapped index lies
  // before every slot, so a later removal leaves it alone.
  if (static_cast<int64_t>(element->actionIndex) >= static_cast<int64_t>(index)) element->actionIndex--;
  if (element->actions->count == 0) {
    // Deleting the record update is walking would break its loop, so the record is only flagged
    // here.
    if (currentTarget == element) {
      currentTargetSalvaged = true;
    } else {
      deleteHashElement(element);
    }
  }
}

void CCActionManager::pauseTarget(CCNode* target) {
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (element) element->paused = true;
}

void CCActionManager::resumeTarget(CCNode* target) {
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (element) element->paused = false;
}

void CCActionManager::addAction(CCAction* action, CCNode* target, bool paused) {
  CCAssert(action != nullptr, "Argument action must be non-nil");
  CCAssert(target != nullptr, "Argument target must be non-nil");

  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (!element) {
    element = new _hashElement();
    // The pause flag is taken only when the record is new; an existing record keeps its own state.
    element->paused = paused;
    element->target = target;
    target->retain();
    HASH_ADD_PTR(targets, target, element);
  }
  actionAllocWithHashElement(element);
  CCAssert(!ccArrayContainsObject(element->actions, action), "runAction: Action already running");
  ccArrayAppendObject(element->actions, action);
  // Started after it is in the list, so an action that removes itself during start is found and
  // removed.
  action->startWithTarget(target);
}

void CCActionManager::removeAllActions() {
  for (_hashElement* element = targets; element;) {
    // Read before the call, because removing the actions may delete this record.
    _hashElement* next = static_cast<_hashElement*>(element->hh.next);
    removeAllActionsFromTarget(element->target);
    element = next;
  }
}

void CCActionManager::removeAllActionsFromTarget(CCNode* target) {
  if (!target) return;
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (!element) return;
  // The membership check skips a currentAction that has already been removed from the array.
  if (element->currentAction && ccArrayContainsObject(element->actions, element->currentAction) &&
      !element->currentActionSalvaged) {
    element->currentAction->retain();
    element->currentActionSalvaged = true;
  }
  for (uint64_t i = 0; i < element->actions->count; ++i) {
    static_cast<CCAction*>(element->actions->items[i])->removedFromActionManager();
  }
  ccArrayRemoveAllObjects(element->actions);
  if (currentTarget == element) {
    currentTargetSalvaged = true;
  } else {
    deleteHashElement(element);
  }
}

void CCActionManager::removeAction(CCAction* action) {
  if (!action) return;
  CCNode* target = action->originalTarget();
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (!element) return;
  uint64_t index = ccArrayGetIndexOfObject(element->actions, action);
  // Actions not in the target's list are ignored.
  if (index != NSNotFound) removeActionAtIndex(index, element);
}

void CCActionManager::removeActionByTag(int64_t tag, CCNode* target) {
  CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
  CCAssert(target != nullptr, "Target should be ! nil");
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (!element) return;
  // Only the first match is removed. The loop stops right after, so it never reads the slots that
  // shifted down.
  uint64_t limit = element->actions->count;
  for (uint64_t i = 0; i < limit; ++i) {
    CCAction* action = static_cast<CCAction*>(element->actions->items[i]);
    if (action->tag() == tag && action->originalTarget() == target) {
      removeActionAtIndex(i, element);
      break;
    }
  }
}

CCAction* CCActionManager::getActionByTag(int64_t tag, CCNode* target) {
  CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  if (!element || !element->actions) return nullptr;
  for (uint64_t i = 0; i < element->actions->count; ++i) {
    CCAction* action = static_cast<CCAction*>(element->actions->items[i]);
    if (action->tag() == tag) return action;
  }
  return nullptr;
}

uint64_t CCActionManager::numberOfRunningActionsInTarget(CCNode* target) {
  _hashElement* element = nullptr;
  HASH_FIND_PTR(targets, &target, element);
  return element && element->actions ? element->actions->count : 0;
}

void CCActionManager::update(float dt) {
  for (_hashElement* element = targets; element;) {
    // Marks the record being walked, so any removal during this pass defers its deletion to this
    // loop.
    currentTarget = element;
    currentTargetSalvaged = false;
    if (!element->paused) {
      // The count is read again on every pass, because a step may add or remove actions.
      for (element->actionIndex = 0; element->actionIndex < element->actions->count; element->actionIndex++) {
        element->currentAction = static_cast<CCAction*>(element->actions->items[element->actionIndex]);
        element->currentActionSalvaged = false;
        element->currentAction->step(dt);
        if (element->currentActionSalvaged) {
          // Removed during its own step: the extra reference taken then goes now.
          element->currentAction->release();
        } else if (element->currentAction->isDone()) {
          element->currentAction->stop();
          CCAction* done = element->currentAction;
          // Cleared before removeAction, so removeActionAtIndex does not take the salvage retain
          // for an action that is not mid-step.
          element->currentAction = nullptr;
          removeAction(done);
        }
        element->currentAction = nullptr;
      }
    }
    // The next record is taken before the current one can be deleted.
    element = static_cast<_hashElement*>(element->hh.next);
    // Deleted only if it is still empty; an action added after it emptied keeps the record.
    if (currentTargetSalvaged && currentTarget->actions->count == 0) deleteHashElement(currentTarget);
  }
  currentTarget = nullptr;
}
