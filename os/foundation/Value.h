#pragma once
// A plain value as property lists, user defaults and notifications carry it: null, bool, 64-bit integer, real,
// string, bytes, date, array or dictionary. Values are copied deeply; dictionaries keep their keys in insertion
// order (the order of the file they were read from).
//
// Coercions read numbers the way the platform's number and string objects answer integerValue, floatValue and
// boolValue: a number converts (reals truncate toward zero), a text is read as a leading number (whitespace,
// optional sign, digits; reading stops at the first character that does not fit, 0 when there is none).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace os {

class Value;
class ValueDictionary;
using ValueArray = std::vector<Value>;
using Bytes = std::vector<uint8_t>;

// Property-list dates count from 2001-01-01 00:00:00 UTC: that date in seconds since 1970.
constexpr double kReferenceDateSince1970 = 978307200.0;

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  friend bool operator==(const Date& a, const Date& b) { return a.secondsSince1970 == b.secondsSince1970; }
};

// Reads text as the platform's string object does. See the header comment.
int64_t integerValueOfText(std::string_view text);   // saturates at the int64 limits
int32_t intValueOfText(std::string_view text);       // saturates at the int32 limits
double doubleValueOfText(std::string_view text);     // decimal with optional fraction and exponent
float floatValueOfText(std::string_view text);
bool boolValueOfText(std::string_view text);         // Y, y, T, t or 1-9 after whitespace, sign and zeros

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value();
  Value(std::nullptr_t);  // NOLINT
  Value(bool b);          // NOLINT
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) : Value(static_cast<int64_t>(i), IntegerTag{}) {}  // NOLINT
  Value(double d);                      // NOLINT
  Value(float f) : Value(static_cast<double>(f)) {}  // NOLINT
  Value(const char* s);                 // NOLINT
  Value(std::string s);                 // NOLINT
  Value(std::string_view s) : Value(std::string(s)) {}  // NOLINT
  Value(Bytes data);                    // NOLINT
  Value(Date date);                     // NOLINT
  Value(ValueArray array);              // NOLINT
  Value(ValueDictionary dictionary);    // NOLINT

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // An empty array or dictionary, or one with the given items.
  static Value array(std::initializer_list<Value> items = {});
  static Value dictionary(std::initializer_list<std::pair<std::string, Value>> items = {});
  // An integer of the unsigned 64-bit range, as a list holds one: above 2^63 - 1 it keeps its magnitude (the
  // platform's unsigned long long number) where Value(uint64_t) turns negative. An integer all the same.
  static Value unsignedInteger(uint64_t n);
  // A date held as a binary property list holds it: seconds since 2001-01-01 (kReferenceDateSince1970), kept as
  // given so that it is written back bit for bit. date() answers it in seconds since 1970, as near as a double
  // holds that. A date all the same.
  static Value dateSince2001(double seconds);

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  // An integer from 2^63 to 2^64 - 1 (made by unsignedInteger): integerValue() and intValue() answer it wrapped to
  // its two's complement, as the platform's signed accessors do; doubleValue() and stringValue() its magnitude.
  bool isUnsignedBeyondInt64() const;
  bool isReal() const { return type() == Type::Real; }
  // Bool, integer or real: what the platform keeps in a number object.
  bool isNumber() const;
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Coercions of numbers and numeric text; anything else answers 0 / false.
  int64_t integerValue() const;
  // The integer as unsigned 64 bits: an integer's own bits (a negative one wrapped), other numbers and text
  // through integerValue().
  uint64_t unsignedLongLongValue() const;
  int32_t intValue() const;
  double doubleValue() const;
  float floatValue() const;
  bool boolValue() const;
  // A string as it is; a number as text ("1", "-3", "0.5"); anything else "".
  std::string stringValue() const;

  // The stored thing. The const forms answer an empty one when the value holds another type; the mutable
  // forms of array and dictionary first turn a value of another type into an empty one of theirs.
  const std::string& string() const;
  const Bytes& data() const;
  Date date() const;
  // Of a date made by dateSince2001: the seconds since 2001 it holds; false for any other value.
  bool heldSecondsSince2001(double& seconds) const;
  const ValueArray& arrayItems() const;
  ValueArray& arrayItems();
  const ValueDictionary& dict() const;
  ValueDictionary& dict();

  // Dictionary lookup: the value under the key, or a null value (also when this is not a dictionary).
  const Value& operator[](std::string_view key) const;
  // Array item, or a null value when the index is out of range or this is not an array.
  const Value& at(size_t index) const;
  // Items of an array or entries of a dictionary; 0 otherwise.
  size_t count() const;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

  // A readable form for logs and test failures, in the style of an old-style property list.
  std::string debugText() const;

  // A shared null value for lookups that find nothing.
  static const Value& null();

 private:
  struct IntegerTag {};
  Value(int64_t i, IntegerTag);

  template <class T>
  class Box {  // a deep-copying owner, so that Value can hold the containers that hold Values
   public:
    explicit Box(T value);
    Box(const Box& other);
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other);
    Box& operator=(Box&& other) noexcept = default;
    ~Box();
    T& get() { return *ptr_; }
    const T& get() const { return *ptr_; }

   private:
    std::unique_ptr<T> ptr_;
  };

  struct Unsigned64 {  // an integer from 2^63 to 2^64 - 1: Type::Integer
    uint64_t n;
  };
  struct Since2001 {  // a date as a binary list holds it: Type::Date
    double seconds;
  };
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Date, Box<ValueArray>,
                               Box<ValueDictionary>, Unsigned64, Since2001>;
  Storage storage_;
};

// String keys to values, iterated in insertion order. Setting an existing key replaces its value in place.
//
// A few keys are found by comparing them all; more are indexed by a hash keyed with a secret drawn once per process,
// so that no one who writes a file can choose keys that line up in the index: filling a dictionary from outside
// costs about linear time whatever its keys.
class ValueDictionary {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  ValueDictionary() = default;
  ValueDictionary(std::initializer_list<Entry> items);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under the key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The value under the key, or a null value.
  const Value& get(std::string_view key) const;
  void set(std::string key, Value value);
  // Answers whether the key was present.
  bool remove(std::string_view key);
  void clear();
  // Makes room for `count` entries in all.
  void reserve(size_t count);
  // Keys in order.
  std::vector<std::string> keys() const;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Equal when both hold the same keys with equal values, whatever the order.
  friend bool operator==(const ValueDictionary& a, const ValueDictionary& b);

  // The most keys a lookup compares before it finds its own: how well the index spreads the keys it holds.
  size_t longestKeyRun() const;
  // Bytes the dictionary holds beside its entries' own keys and values: the entries' places and the index.
  size_t ownBytes() const { return entries_.capacity() * sizeof(Entry) + index_.capacity() * sizeof(uint64_t); }

 private:
  // Entries compared one by one up to this many; an index past it.
  static constexpr size_t kScanned = 8;
  // The index slot that holds `key` (hashed to `hash`), or the empty slot where it would go.
  size_t slotFor(std::string_view key, uint64_t hash) const;
  ptrdiff_t position(std::string_view key) const;
  void reindex(size_t capacity);
  std::vector<Entry> entries_;
  // Open addressing, at most half full: each slot holds 0 (empty), or an entry's position + 1 in its low 32 bits
  // and the high 32 bits of that key's hash.
  std::vector<uint64_t> index_;
};

// Lets test frameworks print values.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.debugText(); }

}  // namespace os
