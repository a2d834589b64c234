/*
 * Runs timed callbacks for targets on each tick, in two kinds. Per-frame updates sit in three
 * priority lists (negative, zero, positive, run in that order), and one hash finds each target's
 * entry. Selector timers sit in a second hash, one timer array per target. Both kinds of record
 * retain their target until they are removed. Removal while tick is walking the lists is deferred:
 * updates are only marked and freed after the pass, and a timer that is firing or a target record
 * being walked is retained or flagged so that tick can finish with it and free it afterwards.
 */
#include "engine/CCScheduler.h"

#include <uthash.h>
#include <utlist.h>

#include "engine/support/ccCArray.h"
#include "os/foundation/Assert.h"

// One per-frame update in one of the three lists. The lists are doubly linked; the head's prev is the tail.
struct _listEntry {
  _listEntry* prev = nullptr;
  _listEntry* next = nullptr;
  os::Selector impMethod;  // the target's update member
  os::Object* target = nullptr;  // retained by the update record
  // Orders entries within the negative and positive lists; entries of the zero list keep 0.
  int64_t priority = 0;
  bool paused = false;
  // Set when an update is unscheduled during tick: the entry stays linked but is skipped, and
  // tick's last pass frees it unless a new scheduleUpdateForTarget clears the mark first.
  bool markedForDeletion = false;
};

// One per target with a per-frame update.
struct _hashUpdateEntry {
  _listEntry** list = nullptr;  // the list head that holds the entry
  _listEntry* entry = nullptr;
  os::Object* target = nullptr;  // retained; the key
  // Links the record into hashForUpdates, keyed by the target pointer.
  UT_hash_handle hh;
};

// One per target with selector timers.
struct _hashSelectorEntry {
  ccArray* timers = nullptr;  // CCTimers, each retained; capacity 10, doubling
  os::Object* target = nullptr;             // retained; the key
  // Index of the timer tick is firing; unscheduleSelector shifts it when it removes that timer or
  // an earlier one.
  uint32_t timerIndex = 0;
  // The timer whose update is running, null between firings.
  CCTimer* currentTimer = nullptr;
  // True once the running timer got an extra retain because it was removed from timers mid-update;
  // tick releases it after the update returns.
  bool currentTimerSalvaged = false;
  bool paused = false;
  UT_hash_handle hh;
};

namespace {
CCScheduler* sharedInstance = nullptr;
}

CCScheduler* CCScheduler::sharedScheduler() {
  if (!sharedInstance) {
    CCScheduler* scheduler = new CCScheduler();
    sharedInstance = scheduler;
    scheduler->init();
  }
  return sharedInstance;
}

// Drops the shared reference, so a later sharedScheduler makes a new instance.
void CCScheduler::purgeSharedScheduler() {
  CCScheduler* scheduler = sharedInstance;
  if (scheduler) scheduler->release();
  sharedInstance = nullptr;
}

