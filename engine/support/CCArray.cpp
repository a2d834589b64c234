/*
 * Wraps a ccArray of object pointers, reached through data, with creation, access, sorting and
 * bulk calls on its elements. The factories create the array and run an initialiser, and the other
 * methods expect data to have been set by one. The sorts work in place on data->items: the
 * insertion sorts and the swap-based merge sort only move pointers, while sortUsingFunction writes
 * each slot through a helper that balances retains and is reached from an ObjectComparator through
 * sortUsingSelector.
 */
#include "engine/support/CCArray.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "os/foundation/Assert.h"

CCArray* CCArray::array() { return os::create<CCArray>(); }

CCArray* CCArray::arrayWithCapacity(uint64_t capacity) {
  return os::create<CCArray>([&](CCArray* a) { return a->initWithCapacity(capacity); });
}

CCArray* CCArray::arrayWithArray(CCArray* other) {
  return os::create<CCArray>([&](CCArray* a) { return a->initWithArray(other); });
}

bool CCArray::init() { return initWithCapacity(2); }

bool CCArray::initWithCapacity(uint64_t capacity) {
  data = ccArrayNew(capacity);
  return data != nullptr;
}

bool CCArray::initWithArray(CCArray* other) {
  // Capacity is taken from the source's count, and the append still resizes if needed.
  if (!initWithCapacity(other->count())) return false;
  addObjectsFromArray(other);
  return true;
}

CCArray::~CCArray() { ccArrayFree(data); }

os::Object* CCArray::objectAtIndex(uint64_t index) const {
  CCAssert(index < data->count, os::format("index out of range in objectAtIndex(%d), index %i",
                                           static_cast<int>(data->count), static_cast<int>(index)));
  return data->items[index];
}

os::Object* CCArray::lastObject() const { return data->count > 0 ? data->items[data->count - 1] : nullptr; }

// Scales a random() result by 2^31 into [0, 1): a value of 2^30 with count 10 gives 5. Near the
// top the float rounds to 1.0 and the index would equal count, so it is clamped to count - 1.
uint64_t CCArray::randomIndexForValue(long value, uint64_t count) {
  float r = static_cast<float>(value) / 2147483648.0f;
  auto index = static_cast<uint64_t>(r * static_cast<float>(count));
  return index < count ? index : count - 1;
}

os::Object* CCArray::randomObject() const {
  if (data->count == 0) return nullptr;
  return data->items[randomIndexForValue(random(), data->count)];
}

std::vector<os::Ref<os::Object>> CCArray::getNSArray() const { return {begin(), end()}; }

bool CCArray::isEqualToArray(const CCArray* other) const {
  if (data->count == 0) return true;
  if (!other || other->count() < data->count) return false;
  for (uint64_t i = 0; i < data->count; ++i) {
    if (data->items[i] != other->data->items[i]) return false;
  }
  return true;
}

void CCArray::addObjectsFromArray(CCArray* other) { ccArrayAppendArrayWithResize(data, other->data); }

void CCArray::removeLastObject() {
  CCAssert(data->count > 0, "no objects added");
  ccArrayRemoveObjectAtIndex(data, data->count - 1);
}

void CCArray::exchangeObject(const os::Object* object1, const os::Object* object2) {
  // Both objects must be present or nothing changes; the same object found twice swaps with
  // itself.
  uint64_t index1 = indexOfObject(object1);
  if (index1 == NSNotFound) return;
  uint64_t index2 = indexOfObject(object2);
  if (index2 == NSNotFound) return;
  ccArraySwapObjectsAtIndexes(data, index1, index2);
}

void CCArray::replaceObjectAtIndex(uint64_t index, os::Object* object) {
  // At index == count the insertion alone would pass and the removal would hit a slot past the elements.
  CCAssert(index < data->count, "Invalid index. Out of bounds");
  // Inserting pushes the old object to index + 1, which is then removed: replacing index 2 of [a,
  // b, c] with x gives [a, b, x, c], then [a, b, x].
  ccArrayInsertObjectAtIndex(data, object, index);
  ccArrayRemoveObjectAtIndex(data, index + 1);
}

void CCArray::reverseObjects() {
  uint64_t n = data->count;
  if (n < 2) return;
  // Swaps mirrored pairs: with 5 elements, (0, 4) and (1, 3), leaving the middle in place.
  for (uint64_t i = 0; i < n / 2; ++i) ccArraySwapObjectsAtIndexes(data, i, n - 1 - i);
}

void CCArray::makeObjectsPerformSelector(const os::Selector& selector) const {
  for (uint64_t i = 0; i < data->count; ++i) selector.invoke(data->items[i]);
}

void CCArray::makeObjectsPerformSelector(const os::Selector& selector, os::Object* object) const {
  for (uint64_t i = 0; i < data->count; ++i) selector.invoke(data->items[i], object);
}

void CCArray::makeObjectPerformSelectorWithArrayObjects(os::Object* object, const os::Selector& selector) const {
  for (uint64_t i = 0; i < data->count; ++i) selector.invoke(object, data->items[i]);
}

