#include "os/foundation/PropertyListWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/PropertyListReader.h"
#include "os/foundation/SeededHash.h"
#include "os/foundation/Utf8.h"

namespace os {

namespace {

// ---- What each form can hold ----

// A string or key: refused when it holds U+0000 or is not UTF-8, as the reader would refuse it. In XML also when it
// holds a character XML 1.0 forbids even as a reference: a control character other than tab, line feed and
// carriage return, U+FFFE or U+FFFF.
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

// ---- XML ----

// The date of the proleptic Gregorian calendar that lies a number of days from 1970-01-01 (daysFromCivil, beside
// the reader, goes the other way).
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// The whole seconds since 1970 of a date in XML, the second it falls in, or false when that falls outside the years
// 0000 to 9999 (or is not a number). XML spells no fraction of a second.
bool xmlDateSeconds(const Value& date, int64_t& seconds) {
  static const double kFirst = static_cast<double>(daysFromCivil(0, 1, 1) * 86400);
  static const double kEnd = static_cast<double>(daysFromCivil(10000, 1, 1) * 86400);
  double since2001 = 0;
  // Held since 2001, the second is found there: the sum would round a date a hair before a second up to it.
  double whole = date.heldSecondsSince2001(since2001) ? kReferenceDateSince1970 + std::floor(since2001)
                                                       : std::floor(date.date().secondsSince1970);
  if (!(whole >= kFirst && whole < kEnd)) return false;
  seconds = static_cast<int64_t>(whole);
  return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string xmlDateText(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t inDay = seconds - days * 86400;
  int64_t y = 0, m = 0, d = 0;
  civilFromDays(days, y, m, d);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d), static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                static_cast<int>(inDay % 60));
  return date;
}

std::string realText(double d) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

void appendBase64(std::string& out, const Bytes& data, const std::string& indent) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kPerLine = 51;  // bytes: 68 characters a line
  for (size_t line = 0; line < data.size(); line += kPerLine) {
    out += indent;
    size_t stop = std::min(data.size(), line + kPerLine);
    for (size_t i = line; i < stop; i += 3) {
      uint32_t group = uint32_t{data[i]} << 16;
      if (i + 1 < stop) group |= uint32_t{data[i + 1]} << 8;
      if (i + 2 < stop) group |= data[i + 2];
      out += kDigits[group >> 18 & 63];
      out += kDigits[group >> 12 & 63];
      out += i + 1 < stop ? kDigits[group >> 6 & 63] : '=';
      out += i + 2 < stop ? kDigits[group & 63] : '=';
    }
    out += '\n';
  }
}

class XmlWriter {
 public:
  explicit XmlWriter(size_t maxBytes) : maxBytes_(maxBytes) {}

  bool write(const Value& root, std::string& out) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    if (!value(root, 0)) return false;
    out_ += "</plist>\n";
    out = std::move(out_);
    return true;
  }

 private:
  void text(std::string_view s) {
    for (char c : s) {
      switch (c) {
        case '&': out_ += "&amp;"; break;
        case '<': out_ += "&lt;"; break;
        case '>': out_ += "&gt;"; break;
        case '\r': out_ += "&#13;"; break;
        default: out_ += c;
      }
    }
  }

  void leaf(size_t depth, const char* tag, std::string_view content) {
    out_.append(depth, '\t');
    out_ += '<';
    out_ += tag;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  // `depth` counts the containers around the value.
  bool value(const Value& v, size_t depth) {
    if (out_.size() > maxBytes_) return false;
    const std::string indent(depth, '\t');
    switch (v.type()) {
      case Value::Type::Null:
        return false;
      case Value::Type::Bool:
        out_ += indent + (v.boolValue() ? "<true/>\n" : "<false/>\n");
        return true;
      case Value::Type::Integer:
        leaf(depth, "integer", v.isUnsignedBeyondInt64() ? std::to_string(v.unsignedLongLongValue())
                                                         : std::to_string(v.integerValue()));
        return true;
      case Value::Type::Real:
        leaf(depth, "real", realText(v.doubleValue()));
        return true;
      case Value::Type::Date: {
        int64_t seconds = 0;
        if (!xmlDateSeconds(v, seconds)) return false;
        leaf(depth, "date", xmlDateText(seconds));
        return true;
      }
      case Value::Type::String:
        if (!acceptableText(v.string(), true)) return false;
        out_ += indent + "<string>";
        text(v.string());
        out_ += "</string>\n";
        return true;
      case Value::Type::Data:
        if (v.data().empty()) {
          out_ += indent + "<data></data>\n";
          return true;
        }
        out_ += indent + "<data>\n";
        appendBase64(out_, v.data(), indent);
        out_ += indent + "</data>\n";
        return true;
      case Value::Type::Array:
        if (depth + 1 > kPropertyListMaxDepth) return false;
        if (v.arrayItems().empty()) {
          out_ += indent + "<array/>\n";
          return true;
        }
        out_ += indent + "<array>\n";
        for (const Value& item : v.arrayItems()) {
          if (!value(item, depth + 1)) return false;
        }
        out_ += indent + "</array>\n";
        return true;
      case Value::Type::Dictionary:
        if (depth + 1 > kPropertyListMaxDepth) return false;
        if (v.dict().empty()) {
          out_ += indent + "<dict/>\n";
          return true;
        }
        out_ += indent + "<dict>\n";
        for (const auto& [key, item] : v.dict()) {
          if (!acceptableText(key, true)) return false;
          out_ += indent + "\t<key>";
          text(key);
          out_ += "</key>\n";
          if (!value(item, depth + 1)) return false;
        }
        out_ += indent + "</dict>\n";
        return true;
    }
    return false;
  }

  size_t maxBytes_;
  std::string out_;
};

}  // namespace

