// The reader's count of what a list builds against what the heap really grows by: this program counts every block
// that operator new hands out (its size, and what the allocator adds to a block), and a list read, of every shape,
// is counted to hold at least as much as its tree took. A count that runs short lets a list build more than its
// bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListBudget.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Bytes held by blocks this thread took and has not given back: each block's size and kBlock beside it.
thread_local int64_t tLiveBytes = 0;
constexpr size_t kHeader = 16;  // the block's size, kept in front of it (keeps new's alignment)

void* counted(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  tLiveBytes += static_cast<int64_t>(n + os::plist::kBlock);
  return static_cast<char*>(p) + kHeader;
}

void uncounted(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  tLiveBytes -= static_cast<int64_t>(*reinterpret_cast<size_t*>(block) + os::plist::kBlock);
  std::free(block);
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace {

using os::PropertyListFormat;
using os::Value;
using os::ValueArray;

std::vector<uint8_t> encoded(const Value& value, PropertyListFormat format) {
  std::vector<uint8_t> bytes;
  if (!os::propertyListToBytes(value, format, bytes)) ADD_FAILURE() << "not written: " << value.debugText();
  return bytes;
}

Value items(size_t count, const std::function<Value(size_t)>& item) {
  ValueArray out;
  for (size_t i = 0; i < count; ++i) out.push_back(item(i));
  return Value(std::move(out));
}

// A text of `count` copies of one character, with the item's number so that no two are shared.
std::string repeated(const char* character, size_t count, size_t i) {
  std::string s;
  for (size_t k = 0; k < count; ++k) s += character;
  return s + std::to_string(i);
}

// Dictionaries of `keys` entries: up to 8 are found without an index, more with one of up to four slots an entry.
Value dictionaries(size_t count, size_t keys) {
  return items(count, [keys](size_t i) {
    Value d = Value::dictionary();
    for (size_t k = 0; k < keys; ++k) d.dict().set("k" + std::to_string(k), static_cast<int64_t>(i));
    return d;
  });
}

struct Shape {
  std::string what;
  Value value;
};

std::vector<Shape> shapes() {
  return {
      {"integers", items(5000, [](size_t i) { return Value(static_cast<int64_t>(i)); })},
      {"ASCII texts of 40 characters", items(1000, [](size_t i) { return Value(repeated("x", 40, i)); })},
      {"short texts held in place", items(1000, [](size_t i) { return Value("t" + std::to_string(i)); })},
      // Just past what a text holds in place: a block of 16 to 29 bytes, which a string grown to it rounds up.
      {"ASCII texts of 16 to 29 characters", items(1400, [](size_t i) { return Value(repeated("y", 12 + i % 14, i)); })},
      {"texts of 16 to 29 bytes in UTF-16", items(700, [](size_t i) { return Value(repeated("\u00e4", 6 + i % 7, i)); })},
      {"keys of 16 to 29 characters", items(50, [](size_t i) {
         Value d = Value::dictionary();
         // 17 keys: an index of 64 slots, close to what is counted for it.
         for (size_t k = 0; k < 17; ++k) d.dict().set(repeated("k", 14 + k % 4, 100 + k), static_cast<int64_t>(i));
         return d;
       })},
      {"keys of 16 to 29 bytes in UTF-16", items(50, [](size_t i) {
         Value d = Value::dictionary();
         for (size_t k = 0; k < 17; ++k) d.dict().set(repeated("\u00e4", 7 + k % 2, 100 + k), static_cast<int64_t>(i));
         return d;
       })},
      {"texts of surrogate pairs", items(500, [](size_t i) { return Value(repeated("\U0001F600", 50, i)); })},
      {"texts of three-byte characters", items(500, [](size_t i) { return Value(repeated("\u65e5", 50, i)); })},
      {"texts of two-byte characters", items(500, [](size_t i) { return Value(repeated("\u00e4", 50, i)); })},
      {"data of 100 bytes", items(1000, [](size_t i) { return Value(os::Bytes(100, static_cast<uint8_t>(i))); })},
      {"data of one byte", items(1000, [](size_t i) { return Value(os::Bytes(1, static_cast<uint8_t>(i))); })},
      {"dictionaries of 5 keys", dictionaries(300, 5)},
      {"dictionaries of 9 keys", dictionaries(300, 9)},
      {"dictionaries of 17 keys", dictionaries(200, 17)},
      {"dictionaries of 33 keys", dictionaries(100, 33)},
      {"a dictionary of 5000 keys", dictionaries(1, 5000)},
      {"keys of surrogate pairs", items(100, [](size_t i) {
         Value d = Value::dictionary();
         for (size_t k = 0; k < 20; ++k) d.dict().set(repeated("\U0001F600", 10, k), static_cast<int64_t>(i));
         return d;
       })},
      {"nested arrays", items(500, [](size_t i) { return Value::array({Value::array({static_cast<int64_t>(i)})}); })},
  };
}

// How much the heap of this thread grows while a list is read and its tree kept.
void expectCountedInFull(const std::string& what, const std::vector<uint8_t>& bytes, os::PropertyListUids uids) {
  // Once first, so that the reader's own scratch, kept from list to list, is there before the count.
  (void)os::readPropertyList(bytes.data(), bytes.size(), uids);
  const int64_t before = tLiveBytes;
  os::PropertyListReadResult result = os::readPropertyList(bytes.data(), bytes.size(), uids);
  const int64_t grown = tLiveBytes - before;
  ASSERT_EQ(result.status, os::PropertyListReadStatus::Read) << what;
  EXPECT_GE(static_cast<int64_t>(result.builtBytes), grown) << what << ": the tree took " << grown << " bytes";
}

TEST(PropertyListReaderHeap, TheCountIsNeverBelowWhatTheTreeTakes) {
  for (const Shape& shape : shapes()) {
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      expectCountedInFull(shape.what + (format == PropertyListFormat::Xml ? " in XML" : " in binary"),
                          encoded(shape.value, format), os::PropertyListUids::AsIntegers);
    }
  }
}

// Objects only a binary list holds: UIDs (read as the dictionaries XML writes them), and one object shared by many
// references, built again at each.
TEST(PropertyListReaderHeap, UidsAndSharedObjectsAreCountedAtEachReference) {
  std::vector<uint8_t> array = {0xAF, 0x11, 0x03, 0xE8};
  for (int i = 0; i < 1000; ++i) array.push_back(static_cast<uint8_t>(1 + i % 3));
  std::vector<uint8_t> pairs = {0x6A};
  for (int i = 0; i < 5; ++i) pairs.insert(pairs.end(), {0xD8, 0x3D, 0xDE, 0x00});
  const std::vector<uint8_t> list = vardle::test::binaryPropertyList(
      {array, {0x80, 7}, {0x5F, 0x10, 40, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                          'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                          'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'},
       pairs},
      2, 1);
  for (os::PropertyListUids uids : {os::PropertyListUids::AsDictionaries, os::PropertyListUids::AsIntegers}) {
    expectCountedInFull(uids == os::PropertyListUids::AsDictionaries ? "UIDs as dictionaries" : "UIDs as integers",
                        list, uids);
  }
}

}  // namespace
