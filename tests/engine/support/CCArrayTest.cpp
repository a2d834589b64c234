/*
 * Exercises CCArray and the plain ccCArray pointer block with GoogleTest. Items are counted
 * objects, so their retainCount readings show how many references each array operation takes or
 * gives back, and their destructor can log names to check release order. Each fixture test gets a
 * fresh autorelease pool and five items A to E valued 1 to 5. Arrays made with CCArray::array()
 * are left to that pool. Failed preconditions raise os::AssertionError, and assertionText captures
 * its text so tests can match the message and then check that nothing changed.
 */
#include "engine/support/CCArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"

namespace {

// An element that knows its value and records when it dies.
struct Item : os::Object {
  // When set, each destroyed Item appends its name here; it must be reset before the pointed-to
  // vector goes out of scope.
  static inline std::vector<std::string>* deaths = nullptr;
  std::string name;
  int value = 0;
  int calls = 0;
  os::Object* lastArgument = nullptr;
  bool init() { return true; }
  ~Item() override {
    if (deaths) deaths->push_back(name);
  }
  void poke() { ++calls; }
  void take(os::Object* argument) {
    ++calls;
    lastArgument = argument;
  }
  // Three-way result of -1, 0 or 1 on value, used both as a selector comparator and through
  // compareItems.
  int64_t compare(Item* other) { return value < other->value ? -1 : (value > other->value ? 1 : 0); }
  std::string description() const override { return name; }
};

// Returns an owned item holding one reference, which the caller must release.
Item* makeItem(const std::string& name, int value = 0) {
  Item* item = os::createOwned<Item>();
  item->name = name;
  item->value = value;
  return item;
}

// Owns a handful of items (one reference each) for the length of a test.
struct Items {
  // Each entry carries the single reference taken by makeItem, so a retainCount of 1 means no
  // array holds that item.
  std::vector<Item*> all;
  Item* add(const std::string& name, int value = 0) {
    all.push_back(makeItem(name, value));
    return all.back();
  }
  ~Items() {
    for (Item* item : all) item->release();
  }
};

// Every name is followed by a space, so an empty array gives an empty string.
std::string names(const CCArray* array) {
  std::string text;
  for (os::Object* object : *array) text += static_cast<Item*>(object)->name + " ";
  return text;
}

// Yields the message of an os::AssertionError thrown by action, or an empty string when action
// returns normally; other exceptions pass through.
std::string assertionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const os::AssertionError& error) {
    return error.what();
  }
  return "";
}

class CCArrayTest : public ::testing::Test {
 protected:
  // Declared before items, so it is destroyed after them; default member initializers below run in
  // order, making A to E after items exists.
  os::AutoreleasePool pool;
  Items items;
  Item* a = items.add("A", 1);
  Item* b = items.add("B", 2);
  Item* c = items.add("C", 3);
  Item* d = items.add("D", 4);
  Item* e = items.add("E", 5);

  // Each occurrence is one addObject, so an item listed twice gains two retains.
  CCArray* arrayOf(std::initializer_list<Item*> elements) {
    CCArray* array = CCArray::array();
    for (Item* item : elements) array->addObject(item);
    return array;
  }
};

TEST_F(CCArrayTest, CapacityStartsAsAskedAndOnlyDoubles) {
  CCArray* array = CCArray::array();
  // A default array starts with two slots; asking for zero still gives one.
  EXPECT_EQ(array->capacity(), 2u);
  EXPECT_EQ(CCArray::arrayWithCapacity(0)->capacity(), 1u);
  array->addObject(a);
  array->addObject(b);
  EXPECT_EQ(array->capacity(), 2u);
  array->addObject(c);
  // The third add finds both slots full and doubles 2 to 4.
  EXPECT_EQ(array->capacity(), 4u);

  // A bulk add doubles as often as needed before copying: 2 -> 16 for nine elements.
  CCArray* nine = CCArray::arrayWithCapacity(9);
  for (int i = 0; i < 9; ++i) nine->addObject(i % 2 ? a : b);
  CCArray* target = CCArray::array();
  target->addObjectsFromArray(nine);
  // Nine elements against two slots: 2 to 4 to 8 to 16, in one growth before the copy.
  EXPECT_EQ(target->capacity(), 16u);
  EXPECT_EQ(target->count(), 9u);
  EXPECT_EQ(a->retainCount(), 1u + 4 + 4 + 1);  // ours, nine's four, target's four, array's one

  // Appending an array to itself copies what was there once.
  array->addObjectsFromArray(array);
  EXPECT_EQ(names(array), "A B C A B C ");
}

