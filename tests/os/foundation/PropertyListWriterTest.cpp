// The writer against the reader: every value the reader takes is written back, in each form that can hold it, as
// the same value (XML holds a date to the second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/SeededHash.h"
#include "tests/support/CollidingStrings.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::Date;
using os::PropertyListFormat;
using os::Value;
using os::ValueArray;

constexpr double kSince1970Of2001 = 978307200.0;

// A date as a binary list stores it: seconds since 2001.
Value since2001(double seconds) { return Value(Date{kSince1970Of2001 + seconds}); }

// Equal as the reader's values, and more: a real keeps its sign (-0.0 is not 0.0), NaN equals NaN of the same sign,
// and an unsigned integer beyond int64 is not its negative twin.
bool identical(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Real: {
      double x = a.doubleValue(), y = b.doubleValue();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) && std::signbit(x) == std::signbit(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Value::Type::Integer:
      return a.isUnsignedBeyondInt64() == b.isUnsignedBeyondInt64() && a.integerValue() == b.integerValue();
    case Value::Type::Date: {
      double x = a.date().secondsSince1970, y = b.date().secondsSince1970;
      return std::memcmp(&x, &y, sizeof x) == 0 || (x == 0 && y == 0);
    }
    case Value::Type::Array:
      if (a.count() != b.count()) return false;
      for (size_t i = 0; i < a.count(); ++i) {
        if (!identical(a.at(i), b.at(i))) return false;
      }
      return true;
    case Value::Type::Dictionary:
      if (a.dict().keys() != b.dict().keys()) return false;
      for (const auto& [key, item] : a.dict()) {
        if (!identical(item, b[key])) return false;
      }
      return true;
    default:
      return a == b;
  }
}

// The value as XML holds it: each date at the second it falls in.
Value toTheSecond(const Value& v) {
  switch (v.type()) {
    case Value::Type::Date:
      return Value(Date{std::floor(v.date().secondsSince1970)});
    case Value::Type::Array: {
      ValueArray items;
      for (const Value& item : v.arrayItems()) items.push_back(toTheSecond(item));
      return Value(std::move(items));
    }
    case Value::Type::Dictionary: {
      Value d = Value::dictionary();
      for (const auto& [key, item] : v.dict()) d.dict().set(key, toTheSecond(item));
      return d;
    }
    default:
      return v;
  }
}

Value writtenAndRead(const Value& value, PropertyListFormat format, bool* written = nullptr) {
  std::vector<uint8_t> bytes;
  bool ok = os::propertyListToBytes(value, format, bytes);
  if (written) *written = ok;
  if (!ok) return Value();
  return os::propertyListFromBytes(bytes.data(), bytes.size());
}

struct Case {
  const char* what;
  Value value;
  bool xml;  // XML can hold it as well as binary
};

