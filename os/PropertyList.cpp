/*
 * Converts between property lists (binary or XML, through libplist) and the program's Value tree,
 * from and to bytes or files. Reading scans a binary list for strings with NUL characters, parses
 * it with plist_from_memory, then fromNode copies the libplist tree into Values. Writing runs the
 * other way: toNode builds a libplist tree, which plist_to_bin or plist_to_xml encodes. Each call
 * frees its libplist tree before returning. Failures answer a null Value or false, and the
 * file-level functions log them.
 */
#include "os/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "os/FileIO.h"
#include "os/Log.h"

namespace os {

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;

// Walks the node recursively, copying every scalar and container into a Value, so the caller can
// free the libplist tree afterwards. Node types not handled here become a null Value.
Value fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Negative integers come back as their two's complement.
      return Value(static_cast<int64_t>(u));
    }
    // UIDs come back as plain integers, so writing the Value back produces an integer node, not a
    // UID.
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      // Read with its length: a string with a NUL byte inside (a damaged file) would fail libplist's own
      // assertion in plist_get_string_val.
      uint64_t length = 0;
      // The pointer is not freed here; its bytes are copied into the std::string before the caller
      // frees the node.
      const char* s = plist_get_string_ptr(node, &length);
      return Value(s ? std::string(s, length) : std::string());
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      Value v(std::string(s ? s : ""));
      // libplist hands back a malloc'd copy of the key, which the caller must free.
      std::free(s);
      return v;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      // A null buffer yields empty data even when a nonzero length was reported.
      Bytes data(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + (bytes ? length : 0));
      std::free(bytes);
      return Value(std::move(data));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // For example, sec 10 and usec 500000 give 978307210.5 seconds since 1970.
      return Value(Date{kReferenceDateSince1970 + sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
      ValueArray items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) items.push_back(fromNode(plist_array_get_item(node, i)));
      return Value(std::move(items));
    }
    case PLIST_DICT: {
      ValueDictionary dictionary;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null item marks the end; a key may still have been allocated, so it is freed first.
        if (!item) {
          std::free(key);
          break;
        }
        dictionary.set(key ? key : "", fromNode(item));
        std::free(key);
      }
      std::free(it);
      return Value(std::move(dictionary));
    }
    default:
      return Value();
  }
}

// Answers nullptr when the value holds a null anywhere.
plist_t toNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return plist_new_bool(value.boolValue() ? 1 : 0);
    // Negative integers are stored as their two's complement, which fromNode casts back: -1 is
    // written as 0xFFFFFFFFFFFFFFFF and read as -1.
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case Value::Type::Real: return plist_new_real(value.doubleValue());
    case Value::Type::String: return plist_new_string(value.string().c_str());
    case Value::Type::Data:
      return plist_new_data(reinterpret_cast<const char*>(value.data().data()), value.data().size());
    case Value::Type::Date: {
      double since = value.date().secondsSince1970 - kReferenceDateSince1970;
      // Flooring keeps usec non-negative before 2001: since -0.25 gives sec -1 and usec 750000.
      double whole = std::floor(since);
      auto usec = static_cast<int32_t>(std::llround((since - whole) * 1e6));
      auto sec = static_cast<int32_t>(whole);
      // Rounding can reach a full second: since 5.9999997 rounds usec to 1000000, carried into sec
      // 6, usec 0.
      if (usec >= 1000000) sec += 1, usec -= 1000000;
      return plist_new_date(sec, usec);
    }
    case Value::Type::Array: {
      plist_t array = plist_new_array();
      for (const Value& item : value.arrayItems()) {
        plist_t node = toNode(item);
        // A null anywhere discards the whole array; nodes already appended are freed along with
        // it.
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
        plist_t node = toNode(item);
        if (!node) {
          plist_free(dictionary);
          return nullptr;
        }
        plist_dict_set_item(dictionary, key.c_str(), node);
      }
      return dictionary;
    }
  }
  // Reached only for a type value outside the enumeration.
  return nullptr;
}

