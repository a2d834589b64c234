/*
 * Keeps two priority-ordered lists of touch handlers, targeted and standard, and feeds each touch
 * phase to them: targeted handlers one touch at a time, with claiming and swallowing, and standard
 * handlers the touch set that is left. Almost every query and change goes through
 * alterTouchHandler, which selects handlers by a field and an operator code and applies one
 * alteration code to each match. A dispatch sets locked_, so additions are queued in
 * handlersToDo_, removals and re-sorts are only marked or counted in actionToDo_, and settings are
 * held pending. safeProcessing applies all of this once the dispatch ends.
 */
#include "engine/platform/CCTouchDispatcher.h"

#include <algorithm>
#include <mutex>

#include "os/foundation/Assert.h"

namespace {

// The one shared dispatcher; set by sharedDispatcher, cleared by purgeSharedDispatcher and by the
// destructor of that same instance.
CCTouchDispatcher* sharedInstance = nullptr;
// Recursive because sharedDispatcher holds it while constructing, and the constructor locks it
// again to assert that no instance exists yet.
std::recursive_mutex classLock;

// Read by the default comparator, a plain function.
bool reversePriorityFlag = false;

// The operator codes decoded: first comparison (0-23), second comparison (8-23) and how they join.
constexpr int32_t kFirstComparison[24] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 4, 5, 5, 6, 6, 7, 7, 4, 4, 5, 5, 6, 6, 7, 7};
constexpr int32_t kSecondComparison[24] = {0, 0, 0, 0, 0, 0, 0, 0, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5, 4, 5};

// Comparison codes, with x on the left: 1 always true, 2 not equal, 3 equal, 4 >=, 5 >, 6 <=, 7 <;
// code 0 and any unknown code are false.
bool compare(int32_t x, int32_t comparison, int32_t a) {
  switch (comparison) {
    case 1:
      return true;
    case 2:
      return x != a;
    case 3:
      return x == a;
    case 4:
      return x >= a;
    case 5:
      return x > a;
    case 6:
      return x <= a;
    case 7:
      return x < a;
    default:
      return false;
  }
}

// Codes outside 0-23 match nothing. Codes 0-7 test only the first comparison (andFlag -1), 8-15
// need both comparisons, and 16-23 need either one. The wrappers pass code 1, which matches every
// value, or code 3, which tests x == a1.
bool operatorMatches(int32_t x, int32_t op, int32_t a1, int32_t a2) {
  if (op < 0 || op > 23) return false;
  int32_t andFlag = op < 8 ? -1 : (op < 16 ? 1 : 0);
  return ccTouchFieldMatches(x, kFirstComparison[op], a1, andFlag, kSecondComparison[op], a2);
}

// The index must be below list->count(); each caller's loop bound guarantees this.
CCTouchHandler* handlerAt(CCArray* list, uint64_t index) {
  return static_cast<CCTouchHandler*>(list->data->items[index]);
}

}  // namespace

// A qsort-style comparator: each argument points at an array slot that holds a handler pointer.
// Equal priorities give 0; otherwise the lower priority sorts first, or the higher one when
// reversePriorityFlag is set. For example, priorities 2 and 5 give -1 normally and 1 when
// reversed.
int ccTouchHandlerComparePriority(const void* first, const void* second) {
  const CCTouchHandler* a = *static_cast<CCTouchHandler* const*>(first);
  const CCTouchHandler* b = *static_cast<CCTouchHandler* const*>(second);
  if (a->priority() == b->priority()) return 0;
  if (!reversePriorityFlag) return a->priority() < b->priority() ? -1 : 1;
  return a->priority() > b->priority() ? -1 : 1;
}

// A negative andFlag returns the first comparison alone and skips the second; 1 joins the two with
// and, 0 with or. Example: x 3, comparison 4 against 1, andFlag 1, comparison 6 against 5 gives 3
// >= 1 and 3 <= 5, so true: a closed range test.
bool ccTouchFieldMatches(int32_t x, int32_t firstComparison, int32_t a1, int32_t andFlag, int32_t secondComparison,
                         int32_t a2) {
  bool first = compare(x, firstComparison, a1);
  if (andFlag < 0) return first;
  bool second = compare(x, secondComparison, a2);
  return andFlag ? (first && second) : (first || second);
}

// ---- Singleton

CCTouchDispatcher* CCTouchDispatcher::sharedDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  if (!sharedInstance) {
    // The constructor asserts, under this same lock, that no instance exists, so building a second
    // one directly fails while this path passes.
    CCTouchDispatcher* dispatcher = new CCTouchDispatcher();
    sharedInstance = dispatcher;
    dispatcher->init();
  }
  return sharedInstance;
}

// The pointer is cleared before the release, so anything the release triggers, the destructor's
// own check included, finds no shared instance, and a later sharedDispatcher call builds a fresh
// one.
void CCTouchDispatcher::purgeSharedDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  CCTouchDispatcher* dispatcher = sharedInstance;
  sharedInstance = nullptr;
  if (dispatcher) dispatcher->release();
}