std::vector<Case> cases() {
  const double inf = std::numeric_limits<double>::infinity();
  std::string longText(40, 'x');
  return {
      // Dates: 1900, either side of the 32-bit seconds from 2001 (1901-12-13 .. 2038 as libplist had them, and
      // 1932 / 2069 of its unsigned reading), fractions before and after 2001, and the ends of the XML years.
      {"1900-01-01", Value(Date{-2208988800.0}), true},
      {"a second before 1932-12-13 20:45:52", since2001(-2147483649.0), true},
      {"2069-01-19 03:14:07", since2001(2147483647.0), true},
      {"after 2069-01-19 03:14:07, with a fraction", since2001(2147483648.5), true},
      {"a quarter second before 2001", since2001(-0.75), true},
      {"0.3 seconds before 1970", since2001(-kSince1970Of2001 - 0.3), true},
      {"microseconds before 2001", since2001(-1234567.000001), true},
      {"1 January 0000", Value(Date{-62167219200.0}), true},
      {"the last millisecond of 9999", Value(Date{253402300799.999}), true},
      {"the year 10000", Value(Date{253402300800.0}), false},
      {"30,000 years back", since2001(-1e12), false},
      {"the farthest date a binary list holds", since2001(std::numeric_limits<double>::max()), false},
      // Reals.
      {"-0.0", Value(-0.0), true},
      {"a fraction", Value(0.1), true},
      {"the smallest subnormal", Value(std::numeric_limits<double>::denorm_min()), true},
      {"the largest real", Value(-std::numeric_limits<double>::max()), true},
      {"infinities", Value::array({inf, -inf}), true},
      {"NaN", Value(std::nan("")), true},
      {"-NaN", Value(-std::nan("")), true},
      // Integers over the whole int64 range, and the unsigned ones beyond it.
      {"int64 bounds", Value::array({INT64_MIN, INT64_MIN + 1, -1, 0, INT64_MAX}), true},
      {"byte widths", Value::array({255, 256, 65535, 65536, 4294967295LL, 4294967296LL}), true},
      {"2^63", Value::unsignedInteger(uint64_t{1} << 63), true},
      {"2^64 - 1", Value::unsignedInteger(UINT64_MAX), true},
      // Text.
      {"U+0001 in a string", Value::dictionary({{"name", "a\x01" "b"}}), false},
      {"U+001F in a key", Value::dictionary({{"k\x1f", 1}}), false},
      {"U+FFFF", Value::array({"\xef\xbf\xbf"}), false},
      {"tab, line feed, carriage returns", Value::array({"a\tb\nc\rd\r\n"}), true},
      {"markup", Value::array({"<a> & ]]> &amp;"}), true},
      {"unicode", Value::array({"k\u00e4se \u65e5\u672c \U0001F600", ""}), true},
      {"text of 15 and 40 characters", Value::array({"fifteen chars!!", longText, longText}), true},
      // Data and containers.
      {"data", Value::array({os::Bytes{}, os::Bytes{0xFF}, os::Bytes(100, 7)}), true},
      {"empty containers", Value::array({Value::array(), Value::dictionary(), Value::array({Value::dictionary()})}),
       true},
      {"unicode keys in order",
       Value::dictionary({{"\u043a\u043b\u044e\u0447", 1}, {"\U0001F600", 2}, {"a", 3}, {"", 4}}), true},
      {"values shared between places",
       Value::array({Value::dictionary({{"fireDate", since2001(1.5)}, {"body", "x"}}),
                     Value::dictionary({{"fireDate", since2001(1.5)}, {"body", "x"}}), true, false, true}),
       true},
  };
}

TEST(PropertyListWriter, EveryValueIsReadBackUnchangedInEachFormThatHoldsIt) {
  for (const Case& c : cases()) {
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      bool xml = format == PropertyListFormat::Xml;
      bool written = false;
      Value back = writtenAndRead(c.value, format, &written);
      if (xml && !c.xml) {
        EXPECT_FALSE(written) << c.what << ": XML cannot hold it";
        continue;
      }
      ASSERT_TRUE(written) << c.what << (xml ? " in XML" : " in binary");
      const Value expected = xml ? toTheSecond(c.value) : c.value;
      EXPECT_TRUE(identical(back, expected))
          << c.what << (xml ? " in XML: " : " in binary: ") << back.debugText() << " for " << c.value.debugText();
      // Each value also inside a dictionary, as user defaults hold them.
      Value held = Value::dictionary({{"key", c.value}});
      EXPECT_TRUE(identical(writtenAndRead(held, format), xml ? toTheSecond(held) : held)) << c.what;
    }
  }
}

