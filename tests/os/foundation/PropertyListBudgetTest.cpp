// What the writer hands out, its reader takes back: the budget of what a list may build is one count, made before a
// binary list is read and before one is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListBudget.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::PropertyListFormat;
using os::Value;
using os::ValueArray;

Value copies(size_t count, const Value& item) { return Value(ValueArray(count, item)); }

// A dictionary of `count` keys whose binary file is about `perKey` bytes a key (distinct texts, nothing shared).
Value distinctSettings(size_t count, size_t perKey) {
  Value settings = Value::dictionary();
  for (size_t i = 0; i < count; ++i) {
    std::string key = "setting" + std::to_string(i);
    settings.dict().set(key, std::string(perKey - key.size() - 12, 'a' + i % 26) + std::to_string(i));
  }
  return settings;
}

// Whatever the writer answers, a list it writes is read back whole, as the same value, by the reader under the
// same bound. Shared short objects cost one byte of file a copy but are built in full at each: where so many copies
// of a text or data would build more than the reader lets the list build, each copy is written in its place, as a
// longer text always is, and the list is refused only when that passes the size a list may have. A list near a
// caller's bound of 1 MiB (user defaults, reminders) is written only while it stays within that bound.
TEST(PropertyListBudget, TheWriterWritesOnlyWhatItsReaderReadsBack) {
  const std::string text30(30, 'q');
  const Value data30(os::Bytes(30, 0xAB));
  const std::string keyOf20(20, 'k');
  constexpr size_t kMiB = size_t{1} << 20;
  struct Case {
    const char* what;
    Value value;
    size_t maxBytes;
    bool written;
  };
  Value entries = Value::array();
  for (int i = 0; i < 200000; ++i) entries.arrayItems().push_back(Value::dictionary({{keyOf20, i % 100}}));
  const Case cases[] = {
      {"200,000 copies of one 30-character text", copies(200000, text30), os::kPropertyListMaxBytes, true},
      {"200,000 copies of one 31-character text", copies(200000, text30 + "q"), os::kPropertyListMaxBytes, true},
      {"400,000 copies of one 30-character text", copies(400000, text30), os::kPropertyListMaxBytes, true},
      {"400,000 copies of 30 bytes of data", copies(400000, data30), os::kPropertyListMaxBytes, true},
      {"the copies under a key of user defaults", Value::dictionary({{"copies", copies(400000, text30)}}),
       os::kPropertyListMaxBytes, true},
      {"200,000 dictionaries of one 20-character key", entries, os::kPropertyListMaxBytes, true},
      {"600,000 copies of one 30-character text: 23 MB in their places", copies(600000, text30),
       os::kPropertyListMaxBytes, false},
      {"200,000 copies of one 30-character text within 1 MiB", copies(200000, text30), kMiB, false},
      {"100,000 copies of one 30-character text", copies(100000, text30), os::kPropertyListMaxBytes, true},
      {"100,000 copies of 30 bytes of data", copies(100000, data30), os::kPropertyListMaxBytes, true},
      {"settings of just under 1 MiB", distinctSettings(990, 1040), kMiB, true},
      {"settings of just over 1 MiB", distinctSettings(1010, 1040), kMiB, false},
      {"the same settings with the reader's own bound", distinctSettings(1010, 1040), os::kPropertyListMaxBytes, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    bool written = os::propertyListToBytes(c.value, PropertyListFormat::Binary, bytes, c.maxBytes);
    EXPECT_EQ(written, c.written) << c.what << ": " << bytes.size() << " bytes";
    if (!written) {
      EXPECT_TRUE(bytes.empty()) << c.what;
      continue;
    }
    EXPECT_LE(bytes.size(), c.maxBytes) << c.what;
    os::PropertyListReadResult back = os::readPropertyList(bytes.data(), bytes.size());
    ASSERT_EQ(back.status, os::PropertyListReadStatus::Read) << c.what;
    EXPECT_EQ(back.value, c.value) << c.what;
  }
}

// The writer checks a list by the count the reader makes before reading: it must be the very count the reader
// then makes while building, for every kind of object (UTF-16 text with surrogate pairs, UIDs read as dictionaries,
// shared objects, sets).
TEST(PropertyListBudget, TheCountBeforeReadingIsTheReadersCount) {
  std::vector<uint8_t> written;
  ASSERT_TRUE(os::propertyListToBytes(
      Value::array({Value::dictionary({{"key", 1}, {"\u00e4\u65e5\U0001F600", "\U0001F600\U0001F600\u00e4x"}}),
                    std::string(40, 'x'), std::string(40, 'x'), os::Bytes(100, 1), os::Bytes(),
                    Value::dictionary({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7},
                                       {"h", 8}, {"i", 9}, {"j", 10}}),
                    Value::array(), 0.5, os::Date{1e9}}),
      PropertyListFormat::Binary, written));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"a written list of every kind", written},
      {"UIDs, a set, a shared UTF-16 text and a dictionary of it",
       vardle::test::binaryPropertyList({{0xA5, 1, 2, 3, 3, 4},
                                         {0x80, 7},
                                         {0xC2, 1, 3},
                                         // 20 units: 8 surrogate pairs, "a", U+0601, U+65E5 and "z".
                                         {0x6F, 0x10, 20, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 'a', 0x06, 0x01, 0x65,
                                          0xE5, 0xD8, 0x3D, 0xDE, 0x01, 0xD8, 0x3D, 0xDE, 0x02, 0xD8, 0x3D, 0xDE,
                                          0x03, 0xD8, 0x3D, 0xDE, 0x04, 0xD8, 0x3D, 0xDE, 0x05, 0xD8, 0x3D, 0xDE,
                                          0x06, 0xD8, 0x3D, 0xDE, 0x07, 0x00, 'z'},
                                         {0xD1, 3, 1}},
                                        1, 1)},
  };
  for (const Case& c : cases) {
    os::plist::BinaryObjects list;
    ASSERT_TRUE(list.open(c.bytes.data(), c.bytes.size())) << c.what;
    for (os::PropertyListUids uids : {os::PropertyListUids::AsIntegers, os::PropertyListUids::AsDictionaries}) {
      os::PropertyListReadResult read = os::readPropertyList(c.bytes.data(), c.bytes.size(), uids);
      ASSERT_EQ(read.status, os::PropertyListReadStatus::Read) << c.what;
      bool damaged = true;
      EXPECT_EQ(os::plist::builtBytesOfBinaryList(list, uids, UINT64_MAX - 1, damaged), read.builtBytes) << c.what;
      EXPECT_FALSE(damaged) << c.what;
    }
  }
}

