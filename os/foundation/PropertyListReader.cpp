#include "os/foundation/PropertyListReader.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/Utf8.h"

namespace os {

namespace {

using Status = PropertyListReadStatus;

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;

// What a list may make, counted as it is made: values (dictionary keys included), and bytes of text and data. A
// list whose objects are not shared makes at most one value per byte of its own, and about as many bytes of text
// as it holds; the margins leave room for the text and numbers a writer shares between places.
class Budget {
 public:
  explicit Budget(size_t length) : values_(uint64_t{length} + 64), bytes_(32 * uint64_t{length} + (1u << 20)) {}
  bool spendValue() { return spend(values_, 1); }
  bool spendBytes(uint64_t n) { return spend(bytes_, n); }

 private:
  static bool spend(uint64_t& left, uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
  uint64_t values_;
  uint64_t bytes_;
};

// A string or key as read: refused when it holds U+0000 or is not UTF-8.
bool acceptableText(std::string_view text) { return text.find('\0') == std::string_view::npos && isUtf8(text); }

Value uidValue(uint64_t uid, PropertyListUids uids) {
  auto n = static_cast<int64_t>(uid);
  return uids == PropertyListUids::AsDictionaries ? Value::dictionary({{"CF$UID", n}}) : Value(n);
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---- Binary lists ----

uint64_t bigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

class BinaryReader {
 public:
  BinaryReader(const uint8_t* bytes, size_t length, PropertyListUids uids)
      : bytes_(bytes), length_(length), uids_(uids), budget_(length) {}

  PropertyListReadResult read() {
    if (!readTrailer()) return {};
    onPath_.assign(objectCount_, 0);
    Value root;
    if (!visit(topObject_, root)) return failed();
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.count) {
        Value done = frame.dictionary ? Value(std::move(frame.entries)) : Value(std::move(frame.items));
        onPath_[frame.object] = 0;
        stack_.pop_back();
        deliver(std::move(done), root);
        continue;
      }
      uint64_t i = frame.next++;
      bool dictionary = frame.dictionary;
      uint64_t valueRef = 0;
      if (dictionary) {
        uint64_t keyRef = 0;
        if (!reference(frame.refs, i, keyRef) || !readKey(keyRef, frame.key) ||
            !reference(frame.refs, frame.count + i, valueRef)) {
          return failed();
        }
      } else if (!reference(frame.refs, i, valueRef)) {
        return failed();
      }
      Value leaf;
      if (!visit(valueRef, leaf)) return failed();  // may push a frame: `frame` is not used past here
      if (!leaf.isNull()) deliver(std::move(leaf), root);
    }
    return {std::move(root), Status::Read};
  }

 private:
  struct Object {
    uint8_t kind = 0;  // the marker's high nibble
    uint8_t low = 0;   // its low nibble
    uint64_t count = 0;
    size_t content = 0;  // where the content starts
  };
  struct Frame {
    uint64_t object = 0;
    bool dictionary = false;
    uint64_t count = 0;
    size_t refs = 0;
    uint64_t next = 0;
    ValueArray items;
    ValueDictionary entries;
    std::string key;
  };

  PropertyListReadResult failed() const { return {Value(), beyond_ ? Status::BeyondBounds : Status::Malformed}; }
  bool beyond() {
    beyond_ = true;
    return false;
  }

  bool readTrailer() {
    constexpr size_t kTrailer = 32;
    if (length_ < 8 + 1 + 1 + kTrailer || std::memcmp(bytes_, "bplist00", 8) != 0) return false;
    end_ = length_ - kTrailer;
    const uint8_t* trailer = bytes_ + end_;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = bigEndian(trailer + 8, 8);
    topObject_ = bigEndian(trailer + 16, 8);
    uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (table < 8 || table >= end_ || objectCount_ == 0 || objectCount_ > (end_ - table) / offsetSize_) return false;
    if (topObject_ >= objectCount_) return false;
    table_ = static_cast<size_t>(table);
    return true;
  }

  // The header of object `index`, its content checked to lie within the objects.
  bool object(uint64_t index, Object& out) const {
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
      case 0x1: out.count = out.low <= 4 ? size_t{1} << out.low : 0; unit = 1; break;
      case 0x2: out.count = out.low == 2 || out.low == 3 ? size_t{1} << out.low : 0; unit = 1; break;
      case 0x3: out.count = out.low == 3 ? 8 : 0; unit = 1; break;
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
    return out.count <= (end_ - out.content) / unit;
  }

  // Reference `i` of a container whose references start at `refs`: an object index.
  bool reference(size_t refs, uint64_t i, uint64_t& index) const {
    index = bigEndian(bytes_ + refs + i * refSize_, refSize_);
    return index < objectCount_;
  }