// Random values of each kind, as a binary list holds them: dates as any finite double of seconds since 2001, reals
// of any bits, integers of any bits, signed or not.
TEST(PropertyListWriter, RandomValuesAreReadBackUnchanged) {
  std::mt19937_64 random(20261214);
  auto anyDouble = [&random] {
    for (;;) {
      uint64_t bits = random();
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  };
  std::uniform_real_distribution<double> xmlYears(-62167219200.0, 253402300799.0);
  std::uniform_int_distribution<int> digits(0, 9);
  ValueArray binary, xml;
  for (int i = 0; i < 2000; ++i) {
    binary.push_back(since2001(anyDouble()));
    binary.push_back(Value(anyDouble()));
    binary.push_back(i % 2 ? Value::unsignedInteger(random()) : Value(static_cast<int64_t>(random())));
    // XML: dates of its years, whole, to the millisecond and of every bit; small and large reals.
    double when = xmlYears(random);
    xml.push_back(Value(Date{std::floor(when)}));
    xml.push_back(Value(Date{std::floor(when) + digits(random) / 10.0 + digits(random) / 1000.0}));
    xml.push_back(Value(Date{when}));
    xml.push_back(since2001(std::ldexp(when, -40)));
    xml.push_back(Value(anyDouble()));
  }
  // The binary values too, but for the dates beyond the years XML spells.
  for (const Value& v : binary) {
    double when = v.date().secondsSince1970;
    if (!v.isDate() || (when >= -62167219200.0 && when < 253402300800.0)) xml.push_back(v);
  }
  Value binaryList(std::move(binary)), xmlList(std::move(xml));
  EXPECT_TRUE(identical(writtenAndRead(binaryList, PropertyListFormat::Binary), binaryList));
  EXPECT_TRUE(identical(writtenAndRead(xmlList, PropertyListFormat::Xml), toTheSecond(xmlList)));
  // Every date XML holds is also held by binary, as near as its seconds since 2001 can be: those read from a
  // binary list exactly.
  Value fromXml = writtenAndRead(xmlList, PropertyListFormat::Xml);
  Value inBinary = writtenAndRead(fromXml, PropertyListFormat::Binary);
  ASSERT_EQ(inBinary.count(), fromXml.count());
  for (size_t i = 0; i < fromXml.count(); ++i) {
    if (!fromXml.at(i).isDate()) continue;
    double x = fromXml.at(i).date().secondsSince1970, y = inBinary.at(i).date().secondsSince1970;
    EXPECT_LE(std::fabs(x - y), std::max(1e-6, std::fabs(x) * 1e-15)) << i;
  }
}

// How XML spells a date: to the second, as the format's DTD has it (other readers refuse a fraction), the second the
// date falls in: never rounded up to the next one, also for a date a hair before a second.
TEST(PropertyListWriter, XmlDatesAreWrittenToTheSecond) {
  struct Spelling {
    double since1970;
    const char* text;
  };
  const Spelling spellings[] = {
      {kSince1970Of2001, "2001-01-01T00:00:00Z"},
      {-2208988800.0, "1900-01-01T00:00:00Z"},
      {kSince1970Of2001 - 0.75, "2000-12-31T23:59:59Z"},
      {-0.3, "1969-12-31T23:59:59Z"},
      {1500000000.5, "2017-07-14T02:40:00Z"},
      {1500000000.999999, "2017-07-14T02:40:00Z"},
      {253402300799.999, "9999-12-31T23:59:59Z"},
      {-62167219200.0, "0000-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
  };
  for (const Spelling& s : spellings) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(os::propertyListToBytes(Value(Date{s.since1970}), PropertyListFormat::Xml, bytes)) << s.text;
    std::string xml(bytes.begin(), bytes.end());
    EXPECT_NE(xml.find(std::string("<date>") + s.text + "</date>"), std::string::npos) << xml;
    EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size()).date().secondsSince1970, std::floor(s.since1970))
        << s.text;
  }
  // Held as a binary list holds it, a hair before 2001: the sum with the seconds of 2001 would be 2001 itself.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(os::propertyListToBytes(Value::dateSince2001(-1e-300), PropertyListFormat::Xml, bytes));
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<date>2000-12-31T23:59:59Z</date>"), std::string::npos);
}

