#pragma once
// Plain growable arrays beneath CCArray and the scheduler, action manager, node and batch-node code.
//
// ccArray holds object references: every slot in use holds one retain on its object (the same object may stand at
// several indexes, each with its own retain). ccCArray holds plain pointer-sized values that are never retained.
// Both keep `count` used slots at the front of a block of `capacity` slots; capacity is never below 1 and grows only
// by doubling. Searches compare identity (the pointer), never equality.

#include <cstdint>

#include "os/foundation/Object.h"

// Answer of an index search that found nothing: the largest signed 64-bit value.
inline constexpr uint64_t NSNotFound = static_cast<uint64_t>(INT64_MAX);

struct ccArray {
  uint64_t count;
  uint64_t capacity;
  os::Object** items;
};

// A new record with a zero-filled block of max(capacity, 1) slots and count 0.
ccArray* ccArrayNew(uint64_t capacity);
// Releases every element (last to first), then frees the block and the record. Null is accepted.
void ccArrayFree(ccArray* arr);
// Doubles the capacity; asserts "ccArrayDoubleCapacity failed. Not enough memory" when the block cannot grow.
void ccArrayDoubleCapacity(ccArray* arr);
// Doubles until count + extra elements fit.
void ccArrayEnsureExtraCapacity(ccArray* arr, uint64_t extra);
// Gives back spare slots: capacity becomes max(count, 1). Asserts "could not reallocate the memory" on failure.
void ccArrayShrink(ccArray* arr);

// First index holding this very object, or NSNotFound.
uint64_t ccArrayGetIndexOfObject(const ccArray* arr, const os::Object* object);
bool ccArrayContainsObject(const ccArray* arr, const os::Object* object);

// Stores the object (retained) at index count; the caller has made room.
void ccArrayAppendObject(ccArray* arr, os::Object* object);
// Makes room for one more, then appends.
void ccArrayAppendObjectWithResize(ccArray* arr, os::Object* object);
// Appends every element of `plus` in order (each retained once more); the caller has made room.
void ccArrayAppendArray(ccArray* arr, const ccArray* plus);
// Makes room for all of `plus`, then appends it.
void ccArrayAppendArrayWithResize(ccArray* arr, const ccArray* plus);
// Inserts at index (index <= count, else "Invalid index. Out of bounds"), growing when full; later elements move up.
void ccArrayInsertObjectAtIndex(ccArray* arr, os::Object* object, uint64_t index);
// Exchanges two slots; both indexes must be below count ("(1) ..." / "(2) Invalid index. Out of bounds").
void ccArraySwapObjectsAtIndexes(ccArray* arr, uint64_t index1, uint64_t index2);

// Releases every element, last to first; count is already lowered while each release runs. The block stays.
void ccArrayRemoveAllObjects(ccArray* arr);
// Releases the element at index (which must be below count) and closes the gap, keeping the order.
void ccArrayRemoveObjectAtIndex(ccArray* arr, uint64_t index);
// Releases the element at index (below count) and moves the last element into its slot.
void ccArrayFastRemoveObjectAtIndex(ccArray* arr, uint64_t index);
// Removes the first occurrence of the object, when present.
void ccArrayRemoveObject(ccArray* arr, const os::Object* object);
void ccArrayFastRemoveObject(ccArray* arr, const os::Object* object);
// For each element of `minus` in order, removes its first occurrence from arr.
void ccArrayRemoveArray(ccArray* arr, const ccArray* minus);

struct ccCArray {
  uint64_t count;
  uint64_t capacity;
  void** items;
};

ccCArray* ccCArrayNew(uint64_t capacity);
// Frees the block and the record (the values are not owned). Null is accepted.
void ccCArrayFree(ccCArray* arr);
void ccCArrayDoubleCapacity(ccCArray* arr);
void ccCArrayEnsureExtraCapacity(ccCArray* arr, uint64_t extra);
uint64_t ccCArrayGetIndexOfValue(const ccCArray* arr, const void* value);
bool ccCArrayContainsValue(const ccCArray* arr, const void* value);
// Inserts at index, moving later values up; never grows the block. Refused with
// "ccCArrayInsertValueAtIndex: invalid index" when the index is not below the capacity, lies beyond the last value,
// or the block is already full (the move would run past its end).
void ccCArrayInsertValueAtIndex(ccCArray* arr, void* value, uint64_t index);
// Stores the value at index count; the caller has made room.
void ccCArrayAppendValue(ccCArray* arr, void* value);
void ccCArrayAppendValueWithResize(ccCArray* arr, void* value);
void ccCArrayRemoveAllValues(ccCArray* arr);
void ccCArrayRemoveValueAtIndex(ccCArray* arr, uint64_t index);
void ccCArrayFastRemoveValueAtIndex(ccCArray* arr, uint64_t index);
void ccCArrayRemoveValue(ccCArray* arr, const void* value);