  bool text(const Object& o, std::string& out) {
    out.clear();
    const uint8_t* p = bytes_ + o.content;
    if (o.kind == 0x5) {
      if (!budget_.spendBytes(o.count)) return beyond();
      out.assign(reinterpret_cast<const char*>(p), o.count);
      return acceptableText(out);
    }
    if (!budget_.spendBytes(o.count * 2)) return beyond();  // UTF-8 takes at most 3 bytes for every 2 of these
    out.reserve(o.count * 2);
    for (uint64_t k = 0; k < o.count; ++k) {
      uint32_t c = p[2 * k] << 8 | p[2 * k + 1];
      if (c >= 0xDC00 && c < 0xE000) return false;  // a low surrogate on its own
      if (c >= 0xD800 && c < 0xDC00) {
        if (k + 1 == o.count) return false;
        uint32_t low = p[2 * k + 2] << 8 | p[2 * k + 3];
        if (low < 0xDC00 || low >= 0xE000) return false;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
      if (c == 0) return false;
      appendUtf8(out, c);
    }
    return true;
  }

  bool readKey(uint64_t index, std::string& key) {
    Object o;
    if (!budget_.spendValue()) return beyond();
    return object(index, o) && (o.kind == 0x5 || o.kind == 0x6) && text(o, key);
  }

  // Reads object `index`: a leaf into `leaf`, or a container opened on the stack (`leaf` stays null).
  bool visit(uint64_t index, Value& leaf) {
    if (!budget_.spendValue()) return beyond();
    Object o;
    if (!object(index, o)) return false;
    const uint8_t* p = bytes_ + o.content;
    switch (o.kind) {
      case 0x0:
        leaf = Value(o.low == 0x9);
        return true;
      case 0x1: {
        if (o.count == 16) {
          // Sixteen bytes: read when the value fits in 64 bits, unsigned or negative.
          uint64_t high = bigEndian(p, 8);
          uint64_t low = bigEndian(p + 8, 8);
          if (!(high == 0 || (high == UINT64_MAX && (low >> 63) != 0))) return false;
          leaf = high == 0 ? Value::unsignedInteger(low) : Value(static_cast<int64_t>(low));
        } else {
          // One, two and four bytes are unsigned; eight are the two's complement of a signed value.
          leaf = Value(static_cast<int64_t>(bigEndian(p, o.count)));
        }
        return true;
      }
      case 0x2: {
        if (o.count == 4) {
          auto bits = static_cast<uint32_t>(bigEndian(p, 4));
          float f = 0;
          std::memcpy(&f, &bits, 4);
          leaf = Value(static_cast<double>(f));
        } else {
          uint64_t bits = bigEndian(p, 8);
          double d = 0;
          std::memcpy(&d, &bits, 8);
          leaf = Value(d);
        }
        return true;
      }
      case 0x3: {
        uint64_t bits = bigEndian(p, 8);
        double since = 0;
        std::memcpy(&since, &bits, 8);
        if (!std::isfinite(since)) return false;
        leaf = Value(Date{kReferenceDateSince1970 + since});
        return true;
      }
      case 0x8:
        leaf = uidValue(bigEndian(p, o.count), uids_);
        return true;
      case 0x4:
        if (!budget_.spendBytes(o.count)) return beyond();
        leaf = Value(Bytes(p, p + o.count));
        return true;
      case 0x5:
      case 0x6: {
        std::string s;
        if (!text(o, s)) return false;
        leaf = Value(std::move(s));
        return true;
      }
      default:
        break;
    }
    // An array (or a set, read as one) or a dictionary.
    if (onPath_[index]) return false;  // a container holding itself
    if (stack_.size() >= kPropertyListMaxDepth) return beyond();
    onPath_[index] = 1;
    Frame& frame = stack_.emplace_back();
    frame.object = index;
    frame.dictionary = o.kind == 0xD;
    frame.count = o.count;
    frame.refs = o.content;
    // No room is reserved for the items: a count may claim bytes that other objects share, and every open container
    // on the stack would reserve it before a single item is paid for.
    return true;
  }

  void deliver(Value value, Value& root) {
    if (stack_.empty()) {
      root = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    if (parent.dictionary) {
      parent.entries.set(std::move(parent.key), std::move(value));
    } else {
      parent.items.push_back(std::move(value));
    }
  }

  const uint8_t* bytes_;
  size_t length_;
  PropertyListUids uids_;
  Budget budget_;
  size_t end_ = 0;  // where the trailer starts
  size_t table_ = 0;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  std::vector<uint8_t> onPath_;  // per object: an open container on the stack
  std::vector<Frame> stack_;
  bool beyond_ = false;
};

// ---- XML lists ----

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Decimal or 0x hexadecimal, with an optional sign. Values from 2^63 up to 2^64 - 1 keep their magnitude, as
// unsigned 64-bit integers.
std::optional<Value> xmlInteger(std::string_view s) {
  s = trimmed(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) {
    if (magnitude > uint64_t{1} << 63) return std::nullopt;
    return Value(static_cast<int64_t>(0 - magnitude));
  }
  return Value::unsignedInteger(magnitude);
}

std::optional<double> xmlReal(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return d;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The digits of 1 - 0.digits, for digits that do not end in 0: 10^n - digits, n digits wide.
std::string tenComplement(std::string digits) {
  for (size_t i = 0; i < digits.size(); ++i) {
    digits[i] = static_cast<char>((i + 1 == digits.size() ? '0' + 10 : '0' + 9) - (digits[i] - '0'));
  }
  return digits;
}

// "YYYY-MM-DDTHH:MM:SSZ", seconds optionally with a fraction, in UTC.
std::optional<Date> xmlDate(std::string_view s) {
  s = trimmed(s);
  auto number = [&s](size_t at, size_t width, int& out) {
    if (at + width > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + width; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (s.size() < 20 || !number(0, 4, year) || s[4] != '-' || !number(5, 2, month) || s[7] != '-' ||
      !number(8, 2, day) || s[10] != 'T' || !number(11, 2, hour) || s[13] != ':' || !number(14, 2, minute) ||
      s[16] != ':' || !number(17, 2, second) || s.back() != 'Z') {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::string_view rest = s.substr(19, s.size() - 20);
  int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  if (rest.empty()) return Date{static_cast<double>(seconds)};
  if (rest.size() < 2 || rest[0] != '.') return std::nullopt;
  std::string digits(rest.substr(1));
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // The date is the decimal number seconds.digits, rounded once to the nearest double (so that a writer can give
  // any double its exact text). Before 1970 the seconds are negative and the fraction counts up from them: the
  // number is -(|seconds| - 1).(1 - 0.digits).
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return Date{static_cast<double>(seconds)};
  std::string decimal;
  if (seconds >= 0) {
    decimal = std::to_string(seconds) + "." + digits;
  } else {
    decimal = "-" + std::to_string(-seconds - 1) + "." + tenComplement(digits);
  }
  double since1970 = 0;
  std::from_chars(decimal.data(), decimal.data() + decimal.size(), since1970);
  return Date{since1970};
}

// Base64 with white space anywhere and the padding optional.
std::optional<Bytes> xmlData(std::string_view s) {
  Bytes out;
  out.reserve(s.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int filled = 0;
  bool padded = false;
  for (char c : s) {
    if (isXmlSpace(c)) continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0 || padded) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(v);
    if (++filled == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      filled = 0;
    }
  }
  if (filled == 1) return std::nullopt;
  if (filled == 2) out.push_back(static_cast<uint8_t>(group >> 4));
  if (filled == 3) {
    out.push_back(static_cast<uint8_t>(group >> 10));
    out.push_back(static_cast<uint8_t>(group >> 2));
  }
  return out;
}

class XmlReader {
 public:
  explicit XmlReader(size_t length) : budget_(length) {}

  PropertyListReadResult read(const char* bytes, size_t length) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return {};
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    // A list declares no entities: an internal subset that does (which could expand beyond any bound) is refused,
    // and so is a reference to one declared elsewhere, which expat would otherwise skip.
    XML_SetEntityDeclHandler(parser, onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, onSkippedEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool parsed = XML_Parse(parser, bytes, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed || failure_ != Status::Read || !haveRoot_) {
      return {Value(), failure_ == Status::BeyondBounds ? Status::BeyondBounds : Status::Malformed};
    }
    return {std::move(root_), Status::Read};
  }

 private:
  enum class Kind { Plist, Array, Dictionary, Key, String, Integer, Real, Date, Data, True, False };
  struct Frame {
    Kind kind;
    ValueArray items;
    ValueDictionary entries;
    std::optional<std::string> key;  // of a dictionary: read, waiting for its value
    std::string text;                // of a leaf
    bool holdsValue = false;         // of the plist element
  };

  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<XmlReader*>(self)->start(name);
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<XmlReader*>(self)->end(); }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    static_cast<XmlReader*>(self)->characters(std::string_view(text, static_cast<size_t>(length)));
  }
  static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmlReader*>(self)->fail(Status::Malformed);
  }
  static void XMLCALL onSkippedEntity(void* self, const XML_Char*, int) {
    static_cast<XmlReader*>(self)->fail(Status::Malformed);
  }

  void fail(Status status) {
    if (failure_ != Status::Read) return;
    failure_ = status;
    XML_StopParser(parser_, XML_FALSE);
  }
  bool failed() const { return failure_ != Status::Read; }

  static std::optional<Kind> kindNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"plist", Kind::Plist},   {"array", Kind::Array},     {"dict", Kind::Dictionary}, {"key", Kind::Key},
        {"string", Kind::String}, {"integer", Kind::Integer}, {"real", Kind::Real},       {"date", Kind::Date},
        {"data", Kind::Data},     {"true", Kind::True},       {"false", Kind::False},
    };
    for (const auto& [n, k] : kKinds) {
      if (n == name) return k;
    }
    return std::nullopt;
  }

