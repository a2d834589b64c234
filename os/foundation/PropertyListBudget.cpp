/*
 * Measures, before anything is built, how many bytes the reader would spend building a binary
 * property list's tree, so that a list over its budget can be refused. BinaryObjects::open must
 * succeed first: it checks the trailer so that object() and reference() can read within bounds.
 * builtBytesOfBinaryList walks the objects from the top one on an explicit stack. It works out
 * each object's cost once and adds it again at every reference. binaryListWithinBudget compares
 * that sum with the budget for the list's length.
 */
#include "os/foundation/PropertyListBudget.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace os::plist {

// Folds bytes most significant first, so {0x01, 0x02} gives 258; more than 8 bytes would shift the
// first ones out.
uint64_t bigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool BinaryObjects::open(const uint8_t* bytes, size_t length) {
  constexpr size_t kTrailer = 32;
  // The smallest list is 42 bytes: the 8-byte header, at least one object byte and one table byte,
  // and the 32-byte trailer.
  if (bytes == nullptr || length < 8 + 1 + 1 + kTrailer || std::memcmp(bytes, "bplist00", 8) != 0) return false;
  bytes_ = bytes;
  end_ = length - kTrailer;
  const uint8_t* trailer = bytes_ + end_;
  offsetSize_ = trailer[6];
  refSize_ = trailer[7];
  objectCount_ = bigEndian(trailer + 8, 8);
  topObject_ = bigEndian(trailer + 16, 8);
  uint64_t table = bigEndian(trailer + 24, 8);
  if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
  // The offset table must lie after the header and hold objectCount_ entries before the trailer;
  // dividing rather than multiplying keeps a huge count from overflowing. This lets object() read
  // the entry of any index below objectCount_ without further checks.
  if (table < 8 || table >= end_ || objectCount_ == 0 || objectCount_ > (end_ - table) / offsetSize_) return false;
  if (topObject_ >= objectCount_) return false;
  table_ = static_cast<size_t>(table);
  return true;
}

bool BinaryObjects::object(uint64_t index, BinaryObject& out) const {
  // Needs index < objectCount(): open() checks this for the top object and reference() for every
  // child.
  uint64_t offset = bigEndian(bytes_ + table_ + index * offsetSize_, offsetSize_);
  if (offset < 8 || offset >= end_) return false;
  auto at = static_cast<size_t>(offset);
  out.kind = bytes_[at] >> 4;
  out.low = bytes_[at] & 0x0F;
  out.content = at + 1;
  out.count = out.low;
  size_t unit = 0;  // bytes per counted item
  switch (out.kind) {
    case 0x0: return out.low == 0x8 || out.low == 0x9;  // false, true (null and fill are refused)
    // Integers are 1, 2, 4, 8 or 16 bytes; any other nibble leaves count 0, which is refused
    // below.
    case 0x1: out.count = out.low <= 4 ? size_t{1} << out.low : 0; unit = 1; break;
    case 0x2: out.count = out.low == 2 || out.low == 3 ? size_t{1} << out.low : 0; unit = 1; break;
    case 0x3: out.count = out.low == 3 ? 8 : 0; unit = 1; break;
    // A UID's low nibble is its width less one, so 0x0F is refused here rather than read as a
    // following count.
    case 0x8: out.count = out.low + 1u <= 8 ? out.low + 1u : 0; unit = 1; break;
    case 0x4: case 0x5: unit = 1; break;
    case 0x6: unit = 2; break;
    case 0xA: case 0xC: unit = refSize_; break;
    case 0xD: unit = 2 * refSize_; break;
    default: return false;
  }
  if (out.count == 0 && out.kind <= 0x3) return false;
  if (out.count == 0 && out.kind == 0x8) return false;
  if (out.low == 0x0F && out.kind >= 0x4 && out.kind != 0x8) {
    // The count follows as an integer object of 1, 2, 4 or 8 bytes.
    size_t marker = out.content;
    if (marker >= end_ || (bytes_[marker] >> 4) != 0x1 || (bytes_[marker] & 0x0F) > 3) return false;
    size_t width = size_t{1} << (bytes_[marker] & 0x0F);
    if (width > end_ - marker - 1) return false;
    out.count = bigEndian(bytes_ + marker + 1, width);
    out.content = marker + 1 + width;
  }
  // Dividing avoids overflow: with 10 bytes left and 2-byte units, counts up to 5 pass.
  return out.count <= (end_ - out.content) / unit;
}