CCTouchDispatcher::CCTouchDispatcher() {
  std::lock_guard<std::recursive_mutex> lock(classLock);
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCTouchDispatcher::init() {
  // All three arrays start empty with room for 30 entries.
  auto makeArray = [] { return os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(30); }); };
  targetedHandlers_.adopt(makeArray());
  standardHandlers_.adopt(makeArray());
  handlersToDo_.adopt(makeArray());
  dispatchEvents_ = true;
  processStandardHandlersFirst_ = false;
  locked_ = false;
  actionToDo_ = ccTouchDispatcherActionToDo{};
  sortingAlgorithm_ = kCCTouchDispatcherSortInsertion;
  usersComparator_ = nullptr;
  // reversePriorityFlag lives outside the object so that the plain default comparator can read it;
  // this reset therefore affects every comparison, not only this dispatcher's.
  reversePriorityFlag = false;
  // One entry per touch phase, indexed by the phase code: the standard and targeted method names,
  // and the bit a handler's enabledSelectors must carry for that phase's optional method to be
  // called.
  handlerHelperData_[kCCTouchBegan] = {os::Selector::named("ccTouchesBegan"), os::Selector::named("ccTouchBegan"),
                                       kCCTouchSelectorBeganBit};
  handlerHelperData_[kCCTouchMoved] = {os::Selector::named("ccTouchesMoved"), os::Selector::named("ccTouchMoved"),
                                       kCCTouchSelectorMovedBit};
  handlerHelperData_[kCCTouchEnded] = {os::Selector::named("ccTouchesEnded"), os::Selector::named("ccTouchEnded"),
                                       kCCTouchSelectorEndedBit};
  handlerHelperData_[kCCTouchCancelled] = {os::Selector::named("ccTouchesCancelled"),
                                           os::Selector::named("ccTouchCancelled"), kCCTouchSelectorCancelledBit};
  return true;
}

// Clears the shared pointer only when the shared instance itself is destroyed without a purge.
CCTouchDispatcher::~CCTouchDispatcher() {
  if (sharedInstance == this) sharedInstance = nullptr;
}

// ---- Lists

void CCTouchDispatcher::rearrangeHandlers(CCArray* array) {
  // A user comparator replaces the priority comparison under every algorithm; algorithm codes
  // other than none, quick and merge, insertion included, fall to insertion sort.
  CCTouchHandlerComparator comparator = usersComparator_ ? usersComparator_ : ccTouchHandlerComparePriority;
  switch (sortingAlgorithm_) {
    case kCCTouchDispatcherSortNone:
      break;
    case kCCTouchDispatcherSortQuick:
      array->qsortUsingCFuncComparator(comparator);
      break;
    case kCCTouchDispatcherSortMerge:
      array->mergesortLUsingCFuncComparator(comparator);
      break;
    default:
      array->insertionSortUsingCFuncComparator(comparator);
      break;
  }
}

// Sorts only the lists whose priority flag is set, then clears the flag. It runs at once when
// unlocked; during a dispatch it runs afterwards, from processCallbackRequestsToTheDispatcher.
void CCTouchDispatcher::forceSetPriority() {
  if (actionToDo_.targetedPriority) {
    rearrangeHandlers(targetedHandlers_);
    actionToDo_.targetedPriority = 0;
  }
  if (actionToDo_.standardPriority) {
    rearrangeHandlers(standardHandlers_);
    actionToDo_.standardPriority = 0;
  }
}

CCArray* CCTouchDispatcher::arrayForType(int32_t type) const {
  return type == kCCTouchDispatcherStandard ? standardHandlers_.get() : targetedHandlers_.get();
}

// Empties the list at once and returns how many handlers it held, marked or not; the queue of
// pending additions is left untouched.
int32_t CCTouchDispatcher::forceRemoveAllObjects(int32_t type) {
  CCArray* list = arrayForType(type);
  auto count = static_cast<int32_t>(list->count());
  list->removeAllObjects();
  return count;
}

// While a dispatch runs, the list must not change, so every handler not yet marked is marked for
// delayed removal instead (search 8, alteration 7), in the list and in the queue. The returned
// count covers both, and the marked entries go when safeProcessing runs.
int32_t CCTouchDispatcher::removeAllDelegates(int32_t type) {
  if (!locked_) return forceRemoveAllObjects(type);
  return removeDelegatesWithField(8, 0, 0, 1, true, type);
}

void CCTouchDispatcher::removeAllDelegates() {
  removeAllDelegates(kCCTouchDispatcherTargeted);
  removeAllDelegates(kCCTouchDispatcherStandard);
}

// n is the number of marks counted for this list. The walk runs from the end, so removing an item
// never shifts an index still to be visited, and it stops after n removals. Example: with n 2 and
// the list A (marked), B, C (marked), it removes C at index 2, then A at index 0.
void CCTouchDispatcher::forceRemoveOfMarkedHandlers(int32_t type, int32_t n) {
  if (n <= 0) return;
  CCArray* list = arrayForType(type);
  int32_t removed = 0;
  for (uint64_t i = list->count(); i-- > 0;) {
    if (!handlerAt(list, i)->remove()) continue;
    list->removeObjectAtIndex(i);
    if (++removed == n) break;
  }
}

void CCTouchDispatcher::forceRemoveMarkedDelegates() {
  if (actionToDo_.targetedRemoval) {
    forceRemoveOfMarkedHandlers(kCCTouchDispatcherTargeted, actionToDo_.targetedRemoval);
    actionToDo_.targetedRemoval = 0;
  }
  if (actionToDo_.standardRemoval) {
    forceRemoveOfMarkedHandlers(kCCTouchDispatcherStandard, actionToDo_.standardRemoval);
    actionToDo_.standardRemoval = 0;
  }
}

// Queue entries store the list kind as 1 for standard and 0 for any other type code.
int32_t CCTouchDispatcher::toDoAddType(int32_t type) const { return type == kCCTouchDispatcherStandard ? 1 : 0; }