TEST_F(CCArrayTest, ShrinkingGivesBackSpareSlotsOnly) {
  CCArray* array = CCArray::array();
  array->addObject(a);
  array->removeObject(a);
  EXPECT_EQ(array->count(), 0u);
  EXPECT_EQ(array->capacity(), 2u);
  array->reduceMemoryFootprint();
  // Shrinks to the count but never below one slot, so an empty array ends with capacity 1 and a
  // second call changes nothing.
  EXPECT_EQ(array->capacity(), 1u);
  array->reduceMemoryFootprint();
  EXPECT_EQ(array->capacity(), 1u);

  CCArray* three = arrayOf({a, b, c});
  three->reduceMemoryFootprint();
  // Three elements in four slots shrink to exactly three, order untouched.
  EXPECT_EQ(three->capacity(), 3u);
  EXPECT_EQ(names(three), "A B C ");
}

TEST_F(CCArrayTest, RetainsEachOccurrenceAndReleasesOnRemoval) {
  CCArray* array = arrayOf({a, b, a});
  // One reference from items plus one for each of the two slots holding a.
  EXPECT_EQ(a->retainCount(), 3u);
  EXPECT_EQ(b->retainCount(), 2u);

  array->removeObject(a);  // first occurrence only
  EXPECT_EQ(names(array), "B A ");
  EXPECT_EQ(a->retainCount(), 2u);

  array->removeObject(c);  // absent: nothing changes
  EXPECT_EQ(array->count(), 2u);

  // Index 1 shifts A right; index 3 equals the count and appends at the end.
  array->insertObject(c, 1);
  array->insertObject(d, 3);
  EXPECT_EQ(names(array), "B C A D ");
  EXPECT_EQ(c->retainCount(), 2u);

  // Swaps the first slots found for b and d; retain counts stay the same because no element enters
  // or leaves.
  array->exchangeObject(b, d);
  EXPECT_EQ(names(array), "D C A B ");
  array->exchangeObject(b, e);  // e absent: nothing happens
  array->exchangeObjectAtIndex(0, 1);
  EXPECT_EQ(names(array), "C D A B ");
  EXPECT_EQ(b->retainCount(), 2u);
  EXPECT_EQ(d->retainCount(), 2u);

  array->removeLastObject();
  EXPECT_EQ(b->retainCount(), 1u);
  array->removeAllObjects();
  EXPECT_EQ(array->count(), 0u);
  // Emptying keeps the four slots already allocated.
  EXPECT_EQ(array->capacity(), 4u);
  for (Item* item : {a, b, c, d}) EXPECT_EQ(item->retainCount(), 1u) << item->name;
}

TEST_F(CCArrayTest, RemovalKeepsOrFillsTheGap) {
  CCArray* array = arrayOf({a, b, c});
  // The last element fills the gap: A B C becomes C B rather than B C.
  array->fastRemoveObjectAtIndex(0);
  EXPECT_EQ(names(array), "C B ");
  EXPECT_EQ(a->retainCount(), 1u);

  CCArray* ordered = arrayOf({a, b, c, d});
  ordered->removeObjectAtIndex(1);
  EXPECT_EQ(names(ordered), "A C D ");
  // From A C D, removing A moves D into slot 0.
  ordered->fastRemoveObject(a);
  EXPECT_EQ(names(ordered), "D C ");
  ordered->fastRemoveObject(e);
  EXPECT_EQ(names(ordered), "D C ");

  CCArray* many = arrayOf({a, b, a, c, d});
  // Removes one occurrence per listed object, the first: A B A C D loses its first A and D, and e
  // is ignored.
  many->removeObjectsInArray(arrayOf({a, d, e}));
  EXPECT_EQ(names(many), "B A C ");
}