// A date read from a binary list is written back bit for bit: the list holds a double of seconds since 2001, and
// so does the value read from it. Dates of these years with fractions of a second, and doubles of any bits.
TEST(PropertyListWriter, BinaryDatesAreWrittenBackBitForBit) {
  std::mt19937_64 random(69);
  std::uniform_real_distribution<double> years(-3e9, 3e9);
  std::vector<uint64_t> bits;
  while (bits.size() < 20000) {
    double since2001 = years(random);
    uint64_t b = 0;
    if (bits.size() % 2) {
      b = random();
      std::memcpy(&since2001, &b, sizeof b);
      if (!std::isfinite(since2001)) continue;
    }
    std::memcpy(&b, &since2001, sizeof b);
    bits.push_back(b);
  }
  // An array of the dates, made by hand as a list from elsewhere would hold them.
  std::vector<std::vector<uint8_t>> objects(1);
  objects[0] = {0xAF, 0x11, static_cast<uint8_t>(bits.size() >> 8), static_cast<uint8_t>(bits.size())};
  for (size_t i = 0; i < bits.size(); ++i) {
    objects[0].push_back(static_cast<uint8_t>((i + 1) >> 8));
    objects[0].push_back(static_cast<uint8_t>(i + 1));
    std::vector<uint8_t> date = {0x33};
    for (int shift = 56; shift >= 0; shift -= 8) date.push_back(static_cast<uint8_t>(bits[i] >> shift));
    objects.push_back(std::move(date));
  }
  std::vector<uint8_t> list = vardle::test::binaryPropertyList(objects, 4, 2);
  Value read = os::propertyListFromBytes(list.data(), list.size());
  ASSERT_EQ(read.count(), bits.size());
  std::vector<uint8_t> written;
  ASSERT_TRUE(os::propertyListToBytes(read, PropertyListFormat::Binary, written));
  // The dates as the written file holds them, in the order of its array.
  os::plist::BinaryObjects file;
  ASSERT_TRUE(file.open(written.data(), written.size()));
  os::plist::BinaryObject top;
  ASSERT_TRUE(file.object(file.topObject(), top));
  ASSERT_EQ(top.count, bits.size());
  size_t moved = 0;
  for (uint64_t i = 0; i < top.count; ++i) {
    uint64_t index = 0;
    os::plist::BinaryObject date;
    ASSERT_TRUE(file.reference(top.content, i, index) && file.object(index, date));
    ASSERT_EQ(date.kind, 0x3);
    if (os::plist::bigEndian(written.data() + date.content, 8) != bits[i]) ++moved;
  }
  EXPECT_EQ(moved, 0u) << "of " << bits.size();
}

// Distinct keys whose written objects share one std::hash value, as a file could hold them: the writer's table of
// shared objects spreads them as it does random keys, so a save costs about as much as one of as many random keys.
TEST(PropertyListWriter, KeysOfOneStdHashAreSharedAsCheaplyAsRandomOnes) {
  constexpr size_t kKeys = 38000;
  // A 29-character ASCII key is written as 0x5F 0x10 0x1D and its characters: 32 bytes, shared.
  const std::string marker = "\x5F\x10\x1D";
  std::vector<std::string> keys = vardle::test::stringsOfOneStdHash(kKeys, marker, 29);
  const size_t hash = std::hash<std::string>{}(marker + keys[0]);
  size_t sameHash = 0;
  for (const std::string& key : keys) sameHash += std::hash<std::string>{}(marker + key) == hash;
  ASSERT_EQ(sameHash, kKeys) << "the helper's keys do not collide under this library's std::hash";
  Value colliding = Value::dictionary();
  Value random = Value::dictionary();
  std::mt19937_64 draw(38000);
  for (size_t i = 0; i < kKeys; ++i) {
    colliding.dict().set(keys[i], 1);
    std::string key(29, 'a');
    for (char& c : key) c = static_cast<char>('a' + draw() % 26);
    random.dict().set(key, 1);
  }
  const size_t randomBucket = os::longestBinarySharingBucket(random);
  const size_t collidingBucket = os::longestBinarySharingBucket(colliding);
  EXPECT_LE(collidingBucket, 4 * randomBucket + 4) << "random keys: " << randomBucket;
  EXPECT_LE(collidingBucket, 16u);
}

