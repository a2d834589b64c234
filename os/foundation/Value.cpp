/*
 * Implements the text readers behind numeric coercion, the Value variant's constructors, accessors
 * and coercions, and ValueDictionary's insertion-ordered storage. A Value keeps one alternative in
 * storage_. type() folds the two extra alternatives, Unsigned64 and Since2001, into Integer and
 * Date, so callers see nine kinds. Arrays and dictionaries sit in Box, so copying a Value copies
 * them deeply. ValueDictionary keeps entries_ in insertion order and, once it holds more than
 * kScanned entries, an open-addressed index_ of hash tags and positions that set, remove and
 * reserve rebuild through reindex.
 */
#include "os/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "os/foundation/SeededHash.h"

namespace os {

// ---- Text readers ----------------------------------------------------------------------------------------------

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipSpace(std::string_view t, size_t i) {
  while (i < t.size() && isSpace(t[i])) ++i;
  return i;
}

template <class I>
I clampToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(d);  // truncates toward zero
}

}  // namespace

// Reads leading whitespace, one optional sign and a run of digits, and ignores everything after
// them. Text with no digits gives 0, and "  -42abc" gives -42.
int64_t integerValueOfText(std::string_view t) {
  size_t i = skipSpace(t, 0);
  bool negative = false;
  // Only one sign is taken, so "--5" stops at the second sign and reads 0.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Accumulate as a negative number so that the minimum fits; saturate on overflow.
  int64_t value = 0;
  bool saturated = false;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    int digit = t[i] - '0';
    if (!saturated) {
      // Tests whether value * 10 - digit would fall below INT64_MIN. With value
      // -922337203685477580, digit 8 still fits exactly at INT64_MIN but digit 9 saturates. Later
      // digits are then consumed but ignored.
      if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
        saturated = true;
      } else {
        value = value * 10 - digit;
      }
    }
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // Positive text of exactly 2^63 accumulates to INT64_MIN, which cannot be negated, so it
  // saturates to INT64_MAX.
  return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

// Saturates the 64-bit reading instead of wrapping it, so "3000000000" gives INT32_MAX.
int32_t intValueOfText(std::string_view t) {
  int64_t v = integerValueOfText(t);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Scans the longest prefix shaped like a decimal number and hands only that span, without its
// sign, to from_chars. Trailing text such as "1.5kg" is ignored, and the sign is applied at the
// end.
double doubleValueOfText(std::string_view t) {
  size_t i = skipSpace(t, 0);
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  size_t start = i;
  size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  // A lone sign or dot with no mantissa digit reads as 0 before any exponent is looked at.
  if (digits == 0) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    // An exponent counts only when a digit follows the e and its optional sign, so "2e" and "2e+"
    // read as 2.
    if (j < t.size() && isDigit(t[j])) {
      while (j < t.size() && isDigit(t[j])) ++j;
      i = j;
    }
  }
  double value = 0;
  auto result = std::from_chars(t.data() + start, t.data() + i, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as the C reader answers them.
    value = std::strtod(std::string(t.substr(start, i - start)).c_str(), nullptr);
  }
  return negative ? -value : value;
}

float floatValueOfText(std::string_view t) { return static_cast<float>(doubleValueOfText(t)); }

// After whitespace, one sign and any leading zeros, the next character decides. "-007" and "yes"
// are true, while "000", "0.5" and "no" are false, since '.' and 'n' are not among the accepted
// characters.
bool boolValueOfText(std::string_view t) {
  size_t i = skipSpace(t, 0);
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] == '0') ++i;
  if (i >= t.size()) return false;
  char c = t[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// ---- Box ----------------------------------------------------------------------------------------------------------

template <class T>
Value::Box<T>::Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
// Copying allocates a fresh T from the other's, so two Values never share one array or dictionary.
template <class T>
Value::Box<T>::Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
template <class T>
Value::Box<T>& Value::Box<T>::operator=(const Box& other) {
  // Self-assignment is skipped; otherwise the old T is freed when ptr_ takes the new copy.
  if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
  return *this;
}
template <class T>
Value::Box<T>::~Box() = default;

// ---- Value ----------------------------------------------------------------------------------------------------------

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : storage_(b) {}
Value::Value(int64_t i, IntegerTag) : storage_(i) {}
Value::Value(double d) : storage_(d) {}
// A null pointer gives a null Value rather than an empty string. storage_ is first built from ""
// and then reset to monostate.
Value::Value(const char* s) : storage_(std::string(s ? s : "")) {
  if (!s) storage_ = std::monostate{};
}
Value::Value(std::string s) : storage_(std::move(s)) {}
Value::Value(Bytes data) : storage_(std::move(data)) {}
Value::Value(Date date) : storage_(date) {}
Value::Value(ValueArray array) : storage_(Box<ValueArray>(std::move(array))) {}
Value::Value(ValueDictionary dictionary) : storage_(Box<ValueDictionary>(std::move(dictionary))) {}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value Value::array(std::initializer_list<Value> items) { return Value(ValueArray(items)); }
Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> items) {
  return Value(ValueDictionary(items));
}

