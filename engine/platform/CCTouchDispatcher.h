#pragma once
// Receives the GL view's touch events and hands them to the registered delegates. Targeted delegates are asked
// about each touch in priority order (lower first unless the order is reversed); one that claims a touch in its
// began call receives that touch's moves and its end or cancellation, and when it swallows, later delegates never
// see it. Standard delegates then receive the event's touch set minus the swallowed touches.
//
// A dispatch locks the dispatcher: additions, removals, re-sorts and setting changes requested meanwhile (by the
// delegates themselves, typically) are queued or flagged and applied when the dispatch ends.
//
// Beyond adding and removing delegates, one general operation (alterTouchHandler) counts, reads and changes
// handlers chosen by delegate, tag, priority, disable value or removal mark with a comparison operator; the named
// operations below are its wrappers. Codes: list type 0 targeted, 1 standard (any other value picks the targeted
// list); touch kind 0 began, 1 moved, 2 ended, 3 cancelled; sorting 0 insertion (default), 1 quicksort, 2 merge
// sort, 3 none. Search fields: 0 delegate, 1 and 6 priority, 2 tag, 3 disable, 4 and 7 removal mark, 5 swallow
// flag, 8 not marked, 9 every handler, 10 debug listing. Alter fields: 1 priority (re-sort now), 2 tag, 3 disable,
// 4 mark for removal (remove now), 5 swallow flag, 6 priority (re-sort later), 7 mark for removal (remove later),
// 8 and 9 count, 10 debug listing. Operators: 0 never, 1 always, 2 !=, 3 ==, 4 >=, 5 >, 6 <=, 7 < (against arg1),
// 8-15 two comparisons joined by "and", 16-23 the same joined by "or".
//
// While dispatching is switched off (during a scene transition) events reach nobody, with one exception: a touch
// that ends or is cancelled meanwhile is reported as cancelled to the targeted delegates that claimed it, so that
// none of them waits for it forever.

#include <cstdint>

#include "engine/platform/CCHandlersToDo.h"
#include "engine/platform/CCTouchDelegateProtocol.h"
#include "engine/platform/CCTouchHandler.h"
#include "engine/platform/EAGLTouchDelegate.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

// List types.
inline constexpr int32_t kCCTouchDispatcherTargeted = 0;
inline constexpr int32_t kCCTouchDispatcherStandard = 1;

// Touch kinds.
inline constexpr uint32_t kCCTouchBegan = 0;
inline constexpr uint32_t kCCTouchMoved = 1;
inline constexpr uint32_t kCCTouchEnded = 2;
inline constexpr uint32_t kCCTouchCancelled = 3;
inline constexpr uint32_t kCCTouchMax = 4;

// Selector bits of the touch kinds.
inline constexpr int32_t kCCTouchSelectorBeganBit = 1 << 0;
inline constexpr int32_t kCCTouchSelectorMovedBit = 1 << 1;
inline constexpr int32_t kCCTouchSelectorEndedBit = 1 << 2;
inline constexpr int32_t kCCTouchSelectorCancelledBit = 1 << 3;
inline constexpr int32_t kCCTouchSelectorAllBits = 15;

// Sorting algorithms.
inline constexpr int32_t kCCTouchDispatcherSortInsertion = 0;
inline constexpr int32_t kCCTouchDispatcherSortQuick = 1;
inline constexpr int32_t kCCTouchDispatcherSortMerge = 2;
inline constexpr int32_t kCCTouchDispatcherSortNone = 3;

// The methods and selector bit of one touch kind.
struct ccTouchHandlerHelperData {
  os::Selector touchesSel;  // the standard delegates' method
  os::Selector touchSel;    // the targeted delegates' method
  int32_t type = 0;         // the selector bit
};

// A handler order: handed the addresses of two handler slots, answers -1 (first before second), 0 or 1.
using CCTouchHandlerComparator = CCArray::CFuncComparator;

// The default order: by priority, lower first (higher first with the reverse flag set).
int ccTouchHandlerComparePriority(const void* first, const void* second);

