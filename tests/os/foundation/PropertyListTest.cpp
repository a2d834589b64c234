#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include <dirent.h>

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
      Value::array({"\xff"}), Value::dictionary({{"\xc3", 1}}), Value(os::Date{std::nan("")}),
      Value(os::Date{INFINITY}),
  };
  for (const Value& value : unwritable) {
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
      EXPECT_FALSE(os::propertyListToBytes(value, format, out));
    }
  }
  // Dates beyond the years XML spells are read from binary lists, and written back in that form only.
  for (const Value& value : {Value(os::Date{1e300}), Value(os::Date{-1e12})}) {
    EXPECT_FALSE(os::propertyListToBytes(value, PropertyListFormat::Xml, out));
    ASSERT_TRUE(os::propertyListToBytes(value, PropertyListFormat::Binary, out));
    EXPECT_EQ(os::propertyListFromBytes(out.data(), out.size()), value);
  }
}

// Text that XML cannot hold as it is: a carriage return survives both formats; a control character XML forbids,
// or U+FFFE, is written in binary only, and an XML list of it is refused rather than written unreadable.
TEST(PropertyList, TextXmlCannotHoldIsKeptOrNotWritten) {
  std::vector<uint8_t> bytes;
  const Value returns = Value::dictionary({{"line\r\nbreak", "a\r\nb\rc"}});
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    ASSERT_TRUE(os::propertyListToBytes(returns, format, bytes));
    EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size()), returns);
  }
  const Value binaryOnly[] = {Value::array({"tab\tand vertical tab\x0b"}), Value::dictionary({{"\x01key", 1}}),
                              Value::array({"\xef\xbf\xbe"})};
  for (const Value& value : binaryOnly) {
    EXPECT_FALSE(os::propertyListToBytes(value, PropertyListFormat::Xml, bytes)) << value.debugText();
    ASSERT_TRUE(os::propertyListToBytes(value, PropertyListFormat::Binary, bytes));
    EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size()), value);
  }
}

