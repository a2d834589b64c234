#include "os/foundation/PropertyListReader.h"

#include <expat.h>
#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/Utf8.h"

namespace os {

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

using Status = PropertyListReadStatus;
using plist::arrayCost;
using plist::bigEndian;
using plist::dataCost;
using plist::entriesCost;
using plist::kArrayBox;
using plist::kBlock;
using plist::kDictionaryBox;
using plist::kEntry;
using plist::kIndexPerEntry;
using plist::kSlot;
using plist::kUidDictionary;
using plist::textCost;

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

class BinaryReader {
 public:
  BinaryReader(const uint8_t* bytes, size_t length, PropertyListUids uids)
      : bytes_(bytes), length_(length), uids_(uids), budget_(length) {}

  PropertyListReadResult read() {
    if (!list_.open(bytes_, length_)) return {};
    // The whole tree is measured first: a list that builds too much is refused before any of it is built. One that
    // does not hold together is left to the reading to find.
    bool damaged = false;
    if (plist::builtBytesOfBinaryList(list_, uids_, budget_.left(), damaged) > budget_.left()) {
      return {Value(), Status::BeyondBounds, 0};
    }
    onPath_.assign(list_.objectCount(), 0);
    if (!budget_.spend(kSlot)) return failed();  // the root's place
    Value root;
    if (!visit(list_.topObject(), root)) return failed();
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
        if (!list_.reference(frame.refs, i, keyRef) || !readKey(keyRef, frame.key) ||
            !list_.reference(frame.refs, frame.count + i, valueRef)) {
          return failed();
        }
      } else if (!list_.reference(frame.refs, i, valueRef)) {
        return failed();
      }
      Value leaf;
      if (!visit(valueRef, leaf)) return failed();  // may push a frame: `frame` is not used past here
      if (!leaf.isNull()) deliver(std::move(leaf), root);
    }
    return {std::move(root), Status::Read, budget_.spent()};
  }

 private:
  using Object = plist::BinaryObject;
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

  PropertyListReadResult failed() const {
    return {Value(), beyond_ ? Status::BeyondBounds : Status::Malformed, budget_.spent()};
  }
  bool beyond() {
    beyond_ = true;
    return false;
  }

  // The text of a string object, paid for before it is made. Made at its length: a string grown to it (assign,
  // reserve) rounds a block of 16 to 29 bytes up to 30, beyond what was paid.
  bool text(const Object& o, std::string& out) {
    out.clear();
    const uint8_t* p = bytes_ + o.content;
    if (o.kind == 0x5) {
      if (!budget_.spend(textCost(o.count))) return beyond();
      out = std::string(reinterpret_cast<const char*>(p), o.count);
      return acceptableText(out);
    }
    // UTF-16: checked and measured as UTF-8 first, then made at its exact length.
    uint64_t utf8Length = 0;
    for (uint64_t k = 0; k < o.count; ++k) {
      uint32_t c = p[2 * k] << 8 | p[2 * k + 1];
      if (c == 0 || (c >= 0xDC00 && c < 0xE000)) return false;  // U+0000, or a low surrogate on its own
      if (c >= 0xD800 && c < 0xDC00) {
        if (k + 1 == o.count) return false;
        uint32_t low = p[2 * k + 2] << 8 | p[2 * k + 3];
        if (low < 0xDC00 || low >= 0xE000) return false;
        utf8Length += 4;
        ++k;
      } else {
        utf8Length += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      }
    }
    if (!budget_.spend(textCost(utf8Length))) return beyond();
    std::string made;
    made.reserve(utf8Length);
    for (uint64_t k = 0; k < o.count; ++k) {
      uint32_t c = p[2 * k] << 8 | p[2 * k + 1];
      if (c >= 0xD800 && c < 0xDC00) {
        uint32_t low = p[2 * k + 2] << 8 | p[2 * k + 3];
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
      appendUtf8(made, c);
    }
    out = std::string(made);  // a copy holds just its length
    return true;
  }

  bool readKey(uint64_t index, std::string& key) {
    Object o;
    return list_.object(index, o) && (o.kind == 0x5 || o.kind == 0x6) && text(o, key);
  }

  // Reads object `index`: a leaf into `leaf`, or a container opened on the stack (`leaf` stays null).
  // Its place in its container was paid for when the container opened.
  bool visit(uint64_t index, Value& leaf) {
    Object o;
    if (!list_.object(index, o)) return false;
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
        leaf = Value::dateSince2001(since);  // as the list holds it, so that it is written back bit for bit
        return true;
      }
      case 0x8:
        if (uids_ == PropertyListUids::AsDictionaries && !budget_.spend(kUidDictionary)) return beyond();
        leaf = uidValue(bigEndian(p, o.count), uids_);
        return true;
      case 0x4:
        if (!budget_.spend(dataCost(o.count))) return beyond();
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
    // Its block and the places of all its items are paid for now, then made at once.
    bool dictionary = o.kind == 0xD;
    uint64_t cost = dictionary ? kDictionaryBox + entriesCost(o.count)
                               : arrayCost(o.count);
    if (!budget_.spend(cost)) return beyond();
    onPath_[index] = 1;
    Frame& frame = stack_.emplace_back();
    frame.object = index;
    frame.dictionary = dictionary;
    frame.count = o.count;
    frame.refs = o.content;
    if (dictionary) {
      frame.entries.reserve(static_cast<size_t>(o.count));
    } else {
      frame.items.reserve(static_cast<size_t>(o.count));
    }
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
  plist::Budget budget_;
  plist::BinaryObjects list_;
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

// Whether a decimal number's magnitude is 1 or more: of one that no double holds, whether it is too large for one
// (else too small). `s` is a whole decimal number as from_chars reads it: digits with an optional point, then an
// optional exponent, no sign.
bool atLeastOne(std::string_view s) {
  size_t exponentAt = s.find_first_of("eE");
  std::string_view digits = s.substr(0, exponentAt);
  int64_t exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view e = s.substr(exponentAt + 1);
    bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
    for (char c : e) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);  // saturated
    if (negative) exponent = -exponent;
  }
  // The place of the first digit that is not 0: 0 for the units, 1 for the tens, -1 for the tenths.
  size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  size_t lead = whole.find_first_not_of('0');
  int64_t place = 0;
  if (lead != std::string_view::npos) {
    place = static_cast<int64_t>(whole.size() - lead) - 1;
  } else {
    size_t first = fraction.find_first_not_of('0');
    place = first == std::string_view::npos ? 0 : -static_cast<int64_t>(first) - 1;
  }
  return place + exponent >= 0;
}