  void start(const XML_Char* name) {
    if (failed()) return;
    std::optional<Kind> kind = kindNamed(name);
    if (!kind) return fail(Status::Malformed);
    if (stack_.empty()) {
      if (*kind == Kind::Key) return fail(Status::Malformed);
    } else {
      Frame& parent = stack_.back();
      switch (parent.kind) {
        case Kind::Plist:
          if (parent.holdsValue || *kind == Kind::Plist || *kind == Kind::Key) return fail(Status::Malformed);
          break;
        case Kind::Array:
          if (*kind == Kind::Plist || *kind == Kind::Key) return fail(Status::Malformed);
          break;
        case Kind::Dictionary:
          // A key, then its value.
          if (*kind == Kind::Plist || (*kind == Kind::Key) == parent.key.has_value()) return fail(Status::Malformed);
          break;
        default:
          return fail(Status::Malformed);  // nothing nests inside a leaf
      }
    }
    if (*kind != Kind::Plist && !budget_.spendValue()) return fail(Status::BeyondBounds);
    if (*kind == Kind::Array || *kind == Kind::Dictionary) {
      if (++containers_ > kPropertyListMaxDepth) return fail(Status::BeyondBounds);
    }
    stack_.push_back(Frame{*kind, {}, {}, std::nullopt, {}, false});
  }