// ---- Binary ----

namespace plist {

void appendHeader(std::string& out, uint8_t kind, uint64_t count) {
  if (count < 15) {
    out += static_cast<char>(kind << 4 | count);
    return;
  }
  out += static_cast<char>(kind << 4 | 0xF);
  size_t width = widthOf(count);
  out += static_cast<char>(0x10 | log2Of(width));
  appendBigEndian(out, count, width);
}

void appendInteger(std::string& out, const Value& v) {
  if (v.isUnsignedBeyondInt64()) {
    out += '\x14';
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, v.unsignedLongLongValue(), 8);
  } else if (v.integerValue() < 0) {
    out += '\x13';
    appendBigEndian(out, v.unsignedLongLongValue(), 8);
  } else {
    size_t width = widthOf(v.unsignedLongLongValue());
    out += static_cast<char>(0x10 | log2Of(width));
    appendBigEndian(out, v.unsignedLongLongValue(), width);
  }
}

void appendReal(std::string& out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  out += '\x23';
  appendBigEndian(out, bits, 8);
}

bool appendText(std::string& out, std::string_view s) {
  if (!acceptableText(s, false)) return false;
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    appendHeader(out, 0x5, s.size());
    out += s;
    return true;
  }
  std::u16string units;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (code >= 0x10000) {
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  appendHeader(out, 0x6, units.size());
  for (char16_t u : units) appendBigEndian(out, u, 2);
  return true;
}

}  // namespace plist

namespace {

using plist::appendBigEndian;
using plist::appendHeader;
using plist::log2Of;
using plist::widthOf;

// The seconds since 2001 stored for a date: those it holds when it was read so; else the difference, or a neighbour
// of it where only that reads back as the same date (the reader adds the reference date to it). False for a date
// that is not a finite number.
bool binaryDateSeconds(const Value& date, double& since2001) {
  if (date.heldSecondsSince2001(since2001)) return std::isfinite(since2001);
  const double since1970 = date.date().secondsSince1970;
  if (!std::isfinite(since1970)) return false;
  since2001 = since1970 - kReferenceDateSince1970;
  if (!std::isfinite(since2001)) return false;
  double candidate = since2001;
  for (double toward : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    candidate = since2001;
    for (int step = 0; step < 3; ++step) {
      if (kReferenceDateSince1970 + candidate == since1970) {
        since2001 = candidate;
        return true;
      }
      candidate = std::nextafter(candidate, toward);
    }
  }
  return true;  // as near as the form holds it: a date not read from a binary list
}

class BinaryWriter {
 public:
  // What the writer shares: every object of a few bytes, or only those that build nothing beside their place (no
  // text too long to fit in place, no data), for a list that shares so much that the reader would refuse it.
  enum class Sharing { Small, InPlace };
  BinaryWriter(size_t maxBytes, Sharing sharing) : maxBytes_(maxBytes), sharing_(sharing) {}

  bool write(const Value& root, std::vector<uint8_t>& out) {
    if (!flatten(root, 1)) return false;
    const uint64_t count = objects_.size();
    const size_t refSize = widthOf(count - 1);
    std::string bytes = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
      offsets.push_back(bytes.size());
      bytes += object.bytes;
      for (uint64_t ref : object.refs) appendBigEndian(bytes, ref, refSize);
      if (bytes.size() > maxBytes_) return false;
    }
    const uint64_t table = bytes.size();
    const size_t offsetSize = widthOf(table);
    for (uint64_t offset : offsets) appendBigEndian(bytes, offset, offsetSize);
    bytes.append(6, '\0');
    bytes += static_cast<char>(offsetSize);
    bytes += static_cast<char>(refSize);
    appendBigEndian(bytes, count, 8);
    appendBigEndian(bytes, 0, 8);  // the top object
    appendBigEndian(bytes, table, 8);
    if (bytes.size() > maxBytes_) return false;
    // A shared object costs one reference in the file but is built again at each reference when read: a list that
    // shares much would build more than the reader lets a list of its size build, and be refused. Measured as the
    // reader measures it.
    if (!plist::binaryListWithinBudget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
      beyondBudget_ = true;
      return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
  }

  // Whether the last write was refused only for what the reader would build of it.
  bool beyondBudget() const { return beyondBudget_; }

  // The most objects in one bucket of the sharing table.
  size_t longestSharingBucket() const {
    size_t longest = 0;
    for (size_t b = 0; b < shared_.bucket_count(); ++b) longest = std::max(longest, shared_.bucket_size(b));
    return longest;
  }