// Both overloads ignore their arguments, so a debug listing only counts.
void CCTouchDispatcher::debugLog(int32_t type, int32_t nr, CCTouchHandler* handler, int32_t formatType) {
  (void)type, (void)nr, (void)handler, (void)formatType;
}

void CCTouchDispatcher::debugLog(int32_t type, int32_t nr, CCHandlersToDo* handlerToDo, int32_t formatType) {
  (void)type, (void)nr, (void)handlerToDo, (void)formatType;
}

// ---- The general operation

void CCTouchDispatcher::fieldToAlter(int32_t field, int32_t value, CCTouchHandler* handler, int32_t type,
                                     int32_t* action) {
  // Applies one alteration code to a handler and adds 1 to *action for each handler it actually
  // changed or counted; callers use this both as their result and as the removal count.
  switch (field) {
    case 1:
    case 6:
      // A handler marked for removal keeps its priority, and an unchanged priority is not counted,
      // so only handlers whose priority really changes lead to a sort.
      if (handler->priority() != value && !handler->remove()) {
        handler->setPriority(value);
        ++*action;
      }
      break;
    case 2:
      handler->setTag(value);
      ++*action;
      break;
    case 3:
      handler->setDisable(value);
      ++*action;
      break;
    // Only a new mark is counted: an already marked handler and value 0 add nothing. This keeps
    // the removal counter equal to the number of marks forceRemoveOfMarkedHandlers has to find.
    case 4:
    case 7:
      // A mark cannot be cleared.
      if (value != 0 && !handler->remove()) {
        handler->setRemove(true);
        ++*action;
      }
      break;
    // Swallowing exists only on targeted handlers; on the standard list, or for a handler of
    // another class, nothing changes and nothing is counted.
    case 5:
      if (type == kCCTouchDispatcherTargeted) {
        if (auto* targeted = dynamic_cast<CCTargetedTouchHandler*>(handler)) {
          targeted->setSwallowsTouches(value != 0);
          ++*action;
        }
      }
      break;
    // Code 8 changes nothing: it counts the handlers not marked for removal, which is how every
    // count wrapper measures usage. Code 9 counts every match, and code 10 counts and lists.
    case 8:
      if (!handler->remove()) ++*action;
      break;
    case 9:
      ++*action;
      break;
    case 10:
      ++*action;
      debugLog(type, *action, handler, value);
      break;
    default:
      break;
  }
}

// A queue entry is altered through its handler, with the entry's stored kind (0 or 1) as the type;
// only the debug listing logs the entry itself.
void CCTouchDispatcher::fieldToAlter(int32_t field, int32_t value, CCHandlersToDo* handlerToDo, int32_t* action) {
  if (field == 10) {
    ++*action;
    debugLog(handlerToDo->type(), *action, handlerToDo, value);
    return;
  }
  fieldToAlter(field, value, handlerToDo->handler(), handlerToDo->type(), action);
}

// Flags the list for sorting and sorts now only when no dispatch runs; otherwise the flag waits
// for safeProcessing.
void CCTouchDispatcher::sortDelegates(int32_t type) {
  if (type == kCCTouchDispatcherTargeted) actionToDo_.targetedPriority = 1;
  if (type == kCCTouchDispatcherStandard) actionToDo_.standardPriority = 1;
  if (!locked_) forceSetPriority();
}

// Returns -1 while locked or for an unknown type. Otherwise it removes as many marked handlers as
// were counted, clears the counter and returns that count.
int32_t CCTouchDispatcher::removeToDoDelegates(int32_t type) {
  if (locked_) return -1;
  int32_t* counter = type == kCCTouchDispatcherTargeted   ? &actionToDo_.targetedRemoval
                     : type == kCCTouchDispatcherStandard ? &actionToDo_.standardRemoval
                                                          : nullptr;
  if (!counter) return -1;
  int32_t count = *counter;
  forceRemoveOfMarkedHandlers(type, count);
  *counter = 0;
  return count;
}

// Follows up an alteration of the list, where action is the number of list handlers changed. Queue
// changes are not passed here, because queued handlers enter the list later through
// forceAddHandler, which places them by priority unless doNotSort is set and skips them when they
// are marked.
void CCTouchDispatcher::actionProcessing(int32_t field, int32_t type, int32_t action) {
  if (action == 0) return;
  int32_t* priorityFlag = type == kCCTouchDispatcherTargeted   ? &actionToDo_.targetedPriority
                          : type == kCCTouchDispatcherStandard ? &actionToDo_.standardPriority
                                                               : nullptr;
  int32_t* removal = type == kCCTouchDispatcherTargeted   ? &actionToDo_.targetedRemoval
                     : type == kCCTouchDispatcherStandard ? &actionToDo_.standardRemoval
                                                          : nullptr;
  // The immediate codes act now when unlocked: 1 sorts, and 4 removes the counted marks. The
  // delayed codes only record: 6 sets the sort flag and 7 adds to the removal count, and the next
  // safeProcessing applies both.
  switch (field) {
    case 1:
      sortDelegates(type);
      break;
    case 6:
      if (priorityFlag) *priorityFlag = 1;
      break;
    case 4:
      if (removal) *removal += action;
      if (!locked_) removeToDoDelegates(type);
      break;
    case 7:
      if (removal) *removal += action;
      break;
    default:
      break;
  }
}