// XML cannot share: each value takes a few bytes of markup at least, and the writer's XML, of the densest values
// (empty containers, one-character keys, booleans), builds well within what the reader lets each byte build.
TEST(PropertyListBudget, XmlTheWriterMakesBuildsWithinItsBudget) {
  const size_t n = 20000;
  Value keys = Value::dictionary();
  Value dictionaries = Value::dictionary();
  for (size_t i = 0; i < n; ++i) {
    keys.dict().set(std::to_string(i), true);
    dictionaries.dict().set(std::to_string(i), Value::dictionary());
  }
  struct Case {
    const char* what;
    Value value;
  };
  const Case cases[] = {
      {"booleans", copies(n, true)},
      {"empty arrays", copies(n, Value::array())},
      {"empty dictionaries", copies(n, Value::dictionary())},
      {"empty texts", copies(n, "")},
      {"empty data", copies(n, os::Bytes())},
      {"one-key dictionaries", copies(n, Value::dictionary({{"", 0}}))},
      {"keys of booleans", keys},
      {"keys of empty dictionaries", dictionaries},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> xml;
    ASSERT_TRUE(os::propertyListToBytes(c.value, PropertyListFormat::Xml, xml)) << c.what;
    os::PropertyListReadResult read = os::readPropertyList(xml.data(), xml.size());
    ASSERT_EQ(read.status, os::PropertyListReadStatus::Read) << c.what;
    EXPECT_LE(read.builtBytes, os::kPropertyListBuiltBytesPerByte / 2 * xml.size()) << c.what;
  }
}

}  // namespace