// Values up to INT64_MAX are stored as plain int64, so unsignedInteger(5) compares equal to
// Value(5). Only larger values take the Unsigned64 alternative.
Value Value::unsignedInteger(uint64_t n) {
  Value v;
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    v.storage_ = Unsigned64{n};
  } else {
    v.storage_ = static_cast<int64_t>(n);
  }
  return v;
}

// A function-local static built on first use, so every failed lookup can return a reference that
// stays valid.
const Value& Value::null() {
  static const Value kNull;
  return kNull;
}

Value Value::dateSince2001(double seconds) {
  Value v;
  v.storage_ = Since2001{seconds};
  return v;
}

// The first nine Storage alternatives are in the same order as Type, so their index is the Type.
// Unsigned64 and Since2001, at indexes 9 and 10, have no Type of their own and are mapped first.
Value::Type Value::type() const {
  if (std::holds_alternative<Unsigned64>(storage_)) return Type::Integer;
  if (std::holds_alternative<Since2001>(storage_)) return Type::Date;
  return static_cast<Type>(storage_.index());
}

bool Value::isUnsignedBeyondInt64() const { return std::holds_alternative<Unsigned64>(storage_); }

// A wide unsigned returns its own bits. Every other value goes through integerValue, so the
// integer -1 gives 2^64 - 1 and text is read as signed.
uint64_t Value::unsignedLongLongValue() const {
  if (const Unsigned64* u = std::get_if<Unsigned64>(&storage_)) return u->n;
  return static_cast<uint64_t>(integerValue());
}

bool Value::isNumber() const {
  Type t = type();
  return t == Type::Bool || t == Type::Integer || t == Type::Real;
}

// Bool gives 0 or 1, and a wide unsigned wraps: 2^63 + 1 reads as INT64_MIN + 1. Reals and text
// saturate.
int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
    case Type::Integer:
      if (const Unsigned64* u = std::get_if<Unsigned64>(&storage_)) return static_cast<int64_t>(u->n);
      return std::get<int64_t>(storage_);
    case Type::Real: return clampToInt<int64_t>(std::get<double>(storage_));
    case Type::String: return integerValueOfText(std::get<std::string>(storage_));
    default: return 0;
  }
}

// Integers wrap to 32 bits while reals and text saturate: the integer 2^32 + 5 gives 5, yet the
// real 5e9 gives INT32_MAX.
int32_t Value::intValue() const {
  switch (type()) {
    case Type::Integer: return static_cast<int32_t>(integerValue());  // wraps like a C cast
    case Type::Real: return clampToInt<int32_t>(std::get<double>(storage_));
    case Type::String: return intValueOfText(std::get<std::string>(storage_));
    default: return static_cast<int32_t>(integerValue());
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(storage_) ? 1.0 : 0.0;
    case Type::Integer:
      if (const Unsigned64* u = std::get_if<Unsigned64>(&storage_)) return static_cast<double>(u->n);
      return static_cast<double>(std::get<int64_t>(storage_));
    case Type::Real: return std::get<double>(storage_);
    case Type::String: return doubleValueOfText(std::get<std::string>(storage_));
    default: return 0;
  }
}

float Value::floatValue() const { return static_cast<float>(doubleValue()); }

// A real is true for any nonzero value, NaN included, since NaN != 0 holds.
bool Value::boolValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(storage_);
    case Type::Integer: return integerValue() != 0;
    case Type::Real: return std::get<double>(storage_) != 0;
    case Type::String: return boolValueOfText(std::get<std::string>(storage_));
    default: return false;
  }
}

// Bool prints "1" or "0". Reals use %.16g, so 0.5 gives "0.5" and 1e20 gives "1e+20"; 40 bytes
// hold the longest such form with its terminator.
std::string Value::stringValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(storage_) ? "1" : "0";
    case Type::Integer:
      if (const Unsigned64* u = std::get_if<Unsigned64>(&storage_)) return std::to_string(u->n);
      return std::to_string(std::get<int64_t>(storage_));
    case Type::Real: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.16g", std::get<double>(storage_));
      return buffer;
    }
    case Type::String: return std::get<std::string>(storage_);
    default: return "";
  }
}

// Non-strings get a reference to a shared empty string, so an empty result cannot tell an empty
// string from another type.
const std::string& Value::string() const {
  static const std::string kEmpty;
  const std::string* s = std::get_if<std::string>(&storage_);
  return s ? *s : kEmpty;
}