TEST_F(CCArrayTest, ReplaceRetainsTheNewAndReleasesTheOld) {
  CCArray* array = arrayOf({a, b, c});
  array->replaceObjectAtIndex(1, d);
  EXPECT_EQ(names(array), "A D C ");
  EXPECT_EQ(b->retainCount(), 1u);
  EXPECT_EQ(d->retainCount(), 2u);
  // An index equal to the count is refused before e is retained or the array changes.
  EXPECT_EQ(assertionText([&] { array->replaceObjectAtIndex(3, e); }), "Invalid index. Out of bounds");
  EXPECT_EQ(e->retainCount(), 1u);
  EXPECT_EQ(names(array), "A D C ");
}

TEST_F(CCArrayTest, ReverseSwapsEnds) {
  // With an odd count the middle element stays where it is; with even counts every element moves.
  CCArray* five = arrayOf({a, b, c, d, e});
  five->reverseObjects();
  EXPECT_EQ(names(five), "E D C B A ");
  CCArray* four = arrayOf({a, b, c, d});
  four->reverseObjects();
  EXPECT_EQ(names(four), "D C B A ");
  CCArray* one = arrayOf({a});
  one->reverseObjects();
  EXPECT_EQ(names(one), "A ");
}

TEST_F(CCArrayTest, AssertionTexts) {
  CCArray* array = arrayOf({a, b});
  EXPECT_EQ(assertionText([&] { array->objectAtIndex(2); }), "index out of range in objectAtIndex(2), index 2");
  // Insertion accepts indexes up to the count, so 3 on a two-element array is refused, and c gains
  // no reference.
  EXPECT_EQ(assertionText([&] { array->insertObject(c, 3); }), "Invalid index. Out of bounds");
  EXPECT_EQ(assertionText([&] { array->exchangeObjectAtIndex(2, 0); }), "(1) Invalid index. Out of bounds");
  EXPECT_EQ(assertionText([&] { array->exchangeObjectAtIndex(0, 5); }), "(2) Invalid index. Out of bounds");
  EXPECT_EQ(assertionText([] { CCArray::array()->removeLastObject(); }), "no objects added");
  EXPECT_EQ(c->retainCount(), 1u);
}

TEST_F(CCArrayTest, LookupsOfEmptyAndFilledArrays) {
  CCArray* empty = CCArray::array();
  EXPECT_EQ(empty->lastObject(), nullptr);
  EXPECT_EQ(empty->randomObject(), nullptr);
  EXPECT_EQ(empty->indexOfObject(a), NSNotFound);
  // The not-found marker is the largest signed 64-bit value.
  EXPECT_EQ(NSNotFound, 0x7FFFFFFFFFFFFFFFu);

  CCArray* array = arrayOf({a, b, a});
  EXPECT_EQ(array->indexOfObject(a), 0u);
  EXPECT_TRUE(array->containsObject(b));
  EXPECT_FALSE(array->containsObject(c));
  EXPECT_EQ(array->lastObject(), a);
  // With a listed twice and b once, every draw must be one of those two objects.
  for (int i = 0; i < 50; ++i) {
    os::Object* picked = array->randomObject();
    EXPECT_TRUE(picked == a || picked == b);
  }
}

TEST(CCArrayRandom, IndexStaysBelowCount) {
  // The largest values of random() round to 1.0 in single precision; the index must stay below count.
  const long largest = 0x7FFFFFFF;
  for (uint64_t count : {1u, 2u, 3u, 7u, 1000u, 1u << 25}) {
    // For every count, the extreme raw values must map to the first and last index.
    EXPECT_EQ(CCArray::randomIndexForValue(largest, count), count - 1) << count;
    EXPECT_EQ(CCArray::randomIndexForValue(0, count), 0u) << count;
  }
  // Half of the range scaled by 4 lands on index 2.
  EXPECT_EQ(CCArray::randomIndexForValue(0x40000000, 4), 2u);  // exactly one half
}

