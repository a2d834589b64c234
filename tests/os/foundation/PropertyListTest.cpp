#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/PropertyList.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::PropertyListFormat;
using os::Value;

Value sample() {
  Value frames = Value::dictionary({{"z.png", Value::dictionary({{"frame", "{{0,0},{8,8}}"}, {"rotated", false}})},
                                    {"a.png", Value::dictionary({{"frame", "{{8,0},{8,8}}"}, {"rotated", true}})},
                                    {"m.png", Value::dictionary({})}});
  return Value::dictionary({
      {"frames", frames},
      {"count", int64_t{-12}},
      {"big", int64_t{1} << 40},
      {"ratio", 0.125},
      {"name", "käse & <x>"},
      {"blob", os::Bytes{0, 1, 2, 255}},
      {"when", os::Date{1500000000}},
      {"list", Value::array({1, "two", Value::array({}), 3.5})},
  });
}

TEST(PropertyList, RoundTripsBothFormatsKeepingOrder) {
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(os::propertyListToBytes(sample(), format, bytes));
    Value back = os::propertyListFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back, sample());
    EXPECT_EQ(back.dict().keys(), sample().dict().keys());
    EXPECT_EQ(back["frames"].dict().keys(), (std::vector<std::string>{"z.png", "a.png", "m.png"}));
    EXPECT_EQ(back["count"].integerValue(), -12);
  }
}

TEST(PropertyList, FilesAndFailures) {
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/sheet.plist";
  ASSERT_TRUE(os::writePropertyList(sample(), path, PropertyListFormat::Binary));
  EXPECT_EQ(os::dictionaryWithContentsOfFile(path), sample());
  EXPECT_TRUE(os::arrayWithContentsOfFile(path).isNull());

  vardle::test::LogCapture log;
  EXPECT_TRUE(os::dictionaryWithContentsOfFile(dir.str() + "/missing.plist").isNull());
  const char* broken[] = {"", "not a plist at all", "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
                          "bplist00\x01\x02garbage"};
  for (const char* text : broken) {
    ASSERT_TRUE(os::writeFileAtomically(path, std::string_view(text)));
    EXPECT_TRUE(os::dictionaryWithContentsOfFile(path).isNull()) << text;
  }
  EXPECT_EQ(log.lines().size(), 1u + std::size(broken));

  // A null inside cannot be written and leaves the file alone.
  EXPECT_FALSE(os::writePropertyList(Value::array({1, Value()}), path));
  std::string content;
  ASSERT_TRUE(os::readFile(path, content));
  EXPECT_EQ(content, broken[std::size(broken) - 1]);
}

// A binary list of one dictionary entry; the key and value are whole objects (marker byte and content).
std::string binaryEntry(const std::string& key, const std::string& value) {
  std::string out = "bplist00";
  std::string offsets;
  auto object = [&](const std::string& bytes) {
    offsets.push_back(static_cast<char>(out.size()));
    out += bytes;
  };
  object(std::string("\xD1\x01\x02", 3));
  object(key);
  object(value);
  size_t table = out.size();
  out += offsets;
  std::string trailer(32, '\0');
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // reference size
  trailer[15] = 3;  // objects
  trailer[31] = static_cast<char>(table);
  return out + trailer;
}
std::string ascii(const std::string& text) { return static_cast<char>(0x50 | text.size()) + text; }
std::string utf16(const std::u16string& text) {
  std::string out(1, static_cast<char>(0x60 | text.size()));
  for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}

