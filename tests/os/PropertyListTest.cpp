/*
 * Checks the conversion of os::Value trees to and from property lists. The same sample survives a
 * round trip through both the XML and the binary format with its dictionary key order kept. The
 * file helpers return null for missing or malformed input and log one line for each. A write that
 * cannot encode its value leaves the existing file untouched. Two damaged inputs carry NUL bytes:
 * one in an XML string, which still reads, and one in a binary key, which is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/FileIO.h"
#include "os/PropertyList.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::PropertyListFormat;
using os::Value;

// The sample covers every kind of value once. Nested dictionaries are in non-alphabetical order
// (z, a, m) and one is empty. Integers are negative and 2^40, the real is fractional, the string
// is non-ASCII with XML-special characters, the bytes reach 255, and the array mixes kinds with an
// empty nested array.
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

// sample() is built anew for each comparison. Key order is checked on its own, at the top level
// and inside frames, so that z.png, a.png, m.png must not come back sorted.
TEST(PropertyList, RoundTripsBothFormatsKeepingOrder) {
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(os::propertyListToBytes(sample(), format, bytes));
    Value back = os::propertyListFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back, sample());
    EXPECT_EQ(back.dict().keys(), sample().dict().keys());
    EXPECT_EQ(back["frames"].dict().keys(), (std::vector<std::string>{"z.png", "a.png", "m.png"}));
    // The negative integer keeps its sign through both encodings.
    EXPECT_EQ(back["count"].integerValue(), -12);
  }
}

TEST(PropertyList, FilesAndFailures) {
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/sheet.plist";
  ASSERT_TRUE(os::writePropertyList(sample(), path, PropertyListFormat::Binary));
  EXPECT_EQ(os::dictionaryWithContentsOfFile(path), sample());
  // The file holds a dictionary, so asking for an array yields null instead of a converted value.
  EXPECT_TRUE(os::arrayWithContentsOfFile(path).isNull());

  // The capture counts log lines: one for the missing file plus one per broken input, which makes
  // 1 + 4 = 5 lines in all.
  vardle::test::LogCapture log;
  EXPECT_TRUE(os::dictionaryWithContentsOfFile(dir.str() + "/missing.plist").isNull());
  const char* broken[] = {"", "not a plist at all", "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
                          "bplist00\x01\x02garbage"};
  for (const char* text : broken) {
    // Each broken text overwrites the same path, so afterwards the file holds the last one, the
    // bad binary header.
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

// A damaged file: libplist keeps the string's length but not what follows the NUL; reading must not fail.
TEST(PropertyList, StringWithANulByteInsideStillReads) {
  const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
                          "<key>k</key><string>a" + std::string(1, '\0') + "b</string></dict></plist>";
  Value v = os::propertyListFromBytes(xml.data(), xml.size());
  ASSERT_TRUE(v["k"].isString());
  // Only the first two characters are compared, "a" followed by the NUL.
  EXPECT_EQ(v["k"].string().substr(0, 2), std::string("a\0", 2));
}

// A damaged binary list whose dictionary key holds a NUL character is refused (libplist would end the process).
TEST(PropertyList, BinaryKeyWithANulCharacterIsRefused) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(os::propertyListToBytes(Value::dictionary({{"abc", 1}}), os::PropertyListFormat::Binary, bytes));
  // The search finds the encoded key "abc" in the binary output. at[2] is its 'b', so zeroing it
  // turns the key into one holding a NUL.
  const uint8_t key[] = {0x53, 'a', 'b', 'c'};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
  ASSERT_NE(at, bytes.end());
  at[2] = 0;
  EXPECT_TRUE(os::propertyListFromBytes(bytes.data(), bytes.size()).isNull());
  // Putting the byte back makes the same buffer read as 1, which shows that the refusal comes from
  // the NUL alone.
  at[2] = 'b';
  EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size())["abc"].integerValue(), 1);
}

}  // namespace