  void characters(std::string_view text) {
    if (failed() || stack_.empty()) return;
    Frame& frame = stack_.back();
    switch (frame.kind) {
      case Kind::Plist:
      case Kind::Array:
      case Kind::Dictionary:
        if (!trimmed(text).empty()) fail(Status::Malformed);
        return;
      default:
        frame.text.append(text);
    }
  }

  void end() {
    if (failed()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Value value;
    switch (frame.kind) {
      case Kind::Plist:
        if (!frame.holdsValue) return fail(Status::Malformed);
        return;  // its value was delivered to the root
      case Kind::Array:
        --containers_;
        value = Value(std::move(frame.items));
        break;
      case Kind::Dictionary:
        --containers_;
        if (frame.key) return fail(Status::Malformed);  // a key without a value
        value = Value(std::move(frame.entries));
        break;
      case Kind::Key:
        if (!acceptableText(frame.text)) return fail(Status::Malformed);
        stack_.back().key = std::move(frame.text);
        return;
      case Kind::String:
        if (!acceptableText(frame.text)) return fail(Status::Malformed);
        value = Value(std::move(frame.text));
        break;
      case Kind::Integer:
        if (auto n = xmlInteger(frame.text)) {
          value = std::move(*n);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Real:
        if (auto d = xmlReal(frame.text)) {
          value = Value(*d);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Date:
        if (auto date = xmlDate(frame.text)) {
          value = Value(*date);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Data:
        if (auto data = xmlData(frame.text)) {
          value = Value(std::move(*data));
          break;
        }
        return fail(Status::Malformed);
      case Kind::True:
      case Kind::False:
        if (!trimmed(frame.text).empty()) return fail(Status::Malformed);
        value = Value(frame.kind == Kind::True);
        break;
    }
    deliver(std::move(value));
  }

  void deliver(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      haveRoot_ = true;
      return;
    }
    Frame& parent = stack_.back();
    switch (parent.kind) {
      case Kind::Plist:
        parent.holdsValue = true;
        root_ = std::move(value);
        haveRoot_ = true;
        return;
      case Kind::Array:
        parent.items.push_back(std::move(value));
        return;
      default:  // a dictionary: start() let a value in only after its key
        parent.entries.set(std::move(*parent.key), std::move(value));
        parent.key.reset();
        return;
    }
  }

  XML_Parser parser_ = nullptr;
  Budget budget_;
  std::vector<Frame> stack_;
  size_t containers_ = 0;
  Value root_;
  bool haveRoot_ = false;
  Status failure_ = Status::Read;
};

}  // namespace

PropertyListReadResult readPropertyList(const void* bytes, size_t length, PropertyListUids uids) {
  if (bytes == nullptr || length == 0) return {};
  if (length > kPropertyListMaxBytes) return {Value(), Status::BeyondBounds};
  const auto* first = static_cast<const uint8_t*>(bytes);
  if (length >= 6 && std::memcmp(first, "bplist", 6) == 0) return BinaryReader(first, length, uids).read();
  return XmlReader(length).read(static_cast<const char*>(bytes), length);
}

}  // namespace os