 private:
  struct Object {
    std::string bytes;          // the marker and content; a container's marker and count
    std::vector<uint64_t> refs;  // a container's references, written after its bytes
  };

  // Objects of at most this many bytes are written once and referred to wherever they occur again. Each reference
  // costs the reader the object again (write() checks the whole).
  static constexpr size_t kSharedBytes = 33;

  // `builds`: the reader builds something beside the value's place (a text too long to fit in place, data).
  bool leaf(std::string bytes, uint64_t& index, bool builds = false) {
    if (bytes.size() <= kSharedBytes && !(builds && sharing_ == Sharing::InPlace)) {
      auto [at, added] = shared_.try_emplace(HashedKey(bytes), objects_.size());
      index = at->second;
      if (!added) return true;
    } else {
      index = objects_.size();
    }
    objects_.push_back(Object{std::move(bytes), {}});
    return true;
  }

  bool textObject(const std::string& s, uint64_t& index) {
    std::string bytes;
    return plist::appendText(bytes, s) && leaf(std::move(bytes), index, plist::textCost(s.size()) != 0);
  }

  bool object(const Value& v, size_t depth, uint64_t& index) {
    std::string bytes;
    switch (v.type()) {
      case Value::Type::Null:
        return false;
      case Value::Type::Bool:
        return leaf(v.boolValue() ? "\x09" : "\x08", index);
      case Value::Type::Integer:
        plist::appendInteger(bytes, v);
        return leaf(std::move(bytes), index);
      case Value::Type::Real:
        plist::appendReal(bytes, v.doubleValue());
        return leaf(std::move(bytes), index);
      case Value::Type::Date: {
        double since = 0;
        if (!binaryDateSeconds(v, since)) return false;
        uint64_t bits = 0;
        std::memcpy(&bits, &since, 8);
        bytes = "\x33";
        appendBigEndian(bytes, bits, 8);
        return leaf(std::move(bytes), index);
      }
      case Value::Type::String:
        return textObject(v.string(), index);
      case Value::Type::Data:
        appendHeader(bytes, 0x4, v.data().size());
        bytes.append(v.data().begin(), v.data().end());
        return leaf(std::move(bytes), index, plist::dataCost(v.data().size()) != 0);
      case Value::Type::Array:
      case Value::Type::Dictionary:
        return container(v, depth, index);
    }
    return false;
  }

  // `depth` counts the containers down to and with this one.
  bool container(const Value& v, size_t depth, uint64_t& index) {
    if (depth > kPropertyListMaxDepth) return false;
    index = objects_.size();
    objects_.emplace_back();
    std::vector<uint64_t> refs;
    if (v.isArray()) {
      refs.reserve(v.arrayItems().size());
      for (const Value& item : v.arrayItems()) {
        uint64_t ref = 0;
        if (!object(item, depth + 1, ref)) return false;
        refs.push_back(ref);
      }
      appendHeader(objects_[index].bytes, 0xA, refs.size());
    } else {
      const ValueDictionary& entries = v.dict();
      refs.resize(2 * entries.size());
      size_t i = 0;
      for (const auto& [key, item] : entries) {
        if (!textObject(key, refs[i]) || !object(item, depth + 1, refs[entries.size() + i])) return false;
        ++i;
      }
      appendHeader(objects_[index].bytes, 0xD, entries.size());
    }
    objects_[index].refs = std::move(refs);
    return true;
  }

  bool flatten(const Value& root, size_t depth) {
    uint64_t index = 0;
    return object(root, depth, index);
  }

  size_t maxBytes_;
  Sharing sharing_;
  bool beyondBudget_ = false;
  std::vector<Object> objects_;
  // Each object's bytes are hashed once, when it is offered: the table keeps the code with the key.
  std::unordered_map<HashedKey, uint64_t, HashedKey::Hash> shared_;
};

}  // namespace

bool encodePropertyList(const Value& value, PropertyListFormat format, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  maxBytes = std::min(maxBytes, kPropertyListMaxBytes);
  if (format == PropertyListFormat::Binary) {
    BinaryWriter writer(maxBytes, BinaryWriter::Sharing::Small);
    if (writer.write(value, out)) return true;
    if (!writer.beyondBudget()) return false;
    // Shared, a text or data at many places is built again at each: written at each place, it pays its build in
    // the file's own size, and the list reads back.
    return BinaryWriter(maxBytes, BinaryWriter::Sharing::InPlace).write(value, out);
  }
  // An XML list builds within the reader's budget whatever it holds: each value takes at least a few bytes of
  // markup ("<true/>", "<key></key>"), fewer than the reader lets each byte build.
  std::string text;
  if (!XmlWriter(maxBytes).write(value, text) || text.size() > maxBytes) return false;
  out.assign(text.begin(), text.end());
  return true;
}

size_t longestBinarySharingBucket(const Value& value) {
  BinaryWriter writer(kPropertyListMaxBytes, BinaryWriter::Sharing::Small);
  std::vector<uint8_t> out;
  writer.write(value, out);
  return writer.longestSharingBucket();
}

}  // namespace os