// A real as from_chars reads it (decimal, "inf", "nan"), with an optional sign. A number beyond what a double holds
// reads as the nearest double, as Python's plistlib reads it: an infinity past the largest, a zero of its sign below
// the smallest.
std::optional<double> xmlReal(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || end != s.data() + s.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    const bool negative = s.front() == '-';
    if (negative) s.remove_prefix(1);
    d = atLeastOne(s) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -d : d;
  }
  if (error != std::errc()) return std::nullopt;
  return d;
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

// An open array or dictionary of an XML list, its items gathered here and moved into a value of their exact size
// when it closes. Kept from list to list with the parser (see XmlParser), so that a small list allocates only what
// it returns.
struct XmlContainer {
  bool dictionary = false;
  bool haveKey = false;  // of a dictionary: a key read, waiting for its value
  ValueArray items;
  std::vector<ValueDictionary::Entry> entries;
  std::string key;
};

// One expat parser per thread, reset for each list rather than made anew: most of what a small list costs is the
// parser's set-up.
class XmlParser {
 public:
  XmlParser() {
    parser_ = XML_ParserCreate(nullptr);
    // One salt for the parser's own hash tables, drawn once: reset would otherwise draw one from the system per list.
    if (getrandom(&salt_, sizeof salt_, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof salt_)) {
      salt_ = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              reinterpret_cast<uintptr_t>(this);
    }
  }
  ~XmlParser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // The parser, ready for a new document with no handlers; nullptr when none could be made.
  XML_Parser fresh() {
    if (parser_ == nullptr) return nullptr;
    if (used_ && XML_ParserReset(parser_, nullptr) != XML_TRUE) {
      XML_ParserFree(parser_);
      parser_ = XML_ParserCreate(nullptr);
      if (parser_ == nullptr) return nullptr;
    }
    used_ = true;
    XML_SetHashSalt(parser_, salt_ == 0 ? 1 : salt_);
    return parser_;
  }