// XML is read as XML: comments, instructions, CDATA, character references and quoted attributes are what XML
// makes them; a list declares no entities. A null expectation means refused.
TEST(PropertyList, XmlReadsAsXmlDoes) {
  auto doc = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" + body + "</plist>\n";
  };
  struct Case {
    const char* what;
    std::string xml;
    Value expected;
  };
  const Case cases[] = {
      {"markup that holds no values",
       doc("<!-- <array> --><dict><?pi <dict> ?><key>a</key><string><![CDATA[<x>]]>&amp;&#233;</string></dict>"),
       Value::dictionary({{"a", "<x>&\u00e9"}})},
      {"quoted > in attributes", "<plist version=\">\"><array a='>'><true/></array></plist>", Value::array({true})},
      {"a value without the plist element", "<dict><key>k</key><false/></dict>", Value::dictionary({{"k", false}})},
      {"integers", doc("<array><integer>-9223372036854775808</integer><integer>18446744073709551615</integer>"
                       "<integer> 0x10 </integer><integer>+5</integer></array>"),
       Value::array({INT64_MIN, Value::unsignedInteger(UINT64_MAX), 16, 5})},
      {"reals", doc("<array><real>0.5</real><real>-1e3</real><real>7</real></array>"), Value::array({0.5, -1e3, 7.0})},
      // As Python's plistlib reads them: the nearest double, an infinity past the largest, a zero below the smallest.
      {"reals beyond a double",
       doc("<array><real>1e400</real><real>-1e400</real><real>1e-400</real><real>-1e-400</real>"
           "<real>1.7976931348623159e308</real><real>2e-324</real><real>3e-324</real><real>0.0001e-320</real>"
           "<real>123456789e99999999999999999999</real><real>0.000e99999999999999999999</real>"
           "<real>-0.00001e-99999999999999999999</real><real> +1E400 </real></array>"),
       Value::array({HUGE_VAL, -HUGE_VAL, 0.0, -0.0, HUGE_VAL, 0.0, 4.9406564584124654e-324, 0.0, HUGE_VAL, 0.0, -0.0,
                     HUGE_VAL})},
      {"a real beyond a double with more after it", doc("<real>1e400x</real>"), Value()},
      {"dates and data", doc("<array><date>2001-01-01T00:00:00Z</date><date>2017-07-14T02:40:00.5Z</date>"
                             "<data>AAEC\n\t/w==</data><data></data></array>"),
       Value::array({os::Date{978307200}, os::Date{1500000000.5}, os::Bytes{0, 1, 2, 255}, os::Bytes{}})},
      {"an entity declared in the document",
       "<!DOCTYPE plist [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><plist><string>&b;</string></plist>",
       Value()},
      {"an entity declared nowhere, beside an outside DTD", doc("<string>&x;</string>"), Value()},
      {"an element that is no value", doc("<array><foo/></array>"), Value()},
      {"a key without its value", doc("<dict><key>a</key></dict>"), Value()},
      {"a value without its key", doc("<dict><string>a</string></dict>"), Value()},
      {"text between values", doc("<array>x<true/></array>"), Value()},
      {"two values in the plist element", doc("<true/><false/>"), Value()},
      {"an empty plist element", doc(""), Value()},
      {"a value inside a string", doc("<string><true/></string>"), Value()},
      {"an integer beyond 64 bits", doc("<integer>18446744073709551616</integer>"), Value()},
      {"an integer below -2^63", doc("<integer>-9223372036854775809</integer>"), Value()},
      {"a day that is not in its month", doc("<date>2017-02-29T00:00:00Z</date>"), Value()},
      {"data that is not base64", doc("<data>AA*A</data>"), Value()},
      {"tags that do not match", doc("<array></dict>"), Value()},
      {"a plist element inside a value", doc("<array><plist><true/></plist></array>"), Value()},
      {"a key in an array", doc("<array><key>a</key><true/></array>"), Value()},
      {"a key after the root value", "<plist><dict/><key>a</key></plist>", Value()},
      {"a dictionary nested in a dictionary, then an entry",
       doc("<dict><key>a</key><dict><key>b</key><array><integer>1</integer></array></dict><key>c</key><string>d"
           "</string></dict>"),
       Value::dictionary({{"a", Value::dictionary({{"b", Value::array({1})}})}, {"c", "d"}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::propertyListFromBytes(c.xml.data(), c.xml.size()), c.expected) << c.what;
  }
}

// Binary objects of every kind the format has, and the layouts it does not allow.
TEST(PropertyList, BinaryObjectsAndLayouts) {
  using Object = std::vector<uint8_t>;
  auto list = [](std::vector<Object> objects, int offsetSize = 1, int refSize = 1) {
    return vardle::test::binaryPropertyList(objects, offsetSize, refSize);
  };
  auto int16 = [](uint8_t high, uint8_t low) {
    Object o = {0x14};
    o.insert(o.end(), 8, high);
    o.insert(o.end(), 7, low);
    o.push_back(static_cast<uint8_t>(low - (low == 0xFF ? 1 : 0)));
    return o;
  };
  const Object sharedText = {0x5A, 's', 'h', 'a', 'r', 'e', 'd', 't', 'e', 'x', 't'};
  // An array of: a 16-byte unsigned, a 16-byte negative, a one-byte 200, a float 0.5, "a" and a pair of
  // surrogates in UTF-16, the same text twice, a UID, true and a date.
  const std::vector<Object> kinds = {
      {0xAA, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9},
      int16(0x00, 0xFF),
      int16(0xFF, 0xFF),
      {0x10, 200},
      {0x22, 0x3F, 0x00, 0x00, 0x00},
      {0x63, 0x00, 'a', 0xD8, 0x3D, 0xDE, 0x00},
      sharedText,
      {0x80, 5},
      {0x09},
      {0x33, 0x41, 0xCD, 0xCD, 0x65, 0x00, 0x00, 0x00, 0x00},
  };
  const Value expected = Value::array({Value::unsignedInteger(UINT64_MAX - 1), int64_t{-2}, 200, 0.5, "a\U0001F600", "sharedtext",
                                       "sharedtext", 5, true, os::Date{978307200.0 + 1e9}});
  std::vector<uint8_t> bytes = list(kinds);
  EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size()), expected);
  // A keyed archive reads its references as XML writes them.
  EXPECT_EQ(os::readPropertyList(bytes.data(), bytes.size(), os::PropertyListUids::AsDictionaries).value.at(7),
            Value::dictionary({{"CF$UID", 5}}));

  // A text shared by many references costs each of them its length; so much sharing is within the bounds.
  Object many = {0xAF, 0x11, 0x03, 0xE8};
  many.insert(many.end(), 1000, 1);
  bytes = list({many, sharedText}, 2);
  EXPECT_EQ(os::propertyListFromBytes(bytes.data(), bytes.size()).count(), 1000u);

  auto with = [&](size_t index, Object object) {
    std::vector<Object> objects = kinds;
    objects[index] = std::move(object);
    return list(objects);
  };
  std::vector<uint8_t> noTrailer = list(kinds);
  noTrailer[noTrailer.size() - 26] = 0;  // offset size 0
  std::vector<uint8_t> topPastTheObjects = list(kinds);
  topPastTheObjects[topPastTheObjects.size() - 9] = 10;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case refused[] = {
      {"a 16-byte integer beyond 64 bits", with(1, int16(0x01, 0x00))},
      {"a lone surrogate", with(5, {0x61, 0xD8, 0x3D})},
      {"a null object", with(8, {0x00})},
      {"a reference past the objects", with(0, {0xA1, 10})},
      {"a count past the end", with(0, {0xAF, 0x10, 0xF0, 1})},
      {"a count in a 16-byte integer", with(0, {0xAF, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1})},
      {"a dictionary key that is a number", with(0, {0xD1, 3, 3})},
      {"a UID of 9 bytes", with(7, {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
      {"offsets of no bytes", noTrailer},
      {"the top object past the objects", topPastTheObjects},
      {"offsets of 9 bytes", list(kinds, 9, 1)},
      {"references of 9 bytes", list({{0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0xA0}}, 1, 9)},
      {"version 01", [&] { auto b = list(kinds); b[7] = '1'; return b; }()},
  };
  for (const Case& c : refused) {
    EXPECT_TRUE(os::propertyListFromBytes(c.bytes.data(), c.bytes.size()).isNull()) << c.what;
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

// Runs `work` on a thread with a small stack: a reader whose calls nest as deep as the list it reads overflows it.
void onSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// A list nested deeper than a list may be is refused, in either format; so is a binary list whose container holds
// itself. The deepest allowed still reads.
TEST(PropertyList, ListsNestedTooDeepAreRefused) {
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
    Value value = os::propertyListFromBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(value.isArray(), c.reads) << c.what;
  }
  vardle::test::TempDir dir;
  const std::string deep = dir.str() + "/deep.plist";
  ASSERT_TRUE(os::writeFileAtomically(deep, vardle::test::nestedXmlPropertyList(30000)));
  EXPECT_TRUE(os::arrayWithContentsOfFile(deep).isNull());
}

// Lists built to slip past a check that reads them differently from the parser: nesting hidden from a scan of the
// text, binary layouts outside what the format allows, and sharing that doubles at each level. Each is refused on
// a small stack, with a line saying why where the list is beyond the bounds rather than plainly malformed.
TEST(PropertyList, ShapesThatTripAReaderAreRefusedOnASmallStack) {
  for (const vardle::test::HostilePropertyList& shape : vardle::test::hostilePropertyLists()) {
    os::PropertyListReadResult result{Value(1), os::PropertyListReadStatus::Read};
    onSmallStack([&] { result = os::readPropertyList(shape.bytes.data(), shape.bytes.size()); });
    EXPECT_TRUE(result.value.isNull()) << shape.what;
    // A well-formed one is refused for its depth or sharing, not by chance of its syntax.
    EXPECT_EQ(result.status, shape.wellFormed ? os::PropertyListReadStatus::BeyondBounds
                                              : os::PropertyListReadStatus::Malformed)
        << shape.what;
    vardle::test::LogCapture log;
    EXPECT_TRUE(os::propertyListFromBytes(shape.bytes.data(), shape.bytes.size()).isNull()) << shape.what;
    EXPECT_EQ(log.lines().size(), result.status == os::PropertyListReadStatus::BeyondBounds ? 1u : 0u)
        << shape.what;
  }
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

// The most the reader may build from a list of `size` bytes.
size_t builtBytesAllowed(size_t size) {
  return os::kPropertyListBuiltBytesPerByte * size + os::kPropertyListBuiltBytesAllowance;
}

// A binary list of about `size` bytes: an array (the top object) of one-byte references that all name one shared
// object, `shared`, nested in `depth` arrays of one item each.
std::vector<uint8_t> sharedReferences(size_t size, const std::vector<uint8_t>& shared, size_t depth = 0) {
  std::vector<std::vector<uint8_t>> objects;
  for (size_t i = 0; i < depth; ++i) objects.push_back({0xA1, static_cast<uint8_t>(i + 1)});
  const size_t count = size - 64 - 2 * depth - shared.size();
  std::vector<uint8_t> array = {0xAF, 0x12};
  for (int shift = 24; shift >= 0; shift -= 8) array.push_back(static_cast<uint8_t>(count >> shift));
  array.insert(array.end(), count, static_cast<uint8_t>(depth + 1));
  objects.push_back(std::move(array));
  objects.push_back(shared);
  return vardle::test::binaryPropertyList(objects, 4, 1);
}

// Lists whose every byte builds as much as a list may: a binary object shared by every reference is counted in
// full at each, so that sharing never lets a list build more than a small multiple of its size (in memory, and so
// in time). Such lists beyond the bound are refused as beyond it, before anything is built; those within read, and
// written back as XML they stay within a small multiple of what was built. XML cannot share, and its emptiest values read at any size.
TEST(PropertyList, SharedObjectsBuildNoMoreThanAMultipleOfTheList) {
  const std::vector<uint8_t> emptyDictionary = {0xD0};
  const std::vector<uint8_t> uid = {0x80, 7};
  std::vector<uint8_t> text16 = {0x5F, 0x10, 16};
  text16.insert(text16.end(), 16, 'x');
  const size_t k64 = 64 * 1024, k256 = 256 * 1024, k1024 = 1024 * 1024;
  std::string emptyDictionaries = "<plist><array>";
  while (emptyDictionaries.size() < k64) emptyDictionaries += "<dict/>";
  emptyDictionaries += "</array></plist>";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    os::PropertyListUids uids;
    bool reads;
  };
  const Case cases[] = {
      {"a shared empty dictionary, 256 KiB", sharedReferences(k256, emptyDictionary), os::PropertyListUids::AsIntegers,
       false},
      {"a shared empty dictionary, 16 KiB", sharedReferences(16 * 1024, emptyDictionary),
       os::PropertyListUids::AsIntegers, true},
      {"a shared empty dictionary 254 arrays deep, 16 KiB", sharedReferences(16 * 1024, emptyDictionary, 254),
       os::PropertyListUids::AsIntegers, true},
      {"a shared one-key dictionary, 256 KiB",
       [&] {
         // Objects: the array, then the dictionary {"k": 1} with its key and value.
         std::vector<uint8_t> array = {0xAF, 0x12, 0, 3, 0xFF, 0xC0};
         array.insert(array.end(), 0x3FFC0, 1);
         return vardle::test::binaryPropertyList({array, {0xD1, 2, 3}, {0x51, 'k'}, {0x10, 1}}, 4, 1);
       }(),
       os::PropertyListUids::AsIntegers, false},
      {"a shared UID read as a dictionary, 256 KiB", sharedReferences(k256, uid), os::PropertyListUids::AsDictionaries,
       false},
      {"a shared UID read as an integer, 64 KiB", sharedReferences(k64, uid), os::PropertyListUids::AsIntegers, true},
      {"a shared 16-byte text, 1 MiB", sharedReferences(k1024, text16), os::PropertyListUids::AsIntegers, false},
      {"a shared 16-byte text, 64 KiB", sharedReferences(k64, text16), os::PropertyListUids::AsIntegers, true},
      {"XML, 64 KiB of empty dictionaries", std::vector<uint8_t>(emptyDictionaries.begin(), emptyDictionaries.end()),
       os::PropertyListUids::AsIntegers, true},
  };
  for (const Case& c : cases) {
    os::PropertyListReadResult result = os::readPropertyList(c.bytes.data(), c.bytes.size(), c.uids);
    EXPECT_EQ(result.status, c.reads ? os::PropertyListReadStatus::Read : os::PropertyListReadStatus::BeyondBounds)
        << c.what;
    EXPECT_LE(result.builtBytes, builtBytesAllowed(c.bytes.size())) << c.what;
    // A binary list beyond the bound is found so before any of its tree is built.
    if (!c.reads) { EXPECT_EQ(result.builtBytes, 0u) << c.what; }
    if (!c.reads) continue;
    std::vector<uint8_t> written;
    ASSERT_TRUE(os::propertyListToBytes(result.value, os::PropertyListFormat::Xml, written)) << c.what;
    EXPECT_LE(written.size(), 4 * result.builtBytes) << c.what;
  }
}

// The game's own lists (sprite sheets, subpacks lists, Info.plist: every list of the bundle), as XML and as binary
// lists, read as they are, and build less than half of what the bound allows. (bench_plist measures them as keyed
// archives of the sealed files too.)
TEST(PropertyList, TheGamesListsReadWellWithinTheBound) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(VARDLE_BUNDLE_DIR)) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    std::vector<uint8_t> xml;
    ASSERT_TRUE(os::readFile(std::string(VARDLE_BUNDLE_DIR) + "/" + name, xml));
    os::PropertyListReadResult read = os::readPropertyList(xml.data(), xml.size());
    ASSERT_EQ(read.status, os::PropertyListReadStatus::Read) << name;
    std::vector<uint8_t> binary;
    ASSERT_TRUE(os::propertyListToBytes(read.value, os::PropertyListFormat::Binary, binary)) << name;
    struct Form {
      const char* what;
      const std::vector<uint8_t>& bytes;
      os::PropertyListUids uids;
    };
    for (const Form& form : {Form{"XML", xml, os::PropertyListUids::AsIntegers},
                             Form{"binary", binary, os::PropertyListUids::AsIntegers}}) {
      os::PropertyListReadResult result = os::readPropertyList(form.bytes.data(), form.bytes.size(), form.uids);
      ASSERT_EQ(result.status, os::PropertyListReadStatus::Read) << name << " " << form.what;
      EXPECT_EQ(result.value, read.value) << name << " " << form.what;
      EXPECT_LE(result.builtBytes, os::kPropertyListBuiltBytesPerByte / 2 * form.bytes.size())
          << name << " " << form.what;
    }
  }
}

}  // namespace
