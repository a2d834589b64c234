#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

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