TEST_F(CCArrayTest, EqualityLooksOnlyAsFarAsTheReceiver) {
  CCArray* empty = CCArray::array();
  // Only the receiver's elements are compared, so an empty receiver equals any array.
  EXPECT_TRUE(empty->isEqualToArray(arrayOf({a})));
  CCArray* ab = arrayOf({a, b});
  EXPECT_TRUE(ab->isEqualToArray(arrayOf({a, b, c})));
  EXPECT_FALSE(ab->isEqualToArray(arrayOf({a, c})));
  // A receiver longer than the argument is never equal.
  EXPECT_FALSE(ab->isEqualToArray(arrayOf({a})));
}

TEST_F(CCArrayTest, CopiesAndPlatformArraysShareTheElements) {
  CCArray* array = arrayOf({a, b});
  CCArray* copy = array->copy();
  // The copy retains each element once more, so a goes from 2 to 3 and back after release.
  EXPECT_EQ(copy->retainCount(), 1u);  // owned, not autoreleased
  EXPECT_EQ(names(copy), "A B ");
  EXPECT_EQ(a->retainCount(), 3u);
  copy->release();
  EXPECT_EQ(a->retainCount(), 2u);

  {
    // Each Ref holds its own reference; the block ends so those are dropped before the later
    // checks.
    std::vector<os::Ref<os::Object>> platform = array->getNSArray();
    ASSERT_EQ(platform.size(), 2u);
    EXPECT_EQ(platform[1].get(), b);
    EXPECT_EQ(b->retainCount(), 3u);
    CCArray* back = CCArray::arrayWithNSArray(platform);
    // Built to exactly the source size.
    EXPECT_EQ(back->capacity(), 2u);
    EXPECT_EQ(names(back), "A B ");
  }
  std::vector<Item*> raw{c, d, e};
  CCArray* fromRaw = CCArray::arrayWithNSArray(raw);
  EXPECT_EQ(names(fromRaw), "C D E ");
  EXPECT_EQ(CCArray::arrayWithArray(fromRaw)->capacity(), 3u);
}