  static XmlParser& forThisThread() {
    thread_local XmlParser parser;
    return parser;
  }

  // What a read leaves here: the open containers' places (stack[0, depth) in use) and the open leaf's text.
  std::vector<XmlContainer> stack;
  std::string text;

  // Lets go of what a large list left, and of whatever a refused list left open.
  void tidy() {
    constexpr size_t kKept = 1024;
    for (XmlContainer& c : stack) {
      c.items.clear();
      c.entries.clear();
      if (c.items.capacity() > kKept) ValueArray().swap(c.items);
      if (c.entries.capacity() > kKept) std::vector<ValueDictionary::Entry>().swap(c.entries);
    }
    if (text.capacity() > 64 * kKept) std::string().swap(text);
  }

 private:
  XML_Parser parser_ = nullptr;
  unsigned long salt_ = 0;
  bool used_ = false;
};

class XmlReader {
 public:
  explicit XmlReader(size_t length)
      : budget_(length), scratch_(XmlParser::forThisThread()), stack_(scratch_.stack), text_(scratch_.text) {}
  ~XmlReader() { scratch_.tidy(); }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  PropertyListReadResult read(const char* bytes, size_t length) {
    XML_Parser parser = scratch_.fresh();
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
    if (!parsed || failure_ != Status::Read || !haveRoot_) {
      return {Value(), failure_ == Status::BeyondBounds ? Status::BeyondBounds : Status::Malformed, budget_.spent()};
    }
    return {std::move(root_), Status::Read, budget_.spent()};
  }

 private:
  enum class Kind { Plist, Array, Dictionary, Key, String, Integer, Real, Date, Data, True, False };
  // Leaves do not nest, so the one open leaf is kept apart from the open containers (leaf_, text_).
  using Container = XmlContainer;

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
  bool spend(uint64_t n) {
    if (budget_.spend(n)) return true;
    fail(Status::BeyondBounds);
    return false;
  }

  static std::optional<Kind> kindNamed(const char* name) {
    switch (name[0]) {
      case 'a': if (std::strcmp(name, "array") == 0) return Kind::Array; break;
      case 'd':
        if (std::strcmp(name, "dict") == 0) return Kind::Dictionary;
        if (std::strcmp(name, "data") == 0) return Kind::Data;
        if (std::strcmp(name, "date") == 0) return Kind::Date;
        break;
      case 'f': if (std::strcmp(name, "false") == 0) return Kind::False; break;
      case 'i': if (std::strcmp(name, "integer") == 0) return Kind::Integer; break;
      case 'k': if (std::strcmp(name, "key") == 0) return Kind::Key; break;
      case 'p': if (std::strcmp(name, "plist") == 0) return Kind::Plist; break;
      case 'r': if (std::strcmp(name, "real") == 0) return Kind::Real; break;
      case 's': if (std::strcmp(name, "string") == 0) return Kind::String; break;
      case 't': if (std::strcmp(name, "true") == 0) return Kind::True; break;
      default: break;
    }
    return std::nullopt;
  }

  void start(const XML_Char* name) {
    if (failed()) return;
    std::optional<Kind> kind = kindNamed(name);
    if (!kind || inLeaf_) return fail(Status::Malformed);  // nothing nests inside a leaf
    if (*kind == Kind::Plist) {
      // Only as the document's element, around one value.
      if (depth_ != 0 || inPlist_ || plistSeen_ || haveRoot_) return fail(Status::Malformed);
      inPlist_ = plistSeen_ = true;
      return;
    }
    if (depth_ == 0) {
      if (*kind == Kind::Key || haveRoot_) return fail(Status::Malformed);
    } else {
      const Container& parent = stack_[depth_ - 1];
      if (parent.dictionary ? (*kind == Kind::Key) == parent.haveKey : *kind == Kind::Key) {
        return fail(Status::Malformed);  // in a dictionary a key, then its value; no key in an array
      }
    }
    if (*kind == Kind::Array || *kind == Kind::Dictionary) {
      if (depth_ >= kPropertyListMaxDepth) return fail(Status::BeyondBounds);
      Container& container = depth_ < stack_.size() ? stack_[depth_] : stack_.emplace_back();
      ++depth_;
      container.dictionary = *kind == Kind::Dictionary;
      container.haveKey = false;
      return;
    }
    inLeaf_ = true;
    leaf_ = *kind;
    text_.clear();
  }

