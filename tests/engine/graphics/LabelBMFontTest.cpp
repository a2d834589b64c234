#include <gtest/gtest.h>

#include <string>

#include "engine/CCConfiguration.h"
#include "engine/graphics/CCBMFontConfiguration.h"
#include "os/FileIO.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::LogCapture;
using vardle::test::TempDir;

// A font of three characters on a 64 x 32 page: A and V 10 wide, a blank 5 wide; A V kerns by -2.
const char* const kFont =
    "info face=\"Fixture\" size=16 bold=0 italic=0 charset=\"\" unicode=1 padding=1,2,3,4 spacing=1,1\r\n"
    "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1 packed=0\r\n"
    "page id=0 file=\"fixture.png\"\r\n"
    "chars count=3\r\n"
    "char id=65   x=0     y=0     width=10    height=20    xoffset=1     yoffset=4     xadvance=12    page=0  chnl=0\r\n"
    "char id=86   x=10    y=0     width=10    height=20    xoffset=0     yoffset=4     xadvance=11    page=0  chnl=0\r\n"
    "char id=32   x=20    y=0     width=0     height=0     xoffset=0     yoffset=0     xadvance=5     page=0  chnl=0\r\n"
    "kernings count=1\r\n"
    "kerning first=65  second=86  amount=-2\r\n";

class FontFiles : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    vardle::test::sharedGL();  // the page size is checked against the device's textures
    CCConfiguration::purgeSharedConfiguration();
    CCBMFontConfigurationPurgeCache();
  }
  void TearDown() override {
    CCBMFontConfigurationPurgeCache();
    EngineTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir.str() + "/" + name;
    EXPECT_TRUE(os::writeFileAtomically(path, text));
    return path;
  }
  TempDir dir;
};

TEST_F(FontFiles, ReadsLineHeightPageGlyphsAndKernings) {
  std::string path = write("fixture.fnt", kFont);
  CCBMFontConfiguration* font = CCBMFontConfiguration::configurationWithFNTFile(path);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->commonHeight(), 32u);
  EXPECT_EQ(font->atlasName(), dir.str() + "/fixture.png");
  EXPECT_EQ(font->characterCount(), 3u);
  const _BMFontDef* v = font->definitionForCharacter('V');
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->rect, CGRectMake(10, 0, 10, 20));
  EXPECT_EQ(v->xOffset, 0);
  EXPECT_EQ(v->yOffset, 4);
  EXPECT_EQ(v->xAdvance, 11);
  EXPECT_EQ(font->definitionForCharacter('B'), nullptr);
  EXPECT_EQ(font->kerningAmountForKey(65 << 16 | 86), -2);
  EXPECT_EQ(font->kerningAmountForKey(86 << 16 | 65), 0);
  EXPECT_EQ(font->padding().left, 0) << "the info line is not read";
  EXPECT_NE(font->description().find("| Kernings:1 | Image = " + dir.str() + "/fixture.png>"), std::string::npos);
  EXPECT_EQ(font->description().rfind("<CCBMFontConfiguration = ", 0), 0u);
}

TEST_F(FontFiles, TheCacheSharesOneConfigurationPerNameUntilPurged) {
  std::string path = write("fixture.fnt", kFont);
  CCBMFontConfiguration* first = CCBMFontConfigurationCached(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CCBMFontConfigurationCached(path), first);
  os::Ref<CCBMFontConfiguration> held(first);
  CCBMFontConfigurationPurgeCache();
  CCBMFontConfiguration* second = CCBMFontConfigurationCached(path);
  EXPECT_NE(second, first);
  EXPECT_EQ(held->commonHeight(), 32u) << "a configuration held elsewhere lives on";
}

TEST_F(FontFiles, BrokenFilesAreRefusedWithALogLine) {
  const std::string common = "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1\n";
  const std::string page = "page id=0 file=\"fixture.png\"\n";
  struct Case {
    const char* name;
    std::string text;
    const char* logged;
  };
  const Case cases[] = {
      {"character line cut short", common + page + "char id=65 x=0 y=0 width=10\n", "missing values"},
      {"common line cut short", "common lineHeight=32 base=26\n" + page, "missing values"},
      {"kerning without amount", common + page + "kerning first=65 second=86\n", "missing values"},
      {"page without file", common + "page id=0\n", "missing values"},
      {"character id too large",
       common + page + "char id=70000 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", "out of range"},
      {"negative character id",
       common + page + "char id=-1 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", "out of range"},
      {"kerning code out of range", common + page + "kerning first=65 second=65536 amount=1\n", "out of range"},
      {"two pages", "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=2\n" + page,
       "CCBitfontAtlas: only supports 1 page"},
      {"page larger than the device takes",
       "common lineHeight=32 base=26 scaleW=64 scaleH=999999 pages=1\n" + page,
       "CCLabelBMFont: page can't be larger than supported"},
      {"second page", common + page + "page id=1 file=\"other.png\"\n", "XXX: LabelBMFont only supports 1 page"},
      {"empty page name", common + "page id=0 file=\"\"\n", "LabelBMFont file could not be found"},
      {"unquoted page name", common + "page id=0 file=fixture.png\n", "LabelBMFont file could not be found"},
      {"page above the font's folder", common + "page id=0 file=\"../secret.png\"\n", "outside the font's folder"},
      {"page deeper then above", common + "page id=0 file=\"a/../../secret.png\"\n", "outside the font's folder"},
      {"absolute page", common + "page id=0 file=\"/etc/secret.png\"\n", "outside the font's folder"},
      {"no page line", common, "no page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write("broken.fnt", c.text);
    LogCapture log;
    EXPECT_EQ(CCBMFontConfigurationCached(path), nullptr);
    EXPECT_TRUE(log.contains(c.logged));
  }

  LogCapture log;
  EXPECT_EQ(CCBMFontConfigurationCached(dir.str() + "/missing.fnt"), nullptr);
  EXPECT_TRUE(log.contains("mirabel: Error parsing FNTfile: "));

  // A page in a folder below the font's stays allowed.
  EXPECT_NE(CCBMFontConfigurationCached(write("deep.fnt", common + "page id=0 file=\"pages/p.png\"\n")), nullptr);
}

}  // namespace
