#include "os/foundation/PropertyList.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <limits>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Utf8.h"

namespace os {

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;

uint64_t bigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The table of a binary list: where each object starts, as its trailer says. `valid` is false when the bytes are
// not a binary list or the trailer does not hold together; such a list is left to the parser, which refuses it.
struct BinaryTable {
  bool valid = false;
  const uint8_t* bytes = nullptr;
  size_t end = 0;  // where the trailer starts
  size_t offsetSize = 0;
  size_t refSize = 0;
  uint64_t objectCount = 0;
  uint64_t topObject = 0;
  uint64_t tableOffset = 0;

  BinaryTable(const uint8_t* data, size_t length) {
    constexpr size_t kTrailer = 32;
    if (length < 8 + kTrailer || std::memcmp(data, "bplist00", 8) != 0) return;
    const uint8_t* trailer = data + length - kTrailer;
    bytes = data;
    end = length - kTrailer;
    offsetSize = trailer[6];
    refSize = trailer[7];
    objectCount = bigEndian(trailer + 8, 8);
    topObject = bigEndian(trailer + 16, 8);
    tableOffset = bigEndian(trailer + 24, 8);
    valid = offsetSize >= 1 && offsetSize <= 8 && refSize >= 1 && refSize <= 8 && tableOffset <= end &&
            objectCount <= (end - tableOffset) / offsetSize;
  }

  // Where object `index` starts, or `end` when that is outside the objects.
  uint64_t offsetOf(uint64_t index) const {
    if (index >= objectCount) return end;
    uint64_t offset = bigEndian(bytes + tableOffset + index * offsetSize, offsetSize);
    return offset < end ? offset : end;
  }

  // An object's kind (the marker's high nibble), its count and where its content starts, past a count that does not
  // fit in the marker. False when the count runs past the objects.
  bool header(uint64_t offset, uint8_t& kind, uint64_t& count, uint64_t& at) const {
    if (offset >= end) return false;
    kind = bytes[offset] >> 4;
    count = bytes[offset] & 0x0F;
    at = offset + 1;
    if (count != 0x0F) return true;
    if (at >= end || (bytes[at] >> 4) != 0x1 || (bytes[at] & 0x0F) > 3) return false;
    size_t width = size_t{1} << (bytes[at] & 0x0F);
    if (width > end - at - 1) return false;
    count = bigEndian(bytes + at + 1, width);
    at += 1 + width;
    return true;
  }
};

// libplist hands out strings with U+0000 inside through getters that abort on them, and dictionary keys only
// through such a getter. A binary list is therefore scanned before it is parsed: a string object (ASCII or
// UTF-16) holding U+0000 makes the whole list malformed.
bool binaryStringHoldsNul(const BinaryTable& table) {
  if (!table.valid) return false;
  for (uint64_t i = 0; i < table.objectCount; ++i) {
    uint8_t kind = 0;
    uint64_t count = 0;
    uint64_t at = 0;
    if (!table.header(table.offsetOf(i), kind, count, at) || (kind != 0x5 && kind != 0x6)) continue;
    size_t unit = kind == 0x5 ? 1 : 2;
    if (count > (table.end - at) / unit) continue;
    for (uint64_t k = 0; k < count; ++k) {
      const uint8_t* c = table.bytes + at + k * unit;
      if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
    }
  }
  return false;
}

// Whether the containers of a binary list nest at most `limit` deep from its top object, reference cycles
// counting as too deep. libplist reads containers by recursion, so a deeper list would end the process on its
// stack before a word could be said. One pass over the objects reachable from the top, each measured once.
bool binaryDepthWithin(const BinaryTable& table, size_t limit) {
  if (!table.valid || table.topObject >= table.objectCount) return true;
  enum : uint8_t { kUnseen, kOpen, kDone };
  std::vector<uint8_t> state(table.objectCount, kUnseen);
  std::vector<uint32_t> depth(table.objectCount, 0);
  struct Frame {
    uint64_t object, refsAt, refs, next;
    uint32_t deepest;  // of the children measured so far
  };
  std::vector<Frame> stack;
  // Opens a container (its children come next) or measures any other object at once.
  auto enter = [&](uint64_t object) {
    uint8_t kind = 0;
    uint64_t count = 0;
    uint64_t at = 0;
    bool container = table.header(table.offsetOf(object), kind, count, at) && (kind == 0xA || kind == 0xC || kind == 0xD);
    uint64_t refs = kind == 0xD ? count * 2 : count;
    if (!container || (kind == 0xD && count > UINT64_MAX / 2) || refs > (table.end - at) / table.refSize) {
      state[object] = kDone;  // not a container, or one the parser refuses
      return;
    }
    state[object] = kOpen;
    stack.push_back({object, at, refs, 0, 0});
  };
  enter(table.topObject);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.refs) {
      uint32_t measured = frame.deepest + 1;
      depth[frame.object] = measured;
      state[frame.object] = kDone;
      stack.pop_back();
      if (measured > limit) return false;
      if (!stack.empty()) stack.back().deepest = std::max(stack.back().deepest, measured);
      continue;
    }
    uint64_t child = bigEndian(table.bytes + frame.refsAt + frame.next * table.refSize, table.refSize);
    ++frame.next;
    if (child >= table.objectCount) continue;
    if (state[child] == kOpen) return false;  // a container holding itself
    if (state[child] == kDone) {
      frame.deepest = std::max(frame.deepest, depth[child]);
      continue;
    }
    if (stack.size() >= limit) return false;
    enter(child);  // may grow the stack: `frame` is not used past here
    if (state[child] == kDone) stack.back().deepest = std::max(stack.back().deepest, depth[child]);
  }
  return true;
}