void CCArray::insertionSortUsingCFuncComparator(CFuncComparator comparator) {
  os::Object** x = data->items;
  int64_t n = static_cast<int64_t>(data->count);
  if (n < 2) return;
  for (int64_t i = 1; i < n; ++i) {
    // Only a comparator result of exactly 1 moves an element left, so equal elements keep their
    // order.
    for (int64_t j = i; j > 0 && comparator(&x[j - 1], &x[j]) == 1; --j) std::swap(x[j - 1], x[j]);
  }
}

void CCArray::qsortUsingCFuncComparator(CFuncComparator comparator) {
  // The comparator receives pointers to the element slots; std::qsort gives no stability
  // guarantee.
  std::qsort(data->items, data->count, sizeof(os::Object*), comparator);
}

void CCArray::mergesortLUsingCFuncComparator(CFuncComparator comparator) {
  int64_t n = static_cast<int64_t>(data->count);
  std::unique_ptr<os::Object*[]> scratch(new os::Object*[n / 2 + 1]);
  if (n < 2) return;
  os::Object** x = data->items;
  // Bottom-up merge with runs aligned to the end: for 5 elements, width 1 merges (3, 4) and (1,
  // 2), width 2 merges [1, 2] with [3, 4], and width 4 merges [0] with [1..4]. The left run, at
  // most n / 2 elements, is copied to scratch and merged back by swaps, and ties take the left run
  // first.
  for (int64_t w = 1; w < n; w *= 2) {
    for (int64_t m = n - 1 - w; m >= 0; m -= 2 * w) {
      int64_t lo = std::max<int64_t>(m - w + 1, 0);
      std::copy(x + lo, x + m + 1, scratch.get());
      int64_t k = lo, i = 0, j = m + 1;
      while (k < j && j <= m + w) {
        if (comparator(&scratch[i], &x[j]) > 0) {
          std::swap(x[k], x[j]);
          ++j;
        } else {
          std::swap(x[k], scratch[i]);
          ++i;
        }
        ++k;
      }
      while (k < j) {
        std::swap(x[k], scratch[i]);
        ++i;
        ++k;
      }
    }
  }
}

void CCArray::insertionSort(const ObjectComparator& comparator) {
  os::Object** x = data->items;
  int64_t n = static_cast<int64_t>(data->count);
  if (n < 2) return;
  for (int64_t i = 1; i < n; ++i) {
    for (int64_t j = i; j > 0 && comparator(x[j - 1], x[j]) == 1; --j) std::swap(x[j - 1], x[j]);
  }
}

void CCArray::sortUsingSelector(const ObjectComparator& comparator) {
  sortUsingFunction(
      [](os::Object* a, os::Object* b, void* context) {
        // The comparator travels as the context pointer and is only read through it.
        return (*static_cast<const ObjectComparator*>(context))(a, b);
      },
      const_cast<ObjectComparator*>(&comparator));
}

void CCArray::sortUsingFunction(ContextComparator function, void* context) {
  int64_t n = static_cast<int64_t>(data->count);
  if (n < 2) return;
  std::unique_ptr<os::Object*[]> scratch(new os::Object*[n / 2 + 1]);
  // Every element holds one extra retain while slots are overwritten, so none dies half-way.
  for (int64_t i = 0; i < n; ++i) data->items[i]->retain();
  // put retains the new object before releasing the old one, so rewriting a slot with the same
  // object keeps it alive. Each pass writes a permutation, so the extra retains taken above keep
  // overwritten elements alive until they land in a slot again.
  auto put = [this](int64_t k, os::Object* object) {
    os::Object*& slot = data->items[k];
    object->retain();
    slot->release();
    slot = object;
  };
  for (int64_t w = 1; w < n; w *= 2) {
    for (int64_t m = n - 1 - w; m >= 0; m -= 2 * w) {
      int64_t lo = std::max<int64_t>(m - w + 1, 0);
      for (int64_t s = lo; s <= m; ++s) scratch[s - lo] = objectAtIndex(static_cast<uint64_t>(s));
      int64_t k = lo, i = 0, j = m + 1;
      while (k < j && j <= m + w) {
        os::Object* a = objectAtIndex(static_cast<uint64_t>(j));
        // Uses the same run layout as mergesortLUsingCFuncComparator: the left element is written
        // when function(right, left) is 1, otherwise the right one.
        if (function(a, scratch[i], context) == 1) {
          put(k, scratch[i]);
          ++i;
        } else {
          put(k, a);
          ++j;
        }
        ++k;
      }
      while (k < j) {
        put(k, scratch[i]);
        ++i;
        ++k;
      }
    }
  }
  // Drops the retain taken before the passes, once each object sits in one slot again.
  for (int64_t i = 0; i < n; ++i) data->items[i]->release();
}

CCArray* CCArray::copyWithZone(void*) const {
  return os::createOwned<CCArray>([&](CCArray* a) { return a->initWithArray(const_cast<CCArray*>(this)); });
}

std::string CCArray::description() const {
  std::string text = os::format("<%s = %08X> = ( ", "CCArray",
                                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
  // Null elements print as (null), and every entry, the last one too, ends with a comma and a
  // space.
  for (os::Object* object : *this) text += os::format("%s, ", object ? object->description().c_str() : "(null)");
  return text + ")";
}
