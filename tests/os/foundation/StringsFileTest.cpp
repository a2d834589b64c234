/*
 * Exercises parsing of .strings key/value tables: UTF-8 and UTF-16 text with a byte-order mark,
 * comments, escapes, unquoted tokens and keys without values. Malformed input is rejected with the
 * offending line and one log line. It also covers duplicate keys and loading from files. Each case
 * parses into a fresh StringsFile and compares entries(), a list of pairs in file order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/StringsFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A well-formed case: its trace name, the input, and the entries expected in order.
struct Good {
  const char* name;
  std::string text;
  Entries expected;
};

TEST(StringsFile, ReadsWellFormedTables) {
  const std::vector<Good> cases = {
      {"plain pairs keep file order", "\"b\" = \"two\";\n\"a\" = \"one\";\n", {{"b", "two"}, {"a", "one"}}},
      {"comments of both kinds anywhere",
       "/* head\n * more */\n\"k\" /* mid */ = // tail\n \"v\"; // end\n/**/",
       {{"k", "v"}}},
      {"escapes", R"("k" = "q\" b\\ n\n t\t s\' a\a";)", {{"k", "q\" b\\ n\n t\t s' a\a"}}},
      {"\\U and \\u hex escapes", R"("k" = "\U00e9\u4E2D\U2026";)", {{"k", "é中…"}}},
      {"surrogate pair escape makes one character", R"("k" = "\UD83D\UDE00";)", {{"k", "\xF0\x9F\x98\x80"}}},
      {"lone surrogate escape becomes the replacement character", R"("k" = "\UD83Dx";)", {{"k", "\xEF\xBF\xBDx"}}},
      {"octal escape", R"("k" = "\101\0612";)", {{"k", "A12"}}},
      {"UTF-8 text and placeholders stay as written", "\"k\" = \"Niveau %1$@ — %d%% 中文 ไทย\";",
       {{"k", "Niveau %1$@ — %d%% 中文 ไทย"}}},
      {"raw line break inside a string", "\"k\" = \"a\nb\";", {{"k", "a\nb"}}},
      {"unquoted key and value", "menu_play = Play.now-1;", {{"menu_play", "Play.now-1"}}},
      {"key alone is its own value", "\"OK\";\n", {{"OK", "OK"}}},
      {"empty value", "\"k\" = \"\";", {{"k", ""}}},
      {"no blanks at all", "\"a\"=\"1\";\"b\"=\"2\";", {{"a", "1"}, {"b", "2"}}},
      {"UTF-8 byte-order mark is skipped", "\xEF\xBB\xBF\"k\" = \"v\";", {{"k", "v"}}},
      {"empty file", "", {}},
      {"only comments", "// nothing\n/* here */\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::StringsFile f;
    ASSERT_TRUE(f.parse(c.text)) << f.error();
    EXPECT_EQ(f.entries(), c.expected);
  }
}

// Prefixes the byte-order mark for the chosen order, then writes each 16-bit unit as two bytes.
// For example, 'A' (0x0041) becomes 00 41 big-endian and 41 00 little-endian.
std::string utf16(const std::u16string& s, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : s) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark) {
  // Holds a surrogate pair and a \U escape, so both must survive the conversion from UTF-16.
  const std::u16string text = u"/* c */\n\"dlg_ok\" = \"确定 😀\";\n\"x\" = \"\\U00e9\";\n";
  for (bool bigEndian : {false, true}) {
    os::StringsFile f;
    ASSERT_TRUE(f.parse(utf16(text, bigEndian))) << f.error();
    EXPECT_EQ(f.entries(), (Entries{{"dlg_ok", "确定 😀"}, {"x", "é"}}));
  }
  vardle::test::LogCapture log;
  os::StringsFile broken;
  // The appended bytes 3D D8 form, in little-endian order, the unit 0xD83D, a high surrogate with
  // nothing after it, so the parse must fail.
  EXPECT_FALSE(broken.parse(utf16(u"\"k\" = \"", false) + "\x3D\xD8"));  // a high surrogate with nothing after it
}

struct Bad {
  const char* name;
  std::string text;
  // The line the parser is expected to report through errorLine.
  int line;
};

TEST(StringsFile, RejectsMalformedTablesNamingTheLine) {
  const std::vector<Bad> cases = {
      {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";\n", 2},
      {"missing equals", "\"a\" = \"1\";\n\n\"b\" \"2\";\n", 3},
      {"string never ends (line where it starts)", "\"a\" = \"1\";\n\"b\" = \"two\n\n", 2},
      {"comment never ends", "\"a\" = \"1\";\n/* open\n\"b\" = \"2\";\n", 2},
      {"value missing at the end", "\"a\" =", 1},
      {"stray character", "\"a\" = \"1\";\n\"b\" = @\"2\";\n", 2},
      {"equals without a key", "\n = \"1\";", 2},
      {"Latin-1 bytes instead of UTF-8", "\"a\" = \"1\";\n\"b\" = \"caf\xE9\";\n", 2},
      {"overlong UTF-8", "\"a\" = \"\xC0\xAF\";", 1},
      {"truncated UTF-8 at the end", "\"a\" = \"\xE4\xB8", 1},
      {"\\U without digits", "\"a\" = \"\\Uxyz\";", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vardle::test::LogCapture log;
    os::StringsFile f;
    // A good table is parsed first, so the checks below show that a failed parse also discards
    // earlier entries.
    f.parse("\"old\" = \"entry\";");
    EXPECT_FALSE(f.parse(c.text, "fr.lproj/Localizable.strings"));
    EXPECT_EQ(f.errorLine(), c.line);
    EXPECT_FALSE(f.error().empty());
    EXPECT_EQ(f.size(), 0u);  // nothing half-read, nothing left over from before
    EXPECT_FALSE(f.contains("old"));
    ASSERT_EQ(log.lines().size(), 1u);
    // The single log line must begin with "file:line:", built from the name passed to parse.
    EXPECT_TRUE(log.contains("fr.lproj/Localizable.strings:" + std::to_string(c.line) + ":")) << log.lines()[0];
  }
}

TEST(StringsFile, LaterDuplicateReplacesTheValueInPlaceAndIsLogged) {
  vardle::test::LogCapture log;
  os::StringsFile f;
  ASSERT_TRUE(f.parse("\"a\" = \"1\";\n\"b\" = \"2\";\n\"a\" = \"3\";\n", "t.strings"));
  EXPECT_EQ(f.entries(), (Entries{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(*f.find("a"), "3");
  EXPECT_EQ(f.find("zz"), nullptr);
  EXPECT_EQ(f.valueFor("zz", "zz"), "zz");
  EXPECT_TRUE(log.contains("t.strings:3: duplicate key \"a\""));
}

TEST(StringsFile, LoadsFilesAndFailsOnMissingOnes) {
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/Localizable.strings";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs("\"dlg_yes\" = \"Oui\";\n", out);
    std::fclose(out);
  }
  os::StringsFile f;
  ASSERT_TRUE(f.load(path));
  EXPECT_EQ(f.valueFor("dlg_yes", ""), "Oui");

  vardle::test::LogCapture log;
  // A missing file returns false, empties the table, sets errorLine to 0 because no line applies,
  // and logs the file name.
  EXPECT_FALSE(f.load(dir.str() + "/missing.strings"));
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.errorLine(), 0);
  EXPECT_TRUE(log.contains("missing.strings"));
}

}  // namespace