// An unreadable or malformed file has already been logged by propertyListFromFile; only a root of
// the wrong type is logged here.
Value rootOfKind(const std::string& path, Value::Type type, const char* kind) {
  Value root = propertyListFromFile(path);
  if (root.isNull()) return root;
  if (root.type() != type) {
    os::log("Property list %s does not hold %s at its root", path.c_str(), kind);
    return Value();
  }
  return root;
}

// Whether a binary property list holds a string object with a NUL character in it. libplist hands such a string
// back as a dictionary key only through an assertion that ends the process, so these (damaged) lists are refused.
// Anything out of bounds here is left for libplist's own checks.
bool binaryListHasStringWithNul(const uint8_t* b, size_t n) {
  // Only binary lists are scanned; at least the 8-byte header and the 32-byte trailer must be
  // present.
  if (n < 8 + 32 || std::memcmp(b, "bplist00", 8) != 0) return false;
  auto readBE = [&](size_t at, size_t width, uint64_t& out) {
    if (width == 0 || width > 8 || at > n || n - at < width) return false;
    out = 0;
    for (size_t i = 0; i < width; ++i) out = (out << 8) | b[at + i];
    return true;
  };
  // The trailer holds the offset width at byte 6, the object count in its 8 bytes at n - 24 and
  // the offset table's start in its last 8 bytes.
  const uint8_t* trailer = b + n - 32;
  const size_t offsetSize = trailer[6];
  uint64_t objects = 0, tableOffset = 0;
  if (!readBE(n - 24, 8, objects) || !readBE(n - 8, 8, tableOffset) || offsetSize == 0 || offsetSize > 8) {
    return false;
  }
  if (tableOffset >= n) return false;
  // Caps the count at the offsets that fit between the table and the end: n 100, table at 60,
  // width 2 gives at most 20.
  objects = std::min<uint64_t>(objects, (n - tableOffset) / offsetSize);
  for (uint64_t i = 0; i < objects; ++i) {
    uint64_t at = 0;
    if (!readBE(tableOffset + i * offsetSize, offsetSize, at) || at >= n) continue;
    const uint8_t marker = b[at];
    const uint8_t kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) continue;
    uint64_t count = marker & 0x0F;
    size_t start = at + 1;
    // A low nibble of 0xF means the length follows as an integer object whose low nibble is log2
    // of its width, so 0x11 means a 2-byte length.
    if (count == 0x0F) {
      if (start >= n || (b[start] >> 4) != 0x1) continue;
      const size_t width = size_t{1} << (b[start] & 0x0F);
      if (!readBE(start + 1, width, count)) continue;
      start += 1 + width;
    }
    const uint64_t unit = kind == 0x5 ? 1 : 2;
    // Division rather than count * unit keeps a huge count from overflowing.
    if (start > n || count > (n - start) / unit) continue;
    for (uint64_t c = 0; c < count; ++c) {
      const uint8_t* ch = b + start + c * unit;
      // A two-byte character counts as NUL only when both of its bytes are zero.
      if (ch[0] == 0 && (unit == 1 || ch[1] == 0)) return true;
    }
  }
  return false;
}

}  // namespace

Value propertyListFromBytes(const void* bytes, size_t length) {
  // The length must fit plist_from_memory's uint32 length parameter.
  if (!bytes || length == 0 || length > std::numeric_limits<uint32_t>::max()) return Value();
  if (binaryListHasStringWithNul(static_cast<const uint8_t*>(bytes), length)) return Value();
  plist_t root = nullptr;
  plist_from_memory(static_cast<const char*>(bytes), static_cast<uint32_t>(length), &root);
  // A root left null means libplist could not parse the bytes.
  if (!root) return Value();
  Value value = fromNode(root);
  plist_free(root);
  return value;
}

Value propertyListFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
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

// The output is cleared first, so a failure leaves it empty.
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
  // Each buffer is freed with the free function matching the encoder that produced it.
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