  void characters(std::string_view text) {
    if (failed()) return;
    if (inLeaf_) {
      text_.append(text);
    } else if (!trimmed(text).empty()) {
      fail(Status::Malformed);  // text between values
    }
  }

  void end() {
    if (failed()) return;
    if (inLeaf_) {
      inLeaf_ = false;
      return endLeaf();
    }
    if (depth_ == 0) {  // the plist element
      if (!haveRoot_) return fail(Status::Malformed);
      inPlist_ = false;
      return;
    }
    Container& container = stack_[--depth_];
    Value value;
    if (container.dictionary) {
      if (container.haveKey) return fail(Status::Malformed);  // a key without a value
      // Its entries' places were paid for as they came, with the most their index may take: what remains is its
      // block, and what the entries' block and index hold beyond that.
      ValueDictionary entries;
      entries.reserve(container.entries.size());
      for (ValueDictionary::Entry& entry : container.entries) {
        entries.set(std::move(entry.first), std::move(entry.second));
      }
      container.entries.clear();
      uint64_t held = entries.ownBytes() == 0 ? 0 : entries.ownBytes() + 2 * kBlock;
      uint64_t paid = entries.size() * (kEntry + kIndexPerEntry);
      if (!spend(kDictionaryBox + (held > paid ? held - paid : 0))) return;
      value = Value(std::move(entries));
    } else {
      // Its items' places were paid for as they came.
      if (!spend(kArrayBox + (container.items.empty() ? 0 : kBlock))) return;
      ValueArray items(std::make_move_iterator(container.items.begin()),
                       std::make_move_iterator(container.items.end()));
      container.items.clear();
      value = Value(std::move(items));
    }
    deliver(std::move(value));
  }

  void endLeaf() {
    Value value;
    switch (leaf_) {
      case Kind::Key: {
        if (!acceptableText(text_)) return fail(Status::Malformed);
        if (!spend(textCost(text_.size()))) return;
        Container& parent = stack_[depth_ - 1];
        parent.key = std::string(text_);  // at its length, as paid for (assign would round a short key's block up)
        parent.haveKey = true;
        return;
      }
      case Kind::String:
        if (!acceptableText(text_)) return fail(Status::Malformed);
        if (!spend(textCost(text_.size()))) return;
        value = Value(std::string(text_));
        break;
      case Kind::Integer:
        if (auto n = xmlInteger(text_)) {
          value = std::move(*n);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Real:
        if (auto d = xmlReal(text_)) {
          value = Value(*d);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Date:
        if (auto date = xmlDate(text_)) {
          value = Value(*date);
          break;
        }
        return fail(Status::Malformed);
      case Kind::Data:
        if (auto data = xmlData(text_)) {
          data->shrink_to_fit();
          if (!spend(data->empty() ? 0 : data->size() + kBlock)) return;
          value = Value(std::move(*data));
          break;
        }
        return fail(Status::Malformed);
      case Kind::True:
      case Kind::False:
        if (!trimmed(text_).empty()) return fail(Status::Malformed);
        value = Value(leaf_ == Kind::True);
        break;
      default:
        return fail(Status::Malformed);
    }
    deliver(std::move(value));
  }

  // Pays for the value's place and hands it to its container, or makes it the root.
  void deliver(Value value) {
    if (depth_ == 0) {
      if (!spend(kSlot)) return;
      root_ = std::move(value);
      haveRoot_ = true;
      return;
    }
    Container& parent = stack_[depth_ - 1];
    if (!parent.dictionary) {
      if (!spend(kSlot)) return;
      parent.items.push_back(std::move(value));
      return;
    }
    // start() let a value in only after its key.
    if (!spend(kEntry + kIndexPerEntry)) return;
    parent.entries.emplace_back(std::move(parent.key), std::move(value));
    parent.key.clear();
    parent.haveKey = false;
  }

  XML_Parser parser_ = nullptr;
  plist::Budget budget_;
  XmlParser& scratch_;
  std::vector<Container>& stack_;  // stack_[0, depth_) are open
  std::string& text_;
  size_t depth_ = 0;
  bool inPlist_ = false;
  bool plistSeen_ = false;
  bool inLeaf_ = false;
  Kind leaf_ = Kind::String;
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
