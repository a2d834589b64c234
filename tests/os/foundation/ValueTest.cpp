#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/GeometryText.h"
#include "os/foundation/Value.h"

namespace {

using os::Value;

TEST(Value, TextCoercionsReadALeadingNumber) {
  struct Case {
    const char* text;
    int64_t integer;
    double real;
    bool flag;
  };
  const Case cases[] = {
      {"42", 42, 42, true},
      {"  -17abc", -17, -17, true},
      {"+8", 8, 8, true},
      {"3.75", 3, 3.75, true},
      {"-0.5", 0, -0.5, false},
      {"1e3", 1, 1000, true},
      {"2.5e", 2, 2.5, true},
      {".5", 0, 0.5, false},
      {"abc", 0, 0, false},
      {"", 0, 0, false},
      {"-", 0, 0, false},
      {"\t\n 0009", 9, 9, true},
      {"YES", 0, 0, true},
      {"true", 0, 0, true},
      {"no", 0, 0, false},
      {"false", 0, 0, false},
      {" 00", 0, 0, false},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, true},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20, true},
  };
  for (const Case& c : cases) {
    Value v(c.text);
    EXPECT_EQ(v.integerValue(), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(v.doubleValue(), c.real) << c.text;
    EXPECT_EQ(v.boolValue(), c.flag) << c.text;
  }
  EXPECT_EQ(Value("3000000000").intValue(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Value("-9223372036854775808").integerValue(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(std::isinf(Value("1e999").doubleValue()));
}

TEST(Value, NumberCoercions) {
  EXPECT_EQ(Value(2.9).integerValue(), 2);
  EXPECT_EQ(Value(-2.9).intValue(), -2);
  EXPECT_EQ(Value(1e30).intValue(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Value(true).integerValue(), 1);
  EXPECT_TRUE(Value(0.25).boolValue());
  EXPECT_FALSE(Value(0).boolValue());
  EXPECT_FLOAT_EQ(Value(int64_t{7}).floatValue(), 7.0f);
  EXPECT_EQ(Value(int64_t{-3}).stringValue(), "-3");
  EXPECT_EQ(Value(0.5).stringValue(), "0.5");
  // Things that are not numbers read as zero.
  EXPECT_EQ(Value().integerValue(), 0);
  EXPECT_EQ(Value::array({1, 2}).integerValue(), 0);
  EXPECT_FALSE(Value(os::Bytes{1}).boolValue());
}

TEST(Value, DictionaryKeepsInsertionOrderAndCopiesDeeply) {
  Value d = Value::dictionary({{"zeta", 1}, {"alpha", "a"}, {"mid", Value::array({1, "two"})}});
  d.dict().set("alpha", 5);  // replacing keeps the place
  d.dict().set("beta", true);
  EXPECT_EQ(d.dict().keys(), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
  EXPECT_EQ(d["alpha"].integerValue(), 5);
  EXPECT_TRUE(d["missing"].isNull());
  EXPECT_TRUE(d["mid"].at(7).isNull());

  Value copy = d;
  copy.dict().find("mid")->arrayItems().push_back(3);
  EXPECT_EQ(d["mid"].count(), 2u);
  EXPECT_EQ(copy["mid"].count(), 3u);

  EXPECT_TRUE(d.dict().remove("zeta"));
  EXPECT_FALSE(d.dict().remove("zeta"));
  EXPECT_EQ(d.dict().keys(), (std::vector<std::string>{"alpha", "mid", "beta"}));
  EXPECT_EQ(d["beta"].boolValue(), true);  // the index still finds entries after a removal
}

// Keys of 16 bytes that libstdc++'s std::hash (MurmurHash2, 64 bits, a fixed seed) sends to one value: the first
// 8 bytes are a counter; the last 8 are solved for, so that the hash state after them is the same for every key.
std::vector<std::string> keysOfOneStdHash(size_t count) {
  constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
  constexpr uint64_t kSeed = 0xc70f6907ULL;
  uint64_t inverse = kMul;  // Newton's iteration for the inverse of an odd number modulo 2^64
  for (int i = 0; i < 5; ++i) inverse *= 2 - kMul * inverse;
  auto shiftMix = [](uint64_t v) { return v ^ (v >> 47); };  // its own inverse
  auto mix = [&](uint64_t block) { return shiftMix(block * kMul) * kMul; };
  auto unmix = [&](uint64_t mixed) { return shiftMix(mixed * inverse) * inverse; };
  const uint64_t target = 0x5eed5eed5eed5eedULL;  // the state after the first block, xor the second's mix
  std::vector<std::string> keys;
  for (uint64_t first = 0; first < count; ++first) {
    uint64_t state = ((kSeed ^ (16 * kMul)) ^ mix(first)) * kMul;
    uint64_t second = unmix(state ^ target);
    std::string key(16, '\0');
    for (int b = 0; b < 8; ++b) {
      key[b] = static_cast<char>(first >> (8 * b));
      key[8 + b] = static_cast<char>(second >> (8 * b));
    }
    keys.push_back(key);
  }
  return keys;
}

// A dictionary filled from outside spreads its keys whatever they are: keys that one fixed hash sends to one place
// (as anyone can make them) do not line up in its index, so each insert and lookup stays short.
TEST(Value, DictionaryIndexSpreadsKeysThatCollideUnderAFixedHash) {
  const size_t kKeys = 4000;
  std::vector<std::string> keys = keysOfOneStdHash(kKeys);
  const size_t oneHash = std::hash<std::string_view>()(keys[0]);
  for (const std::string& key : keys) ASSERT_EQ(std::hash<std::string_view>()(key), oneHash);

  os::ValueDictionary dictionary;
  for (size_t i = 0; i < kKeys; ++i) dictionary.set(keys[i], static_cast<int64_t>(i));
  ASSERT_EQ(dictionary.size(), kKeys);
  EXPECT_LE(dictionary.longestKeyRun(), 64u);
  // Order and lookups are the dictionary's as before.
  EXPECT_EQ(dictionary.keys(), keys);
  for (size_t i = 0; i < kKeys; i += 397) EXPECT_EQ(dictionary.get(keys[i]).integerValue(), static_cast<int64_t>(i));
  EXPECT_TRUE(dictionary.remove(keys[1]));
  EXPECT_EQ(dictionary.get(keys[2]).integerValue(), 2);
  EXPECT_FALSE(dictionary.contains(keys[1]));
}

TEST(GeometryText, ReadsTheBraceForms) {
  EXPECT_EQ(CGPointFromString("{3,-4.5}"), CGPointMake(3, -4.5));
  EXPECT_EQ(CGPointFromString(" { 1.5 , 2e1 } trailing"), CGPointMake(1.5, 20));
  EXPECT_EQ(CGSizeFromString("{64,32}"), CGSizeMake(64, 32));
  EXPECT_EQ(CGRectFromString("{{2,4},{64,32}}"), CGRectMake(2, 4, 64, 32));
  EXPECT_EQ(CGRectFromString(NSStringFromCGRect(CGRectMake(-1, 0.25, 10, 3))), CGRectMake(-1, 0.25, 10, 3));
  for (const char* bad : {"", "3,4", "{3}", "{3,}", "{a,b}", "{3,4", "{{1,2},{3}}"}) {
    EXPECT_EQ(CGPointFromString(bad), CGPointZero) << bad;
    EXPECT_EQ(CGRectFromString(bad), CGRectZero) << bad;
  }
}

}  // namespace
