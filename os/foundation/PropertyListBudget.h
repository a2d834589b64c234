#pragma once
// What a property list may build, as the reader counts it, and the one count of a binary list's tree before any of
// it is built: the reader refuses a list whose count passes its budget, and the writer refuses to write one.
//
// The count is in bytes of the tree: every value's place (an array's slot, a dictionary's entry with its key), and
// beside it what the value holds on the heap (a text longer than fits in place, data, an array's or dictionary's own
// block, a dictionary's index). Each block also pays what the allocator adds to it. A binary object shared by many
// references is counted in full at each of them, since each reference builds it again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/foundation/PropertyListReader.h"
#include "os/foundation/Value.h"

namespace os::plist {

// The bytes a list of `length` bytes may build, and what has been spent of them.
class Budget {
 public:
  explicit Budget(size_t length)
      : left_(uint64_t{kPropertyListBuiltBytesPerByte} * length + kPropertyListBuiltBytesAllowance) {}
  bool spend(uint64_t n) {
    if (n > left_) return false;
    left_ -= n;
    spent_ += n;
    return true;
  }
  size_t spent() const { return static_cast<size_t>(spent_); }
  uint64_t left() const { return left_; }

 private:
  uint64_t left_;
  uint64_t spent_ = 0;
};

constexpr uint64_t kBlock = 16;  // what the allocator adds to each block, about
constexpr uint64_t kSlot = sizeof(Value);
constexpr uint64_t kEntry = sizeof(ValueDictionary::Entry);
// A dictionary's index takes at most four slots of 8 bytes for each of its entries (see ValueDictionary).
constexpr uint64_t kIndexPerEntry = 4 * sizeof(uint64_t);
constexpr uint64_t kArrayBox = sizeof(ValueArray) + kBlock;
constexpr uint64_t kDictionaryBox = sizeof(ValueDictionary) + kBlock;
// What a UID read as the dictionary {"CF$UID": n} holds beside its place.
constexpr uint64_t kUidDictionary = kDictionaryBox + kEntry + kBlock;

// A text's heap block, none when it fits in place.
inline uint64_t textCost(uint64_t capacity) {
  static const size_t kInPlace = std::string().capacity();
  return capacity > kInPlace ? capacity + 1 + kBlock : 0;
}
// What `count` entries of a dictionary take: their places and the index.
inline uint64_t entriesCost(uint64_t count) { return count == 0 ? 0 : count * (kEntry + kIndexPerEntry) + 2 * kBlock; }
// An array with its block and the places of `count` items.
inline uint64_t arrayCost(uint64_t count) { return kArrayBox + (count == 0 ? 0 : count * kSlot + kBlock); }
// Data of `count` bytes.
inline uint64_t dataCost(uint64_t count) { return count == 0 ? 0 : count + kBlock; }

// ---- Binary lists ----

uint64_t bigEndian(const uint8_t* p, size_t n);

struct BinaryObject {
  uint8_t kind = 0;  // the marker's high nibble
  uint8_t low = 0;   // its low nibble
  uint64_t count = 0;
  size_t content = 0;  // where the content starts
};

// The object table of a binary list ("bplist00"): the trailer, each object's header and each container's
// references, every one checked to lie within the list.
class BinaryObjects {
 public:
  // Reads and checks the trailer; false when the bytes are no binary list.
  bool open(const uint8_t* bytes, size_t length);
  // The header of object `index`, its content checked to lie within the objects.
  bool object(uint64_t index, BinaryObject& out) const;
  // Reference `i` of a container whose references start at `refs`: an object index.
  bool reference(size_t refs, uint64_t i, uint64_t& index) const {
    index = bigEndian(bytes_ + refs + i * refSize_, refSize_);
    return index < objectCount_;
  }
  const uint8_t* bytes() const { return bytes_; }
  uint64_t objectCount() const { return objectCount_; }
  uint64_t topObject() const { return topObject_; }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t end_ = 0;  // where the trailer starts
  size_t table_ = 0;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
};

// The UTF-8 length of a UTF-16 text of `count` big-endian units (a surrogate pair is 4 bytes).
uint64_t utf8LengthOfUtf16(const uint8_t* units, uint64_t count);

// What the reader would count the whole tree of an opened list to hold, found before building any of it: what each
// object builds (with all it holds) is summed once per object, and counted in full at each reference, as the reader
// counts it; the root's place too. A list that shares one object at every reference is so measured in time linear
// in its size. Stops early, answering more than `limit`, once the sum passes `limit`. Sets `damaged` (and answers
// 0) when the objects do not hold together: a damaged object, a container holding itself.
uint64_t builtBytesOfBinaryList(const BinaryObjects& list, PropertyListUids uids, uint64_t limit, bool& damaged);

// Whether a binary list of `length` bytes builds within the reader's budget for its size (the same count): what the
// writer checks before it hands out a list. False too for bytes that are no readable list.
bool binaryListWithinBudget(const uint8_t* bytes, size_t length);

}  // namespace os::plist