// Whether the arrays and dictionaries of an XML list nest at most `limit` deep. Comments, processing
// instructions, declarations and character data are passed over; what does not hold together is left to the
// parser.
bool xmlDepthWithin(const uint8_t* bytes, size_t length, size_t limit) {
  std::string_view text(reinterpret_cast<const char*>(bytes), length);
  size_t depth = 0;
  for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i)) {
    std::string_view rest = text.substr(i + 1);
    std::string_view until = rest.starts_with("!--") ? "-->" : rest.starts_with("![CDATA[") ? "]]>" : ">";
    size_t close = rest.find(until);
    if (close == std::string_view::npos) return true;
    i += 1 + close + until.size();
    if (rest.starts_with("!") || rest.starts_with("?")) continue;
    bool closing = rest.starts_with("/");
    std::string_view tag = rest.substr(closing ? 1 : 0, close - (closing ? 1 : 0));
    std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    if (name != "array" && name != "dict") continue;
    if (closing) {
      if (depth > 0) --depth;
    } else if (depth + 1 > limit) {
      return false;  // an empty container (<array/>) counts as a level too, as in a binary list
    } else if (!tag.ends_with("/")) {
      ++depth;
    }
  }
  return true;
}

// A string or key as read: refused when it holds U+0000 or is not UTF-8.
bool acceptableText(std::string_view text) { return text.find('\0') == std::string_view::npos && isUtf8(text); }

// Converts a parsed node; answers false (and leaves `out` unspecified) on text the reader refuses.
bool fromNode(plist_t node, Value& out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Negative integers come back as their two's complement.
      out = Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      out = Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      std::string_view text(s ? s : "", s ? static_cast<size_t>(length) : 0);
      if (!acceptableText(text)) return false;
      out = Value(std::string(text));
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* first = reinterpret_cast<const uint8_t*>(bytes);
      out = Value(Bytes(first, first + (bytes ? length : 0)));
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      out = Value(Date{kReferenceDateSince1970 + sec + usec / 1e6});
      return true;
    }
    case PLIST_ARRAY: {
      ValueArray items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        Value item;
        if (!fromNode(plist_array_get_item(node, i), item)) return false;
        items.push_back(std::move(item));
      }
      out = Value(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      ValueDictionary dictionary;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      while (ok) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        Value value;
        std::string_view keyText(key ? key : "");
        ok = acceptableText(keyText) && fromNode(item, value);
        if (ok) dictionary.set(std::string(keyText), std::move(value));
        std::free(key);
      }
      std::free(it);
      if (!ok) return false;
      out = Value(std::move(dictionary));
      return true;
    }
    default:
      out = Value();
      return true;
  }
}