// Reads a searchable field as an integer. It returns false for codes with no value (0, 8, 9, 10
// and unknown ones) and for swallowing outside the targeted list, so such handlers never match an
// operator test.
bool CCTouchDispatcher::fieldValue(CCTouchHandler* handler, int32_t listType, int32_t field, int32_t& value) {
  switch (field) {
    case 1:
    case 6:
      value = handler->priority();
      return true;
    case 2:
      value = handler->tag();
      return true;
    case 3:
      value = handler->disable();
      return true;
    case 4:
    case 7:
      value = handler->remove() ? 1 : 0;
      return true;
    case 5:
      if (listType != kCCTouchDispatcherTargeted) return false;
      if (auto* targeted = dynamic_cast<CCTargetedTouchHandler*>(handler)) {
        value = targeted->swallowsTouches() ? 1 : 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Selects handlers for alterTouchHandler: code 0 by delegate identity, 8 the handlers not marked
// for removal, 9 and 10 all of them, and any other code by its value, tested with op against arg1
// and arg2.
bool CCTouchDispatcher::matches(CCTouchHandler* handler, int32_t listType, os::Object* delegate, int32_t field,
                                int32_t arg1, int32_t arg2, int32_t op) const {
  switch (field) {
    case 0:
      return handler->delegate() == delegate;
    case 8:
      return !handler->remove();
    case 9:
    case 10:
      return true;
    default: {
      int32_t value = 0;
      return fieldValue(handler, listType, field, value) && operatorMatches(value, op, arg1, arg2);
    }
  }
}

int32_t CCTouchDispatcher::alterTouchHandler(int32_t type, os::Object* delegate, int32_t fieldToSearch,
                                             int32_t arg1, int32_t arg2, int32_t op, int32_t fieldToAlterCode,
                                             int32_t value) {
  // A search by delegate with no delegate given returns -1 before anything is searched.
  if (!delegate && fieldToSearch == 0) return -1;

  // Searching for the debug listing alters nothing, whatever alteration was asked: it counts and lists.
  int32_t alteration = fieldToSearch == 10 ? 10 : fieldToAlterCode;

  // The list of the given type is searched first, counting into c1, then the queued additions of
  // the same kind, counting into c2.
  CCArray* list = arrayForType(type);
  int32_t c1 = 0;
  for (uint64_t i = 0; i < list->count(); ++i) {
    CCTouchHandler* handler = handlerAt(list, i);
    if (matches(handler, type, delegate, fieldToSearch, arg1, arg2, op)) {
      fieldToAlter(alteration, value, handler, type, &c1);
    }
  }

  int32_t c2 = 0;
  int32_t queueType = toDoAddType(type);
  for (uint64_t i = 0; i < handlersToDo_->count(); ++i) {
    auto* entry = static_cast<CCHandlersToDo*>(handlersToDo_->data->items[i]);
    if (entry->type() != queueType) continue;
    if (matches(entry->handler(), entry->type(), delegate, fieldToSearch, arg1, arg2, op)) {
      fieldToAlter(alteration, value, entry, &c2);
    }
  }

  // Only list changes (c1) drive sorting and removal, while the return value counts matches in
  // both places. For example, removing a delegate that has one handler in the list and one queued
  // returns 2, while the removal counter grows by 1.
  actionProcessing(fieldToAlterCode, type, c1);
  return c1 + c2;
}

// ---- Adding

void CCTouchDispatcher::forceAddHandler(CCTouchHandler* handler, int32_t doNotSort, int32_t type) {
  // A handler that was marked for removal while queued is dropped here instead of being added.
  if (handler->remove()) return;
  CCArray* list = arrayForType(type);
  // doNotSort appends at the end after only a containment check, so the list may be out of
  // priority order until a later sort.
  if (doNotSort) {
    CCAssert(!list->containsObject(handler), "Delegate already added to touch dispatcher!");
    list->addObject(handler);
    return;
  }
  // The insertion index is the number of handlers that sort before the new one, so in a sorted
  // list the new handler lands after all of them and before any equal priority. Example:
  // priorities -1, 0, 0, 5 and a new 0 give index 1, ahead of both existing 0s.
  uint64_t index = 0;
  for (uint64_t i = 0; i < list->count(); ++i) {
    CCTouchHandler* h = handlerAt(list, i);
    if (usersComparator_) {
      // The user comparator is called with a pointer to the existing slot and a pointer to the new
      // handler; only a result of exactly -1 counts as sorting before.
      if (usersComparator_(&list->data->items[i], &handler) == -1) ++index;
    } else if (reversePriorityFlag ? h->priority() > handler->priority() : h->priority() < handler->priority()) {
      ++index;
    }
    // This is checked against every handler in the list, so registering one delegate twice in the
    // same list fails the assertion whatever the priorities.
    CCAssert(h->delegate() != handler->delegate(), "Delegate already added to touch dispatcher.");
  }
  list->insertObject(handler, index);
}

// Queues the addition while a dispatch runs; the entry retains the handler and keeps doNotSort for
// forceAddHandler in safeProcessing.
void CCTouchDispatcher::safelyAddHandler(CCTouchHandler* handler, int32_t doNotSort, int32_t type) {
  os::Ref<CCHandlersToDo> entry;
  entry.adopt(os::createOwned<CCHandlersToDo>([](CCHandlersToDo*) { return true; }));
  entry->setType(toDoAddType(type));
  entry->setHandler(handler);
  entry->setArg(doNotSort);
  handlersToDo_->addObject(entry);
}

// Adds at once when no dispatch runs and queues otherwise; a null handler is ignored.
void CCTouchDispatcher::add(CCTouchHandler* handler, int32_t doNotSort, int32_t type) {
  if (!handler) return;
  if (locked_) {
    safelyAddHandler(handler, doNotSort, type);
  } else {
    forceAddHandler(handler, doNotSort, type);
  }
}

void CCTouchDispatcher::addStandardDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable,
                                            int32_t doNotSort) {
  add(CCStandardTouchHandler::handlerWithDelegate(delegate, priority, tag, disable), doNotSort,
      kCCTouchDispatcherStandard);
}

void CCTouchDispatcher::addStandardDelegate(os::Object* delegate, int32_t priority) {
  addStandardDelegate(delegate, priority, 0, 0, 0);
}

void CCTouchDispatcher::addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches,
                                            int32_t tag, int32_t disable, int32_t doNotSort) {
  add(CCTargetedTouchHandler::handlerWithDelegate(delegate, priority, swallowsTouches, tag, disable), doNotSort,
      kCCTouchDispatcherTargeted);
}

void CCTouchDispatcher::addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches) {
  addTargetedDelegate(delegate, priority, swallowsTouches, 0, 0, 0);
}

