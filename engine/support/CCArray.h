#pragma once
// The engine's ordered, retaining object array: the object face of one ccArray record. Node children, the batch
// node's descendants and the touch handler lists are CCArrays; hot paths read and change `data` directly.
//
// Range-for walks the elements in one batch straight off the record (fast enumeration): do not change the array
// while walking it.

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/support/ccCArray.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

class CCArray : public os::Object {
 public:
  // A comparator handed pointers to two element slots (qsort style): 1 when the first belongs after the second,
  // 0 equal, -1 before.
  using CFuncComparator = int (*)(const void* slot1, const void* slot2);
  // An element comparing itself with another element (a comparison method): the same three results.
  using ObjectComparator = std::function<int64_t(os::Object* receiver, os::Object* other)>;
  // A comparison function with a context.
  using ContextComparator = int64_t (*)(os::Object* a, os::Object* b, void* context);

  // Owned record; made by the initialiser, freed with the array.
  ccArray* data = nullptr;

  static CCArray* array();
  static CCArray* arrayWithCapacity(uint64_t capacity);
  static CCArray* arrayWithArray(CCArray* other);
  // A platform array: any range of object pointers or retaining handles.
  template <class Range>
  static CCArray* arrayWithNSArray(const Range& objects) {
    return os::create<CCArray>([&](CCArray* a) { return a->initWithNSArray(objects); });
  }

  virtual bool init();
  virtual bool initWithCapacity(uint64_t capacity);
  bool initWithArray(CCArray* other);
  template <class Range>
  bool initWithNSArray(const Range& objects) {
    if (!initWithCapacity(static_cast<uint64_t>(std::size(objects)))) return false;
    addObjectsFromNSArray(objects);
    return true;
  }

  uint64_t count() const { return data->count; }
  uint64_t capacity() const { return data->capacity; }
  uint64_t indexOfObject(const os::Object* object) const { return ccArrayGetIndexOfObject(data, object); }
  // Asserts "index out of range in objectAtIndex(<count>), index <index>" for an index not below count.
  os::Object* objectAtIndex(uint64_t index) const;
  bool containsObject(const os::Object* object) const { return ccArrayContainsObject(data, object); }
  // The last element, or null when empty.
  os::Object* lastObject() const;
  // An element picked with random(), or null when empty.
  os::Object* randomObject() const;
  // The index randomObject picks for a value of random(): the integer part of (value / 2^31) × count, worked in
  // single precision, kept below count (single precision can round up to count itself).
  static uint64_t randomIndexForValue(long value, uint64_t count);
  // A platform array of the elements in order (the handles retain them).
  std::vector<os::Ref<os::Object>> getNSArray() const;
  // Yes when empty; else yes when every element equals the other array's element at the same index (identity,
  // the root object's equality). A shorter other array answers no.
  bool isEqualToArray(const CCArray* other) const;

  void addObject(os::Object* object) { ccArrayAppendObjectWithResize(data, object); }
  void addObjectsFromArray(CCArray* other);
  template <class Range>
  void addObjectsFromNSArray(const Range& objects) {
    ccArrayEnsureExtraCapacity(data, static_cast<uint64_t>(std::size(objects)));
    for (const auto& object : objects) ccArrayAppendObject(data, static_cast<os::Object*>(object));
  }
  void insertObject(os::Object* object, uint64_t index) { ccArrayInsertObjectAtIndex(data, object, index); }

  void removeObject(const os::Object* object) { ccArrayRemoveObject(data, object); }
  void removeObjectAtIndex(uint64_t index) { ccArrayRemoveObjectAtIndex(data, index); }
  void fastRemoveObject(const os::Object* object) { ccArrayFastRemoveObject(data, object); }
  void fastRemoveObjectAtIndex(uint64_t index) { ccArrayFastRemoveObjectAtIndex(data, index); }
  void removeObjectsInArray(CCArray* other) { ccArrayRemoveArray(data, other->data); }
  // Asserts "no objects added" when empty.
  void removeLastObject();
  void removeAllObjects() { ccArrayRemoveAllObjects(data); }

  // Swaps the first occurrences of the two objects; nothing happens when either is absent.
  void exchangeObject(const os::Object* object1, const os::Object* object2);
  void exchangeObjectAtIndex(uint64_t index1, uint64_t index2) { ccArraySwapObjectsAtIndexes(data, index1, index2); }
  // Puts the object in place of the element at index (below count, else "Invalid index. Out of bounds").
  void replaceObjectAtIndex(uint64_t index, os::Object* object);
  void reverseObjects();
  void reduceMemoryFootprint() { ccArrayShrink(data); }

  void makeObjectsPerformSelector(const os::Selector& selector) const;
  void makeObjectsPerformSelector(const os::Selector& selector, os::Object* object) const;
  // Sends the selector to `object` once per element, with the element as the argument.
  void makeObjectPerformSelectorWithArrayObjects(os::Object* object, const os::Selector& selector) const;

  os::Object** begin() const { return data->items; }
  os::Object** end() const { return data->items + data->count; }

  // Moves an element down while the comparator answers exactly 1 for it and its left neighbour.
  void insertionSortUsingCFuncComparator(CFuncComparator comparator);
  void qsortUsingCFuncComparator(CFuncComparator comparator);
  // Stable merge sort.
  void mergesortLUsingCFuncComparator(CFuncComparator comparator);
  // Insertion sort where the left neighbour compares itself with the element being moved.
  void insertionSort(const ObjectComparator& comparator);
  template <class T>
  void insertionSort(int64_t (T::*method)(T*)) {
    insertionSort(comparatorFor(method));
  }
  // Merge sort with a comparison method of the elements.
  void sortUsingSelector(const ObjectComparator& comparator);
  template <class T>
  void sortUsingSelector(int64_t (T::*method)(T*)) {
    sortUsingSelector(comparatorFor(method));
  }
  // Merge sort with a comparison function; an element of the later run that compares equal to one of the earlier
  // run is placed first, so equal elements do not keep their order.
  void sortUsingFunction(ContextComparator function, void* context);

  // A new owned array sharing (and retaining) the elements.
  CCArray* copyWithZone(void* zone = nullptr) const;
  CCArray* copy() const { return copyWithZone(nullptr); }

  std::string description() const override;

 protected:
  ~CCArray() override;

 private:
  template <class T>
  static ObjectComparator comparatorFor(int64_t (T::*method)(T*)) {
    return [method](os::Object* a, os::Object* b) {
      return (static_cast<T*>(a)->*method)(static_cast<T*>(b));
    };
  }
};