// Whether x satisfies one or two comparisons: first comparison against a1 and, when `andFlag` is 0 or 1, the second
// against a2 joined by and (1) or or (0); -1 as `andFlag` means one comparison only. Comparison codes 0 never,
// 1 always, 2 !=, 3 ==, 4 >=, 5 >, 6 <=, 7 <.
bool ccTouchFieldMatches(int32_t x, int32_t firstComparison, int32_t a1, int32_t andFlag, int32_t secondComparison,
                         int32_t a2);

// What waits for the end of a dispatch.
struct ccTouchDispatcherActionToDo {
  int32_t targetedRemoval = 0;
  int32_t standardRemoval = 0;
  bool processStandardHandlersFirstFlag = false;
  bool processStandardHandlersFirstArg = false;
  bool sortingAlgorithmFlag = false;
  int32_t sortingAlgorithmArg = 0;
  bool reversePriorityFlag = false;
  bool reversePriorityArg = false;
  bool usersComparatorFlag = false;
  CCTouchHandlerComparator usersComparatorArg = nullptr;
  int32_t targetedPriority = 0;
  int32_t standardPriority = 0;
  bool targetedDebugLogFlag = false;
  int32_t targetedDebugLogArg = 0;
  bool standardDebugLogFlag = false;
  int32_t standardDebugLogArg = 0;
};

// What one dispatch hands its two passes.
struct ccTouchDispatchData {
  uint32_t targetedHandlersCount = 0;
  uint32_t standardHandlersCount = 0;
  bool needsMutableSet = false;
  const CCTouchSet* touches = nullptr;  // the event's set
  CCTouchSet mutableTouches;            // the copy when needsMutableSet
  const ccTouchHandlerHelperData* helper = nullptr;

  // The set the standard handlers see.
  const CCTouchSet& standardTouches() const { return needsMutableSet ? mutableTouches : *touches; }
};

class CCTouchDispatcher : public os::Object, public EAGLTouchDelegate {
 public:
  // The dispatcher, made on first use under a lock.
  static CCTouchDispatcher* sharedDispatcher();
  // Releases the dispatcher; the next sharedDispatcher() makes a fresh one (tests).
  static void purgeSharedDispatcher();

  // Fails the singleton assertion when one exists.
  CCTouchDispatcher();
  bool init();

  // ---- Lists

  // Sorts one handler list with the chosen algorithm and order.
  void rearrangeHandlers(CCArray* array);
  // Re-sorts the lists whose re-sort flag is set, clearing the flags.
  void forceSetPriority();
  // The standard list for 1, the targeted list for anything else.
  CCArray* arrayForType(int32_t type) const;
  // Empties the list at once; answers how many handlers it held.
  int32_t forceRemoveAllObjects(int32_t type);
  // At once outside a dispatch; during one, every handler not yet marked is marked and removed at its end.
  int32_t removeAllDelegates(int32_t type);
  void removeAllDelegates();
  // Takes up to n handlers marked for removal out of the list, from its end.
  void forceRemoveOfMarkedHandlers(int32_t type, int32_t n);
  void forceRemoveMarkedDelegates();
  // The queue's type for a list type: 1 for 1, else 0.
  int32_t toDoAddType(int32_t type) const;

  // Debug listing hooks: they print nothing.
  void debugLog(int32_t type, int32_t nr, CCTouchHandler* handler, int32_t formatType);
  void debugLog(int32_t type, int32_t nr, CCHandlersToDo* handlerToDo, int32_t formatType);

  // One alteration of one handler (or queued handler); raises the counter when it counts.
  void fieldToAlter(int32_t field, int32_t value, CCTouchHandler* handler, int32_t type, int32_t* action);
  void fieldToAlter(int32_t field, int32_t value, CCHandlersToDo* handlerToDo, int32_t* action);

  // Flags the list for re-sorting; re-sorts at once outside a dispatch.
  void sortDelegates(int32_t type);
  // Removes the list's marked handlers now: -1 while locked or for a type other than 0 and 1, else how many the
  // counter held.
  int32_t removeToDoDelegates(int32_t type);
  // What follows an alteration that counted.
  void actionProcessing(int32_t field, int32_t type, int32_t action);