// ---- Settings

void CCTouchDispatcher::setProcessStandardHandlersFirst(bool first) {
  // Each setting follows the same rule: when unlocked it changes at once. During a dispatch the
  // new value is held pending in actionToDo_, its getter already reports it, and
  // processCallbackRequestsToTheDispatcher installs it afterwards.
  if (!locked_) {
    processStandardHandlersFirst_ = first;
  } else {
    actionToDo_.processStandardHandlersFirstFlag = true;
    actionToDo_.processStandardHandlersFirstArg = first;
  }
}

bool CCTouchDispatcher::processStandardHandlersFirst() const {
  if (locked_ && actionToDo_.processStandardHandlersFirstFlag) return actionToDo_.processStandardHandlersFirstArg;
  return processStandardHandlersFirst_;
}

void CCTouchDispatcher::setSortingAlgorithm(int32_t algorithm) {
  if (!locked_) {
    sortingAlgorithm_ = algorithm;
  } else {
    actionToDo_.sortingAlgorithmFlag = true;
    actionToDo_.sortingAlgorithmArg = algorithm;
  }
}

int32_t CCTouchDispatcher::sortingAlgorithm() const {
  if (locked_ && actionToDo_.sortingAlgorithmFlag) return actionToDo_.sortingAlgorithmArg;
  return sortingAlgorithm_;
}

void CCTouchDispatcher::setReversePriority(bool reverse) {
  if (!locked_) {
    reversePriorityFlag = reverse;
  } else {
    actionToDo_.reversePriorityFlag = true;
    actionToDo_.reversePriorityArg = reverse;
  }
}

bool CCTouchDispatcher::reversePriority() const {
  if (locked_ && actionToDo_.reversePriorityFlag) return actionToDo_.reversePriorityArg;
  return reversePriorityFlag;
}

void CCTouchDispatcher::setUsersComparator(CCTouchHandlerComparator comparator) {
  if (!locked_) {
    usersComparator_ = comparator;
  } else {
    actionToDo_.usersComparatorFlag = true;
    actionToDo_.usersComparatorArg = comparator;
  }
}

CCTouchHandlerComparator CCTouchDispatcher::usersComparator() const {
  if (locked_ && actionToDo_.usersComparatorFlag) return actionToDo_.usersComparatorArg;
  return usersComparator_;
}

// Returns a field of the delegate's handler of this type, taken from the first match in the list
// and then from every queued entry of the same kind for that delegate, so the last one found wins.
// Field 0 yields 1 when the delegate is present. -1 means the delegate was not found, or the field
// lies outside 1-7 or cannot be read.
int32_t CCTouchDispatcher::retrieveField(int32_t field, os::Object* delegate, int32_t type) {
  CCAssert(delegate != nullptr, "Got nil touch delegate!");
  bool found = false;
  int32_t result = -1;
  auto read = [&](CCTouchHandler* handler, int32_t listType) {
    int32_t value = 0;
    if (field == 0) {
      result = 1;
      found = true;
    } else if (field >= 1 && field <= 7 && fieldValue(handler, listType, field, value)) {
      result = value;
      found = true;
    }
  };
  CCArray* list = arrayForType(type);
  for (uint64_t i = 0; i < list->count(); ++i) {
    CCTouchHandler* handler = handlerAt(list, i);
    if (handler->delegate() == delegate) {
      read(handler, type);
      break;
    }
  }
  int32_t queueType = toDoAddType(type);
  for (uint64_t i = 0; i < handlersToDo_->count(); ++i) {
    auto* entry = static_cast<CCHandlersToDo*>(handlersToDo_->data->items[i]);
    if (entry->type() == queueType && entry->handler()->delegate() == delegate) read(entry->handler(), entry->type());
  }
  return found ? result : -1;
}

// ---- Wrappers

int32_t CCTouchDispatcher::countDelegatesUsage(int32_t type) { return alterTouchHandler(type, nullptr, 9, 0, 0, 1, 8, 0); }

// The count wrappers use alteration 8, so they count only matching handlers not marked for
// removal, in the list and the queue together. A delegate search (field 0) ignores the operator;
// op 3 compares for equality with arg1.
int32_t CCTouchDispatcher::countDelegateUsage(os::Object* delegate, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, 8, 0);
}

int32_t CCTouchDispatcher::countTagUsage(int32_t tag, int32_t type) {
  return alterTouchHandler(type, nullptr, 2, tag, tag, 3, 8, 0);
}