// Answers nullptr when the value holds something that would not read back: a null anywhere, text that is not
// UTF-8 or holds U+0000, a date outside the format's range.
plist_t toNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return plist_new_bool(value.boolValue() ? 1 : 0);
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case Value::Type::Real: return plist_new_real(value.doubleValue());
    case Value::Type::String:
      if (!acceptableText(value.string())) return nullptr;
      return plist_new_string(value.string().c_str());
    case Value::Type::Data:
      return plist_new_data(reinterpret_cast<const char*>(value.data().data()), value.data().size());
    case Value::Type::Date: {
      double since = value.date().secondsSince1970 - kReferenceDateSince1970;
      double whole = std::floor(since);
      // Whole seconds are stored in 32 bits: a date beyond them (or not a number) cannot be written.
      if (!(whole >= std::numeric_limits<int32_t>::min() && whole < std::numeric_limits<int32_t>::max())) {
        return nullptr;
      }
      auto usec = static_cast<int32_t>(std::llround((since - whole) * 1e6));
      auto sec = static_cast<int32_t>(whole);
      if (usec >= 1000000) sec += 1, usec -= 1000000;
      return plist_new_date(sec, usec);
    }
    case Value::Type::Array: {
      plist_t array = plist_new_array();
      for (const Value& item : value.arrayItems()) {
        plist_t node = toNode(item);
        if (!node) {
          plist_free(array);
          return nullptr;
        }
        plist_array_append_item(array, node);
      }
      return array;
    }
    case Value::Type::Dictionary: {
      plist_t dictionary = plist_new_dict();
      for (const auto& [key, item] : value.dict()) {
        plist_t node = acceptableText(key) ? toNode(item) : nullptr;
        if (!node) {
          plist_free(dictionary);
          return nullptr;
        }
        plist_dict_set_item(dictionary, key.c_str(), node);
      }
      return dictionary;
    }
  }
  return nullptr;
}

Value rootOfKind(const std::string& path, Value::Type type, const char* kind) {
  Value root = propertyListFromFile(path);
  if (root.isNull()) return root;
  if (root.type() != type) {
    os::log("Property list %s does not hold %s at its root", path.c_str(), kind);
    return Value();
  }
  return root;
}

}  // namespace

bool propertyListWithinBounds(const void* bytes, size_t length) {
  if (!bytes || length > kPropertyListMaxBytes) return false;
  const auto* first = static_cast<const uint8_t*>(bytes);
  bool binary = length >= 8 && std::memcmp(first, "bplist", 6) == 0;
  return binary ? binaryDepthWithin(BinaryTable(first, length), kPropertyListMaxDepth)
                : xmlDepthWithin(first, length, kPropertyListMaxDepth);
}

Value propertyListFromBytes(const void* bytes, size_t length) {
  if (!bytes || length == 0) return Value();
  if (!propertyListWithinBounds(bytes, length)) {
    os::log("A property list of %zu bytes is larger or nested deeper than a list may be (%zu bytes, %zu levels)",
            length, kPropertyListMaxBytes, kPropertyListMaxDepth);
    return Value();
  }
  const auto* first = static_cast<const uint8_t*>(bytes);
  bool binary = length >= 8 && std::memcmp(first, "bplist", 6) == 0;
  // XML holds no U+0000 (not even as a character reference), and libplist would cut a key short at one.
  if (binary ? binaryStringHoldsNul(BinaryTable(first, length)) : std::memchr(first, 0, length) != nullptr) {
    return Value();
  }
  plist_t root = nullptr;
  plist_from_memory(static_cast<const char*>(bytes), static_cast<uint32_t>(length), &root);
  if (!root) return Value();
  Value value;
  bool ok = fromNode(root, value);
  plist_free(root);
  return ok ? value : Value();
}

Value propertyListFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && info.st_size > off_t{kPropertyListMaxBytes}) {
    os::log("Property list %s is too large to read (%lld bytes)", path.c_str(), static_cast<long long>(info.st_size));
    return Value();
  }
  if (!readFile(path, bytes)) {
    os::log("Cannot read property list %s", path.c_str());
    return Value();
  }
  Value value = propertyListFromBytes(bytes.data(), bytes.size());
  if (value.isNull()) os::log("Malformed property list %s", path.c_str());
  return value;
}

Value dictionaryWithContentsOfFile(const std::string& path) {
  return rootOfKind(path, Value::Type::Dictionary, "a dictionary");
}

Value arrayWithContentsOfFile(const std::string& path) { return rootOfKind(path, Value::Type::Array, "an array"); }

bool propertyListToBytes(const Value& value, PropertyListFormat format, std::vector<uint8_t>& out) {
  out.clear();
  plist_t root = toNode(value);
  if (!root) return false;
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::Binary) {
    plist_to_bin(root, &bytes, &length);
  } else {
    plist_to_xml(root, &bytes, &length);
  }
  plist_free(root);
  if (!bytes) return false;
  out.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  if (format == PropertyListFormat::Binary) {
    plist_to_bin_free(bytes);
  } else {
    plist_to_xml_free(bytes);
  }
  return true;
}

bool writePropertyList(const Value& value, const std::string& path, PropertyListFormat format) {
  std::vector<uint8_t> bytes;
  if (!propertyListToBytes(value, format, bytes)) {
    os::log("Cannot encode a property list for %s", path.c_str());
    return false;
  }
  return writeFileAtomically(path, bytes);
}

}  // namespace os
