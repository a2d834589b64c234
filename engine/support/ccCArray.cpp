/*
 * Both array kinds share templates that work on any record with count, capacity and items, so
 * growth, search and gap closing behave the same for objects and plain values. The ccArray
 * functions add a retain on every store and a release on every removal, while the ccCArray
 * functions only move pointers. Plain appends write at index count without checking room, so
 * callers first use EnsureExtraCapacity or the WithResize forms. Removals by index expect an index
 * below count and do not check it.
 */
#include "engine/support/ccCArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "os/foundation/Assert.h"

namespace {

template <class Record>
Record* newRecord(uint64_t capacity) {
  // A requested capacity of 0 still gets one slot, which keeps every later doubling above zero.
  capacity = std::max<uint64_t>(capacity, 1);
  auto* arr = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (!arr) return nullptr;
  arr->count = 0;
  arr->capacity = capacity;
  // calloc zero-fills the block, so slots past count read as null until they are written.
  arr->items = static_cast<decltype(arr->items)>(std::calloc(capacity, sizeof(*arr->items)));
  // When the block cannot be had, the half-built record is freed, so a caller sees null as the
  // only failure answer.
  if (!arr->items) {
    std::free(arr);
    return nullptr;
  }
  return arr;
}

template <class Record>
void doubleCapacity(Record* arr) {
  uint64_t newCapacity = arr->capacity * 2;
  // Growth is refused (null) when doubling overflows uint64_t or the byte count would not fit in
  // size_t; either case reaches the assert below.
  void* grown = newCapacity > arr->capacity && newCapacity <= SIZE_MAX / sizeof(*arr->items)
                    ? std::realloc(arr->items, newCapacity * sizeof(*arr->items))
                    : nullptr;
  CCAssert(grown != nullptr, "ccArrayDoubleCapacity failed. Not enough memory");
  arr->capacity = newCapacity;
  arr->items = static_cast<decltype(arr->items)>(grown);
}

template <class Record>
void ensureExtraCapacity(Record* arr, uint64_t extra) {
  while (arr->capacity < arr->count + extra) doubleCapacity(arr);
}

template <class Record, class Value>
uint64_t indexOf(const Record* arr, const Value* value) {
  // Linear scan from the front comparing pointers, so the first of several duplicates is the one
  // found.
  for (uint64_t i = 0; i < arr->count; ++i) {
    if (arr->items[i] == value) return i;
  }
  return NSNotFound;
}

// Moves the slots after `index` down by one, over the freed slot.
template <class Record>
void closeGap(Record* arr, uint64_t index) {
  // Callers lower count before calling, so count - index is the number of slots after the removed
  // one. For count 5 and index 1, count becomes 4 and slots 2 to 4 move to 1 to 3; removing index
  // 4 moves nothing.
  uint64_t remaining = arr->count - index;
  if (remaining > 0) std::memmove(&arr->items[index], &arr->items[index + 1], remaining * sizeof(*arr->items));
}

}  // namespace

ccArray* ccArrayNew(uint64_t capacity) { return newRecord<ccArray>(capacity); }

void ccArrayFree(ccArray* arr) {
  if (!arr) return;
  // Every held retain is given back before the block goes.
  ccArrayRemoveAllObjects(arr);
  std::free(arr->items);
  std::free(arr);
}

void ccArrayDoubleCapacity(ccArray* arr) { doubleCapacity(arr); }

void ccArrayEnsureExtraCapacity(ccArray* arr, uint64_t extra) { ensureExtraCapacity(arr, extra); }

void ccArrayShrink(ccArray* arr) {
  // Skipped when there is no spare slot, or when an empty array already holds its single slot; an
  // empty array keeps one slot, so the block never becomes zero-sized.
  if (arr->capacity > arr->count && !(arr->count == 0 && arr->capacity == 1)) {
    uint64_t newCapacity = std::max<uint64_t>(arr->count, 1);
    void* shrunk = std::realloc(arr->items, newCapacity * sizeof(*arr->items));
    CCAssert(shrunk != nullptr, "could not reallocate the memory");
    arr->capacity = newCapacity;
    arr->items = static_cast<os::Object**>(shrunk);
  }
}

uint64_t ccArrayGetIndexOfObject(const ccArray* arr, const os::Object* object) { return indexOf(arr, object); }

bool ccArrayContainsObject(const ccArray* arr, const os::Object* object) {
  return ccArrayGetIndexOfObject(arr, object) != NSNotFound;
}

void ccArrayAppendObject(ccArray* arr, os::Object* object) {
  arr->items[arr->count] = os::retain(object);
  arr->count++;
}

void ccArrayAppendObjectWithResize(ccArray* arr, os::Object* object) {
  ccArrayEnsureExtraCapacity(arr, 1);
  ccArrayAppendObject(arr, object);
}

void ccArrayAppendArray(ccArray* arr, const ccArray* plus) {
  // Read the count first: appending an array to itself must copy only what was there.
  uint64_t n = plus->count;
  for (uint64_t i = 0; i < n; ++i) ccArrayAppendObject(arr, plus->items[i]);
}