int32_t CCTouchDispatcher::countPriorityUsage(int32_t priority, int32_t type) {
  return alterTouchHandler(type, nullptr, 1, priority, priority, 3, 8, 0);
}

int32_t CCTouchDispatcher::countDisableUsage(int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, 3, disable, disable, 3, 8, 0);
}

int32_t CCTouchDispatcher::countFieldUsage(int32_t field, int32_t fieldValueArg, int32_t type) {
  return alterTouchHandler(type, nullptr, field, fieldValueArg, fieldValueArg, 3, 8, 0);
}

int32_t CCTouchDispatcher::retrievePriorityField(os::Object* delegate, int32_t type) {
  return retrieveField(1, delegate, type);
}

int32_t CCTouchDispatcher::retrieveTagField(os::Object* delegate, int32_t type) { return retrieveField(2, delegate, type); }

int32_t CCTouchDispatcher::retrieveDisableField(os::Object* delegate, int32_t type) {
  return retrieveField(3, delegate, type);
}

int32_t CCTouchDispatcher::disableDelegate(os::Object* delegate, int32_t disable, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, 3, disable);
}

int32_t CCTouchDispatcher::disableAllDelegates(int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, 9, 0, 0, 1, 3, disable);
}

int32_t CCTouchDispatcher::disableDelegatesWithTag(int32_t tag, int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, 2, tag, tag, 3, 3, disable);
}

int32_t CCTouchDispatcher::disableDelegatesWithPriority(int32_t priority, int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, 1, priority, priority, 3, 3, disable);
}

// Selects the handlers already marked for removal, whose remove field equals 1.
int32_t CCTouchDispatcher::disableRemovedDelegates(int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, 4, 1, 1, 3, 3, disable);
}

int32_t CCTouchDispatcher::disableDelegatesWithField(int32_t field, int32_t arg1, int32_t arg2, int32_t op,
                                                     int32_t disable, int32_t type) {
  return alterTouchHandler(type, nullptr, field, arg1, arg2, op, 3, disable);
}

void CCTouchDispatcher::removeDelegate(os::Object* delegate) {
  removeDelegate(delegate, false, kCCTouchDispatcherTargeted);
  removeDelegate(delegate, false, kCCTouchDispatcherStandard);
}

// delay picks code 7, which only marks and counts until the next safeProcessing; otherwise code 4
// also removes at once when no dispatch runs.
int32_t CCTouchDispatcher::removeDelegate(os::Object* delegate, bool delay, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, delay ? 7 : 4, 1);
}

int32_t CCTouchDispatcher::removeDelegatesWithTag(int32_t tag, bool delay, int32_t type) {
  return alterTouchHandler(type, nullptr, 2, tag, tag, 3, delay ? 7 : 4, 1);
}

int32_t CCTouchDispatcher::removeDelegatesWithPriority(int32_t priority, bool delay, int32_t type) {
  return alterTouchHandler(type, nullptr, 1, priority, priority, 3, delay ? 7 : 4, 1);
}

int32_t CCTouchDispatcher::removeDelegatesWithField(int32_t field, int32_t arg1, int32_t arg2, int32_t op, bool delay,
                                                    int32_t type) {
  // A delegate search is refused here, as alterTouchHandler would refuse it anyway with no
  // delegate.
  if (field == 0) return -1;
  return alterTouchHandler(type, nullptr, field, arg1, arg2, op, delay ? 7 : 4, 1);
}

void CCTouchDispatcher::setPriority(int32_t priority, os::Object* delegate) {
  setPriority(priority, delegate, false, kCCTouchDispatcherTargeted);
  setPriority(priority, delegate, false, kCCTouchDispatcherStandard);
}

// delay picks code 6, which sets the new priority now but leaves the re-sort to safeProcessing;
// otherwise code 1 sorts at once when unlocked.
int32_t CCTouchDispatcher::setPriority(int32_t priority, os::Object* delegate, bool delay, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, delay ? 6 : 1, priority);
}

int32_t CCTouchDispatcher::setTag(int32_t tag, os::Object* delegate, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, 2, tag);
}

int32_t CCTouchDispatcher::setDisable(int32_t disable, os::Object* delegate, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, 3, disable);
}

int32_t CCTouchDispatcher::setRemove(os::Object* delegate, bool delay, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, delay ? 7 : 4, 1);
}

int32_t CCTouchDispatcher::setField(int32_t field, int32_t newValue, os::Object* delegate, int32_t type) {
  return alterTouchHandler(type, delegate, 0, 0, 0, 1, field, newValue);
}

int32_t CCTouchDispatcher::setTagForPriority(int32_t priority, int32_t newTag, int32_t type) {
  return alterTouchHandler(type, nullptr, 1, priority, priority, 3, 2, newTag);
}

int32_t CCTouchDispatcher::setPriorityForTag(int32_t tag, int32_t newPriority, bool delay, int32_t type) {
  return alterTouchHandler(type, nullptr, 2, tag, tag, 3, delay ? 6 : 1, newPriority);
}

int32_t CCTouchDispatcher::setDelegatesField(int32_t field, int32_t newValue, int32_t ifField, int32_t arg1,
                                             int32_t arg2, int32_t op, int32_t type) {
  return alterTouchHandler(type, nullptr, ifField, arg1, arg2, op, field, newValue);
}