const Bytes& Value::data() const {
  static const Bytes kEmpty;
  const Bytes* d = std::get_if<Bytes>(&storage_);
  return d ? *d : kEmpty;
}

// A Since2001 date is converted on every call by adding kReferenceDateSince1970. A value that is
// not a date answers 0 seconds since 1970.
Date Value::date() const {
  if (const Since2001* s = std::get_if<Since2001>(&storage_)) return Date{kReferenceDateSince1970 + s->seconds};
  const Date* d = std::get_if<Date>(&storage_);
  return d ? *d : Date{};
}

bool Value::heldSecondsSince2001(double& seconds) const {
  const Since2001* s = std::get_if<Since2001>(&storage_);
  if (s != nullptr) seconds = s->seconds;
  return s != nullptr;
}

const ValueArray& Value::arrayItems() const {
  static const ValueArray kEmpty;
  const Box<ValueArray>* a = std::get_if<Box<ValueArray>>(&storage_);
  return a ? a->get() : kEmpty;
}

// Any non-array, a dictionary included, is replaced by an empty array and its contents discarded,
// so callers can append to a fresh Value directly.
ValueArray& Value::arrayItems() {
  if (!isArray()) storage_ = Box<ValueArray>(ValueArray{});
  return std::get<Box<ValueArray>>(storage_).get();
}

const ValueDictionary& Value::dict() const {
  static const ValueDictionary kEmpty;
  const Box<ValueDictionary>* d = std::get_if<Box<ValueDictionary>>(&storage_);
  return d ? d->get() : kEmpty;
}

ValueDictionary& Value::dict() {
  // As with arrays, any other kind is replaced by an empty dictionary and what it held is lost.
  if (!isDictionary()) storage_ = Box<ValueDictionary>(ValueDictionary{});
  return std::get<Box<ValueDictionary>>(storage_).get();
}

const Value& Value::operator[](std::string_view key) const { return dict().get(key); }

// Out-of-range indexes and non-arrays both return the shared null, so chained lookups such as
// v["a"].at(3) need no checks between steps.
const Value& Value::at(size_t index) const {
  const ValueArray& items = arrayItems();
  return index < items.size() ? items[index] : null();
}

size_t Value::count() const {
  if (isArray()) return arrayItems().size();
  if (isDictionary()) return dict().size();
  return 0;
}

// Types must match first, so the integer 1 differs from the real 1.0, and true differs from 1. A
// wide unsigned never equals a signed int64, even when their bits agree.
bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Null: return true;
    case Value::Type::Bool: return a.boolValue() == b.boolValue();
    case Value::Type::Integer:
      return a.isUnsignedBeyondInt64() == b.isUnsignedBeyondInt64() && a.integerValue() == b.integerValue();
    // Follows double ==, so a NaN real is not equal to itself.
    case Value::Type::Real: return a.doubleValue() == b.doubleValue();
    case Value::Type::String: return a.string() == b.string();
    case Value::Type::Data: return a.data() == b.data();
    case Value::Type::Date: {
      // Two dates held in seconds since 2001 are compared so: two of them may round to one date since 1970.
      double x = 0, y = 0;
      if (a.heldSecondsSince2001(x) && b.heldSecondsSince2001(y)) return x == y;
      return a.date() == b.date();
    }
    case Value::Type::Array: return a.arrayItems() == b.arrayItems();
    case Value::Type::Dictionary: return a.dict() == b.dict();
  }
  return false;
}

// Strings are wrapped in quotes as they are, dictionaries print in insertion order, and dates
// print as seconds since 1970.
std::string Value::debugText() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return boolValue() ? "true" : "false";
    case Type::Integer:
    case Type::Real: return stringValue();
    case Type::String: return "\"" + string() + "\"";
    case Type::Data: return "<" + std::to_string(data().size()) + " bytes>";
    case Type::Date: {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "date(%.6f)", date().secondsSince1970);
      return buffer;
    }
    case Type::Array: {
      std::string s = "(";
      for (size_t i = 0; i < count(); ++i) s += (i ? ", " : "") + at(i).debugText();
      return s + ")";
    }
    case Type::Dictionary: {
      std::string s = "{";
      for (const auto& [key, value] : dict()) s += key + " = " + value.debugText() + "; ";
      return s + "}";
    }
  }
  return "";
}

// ---- ValueDictionary ----------------------------------------------------------------------------------------------

namespace {

// The low 32 bits of a slot hold the entry's position + 1, which keeps 0 free to mark an empty
// slot. The high 32 bits hold the key's hash tag.
constexpr uint64_t kPositionBits = 0xFFFFFFFFULL;

// Compared before the key, so most slots holding other keys are passed over without a string
// comparison.
inline uint64_t hashTag(uint64_t hash) { return hash & ~kPositionBits; }

}  // namespace

