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

// A string or key to be written: refused when it holds U+0000 or is not UTF-8, as the reader would refuse it. In
// XML also when it holds a character XML 1.0 forbids even as a reference: a control character other than tab,
// line feed and carriage return, U+FFFE or U+FFFF.
bool acceptableText(std::string_view text, bool xml) {
  if (text.find('\0') != std::string_view::npos || !isUtf8(text)) return false;
  if (!xml) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return false;
    }
  }
  return true;
}

// Answers nullptr when the value holds something that would not read back: a null anywhere, text that is not
// UTF-8 or holds U+0000, a date outside the format's range.
plist_t toNode(const Value& value, bool xml) {
  switch (value.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return plist_new_bool(value.boolValue() ? 1 : 0);
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case Value::Type::Real: return plist_new_real(value.doubleValue());
    case Value::Type::String:
      if (!acceptableText(value.string(), xml)) return nullptr;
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
        plist_t node = toNode(item, xml);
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
        plist_t node = acceptableText(key, xml) ? toNode(item, xml) : nullptr;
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

Value propertyListFromBytes(const void* bytes, size_t length) {
  PropertyListReadResult result = readPropertyList(bytes, length);
  if (result.status == PropertyListReadStatus::BeyondBounds) {
    os::log("A property list of %zu bytes is larger, nested deeper or makes more values than a list may (%zu bytes, "
            "%zu levels)",
            length, kPropertyListMaxBytes, kPropertyListMaxDepth);
  }
  return std::move(result.value);
}

Value propertyListFromFile(const std::string& path, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  ReadStatus status = readFile(path, bytes, std::min(maxBytes, kPropertyListMaxBytes));
  if (status == ReadStatus::TooLarge) {
    os::log("Property list %s is too large to read", path.c_str());
    return Value();
  }
  if (status != ReadStatus::Read) {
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
  plist_t root = toNode(value, format == PropertyListFormat::Xml);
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
  if (format == PropertyListFormat::Binary) {
    out.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  } else {
    // The writer leaves a carriage return in text as it is, which XML reads as a line feed: it is written as a
    // reference instead (the writer's own layout has none).
    out.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
      if (bytes[i] == '\r') {
        out.insert(out.end(), {'&', '#', '1', '3', ';'});
      } else {
        out.push_back(static_cast<uint8_t>(bytes[i]));
      }
    }
  }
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