// Runs alteration 10 on every handler of the type. Since debugLog ignores its arguments, the call
// only returns how many handlers the list and the queue hold; an unknown type returns 0.
int32_t CCTouchDispatcher::printDebugLog(int32_t format, int32_t type) {
  if (type != kCCTouchDispatcherTargeted && type != kCCTouchDispatcherStandard) return 0;
  return setDelegatesField(10, format, 9, 0, 0, 1, type);
}

// With afterEvents during a dispatch, the listing is deferred until safeProcessing and -1 is
// returned; otherwise it runs now.
int32_t CCTouchDispatcher::printDebugLog(int32_t format, bool afterEvents, int32_t type) {
  if (afterEvents && locked_) {
    if (type == kCCTouchDispatcherTargeted) {
      actionToDo_.targetedDebugLogFlag = true;
      actionToDo_.targetedDebugLogArg = format;
    } else if (type == kCCTouchDispatcherStandard) {
      actionToDo_.standardDebugLogFlag = true;
      actionToDo_.standardDebugLogArg = format;
    }
    return -1;
  }
  return printDebugLog(format, type);
}

// ---- Dispatching

void CCTouchDispatcher::processCallbackRequestsToTheDispatcher() {
  // Pending settings are installed before the flagged sorts, so a re-sort requested during the
  // dispatch already uses a new comparator, algorithm or reverse flag.
  if (actionToDo_.processStandardHandlersFirstFlag) {
    processStandardHandlersFirst_ = actionToDo_.processStandardHandlersFirstArg;
    actionToDo_.processStandardHandlersFirstFlag = false;
  }
  if (actionToDo_.sortingAlgorithmFlag) {
    sortingAlgorithm_ = actionToDo_.sortingAlgorithmArg;
    actionToDo_.sortingAlgorithmFlag = false;
  }
  if (actionToDo_.reversePriorityFlag) {
    reversePriorityFlag = actionToDo_.reversePriorityArg;
    actionToDo_.reversePriorityFlag = false;
  }
  if (actionToDo_.usersComparatorFlag) {
    usersComparator_ = actionToDo_.usersComparatorArg;
    actionToDo_.usersComparatorFlag = false;
  }
  forceSetPriority();
  // Deferred debug listings run last, over lists that are already pruned, extended and sorted.
  if (actionToDo_.targetedDebugLogFlag) {
    actionToDo_.targetedDebugLogFlag = false;
    printDebugLog(actionToDo_.targetedDebugLogArg, kCCTouchDispatcherTargeted);
  }
  if (actionToDo_.standardDebugLogFlag) {
    actionToDo_.standardDebugLogFlag = false;
    printDebugLog(actionToDo_.standardDebugLogArg, kCCTouchDispatcherStandard);
  }
}

// Runs after each dispatch, once unlocked. Marked handlers go first; queued additions are then
// inserted under the comparator and reverse flag still installed, and only afterwards are pending
// settings and sorts applied.
void CCTouchDispatcher::safeProcessing() {
  forceRemoveMarkedDelegates();
  // The queue is taken first: an addition that fails its assertion leaves nothing half-queued behind.
  os::Ref<CCArray> queued(handlersToDo_);
  handlersToDo_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(30); }));
  for (uint64_t i = 0; i < queued->count(); ++i) {
    auto* entry = static_cast<CCHandlersToDo*>(queued->data->items[i]);
    // An entry's kind 1 maps back to the standard list; any other kind maps to the targeted one.
    forceAddHandler(entry->handler(), entry->arg(),
                    entry->type() == 1 ? kCCTouchDispatcherStandard : kCCTouchDispatcherTargeted);
  }
  processCallbackRequestsToTheDispatcher();
}

// Each touch walks the targeted list in order. On began the delegate decides, and a true answer
// claims the touch. Later phases go only to handlers that hold the claim, the optional method only
// when its bit is enabled, and ended or cancelled drops the claim.
void CCTouchDispatcher::processTargetedHandlers(const CCTouchSet& touches, UIEvent* event, uint32_t touchType,
                                                ccTouchDispatchData& localData) {
  if (localData.targetedHandlersCount == 0) return;
  const int32_t bit = localData.helper->type;
  for (UITouch* touch : touches) {
    // The list does not change while locked; its count is read each time all the same.
    for (uint64_t i = 0; i < targetedHandlers_->count(); ++i) {
      auto* handler = static_cast<CCTargetedTouchHandler*>(handlerAt(targetedHandlers_, i));
      // Disabled handlers neither see nor claim the touch, and any claims they already hold are
      // not released here.
      if (handler->disable()) continue;
      // Keeps the handler alive through the delegate's calls.
      os::Ref<CCTargetedTouchHandler> keep(handler);
      CCTargetedTouchDelegate* delegate = handler->targetedDelegate();
      bool claimed = false;
      if (touchType == kCCTouchBegan) {
        // ccTouchBegan is the required method, so it is called without checking the enabled bit.
        claimed = delegate->ccTouchBegan(touch, event);
        if (claimed) handler->claimTouch(touch);
      } else if (handler->hasClaimed(touch)) {
        claimed = true;
        if (handler->enabledSelectors() & bit) {
          switch (touchType) {
            case kCCTouchMoved:
              delegate->ccTouchMoved(touch, event);
              break;
            case kCCTouchEnded:
              delegate->ccTouchEnded(touch, event);
              break;
            case kCCTouchCancelled:
              delegate->ccTouchCancelled(touch, event);
              break;
            default:
              break;
          }
        }
        if (touchType == kCCTouchEnded || touchType == kCCTouchCancelled) handler->releaseTouch(touch);
      }
      // A swallowing handler that claimed the touch ends the walk for it, so lower handlers never
      // see the touch. When standard handlers exist, the touch is also taken out of the set they
      // will receive; this matters only when targeted handlers run first.
      if (claimed && handler->swallowsTouches()) {
        if (localData.needsMutableSet) {
          auto& set = localData.mutableTouches;
          set.erase(std::remove(set.begin(), set.end(), touch), set.end());
        }
        break;
      }
    }
  }
}