// Duplicate keys in the list keep the first one's position and the last one's value, because set
// replaces in place.
ValueDictionary::ValueDictionary(std::initializer_list<Entry> items) {
  reserve(items.size());
  for (const Entry& e : items) set(e.first, e.second);
}

// Linear probing from the hash's low bits, with mask wrapping because the slot count is a power of
// two. The index is at most half full, so an empty slot always ends the loop. Callers must have a
// non-empty index_.
size_t ValueDictionary::slotFor(std::string_view key, uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  const uint64_t tag = hashTag(hash);
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    uint64_t held = index_[slot];
    if (held == 0) return slot;
    if (hashTag(held) == tag && entries_[(held & kPositionBits) - 1].first == key) return slot;
  }
}

// Without an index the entries are scanned in order; with one, an empty probed slot means absent.
// Answers the entry's place in entries_, or -1.
ptrdiff_t ValueDictionary::position(std::string_view key) const {
  if (index_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }
  uint64_t held = index_[slotFor(key, seededHash(key))];
  return held == 0 ? -1 : static_cast<ptrdiff_t>((held & kPositionBits) - 1);
}

const Value* ValueDictionary::find(std::string_view key) const {
  ptrdiff_t at = position(key);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

Value* ValueDictionary::find(std::string_view key) {
  ptrdiff_t at = position(key);
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].second;
}

const Value& ValueDictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value::null();
}

// The ninth entry crosses kScanned and builds the index. With an index, a new key is recorded in
// the empty slot slotFor found unless that would pass half full. With 32 slots, the 16th entry is
// recorded and the 17th triggers reindex to 64 slots.
void ValueDictionary::set(std::string key, Value value) {
  if (index_.empty()) {
    for (Entry& entry : entries_) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() > kScanned) reindex(entries_.size());
    return;
  }
  uint64_t hash = seededHash(key);
  size_t slot = slotFor(key, hash);
  if (index_[slot] != 0) {
    entries_[(index_[slot] & kPositionBits) - 1].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (2 * entries_.size() > index_.size()) {
    reindex(entries_.size());
  } else {
    // The new entry sits at index size - 1, so storing size keeps the position + 1 rule.
    index_[slot] = hashTag(hash) | entries_.size();
  }
}

// Erasing shifts every later entry down one place, so index positions go stale and the whole index
// is rebuilt. The rebuild also drops the index once kScanned or fewer entries remain.
bool ValueDictionary::remove(std::string_view key) {
  ptrdiff_t at = position(key);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  reindex(entries_.size());
  return true;
}

void ValueDictionary::clear() {
  entries_.clear();
  index_.clear();
}

// Building the index ahead for more than kScanned entries lets set add up to count entries without
// reindexing. Below that, only entries_ grows.
void ValueDictionary::reserve(size_t count) {
  entries_.reserve(count);
  if (count > kScanned && 2 * count > index_.size()) reindex(count);
}

// Builds the index for at least `capacity` entries (none while they are few), twice as many slots or more.
void ValueDictionary::reindex(size_t capacity) {
  // Never sized below the entries already held, so a small request cannot overfill the table.
  capacity = std::max(capacity, entries_.size());
  if (capacity <= kScanned) {
    index_.clear();
    index_.shrink_to_fit();
    return;
  }
  // The slot count is a power of two, at least 32 and at least twice capacity: capacity 9 gives 32
  // slots and 17 gives 64.
  size_t slots = 32;
  while (slots < 2 * capacity) slots *= 2;
  index_.assign(slots, 0);
  const size_t mask = slots - 1;
  // Entries are placed in order by the same probe as slotFor. Empty slots outnumber the entries,
  // so each probe ends.
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint64_t hash = seededHash(entries_[i].first);
    size_t slot = static_cast<size_t>(hash) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = hashTag(hash) | (i + 1);
  }
}

std::vector<std::string> ValueDictionary::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const Entry& e : entries_) keys.push_back(e.first);
  return keys;
}

// For each occupied slot, the distance from its key's home slot, wrapped by mask, plus one. With
// 32 slots, home 30 and slot 1 give (1 - 30) & 31 + 1 = 4. Without an index every key may be
// compared, so the answer is the entry count.
size_t ValueDictionary::longestKeyRun() const {
  if (index_.empty()) return entries_.size();
  const size_t mask = index_.size() - 1;
  size_t longest = 0;
  for (size_t slot = 0; slot < index_.size(); ++slot) {
    if (index_[slot] == 0) continue;
    size_t home = static_cast<size_t>(seededHash(entries_[(index_[slot] & kPositionBits) - 1].first)) & mask;
    longest = std::max(longest, ((slot - home) & mask) + 1);
  }
  return longest;
}

// Keys are unique within each dictionary, so equal sizes plus every key of a found in b with an
// equal value means both hold the same keys.
bool operator==(const ValueDictionary& a, const ValueDictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

}  // namespace os