TEST_F(CCArrayTest, DeallocReleasesLastToFirst) {
  std::vector<std::string> deaths;
  Item::deaths = &deaths;
  CCArray* array = CCArray::array();
  for (const char* name : {"x", "y", "z"}) {
    Item* item = makeItem(name);
    array->addObject(item);
    // After this release the array holds the only reference to each new item.
    item->release();
  }
  // Draining deallocates the autoreleased array, which releases its elements from last to first.
  pool.drain();
  // Cleared before the local vector dies, since the fixture items are destroyed later and would
  // otherwise write to it.
  Item::deaths = nullptr;
  EXPECT_EQ(deaths, (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(CCArrayTest, SendsSelectorsInIndexOrder) {
  CCArray* array = arrayOf({a, b, a});
  array->makeObjectsPerformSelector(OS_SELECTOR(Item, poke));
  // Each slot is visited, so a, listed twice, is poked twice.
  EXPECT_EQ(a->calls, 2);
  EXPECT_EQ(b->calls, 1);
  array->makeObjectsPerformSelector(OS_SELECTOR(Item, take), c);
  EXPECT_EQ(b->lastArgument, c);
  // d is called once per element with that element as argument, so after three calls it holds the
  // last, a.
  array->makeObjectPerformSelectorWithArrayObjects(d, OS_SELECTOR(Item, take));
  EXPECT_EQ(d->calls, 3);
  EXPECT_EQ(d->lastArgument, a);  // the last element
}

TEST_F(CCArrayTest, DescriptionListsTheElements) {
  CCArray* empty = CCArray::array();
  // The heading prints the low 32 bits of the array's address as eight hex digits.
  std::string heading = os::format("<CCArray = %08X> = ( ",
                                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(empty) & 0xFFFFFFFFu));
  EXPECT_EQ(empty->description(), heading + ")");
  std::string text = arrayOf({a, b})->description();
  // Every element is followed by ", ", including the last, before the closing parenthesis.
  EXPECT_EQ(text.substr(text.size() - 7), "A, B, )");
}

// Receives pointers to slots, each holding an Item*, as C array sort routines pass them.
int compareSlots(const void* p, const void* q) {
  int x = (*static_cast<Item* const*>(p))->value;
  int y = (*static_cast<Item* const*>(q))->value;
  return x < y ? -1 : (x > y ? 1 : 0);
}
// Says "after" with 2, which the insertion sort does not take as a reason to move.
int compareSlotsWithTwo(const void* p, const void* q) { return compareSlots(p, q) * 2; }

// Ignores the context pointer and defers to Item::compare.
int64_t compareItems(os::Object* p, os::Object* q, void*) {
  return static_cast<Item*>(p)->compare(static_cast<Item*>(q));
}

class CCArraySortTest : public CCArrayTest {
 protected:
  // Random values with many ties; the names record the original order.
  CCArray* shuffled(int n, unsigned seed) {
    std::mt19937 rng(seed);
    CCArray* array = CCArray::array();
    for (int i = 0; i < n; ++i) {
      Item* item = makeItem(std::to_string(i), static_cast<int>(rng() % 7));
      array->addObject(item);
      item->release();
    }
    return array;
  }
  static std::vector<std::pair<int, std::string>> contents(const CCArray* array) {
    std::vector<std::pair<int, std::string>> out;
    for (os::Object* object : *array) out.emplace_back(static_cast<Item*>(object)->value, static_cast<Item*>(object)->name);
    return out;
  }
  // The expected result of any stable sort by value, against which ties are checked by name.
  static std::vector<std::pair<int, std::string>> stablySorted(const CCArray* array) {
    auto out = contents(array);
    std::stable_sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.first < y.first; });
    return out;
  }
  static bool valuesAscend(const CCArray* array) {
    auto out = contents(array);
    return std::is_sorted(out.begin(), out.end(), [](auto& x, auto& y) { return x.first < y.first; });
  }
};

TEST_F(CCArraySortTest, StableSortsKeepEqualElementsInOrder) {
  for (int n : {0, 1, 2, 3, 5, 8, 13, 64, 100}) {
    CCArray* merge = shuffled(n, 7 + n);
    auto expected = stablySorted(merge);
    // Merge sort, insertion sort and the selector insertion sort must all keep tied elements in
    // their earlier order.
    merge->mergesortLUsingCFuncComparator(compareSlots);
    EXPECT_EQ(contents(merge), expected) << n;

    CCArray* insertion = shuffled(n, 7 + n);
    insertion->insertionSortUsingCFuncComparator(compareSlots);
    EXPECT_EQ(contents(insertion), expected) << n;

    CCArray* bySelector = shuffled(n, 7 + n);
    bySelector->insertionSort(&Item::compare);
    EXPECT_EQ(contents(bySelector), expected) << n;

    CCArray* quick = shuffled(n, 7 + n);
    quick->qsortUsingCFuncComparator(compareSlots);
    // Quick sort is held only to ascending values, not to the order of ties.
    EXPECT_TRUE(valuesAscend(quick)) << n;
  }

  Item* a3 = items.add("3a", 3);
  Item* one = items.add("1", 1);
  Item* b3 = items.add("3b", 3);
  CCArray* small = arrayOf({a3, one, b3});
  small->mergesortLUsingCFuncComparator(compareSlots);
  // The two elements valued 3 keep 3a before 3b.
  EXPECT_EQ(names(small), "1 3a 3b ");
}

TEST_F(CCArraySortTest, InsertionSortMovesOnlyOnExactlyOne) {
  CCArray* array = arrayOf({c, a, b});
  array->insertionSortUsingCFuncComparator(compareSlotsWithTwo);
  // Every comparison returns -2, 0 or 2, so nothing moves and C A B stays as given.
  EXPECT_EQ(names(array), "C A B ");
}