// Each object offered to the writer's table of shared objects is hashed once, however often the table grows or a
// bucket is walked (the table keeps each code with its key).
TEST(PropertyListWriter, EachSharedObjectIsHashedOnce) {
  for (size_t keys : {size_t{10}, size_t{5000}, size_t{60000}}) {
    SCOPED_TRACE(keys);
    Value list = Value::dictionary();
    for (size_t i = 0; i < keys; ++i) list.dict().set("key " + std::to_string(i), Value(int64_t{1}));
    std::vector<uint8_t> bytes;
    const uint64_t before = os::seededHashesOnThisThread();
    ASSERT_TRUE(os::propertyListToBytes(list, PropertyListFormat::Binary, bytes));
    // Every key, and the value of each entry (one object for them all).
    EXPECT_EQ(os::seededHashesOnThisThread() - before, 2 * keys);
  }
}

TEST(PropertyListWriter, XmlRealsAndIntegersAreSpelledToReadBackExactly) {
  const Value values = Value::array({-0.0, std::numeric_limits<double>::infinity(), 0.1, 1e300,
                                     Value::unsignedInteger(UINT64_MAX), INT64_MIN});
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(os::propertyListToBytes(values, PropertyListFormat::Xml, bytes));
  std::string xml(bytes.begin(), bytes.end());
  for (const char* spelled : {"<real>-0</real>", "<real>inf</real>", "<real>0.1</real>", "<real>1e+300</real>",
                              "<integer>18446744073709551615</integer>", "<integer>-9223372036854775808</integer>"}) {
    EXPECT_NE(xml.find(spelled), std::string::npos) << spelled << "\n" << xml;
  }
}

// An unsigned integer beyond int64, as a list holds one: an integer that answers the platform's signed accessors
// wrapped (as before it kept its magnitude) and its magnitude elsewhere, and is not its negative twin.
TEST(PropertyListWriter, UnsignedIntegersBeyondInt64KeepTheirMagnitude) {
  Value big = Value::unsignedInteger(UINT64_MAX);
  EXPECT_TRUE(big.isInteger());
  EXPECT_TRUE(big.isUnsignedBeyondInt64());
  EXPECT_EQ(big.integerValue(), -1);
  EXPECT_EQ(big.unsignedLongLongValue(), UINT64_MAX);
  EXPECT_EQ(big.doubleValue(), 18446744073709551615.0);
  EXPECT_EQ(big.stringValue(), "18446744073709551615");
  EXPECT_NE(big, Value(-1));
  EXPECT_EQ(big, Value::unsignedInteger(UINT64_MAX));
  // Within int64 it is a plain integer.
  EXPECT_FALSE(Value::unsignedInteger(INT64_MAX).isUnsignedBeyondInt64());
  EXPECT_EQ(Value::unsignedInteger(5), Value(5));
}

// The deepest list the reader takes is written; one level more, which it would refuse, is not.
TEST(PropertyListWriter, NestingIsWrittenAsDeepAsTheReaderReads) {
  auto nested = [](size_t levels) {
    Value v = Value::array();
    for (size_t i = 1; i < levels; ++i) v = Value::array({v});
    return v;
  };
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    bool written = false;
    Value deepest = nested(os::kPropertyListMaxDepth);
    EXPECT_EQ(writtenAndRead(deepest, format, &written), deepest);
    EXPECT_TRUE(written);
    writtenAndRead(nested(os::kPropertyListMaxDepth + 1), format, &written);
    EXPECT_FALSE(written);
  }
}

}  // namespace