TEST(PropertyList, TextHoldingNulOrNotUtf8IsRefusedBothWays) {
  // The well-formed entry reads, so every refusal below comes from the damage alone.
  std::string good = binaryEntry(ascii("k"), utf16(u"v\u00e9"));
  EXPECT_EQ(os::propertyListFromBytes(good.data(), good.size()), Value::dictionary({{"k", "v\u00e9"}}));

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16 key with U+0000", binaryEntry(utf16(std::u16string(u"a\0b", 3)), ascii("v"))},
      {"UTF-16 string with U+0000", binaryEntry(ascii("k"), utf16(std::u16string(u"\u00e9\0", 2)))},
      {"ASCII key with a zero byte", binaryEntry(ascii(std::string("a\0b", 3)), ascii("v"))},
      {"ASCII string with a zero byte", binaryEntry(ascii("k"), ascii(std::string("x\0y", 3)))},
      {"ASCII string that is not UTF-8", binaryEntry(ascii("k"), ascii("\xff\xfe"))},
      {"ASCII key that is not UTF-8", binaryEntry(ascii("\xc3"), ascii("v"))},
      {"XML string with a zero byte",
       std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a\0b</string></dict>"
                   "</plist>", 95)},
  };
  vardle::test::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_TRUE(os::propertyListFromBytes(c.bytes.data(), c.bytes.size()).isNull()) << c.what;
    std::string path = dir.str() + "/UserDefaults.plist";
    ASSERT_TRUE(os::writeFileAtomically(path, std::string_view(c.bytes)));
    vardle::test::LogCapture log;
    EXPECT_TRUE(os::dictionaryWithContentsOfFile(path).isNull()) << c.what;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Malformed property list " + path}) << c.what;
  }

  // What would not read back is not written.
  std::vector<uint8_t> out;
  const Value unwritable[] = {
      Value::dictionary({{"k", std::string("a\0b", 3)}}), Value::dictionary({{std::string("a\0", 2), 1}}),
      Value::array({"\xff"}), Value::dictionary({{"\xc3", 1}}), Value(os::Date{1e300}), Value(os::Date{-1e12}),
      Value(os::Date{std::nan("")}),
  };
  for (const Value& value : unwritable) {
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
      EXPECT_FALSE(os::propertyListToBytes(value, format, out));
    }
  }
}

// A damaged binary list whose dictionary key holds a NUL character is refused (libplist would end the process).
TEST(PropertyList, BinaryKeyWithANulCharacterIsRefused) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(os::propertyListToBytes(Value::dictionary({{"abc", 1}}), os::PropertyListFormat::Binary, bytes));
  const uint8_t key[] = {0x53, 'a', 'b', 'c'};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
  ASSERT_NE(at, bytes.end());
  at[2] = 0;
  EXPECT_TRUE(os::propertyListFromBytes(bytes.data(), bytes.size()).isNull());
  at[2] = 'b';
  EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size())["abc"].integerValue(), 1);
}

// A list nested deeper than a list may be is refused before the parser (which reads by recursion) sees it, in
// either format; so is a binary list whose container holds itself. The deepest allowed still reads.
TEST(PropertyList, ListsNestedTooDeepAreRefusedBeforeTheParser) {
  const size_t limit = os::kPropertyListMaxDepth;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool reads;
  };
  auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  const Case cases[] = {
      {"binary at the limit", vardle::test::nestedBinaryPropertyList(limit), true},
      {"binary one past", vardle::test::nestedBinaryPropertyList(limit + 1), false},
      {"binary 100,000 deep", vardle::test::nestedBinaryPropertyList(100000), false},
      {"binary cycle", vardle::test::nestedBinaryPropertyList(3, true), false},
      // The XML holds an empty array and dictionary inside its deepest array: one level more than its count.
      {"XML at the limit", bytesOf(vardle::test::nestedXmlPropertyList(limit - 1)), true},
      {"XML one past", bytesOf(vardle::test::nestedXmlPropertyList(limit)), false},
      {"XML 30,000 deep", bytesOf(vardle::test::nestedXmlPropertyList(30000)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::propertyListWithinBounds(c.bytes.data(), c.bytes.size()), c.reads) << c.what;
    Value value = os::propertyListFromBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(value.isArray(), c.reads) << c.what;
  }
  vardle::test::TempDir dir;
  const std::string deep = dir.str() + "/deep.plist";
  ASSERT_TRUE(os::writeFileAtomically(deep, vardle::test::nestedXmlPropertyList(30000)));
  EXPECT_TRUE(os::arrayWithContentsOfFile(deep).isNull());
}

TEST(PropertyList, AListLargerThanAListMayBeIsRefused) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/large.plist";
  std::string xml = "<plist><string>" + std::string(os::kPropertyListMaxBytes, 'x') + "</string></plist>";
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view(xml)));
  EXPECT_TRUE(os::propertyListFromFile(path).isNull());
  EXPECT_TRUE(os::propertyListFromBytes(xml.data(), xml.size()).isNull());
  xml = "<plist><string>" + std::string(1000, 'x') + "</string></plist>";
  EXPECT_EQ(os::propertyListFromBytes(xml.data(), xml.size()).stringValue().size(), 1000u);
}

}  // namespace