TEST_F(CCArraySortTest, AccessorMergeSortPutsTheLaterOfEqualsFirst) {
  for (int n : {0, 1, 2, 5, 17, 100}) {
    CCArray* array = shuffled(n, 11 + n);
    std::vector<os::Object*> before(array->begin(), array->end());
    array->sortUsingFunction(compareItems, nullptr);
    EXPECT_TRUE(valuesAscend(array)) << n;
    std::vector<os::Object*> after(array->begin(), array->end());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << n;  // a permutation
    // Sorting neither adds nor drops references: only the array's own remains.
    for (os::Object* object : *array) EXPECT_EQ(object->retainCount(), 1u);  // only the array holds them
  }

  Item* first = items.add("1a", 1);
  Item* second = items.add("1b", 1);
  CCArray* ties = arrayOf({first, second});
  ties->sortUsingFunction(compareItems, nullptr);
  // With equal values, this sort puts the later element first, giving 1b before 1a.
  EXPECT_EQ(names(ties), "1b 1a ");

  CCArray* bySelector = arrayOf({e, c, a, d, b});
  bySelector->sortUsingSelector(&Item::compare);
  EXPECT_EQ(names(bySelector), "A B C D E ");
  // c keeps its items reference and one from the array after sorting.
  EXPECT_EQ(c->retainCount(), 2u);
}

TEST(ccCArray, InsertShiftsValuesAndNeverGrows) {
  ccCArray* arr = ccCArrayNew(4);
  int v[5];
  // Traced inserts: [v0], then [v1 v0], then [v1 v2 v0], then v3 appended at count 3, filling all
  // four slots.
  ccCArrayInsertValueAtIndex(arr, &v[0], 0);
  ccCArrayInsertValueAtIndex(arr, &v[1], 0);
  ccCArrayInsertValueAtIndex(arr, &v[2], 1);
  ccCArrayInsertValueAtIndex(arr, &v[3], 3);
  ASSERT_EQ(arr->count, 4u);
  EXPECT_EQ(arr->items[0], &v[1]);
  EXPECT_EQ(arr->items[1], &v[2]);
  EXPECT_EQ(arr->items[2], &v[0]);
  EXPECT_EQ(arr->items[3], &v[3]);
  EXPECT_EQ(ccCArrayGetIndexOfValue(arr, &v[0]), 2u);

  // Full block, index beyond the capacity, or a gap past the last value: refused, nothing written.
  EXPECT_EQ(assertionText([&] { ccCArrayInsertValueAtIndex(arr, &v[4], 0); }),
            "ccCArrayInsertValueAtIndex: invalid index");
  // Removing v2 keeps order: [v1 v0 v3], count 3.
  ccCArrayRemoveValue(arr, &v[2]);
  EXPECT_EQ(assertionText([&] { ccCArrayInsertValueAtIndex(arr, &v[4], 4); }),
            "ccCArrayInsertValueAtIndex: invalid index");
  // Removing index 0 keeps order: [v0 v3], count 2, so index 3 would leave a gap.
  ccCArrayRemoveValueAtIndex(arr, 0);
  EXPECT_EQ(assertionText([&] { ccCArrayInsertValueAtIndex(arr, &v[4], 3); }),
            "ccCArrayInsertValueAtIndex: invalid index");
  EXPECT_EQ(arr->count, 2u);
  EXPECT_EQ(arr->capacity, 4u);
  EXPECT_EQ(arr->items[0], &v[0]);
  EXPECT_EQ(arr->items[1], &v[3]);

  // Count goes 2 to 5; the third append finds four slots full and doubles capacity to 8.
  ccCArrayAppendValueWithResize(arr, &v[4]);
  ccCArrayAppendValueWithResize(arr, &v[4]);
  ccCArrayAppendValueWithResize(arr, &v[4]);
  EXPECT_EQ(arr->capacity, 8u);
  // The last value, v4, moves into slot 0 and the count drops to 4.
  ccCArrayFastRemoveValueAtIndex(arr, 0);
  EXPECT_EQ(arr->items[0], &v[4]);
  EXPECT_EQ(arr->count, 4u);
  ccCArrayFree(arr);
}

}  // namespace