// Standard handlers receive the remaining touch set once each, skipped when disabled or lacking
// the phase's bit. Nothing is called if the set is empty, for example when every touch was
// swallowed.
void CCTouchDispatcher::processStandardHandlers(UIEvent* event, ccTouchDispatchData& localData) {
  const CCTouchSet& touches = localData.standardTouches();
  if (localData.standardHandlersCount == 0 || touches.empty()) return;
  const int32_t bit = localData.helper->type;
  // The helper's offset within handlerHelperData_ is the phase code, because init fills that array
  // by phase.
  const uint32_t kind = static_cast<uint32_t>(localData.helper - handlerHelperData_);
  for (uint64_t i = 0; i < standardHandlers_->count(); ++i) {
    auto* handler = static_cast<CCStandardTouchHandler*>(handlerAt(standardHandlers_, i));
    if (handler->disable() || !(handler->enabledSelectors() & bit)) continue;
    os::Ref<CCStandardTouchHandler> keep(handler);
    CCStandardTouchDelegate* delegate = handler->standardDelegate();
    switch (kind) {
      case kCCTouchBegan:
        delegate->ccTouchesBegan(touches, event);
        break;
      case kCCTouchMoved:
        delegate->ccTouchesMoved(touches, event);
        break;
      case kCCTouchEnded:
        delegate->ccTouchesEnded(touches, event);
        break;
      case kCCTouchCancelled:
        delegate->ccTouchesCancelled(touches, event);
        break;
      default:
        break;
    }
  }
}

// The dispatcher keeps itself alive through the callbacks, which may purge the shared instance.
// While locked_ is set, additions, removals, sorts and settings requested by delegates are
// deferred, so both lists keep their membership and order during the walk.
void CCTouchDispatcher::touches(const CCTouchSet& touches, UIEvent* event, uint32_t touchType) {
  CCAssert(touchType < kCCTouchMax, "Invalid idx value");
  os::Ref<CCTouchDispatcher> keep(this);
  locked_ = true;

  ccTouchDispatchData localData;
  localData.targetedHandlersCount = static_cast<uint32_t>(targetedHandlers_->count());
  localData.standardHandlersCount = static_cast<uint32_t>(standardHandlers_->count());
  // The touch set is copied only when both lists have handlers, the only case in which swallowing
  // must hide touches from standard handlers.
  localData.needsMutableSet = localData.targetedHandlersCount && localData.standardHandlersCount;
  localData.touches = &touches;
  if (localData.needsMutableSet) localData.mutableTouches = touches;
  localData.helper = &handlerHelperData_[touchType];

  // Reads the installed setting, so a change requested during this dispatch applies from the next
  // one.
  if (!processStandardHandlersFirst_) {
    processTargetedHandlers(touches, event, touchType, localData);
    processStandardHandlers(event, localData);
  } else {
    processStandardHandlers(event, localData);
    processTargetedHandlers(touches, event, touchType, localData);
  }

  locked_ = false;
  safeProcessing();
}

// Used when dispatching is off. For each ended or cancelled touch, every targeted handler's claim
// is released, and handlers that held one, are enabled and implement the cancel method get
// ccTouchCancelled; standard handlers get nothing.
void CCTouchDispatcher::cancelClaimedTouches(const CCTouchSet& touches, UIEvent* event) {
  os::Ref<CCTouchDispatcher> keep(this);
  locked_ = true;
  for (UITouch* touch : touches) {
    for (uint64_t i = 0; i < targetedHandlers_->count(); ++i) {
      auto* handler = static_cast<CCTargetedTouchHandler*>(handlerAt(targetedHandlers_, i));
      // The release happens before the disable check, so disabled handlers lose their claims too
      // and no claim outlives the touch.
      if (!handler->releaseTouch(touch)) continue;
      if (handler->disable() || !(handler->enabledSelectors() & kCCTouchSelectorCancelledBit)) continue;
      os::Ref<CCTargetedTouchHandler> keepHandler(handler);
      handler->targetedDelegate()->ccTouchCancelled(touch, event);
    }
  }
  locked_ = false;
  safeProcessing();
}

// With dispatching off, began and moved touches are dropped entirely, while ended and cancelled
// ones still clear claims through cancelClaimedTouches.
void CCTouchDispatcher::touchesBegan(const CCTouchSet& touches, UIEvent* event) {
  if (dispatchEvents_) this->touches(touches, event, kCCTouchBegan);
}

void CCTouchDispatcher::touchesMoved(const CCTouchSet& touches, UIEvent* event) {
  if (dispatchEvents_) this->touches(touches, event, kCCTouchMoved);
}

void CCTouchDispatcher::touchesEnded(const CCTouchSet& touches, UIEvent* event) {
  if (dispatchEvents_) {
    this->touches(touches, event, kCCTouchEnded);
  } else {
    cancelClaimedTouches(touches, event);
  }
}

void CCTouchDispatcher::touchesCancelled(const CCTouchSet& touches, UIEvent* event) {
  if (dispatchEvents_) {
    this->touches(touches, event, kCCTouchCancelled);
  } else {
    cancelClaimedTouches(touches, event);
  }
}