  // The general operation: for the handlers of the list (and the queued ones) that match the search, applies the
  // alteration. Answers how many counted, or -1 for a nil delegate with search field 0.
  int32_t alterTouchHandler(int32_t type, os::Object* delegate, int32_t fieldToSearch, int32_t arg1, int32_t arg2,
                            int32_t op, int32_t fieldToAlter, int32_t value);

  // ---- Adding

  // Inserts now: sorted (doNotSort 0) or appended. Asserts "Delegate already added to touch dispatcher." for a
  // delegate already in the sorted list, "Delegate already added to touch dispatcher!" for a handler already in an
  // unsorted one. A handler marked for removal is not added.
  void forceAddHandler(CCTouchHandler* handler, int32_t doNotSort, int32_t type);
  // Queues the addition for the end of the dispatch.
  void safelyAddHandler(CCTouchHandler* handler, int32_t doNotSort, int32_t type);
  // Queued while locked, else at once; nothing for null.
  void add(CCTouchHandler* handler, int32_t doNotSort, int32_t type);

  // The delegate must also be the named kind of delegate.
  void addStandardDelegate(os::Object* delegate, int32_t priority, int32_t tag, int32_t disable, int32_t doNotSort);
  void addStandardDelegate(os::Object* delegate, int32_t priority);
  void addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches, int32_t tag,
                           int32_t disable, int32_t doNotSort);
  void addTargetedDelegate(os::Object* delegate, int32_t priority, bool swallowsTouches);

  bool locked() const { return locked_; }

  // ---- Settings (while locked they wait for the end of the dispatch; the getters answer the waiting value)

  void setProcessStandardHandlersFirst(bool first);
  bool processStandardHandlersFirst() const;
  void setSortingAlgorithm(int32_t algorithm);
  int32_t sortingAlgorithm() const;
  void setReversePriority(bool reverse);
  bool reversePriority() const;
  void setUsersComparator(CCTouchHandlerComparator comparator);
  CCTouchHandlerComparator usersComparator() const;

  // A field of the delegate's handler (the last queued one wins): 1 for field 0, its value for 1-7; -1 when there
  // is none. Asserts "Got nil touch delegate!".
  int32_t retrieveField(int32_t field, os::Object* delegate, int32_t type);

  // ---- Counting, reading, disabling, removing and setting by criteria

  int32_t countDelegatesUsage(int32_t type);
  int32_t countDelegateUsage(os::Object* delegate, int32_t type);
  int32_t countTagUsage(int32_t tag, int32_t type);
  int32_t countPriorityUsage(int32_t priority, int32_t type);
  int32_t countDisableUsage(int32_t disable, int32_t type);
  int32_t countFieldUsage(int32_t field, int32_t fieldValue, int32_t type);
  int32_t retrievePriorityField(os::Object* delegate, int32_t type);
  int32_t retrieveTagField(os::Object* delegate, int32_t type);
  int32_t retrieveDisableField(os::Object* delegate, int32_t type);
  int32_t disableDelegate(os::Object* delegate, int32_t disable, int32_t type);
  int32_t disableAllDelegates(int32_t disable, int32_t type);
  int32_t disableDelegatesWithTag(int32_t tag, int32_t disable, int32_t type);
  int32_t disableDelegatesWithPriority(int32_t priority, int32_t disable, int32_t type);
  int32_t disableRemovedDelegates(int32_t disable, int32_t type);
  int32_t disableDelegatesWithField(int32_t field, int32_t arg1, int32_t arg2, int32_t op, int32_t disable,
                                    int32_t type);
  // From both lists; during a dispatch the delegate keeps receiving that dispatch.
  void removeDelegate(os::Object* delegate);
  int32_t removeDelegate(os::Object* delegate, bool delay, int32_t type);
  int32_t removeDelegatesWithTag(int32_t tag, bool delay, int32_t type);
  int32_t removeDelegatesWithPriority(int32_t priority, bool delay, int32_t type);
  // -1 and nothing else for search field 0.
  int32_t removeDelegatesWithField(int32_t field, int32_t arg1, int32_t arg2, int32_t op, bool delay, int32_t type);
  // In both lists.
  void setPriority(int32_t priority, os::Object* delegate);
  int32_t setPriority(int32_t priority, os::Object* delegate, bool delay, int32_t type);
  int32_t setTag(int32_t tag, os::Object* delegate, int32_t type);
  int32_t setDisable(int32_t disable, os::Object* delegate, int32_t type);
  int32_t setRemove(os::Object* delegate, bool delay, int32_t type);
  int32_t setField(int32_t field, int32_t newValue, os::Object* delegate, int32_t type);
  int32_t setTagForPriority(int32_t priority, int32_t newTag, int32_t type);
  int32_t setPriorityForTag(int32_t tag, int32_t newPriority, bool delay, int32_t type);
  int32_t setDelegatesField(int32_t field, int32_t newValue, int32_t ifField, int32_t arg1, int32_t arg2, int32_t op,
                            int32_t type);
  int32_t printDebugLog(int32_t format, int32_t type);
  // With afterEvents during a dispatch: waits for its end and answers -1.
  int32_t printDebugLog(int32_t format, bool afterEvents, int32_t type);

  // ---- Dispatching

  // Applies what waited in actionToDo.
  void processCallbackRequestsToTheDispatcher();
  // The end-of-dispatch work: marked removals, queued additions, waiting settings.
  void safeProcessing();
  void processTargetedHandlers(const CCTouchSet& touches, UIEvent* event, uint32_t touchType,
                               ccTouchDispatchData& localData);
  void processStandardHandlers(UIEvent* event, ccTouchDispatchData& localData);
  // One dispatch. Asserts "Invalid idx value" for a kind above 3.
  void touches(const CCTouchSet& touches, UIEvent* event, uint32_t touchType);

  void touchesBegan(const CCTouchSet& touches, UIEvent* event) override;
  void touchesMoved(const CCTouchSet& touches, UIEvent* event) override;
  void touchesEnded(const CCTouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const CCTouchSet& touches, UIEvent* event) override;

  bool dispatchEvents() const { return dispatchEvents_; }
  void setDispatchEvents(bool dispatch) { dispatchEvents_ = dispatch; }

  // ---- Inspection

  CCArray* targetedHandlers() const { return targetedHandlers_; }
  CCArray* standardHandlers() const { return standardHandlers_; }
  CCArray* handlersToDo() const { return handlersToDo_; }
  const ccTouchDispatcherActionToDo& actionToDo() const { return actionToDo_; }
  const ccTouchHandlerHelperData& handlerHelperData(uint32_t kind) const { return handlerHelperData_[kind]; }

 protected:
  ~CCTouchDispatcher() override;

 private:
  // Whether the handler matches the search; `listType` is the list's type (or the queued entry's).
  bool matches(CCTouchHandler* handler, int32_t listType, os::Object* delegate, int32_t field, int32_t arg1,
               int32_t arg2, int32_t op) const;
  // A field's value of a handler: false when it has none.
  static bool fieldValue(CCTouchHandler* handler, int32_t listType, int32_t field, int32_t& value);
  // Ends and cancellations that arrive while dispatching is off: each claiming targeted delegate hears that its
  // touch was cancelled.
  void cancelClaimedTouches(const CCTouchSet& touches, UIEvent* event);

  os::Ref<CCArray> targetedHandlers_;
  os::Ref<CCArray> standardHandlers_;
  os::Ref<CCArray> handlersToDo_;
  bool dispatchEvents_ = true;
  bool processStandardHandlersFirst_ = false;
  bool locked_ = false;
  ccTouchDispatcherActionToDo actionToDo_;
  int32_t sortingAlgorithm_ = kCCTouchDispatcherSortInsertion;
  CCTouchHandlerComparator usersComparator_ = nullptr;
  ccTouchHandlerHelperData handlerHelperData_[kCCTouchMax];
};