CCScheduler::CCScheduler() { CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton."); }

bool CCScheduler::init() {
  timeScale_ = 1;
  updatesNeg = updates0 = updatesPos = nullptr;
  hashForUpdates = nullptr;
  hashForSelectors = nullptr;
  currentTarget = nullptr;
  currentTargetSalvaged = false;
  updateHashLocked = false;
  return true;
}

// Removes every timer and per-frame update, releasing their targets.
CCScheduler::~CCScheduler() {
  unscheduleAllSelectors();
  if (sharedInstance == this) sharedInstance = nullptr;
}

// Frees the timer array, unlinks and deletes the record, and releases the target as the final
// step.
void CCScheduler::removeHashElement(_hashSelectorEntry* element) {
  ccArray* timers = element->timers;
  element->timers = nullptr;
  ccArrayFree(timers);
  // Out of the table before the target goes, so that a target freed here finds no record of itself.
  HASH_DEL(hashForSelectors, element);
  os::Object* target = element->target;
  delete element;
  target->release();
}

// Repeats forever with no delay.
void CCScheduler::scheduleSelector(os::Selector selector, os::Object* target, float interval, bool paused) {
  scheduleSelector(selector, target, interval, paused, kCCRepeatForever, 0);
}

void CCScheduler::scheduleSelector(os::Selector selector, os::Object* target, float interval, bool paused,
                                   uint32_t repeat, float delay) {
  CCAssert(!selector.isNull(), "Argument selector must be non-nil");
  CCAssert(target != nullptr, "Argument target must be non-nil");

  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  // A target's first timer fixes the paused state for all its later ones; scheduling with a
  // different value asserts.
  if (!element) {
    element = new _hashSelectorEntry();
    element->target = target;
    target->retain();
    HASH_ADD_PTR(hashForSelectors, target, element);
    element->paused = paused;
  } else {
    CCAssert(element->paused == paused,
             "CCScheduler. Trying to schedule a selector with a pause value different than the target");
  }

  // A timer with the same selector only takes the new interval, keeping its repeat count and
  // delay, so a target has at most one timer per selector.
  if (!element->timers) {
    element->timers = ccArrayNew(10);
  } else {
    for (uint64_t i = 0; i < element->timers->count; ++i) {
      CCTimer* timer = static_cast<CCTimer*>(element->timers->items[i]);
      if (timer->selector == selector) {
        timer->setInterval(interval);
        return;
      }
    }
  }
  CCTimer* timer = os::createOwned<CCTimer>(
      [&](CCTimer* t) { return t->initWithTarget(target, selector, interval, repeat, delay); });
  ccArrayAppendObjectWithResize(element->timers, timer);
  // Balances the creation's reference, leaving the timer held by the array.
  timer->release();
}

void CCScheduler::unscheduleSelector(os::Selector selector, os::Object* target) {
  // Both null is a silent no-op; only one of them null asserts.
  if (!target && selector.isNull()) return;
  CCAssert(target != nullptr, "Target MUST not be nil");
  CCAssert(!selector.isNull(), "Selector MUST not be NULL");

  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  if (!element || !element->timers) return;
  ccArray* timers = element->timers;
  for (uint32_t i = 0; i < timers->count; ++i) {
    CCTimer* timer = static_cast<CCTimer*>(timers->items[i]);
    if (timer->selector != selector) continue;
    // A timer removed while it fires gets one extra retain so its update can return; tick releases
    // it afterwards.
    if (timer == element->currentTimer && !element->currentTimerSalvaged) {
      element->currentTimer->retain();
      element->currentTimerSalvaged = true;
    }
    // Example: tick is firing index 2 and index 0 is removed, so timerIndex becomes 1 and the
    // increment makes it 2, the timer that was at 3.
    ccArrayRemoveObjectAtIndex(timers, i);
    // The tick loop goes on with the timer that moved into the freed place (from 0 the index wraps and the
    // loop's increment brings it back).
    if (element->timerIndex >= i) element->timerIndex--;
    if (timers->count == 0) {
      // The emptied record of the target tick is walking is only flagged; tick frees it after
      // moving past it.
      if (currentTarget == element) {
        currentTargetSalvaged = true;
      } else {
        removeHashElement(element);
      }
    }
    // Only the first match is removed, which is enough with one timer per selector.
    return;
  }
}

// Inserts in ascending priority after any equal ones, then records the target with a retain.
// Example: in a list of -5, -2, -2, a new -3 stops at the first -2 and links between it and -5; a
// new -2 finds no larger priority and is appended after both.
void CCScheduler::priorityIn(_listEntry** list, os::Object* target, os::Selector update, int64_t priority,
                             bool paused) {
  _listEntry* entry = new _listEntry();
  entry->target = target;
  entry->priority = priority;
  entry->paused = paused;
  entry->impMethod = update;
  entry->markedForDeletion = false;

  if (!*list) {
    DL_APPEND(*list, entry);
  } else {
    bool added = false;
    for (_listEntry* element = *list; element; element = element->next) {
      if (priority < element->priority) {
        // The head goes through DL_PREPEND, which also carries over the head's prev pointer (the
        // tail).
        if (element == *list) {
          DL_PREPEND(*list, entry);
        } else {
          // Before element: link between its predecessor and it.
          entry->next = element;
          entry->prev = element->prev;
          element->prev->next = entry;
          element->prev = entry;
        }
        added = true;
        break;
      }
    }
    if (!added) DL_APPEND(*list, entry);
  }

  _hashUpdateEntry* record = new _hashUpdateEntry();
  record->target = target;
  target->retain();
  record->list = list;
  record->entry = entry;
  HASH_ADD_PTR(hashForUpdates, target, record);
}

// Zero-priority entries keep arrival order, so no search is needed.
void CCScheduler::appendIn(_listEntry** list, os::Object* target, os::Selector update, bool paused) {
  _listEntry* entry = new _listEntry();
  entry->target = target;
  entry->paused = paused;
  entry->impMethod = update;
  entry->markedForDeletion = false;
  DL_APPEND(*list, entry);

  _hashUpdateEntry* record = new _hashUpdateEntry();
  record->target = target;
  target->retain();
  record->list = list;
  record->entry = entry;
  HASH_ADD_PTR(hashForUpdates, target, record);
}

// A target already scheduled keeps its list, priority, paused state and selector; the call only
// revives an entry marked for deletion during this tick.
void CCScheduler::scheduleUpdateForTarget(os::Object* target, os::Selector update, int64_t priority, bool paused) {
  _hashUpdateEntry* record = nullptr;
  HASH_FIND_PTR(hashForUpdates, &target, record);
  if (record) {
    record->entry->markedForDeletion = false;
    return;
  }
  if (priority == 0) {
    appendIn(&updates0, target, update, paused);
  } else if (priority < 0) {
    priorityIn(&updatesNeg, target, update, priority, paused);
  } else {
    priorityIn(&updatesPos, target, update, priority, paused);
  }
}

// Unlinks and frees the entry and its record, releasing the target last, as removeHashElement
// does.
void CCScheduler::removeUpdateFromHash(_listEntry* entry) {
  _hashUpdateEntry* record = nullptr;
  HASH_FIND_PTR(hashForUpdates, &entry->target, record);
  if (!record) return;
  DL_DELETE(*record->list, record->entry);
  delete record->entry;
  HASH_DEL(hashForUpdates, record);
  os::Object* target = record->target;
  delete record;
  target->release();
}

void CCScheduler::unscheduleUpdateForTarget(os::Object* target) {
  if (!target) return;
  _hashUpdateEntry* record = nullptr;
  HASH_FIND_PTR(hashForUpdates, &target, record);
  if (!record) return;
  // While tick walks the lists the entry is only marked, and tick frees it after its passes.
  if (updateHashLocked) {
    record->entry->markedForDeletion = true;
  } else {
    removeUpdateFromHash(record->entry);
  }
}

void CCScheduler::unscheduleAllSelectors() {
  _hashSelectorEntry* element = nullptr;
  _hashSelectorEntry* nextElement = nullptr;
  // Each step may delete the element, so its successor is read first.
  for (element = hashForSelectors; element; element = nextElement) {
    nextElement = static_cast<_hashSelectorEntry*>(element->hh.next);
    unscheduleAllSelectorsForTarget(element->target);
  }
  // Targets with timers already lost their updates above; these passes catch targets that have
  // updates only.
  _listEntry* entry = nullptr;
  _listEntry* tmp = nullptr;
  DL_FOREACH_SAFE(updates0, entry, tmp) { unscheduleUpdateForTarget(entry->target); }
  DL_FOREACH_SAFE(updatesNeg, entry, tmp) { unscheduleUpdateForTarget(entry->target); }
  DL_FOREACH_SAFE(updatesPos, entry, tmp) { unscheduleUpdateForTarget(entry->target); }
}

void CCScheduler::unscheduleAllSelectorsForTarget(os::Object* target) {
  if (!target) return;
  // After the timer record goes, the target is only a key: an update record, if any, still retains it.
  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  if (element) {
    ccArray* timers = element->timers;
    if (timers) {
      // Retained only if it is still in the array and not yet salvaged, so that tick's single
      // release is matched.
      if (element->currentTimer && ccArrayContainsObject(timers, element->currentTimer) &&
          !element->currentTimerSalvaged) {
        element->currentTimer->retain();
        element->currentTimerSalvaged = true;
      }
      ccArrayRemoveAllObjects(timers);
    }
    // As in unscheduleSelector, the record tick is walking is left for tick to free.
    if (currentTarget == element) {
      currentTargetSalvaged = true;
    } else {
      removeHashElement(element);
    }
  }
  unscheduleUpdateForTarget(target);
}

// Clears the paused flag on the target's timer record and update entry, whichever exist; a target
// with neither is unaffected.
void CCScheduler::resumeTarget(os::Object* target) {
  CCAssert(target != nullptr, "target must be non nil");
  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  if (element) element->paused = false;
  _hashUpdateEntry* record = nullptr;
  HASH_FIND_PTR(hashForUpdates, &target, record);
  if (record) {
    CCAssert(record->entry != nullptr, "resumeTarget: unknown error");
    record->entry->paused = false;
  }
}

// Items stay scheduled; tick only skips them while the flags are set.
void CCScheduler::pauseTarget(os::Object* target) {
  CCAssert(target != nullptr, "target must be non nil");
  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  if (element) element->paused = true;
  _hashUpdateEntry* record = nullptr;
  HASH_FIND_PTR(hashForUpdates, &target, record);
  if (record) {
    CCAssert(record->entry != nullptr, "pauseTarget: unknown error");
    record->entry->paused = true;
  }
}

// Answers from the timer record only, so a target that has just a per-frame update answers false.
bool CCScheduler::isTargetPaused(os::Object* target) {
  CCAssert(target != nullptr, "target must be non nil");
  _hashSelectorEntry* element = nullptr;
  HASH_FIND_PTR(hashForSelectors, &target, element);
  return element ? element->paused : false;
}

void CCScheduler::tick(float dt) {
  // Makes unscheduleUpdateForTarget mark entries instead of freeing them while the lists are
  // walked.
  updateHashLocked = true;
  // Example: with timeScale_ at 0.5, a frame of 1/60 s hands 1/120 s to every update and timer.
  if (timeScale_ != 1.0f) dt *= timeScale_;

  // Per-frame updates; the successor is read before each call.
  _listEntry* entry = nullptr;
  _listEntry* tmp = nullptr;
  DL_FOREACH_SAFE(updatesNeg, entry, tmp) {
    if (!entry->paused && !entry->markedForDeletion) entry->impMethod.invoke(entry->target, dt);
  }
  DL_FOREACH_SAFE(updates0, entry, tmp) {
    if (!entry->paused && !entry->markedForDeletion) entry->impMethod.invoke(entry->target, dt);
  }
  DL_FOREACH_SAFE(updatesPos, entry, tmp) {
    if (!entry->paused && !entry->markedForDeletion) entry->impMethod.invoke(entry->target, dt);
  }

  // Selector timers, target by target in insertion order.
  for (_hashSelectorEntry* element = hashForSelectors; element;) {
    currentTarget = element;
    currentTargetSalvaged = false;
    // A paused target's timers are not updated at all this frame.
    if (!element->paused) {
      for (element->timerIndex = 0; element->timerIndex < element->timers->count; element->timerIndex++) {
        element->currentTimer = static_cast<CCTimer*>(element->timers->items[element->timerIndex]);
        element->currentTimerSalvaged = false;
        element->currentTimer->update(dt);
        // Drops the extra retain given when the timer was removed mid-update, which may free it.
        if (element->currentTimerSalvaged) element->currentTimer->release();
        element->currentTimer = nullptr;
      }
    }
    element = static_cast<_hashSelectorEntry*>(element->hh.next);
    // A flagged record that got new timers from its own callbacks keeps them and stays.
    if (currentTargetSalvaged && currentTarget->timers->count == 0) removeHashElement(currentTarget);
  }

  // Removals deferred during the updates.
  DL_FOREACH_SAFE(updatesNeg, entry, tmp) {
    if (entry->markedForDeletion) removeUpdateFromHash(entry);
  }
  DL_FOREACH_SAFE(updates0, entry, tmp) {
    if (entry->markedForDeletion) removeUpdateFromHash(entry);
  }
  DL_FOREACH_SAFE(updatesPos, entry, tmp) {
    if (entry->markedForDeletion) removeUpdateFromHash(entry);
  }

  // currentTarget is cleared so that unscheduling outside tick frees records at once.
  updateHashLocked = false;
  currentTarget = nullptr;
}