void ccArrayAppendArrayWithResize(ccArray* arr, const ccArray* plus) {
  ccArrayEnsureExtraCapacity(arr, plus->count);
  ccArrayAppendArray(arr, plus);
}

void ccArrayInsertObjectAtIndex(ccArray* arr, os::Object* object, uint64_t index) {
  CCAssert(index <= arr->count, "Invalid index. Out of bounds");
  // Room for one more is made before the move, since shifting needs a spare slot at the end.
  ccArrayEnsureExtraCapacity(arr, 1);
  uint64_t remaining = arr->count - index;
  // Inserting at index count moves nothing and acts as an append.
  if (remaining > 0) std::memmove(&arr->items[index + 1], &arr->items[index], remaining * sizeof(*arr->items));
  arr->items[index] = os::retain(object);
  arr->count++;
}

void ccArraySwapObjectsAtIndexes(ccArray* arr, uint64_t index1, uint64_t index2) {
  CCAssert(index1 < arr->count, "(1) Invalid index. Out of bounds");
  CCAssert(index2 < arr->count, "(2) Invalid index. Out of bounds");
  // Equal indexes are allowed and leave the array unchanged.
  std::swap(arr->items[index1], arr->items[index2]);
}

void ccArrayRemoveAllObjects(ccArray* arr) {
  while (arr->count > 0) {
    arr->count--;
    os::release(arr->items[arr->count]);
  }
}

void ccArrayRemoveObjectAtIndex(ccArray* arr, uint64_t index) {
  os::release(arr->items[index]);
  arr->count--;
  closeGap(arr, index);
}

void ccArrayFastRemoveObjectAtIndex(ccArray* arr, uint64_t index) {
  os::release(arr->items[index]);
  // Order is not kept: with count 5 and index 1, slot 1 receives slot 4 and count becomes 4;
  // removing the last index copies it onto itself.
  uint64_t last = --arr->count;
  arr->items[index] = arr->items[last];
}

void ccArrayRemoveObject(ccArray* arr, const os::Object* object) {
  uint64_t index = ccArrayGetIndexOfObject(arr, object);
  if (index != NSNotFound) ccArrayRemoveObjectAtIndex(arr, index);
}

void ccArrayFastRemoveObject(ccArray* arr, const os::Object* object) {
  uint64_t index = ccArrayGetIndexOfObject(arr, object);
  if (index != NSNotFound) ccArrayFastRemoveObjectAtIndex(arr, index);
}

void ccArrayRemoveArray(ccArray* arr, const ccArray* minus) {
  // Each element of minus removes one occurrence, so an object listed twice there removes two
  // occurrences from arr.
  for (uint64_t i = 0; i < minus->count; ++i) ccArrayRemoveObject(arr, minus->items[i]);
}

ccCArray* ccCArrayNew(uint64_t capacity) { return newRecord<ccCArray>(capacity); }

void ccCArrayFree(ccCArray* arr) {
  if (!arr) return;
  std::free(arr->items);
  std::free(arr);
}

void ccCArrayDoubleCapacity(ccCArray* arr) { doubleCapacity(arr); }

void ccCArrayEnsureExtraCapacity(ccCArray* arr, uint64_t extra) { ensureExtraCapacity(arr, extra); }

uint64_t ccCArrayGetIndexOfValue(const ccCArray* arr, const void* value) { return indexOf(arr, value); }

bool ccCArrayContainsValue(const ccCArray* arr, const void* value) {
  return ccCArrayGetIndexOfValue(arr, value) != NSNotFound;
}

void ccCArrayInsertValueAtIndex(ccCArray* arr, void* value, uint64_t index) {
  CCAssert(index < arr->capacity && index <= arr->count && arr->count < arr->capacity,
           "ccCArrayInsertValueAtIndex: invalid index");
  // The assert above guarantees one free slot past count, which this move fills.
  uint64_t remaining = arr->count - index;
  if (remaining > 0) std::memmove(&arr->items[index + 1], &arr->items[index], remaining * sizeof(*arr->items));
  arr->items[index] = value;
  arr->count++;
}

void ccCArrayAppendValue(ccCArray* arr, void* value) {
  arr->items[arr->count] = value;
  arr->count++;
}

void ccCArrayAppendValueWithResize(ccCArray* arr, void* value) {
  ccCArrayEnsureExtraCapacity(arr, 1);
  ccCArrayAppendValue(arr, value);
}

// Only count is reset; old pointers stay in the slots but are never read.
void ccCArrayRemoveAllValues(ccCArray* arr) { arr->count = 0; }

void ccCArrayRemoveValueAtIndex(ccCArray* arr, uint64_t index) {
  // Count is lowered first so closeGap sees how many slots follow the removed one.
  arr->count--;
  closeGap(arr, index);
}

void ccCArrayFastRemoveValueAtIndex(ccCArray* arr, uint64_t index) {
  uint64_t last = --arr->count;
  arr->items[index] = arr->items[last];
}

void ccCArrayRemoveValue(ccCArray* arr, const void* value) {
  uint64_t index = ccCArrayGetIndexOfValue(arr, value);
  if (index != NSNotFound) ccCArrayRemoveValueAtIndex(arr, index);
}