uint64_t utf8LengthOfUtf16(const uint8_t* units, uint64_t count) {
  uint64_t length = 0;
  for (uint64_t k = 0; k < count; ++k) {
    // For example, U+00E9 counts 2, U+20AC counts 3, and the pair D83D DE00 counts 2 + 2.
    uint32_t c = units[2 * k] << 8 | units[2 * k + 1];
    // Each half of a surrogate pair: 2 of the pair's 4.
    length += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c < 0xE000) ? 2 : 3;
  }
  return length;
}

uint64_t builtBytesOfBinaryList(const BinaryObjects& list, PropertyListUids uids, uint64_t limit, bool& damaged) {
  damaged = false;
  const uint64_t over = limit + 1;
  // Sums saturate at limit + 1: with limit 100, add(60, 50) sees 50 > 40 and gives 101, and any
  // sum with an operand past the limit stays 101.
  auto add = [limit, over](uint64_t a, uint64_t b) { return a > limit || b > limit - a ? over : a + b; };
  enum : uint8_t { kUnseen, kOpen, kDone };
  // Only containers on the stack are kOpen. A kDone object's cost is final and is reused at each
  // later reference, so a shared object is walked once.
  std::vector<uint8_t> state(list.objectCount(), kUnseen);
  std::vector<uint64_t> cost(list.objectCount(), 0);
  struct Open {
    uint64_t object;
    size_t refs;
    uint64_t references;  // all of them: a dictionary's keys, then its values
    uint64_t next;
  };
  std::vector<Open> open;
  auto fail = [&damaged] {
    damaged = true;
    return uint64_t{0};
  };
  // The cost of a leaf, or opens a container; false when the object is damaged.
  auto start = [&](uint64_t index) {
    BinaryObject o;
    if (!list.object(index, o)) return false;
    uint64_t own = 0;
    switch (o.kind) {
      case 0x4: own = dataCost(o.count); break;
      case 0x5: own = textCost(o.count); break;
      case 0x6: own = textCost(utf8LengthOfUtf16(list.bytes() + o.content, o.count)); break;
      case 0x8: own = uids == PropertyListUids::AsDictionaries ? kUidDictionary : 0; break;
      case 0xA: case 0xC: own = arrayCost(o.count); break;
      case 0xD: own = kDictionaryBox + entriesCost(o.count); break;
      default: break;
    }
    // Capped so that every later sum stays within add's range.
    cost[index] = std::min(own, over);
    if (o.kind == 0xA || o.kind == 0xC || o.kind == 0xD) {
      state[index] = kOpen;
      open.push_back({index, o.content, o.kind == 0xD ? 2 * o.count : o.count, 0});
    } else {
      state[index] = kDone;
    }
    return true;
  };
  const uint64_t top = list.topObject();
  if (!start(top)) return fail();
  while (!open.empty()) {
    Open& last = open.back();
    const uint64_t parent = last.object;
    if (last.next == last.references) {
      state[parent] = kDone;
      open.pop_back();
      // The closed container's full cost reaches its parent only now, because it was still open
      // when the parent met it.
      if (!open.empty()) cost[open.back().object] = add(cost[open.back().object], cost[parent]);
      continue;
    }
    uint64_t child = 0;
    if (!list.reference(last.refs, last.next++, child)) return fail();
    if (state[child] == kDone) {
      cost[parent] = add(cost[parent], cost[child]);
    } else if (state[child] == kOpen) {
      return fail();  // a container holding itself
    } else {
      if (!start(child)) return fail();  // may open a container: `last` is not used past here
      if (state[child] == kDone) cost[parent] = add(cost[parent], cost[child]);
    }
    // Stops as soon as the sum passes the limit, before walking the rest of the tree.
    if (cost[parent] > limit) return over;
  }
  return add(cost[top], kSlot);
}

bool binaryListWithinBudget(const uint8_t* bytes, size_t length) {
  BinaryObjects list;
  if (length > kPropertyListMaxBytes || !list.open(bytes, length)) return false;
  // UIDs are measured as integers here, which adds nothing beyond their place.
  const uint64_t limit = Budget(length).left();
  bool damaged = false;
  uint64_t built = builtBytesOfBinaryList(list, PropertyListUids::AsIntegers, limit, damaged);
  return !damaged && built <= limit;
}

}  // namespace os::plist
