#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCConfiguration.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCBMFontConfiguration.h"
#include "engine/graphics/CCLabelBMFont.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/FileIO.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::LogCapture;
using vardle::test::TempDir;

// A font of four characters on a 64 x 32 page: A and V 10 wide, W 40 wide, a blank of 10; A V kerns by -2.
const char* const kFont =
    "info face=\"Fixture\" size=16 bold=0 italic=0 charset=\"\" unicode=1 padding=1,2,3,4 spacing=1,1\r\n"
    "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1 packed=0\r\n"
    "page id=0 file=\"fixture.png\"\r\n"
    "chars count=4\r\n"
    "char id=65   x=0     y=0     width=10    height=20    xoffset=1     yoffset=4     xadvance=12    page=0  chnl=0\r\n"
    "char id=86   x=10    y=0     width=10    height=20    xoffset=0     yoffset=4     xadvance=11    page=0  chnl=0\r\n"
    "char id=32   x=20    y=0     width=0     height=0     xoffset=0     yoffset=0     xadvance=10    page=0  chnl=0\r\n"
    "char id=87   x=20    y=0     width=40    height=20    xoffset=0     yoffset=4     xadvance=40    page=0  chnl=0\r\n"
    "kernings count=1\r\n"
    "kerning first=65  second=86  amount=-2\r\n";

// With GL current: the page size is checked against the device's textures.
class FontFiles : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    if (IsSkipped()) return;
    CCConfiguration::purgeSharedConfiguration();
    CCBMFontConfigurationPurgeCache();
  }
  void TearDown() override {
    CCBMFontConfigurationPurgeCache();
    TextureGLTest::TearDown();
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
  EXPECT_EQ(font->characterCount(), 4u);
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
  CCDirector::sharedDirector()->purgeCachedData();  // as on a memory warning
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

class LabelBMFont : public FontFiles {
 protected:
  void SetUp() override {
    FontFiles::SetUp();
    if (IsSkipped()) return;
    fnt = write("fixture.fnt", kFont);
    os::Image* page = os::Image::imageWithPixels(64, 32, std::vector<uint8_t>(64 * 32 * 4, 255));
    ASSERT_TRUE(os::writePNG(*page, dir.str() + "/fixture.png"));
  }
  CCLabelBMFont* label(const std::string& text, float width = -1, int64_t alignment = 0) {
    CCLabelBMFont* l = CCLabelBMFont::labelWithString(text, fnt, width, alignment);
    EXPECT_NE(l, nullptr);
    return l;
  }
  // The sprite of the character at the index (null when it has none), and its position.
  static CCSprite* glyph(CCLabelBMFont* l, int64_t index) { return static_cast<CCSprite*>(l->getChildByTag(index)); }
  static CGPoint at(CCLabelBMFont* l, int64_t index) { return glyph(l, index)->position(); }

  std::string fnt;
};

TEST_F(LabelBMFont, PlacesGlyphsByOffsetAdvanceAndKerning) {
  CCLabelBMFont* av = label("AV");
  EXPECT_EQ(at(av, 0), CGPointMake(6, 18));  // pen 0 + offset 1 + half width; top of the glyph 4 below the line
  EXPECT_EQ(at(av, 1), CGPointMake(15, 18));  // pen 12 - kerning 2 + half width
  EXPECT_EQ(av->contentSize(), CGSizeMake(21, 32));
  EXPECT_EQ(glyph(av, 1)->textureRect(), CGRectMake(10, 0, 10, 20));
  EXPECT_EQ(av->anchorPoint(), CGPointMake(0.5, 0.5));

  // A character the font lacks takes no space and no sprite; the next one kerns against the one before.
  CCLabelBMFont* gap = label("AxV");
  EXPECT_EQ(glyph(gap, 1), nullptr);
  EXPECT_EQ(at(gap, 2), CGPointMake(15, 18));

  // Lines stack from the top; a line break keeps the kerning partner; a trailing break adds no line.
  CCLabelBMFont* lines = label("A\nV");
  EXPECT_EQ(lines->contentSize(), CGSizeMake(12, 64));
  EXPECT_EQ(at(lines, 0), CGPointMake(6, 50));
  EXPECT_EQ(at(lines, 2), CGPointMake(3, 18));
  EXPECT_EQ(label("A\n")->contentSize(), CGSizeMake(12, 32));
}

TEST_F(LabelBMFont, WrapsBeforeTheWordThatCrossesTheWidth) {
  CCLabelBMFont* wrapped = label("W W W", 100);
  EXPECT_EQ(wrapped->string(), "W W\nW");
  EXPECT_EQ(wrapped->initialString(), "W W W");
  EXPECT_EQ(wrapped->contentSize(), CGSizeMake(90, 64));
  EXPECT_EQ(at(wrapped, 4), CGPointMake(20, 18));

  wrapped->setWidth(0);  // no wrapping
  EXPECT_EQ(wrapped->string(), "W W W");
  EXPECT_FALSE(glyph(wrapped, 3) == nullptr);

  // An existing line break starts the line again.
  EXPECT_EQ(label("W\nW W W", 100)->string(), "W\nW W\nW");

  struct Case {
    const char* text;
    float width;
    const char* laidOut;
  };
  const Case cases[] = {
      {"AA AAAAAAA", 50, "AA\nAAAAAAA"},    // one break before a word wider than the label, none inside it
      {"WWW", 50, "WWW"},                   // a lone word too wide stays whole on its line
      {"W WWW W", 50, "W\nWWW\nW"},
      {"AA\n\nAA AA AA", 100, "AA\n\nAA AA AA"},  // two breaks in a row lose no letter
      {"A\n\n\nW W W", 100, "A\n\n\nW W\nW"},
      {"AxA W W", 80, "AxA W\nW"},          // a character the font lacks keeps its place
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.text, c.width)->string(), c.laidOut) << c.text;
}

TEST_F(LabelBMFont, AlignsLinesWithinTheWidestLine) {
  struct Case {
    int64_t alignment;
    const char* text;
    int64_t index;  // a character of the shorter line
    double x;
  };
  const Case cases[] = {
      // The last W of "WW W" sits at 110 and ends the 130-wide line; the label is 200 wide.
      {1, "WWWWW\nWW W", 9, 110 + 35},  // moved by 100 - 65
      {2, "WWWWW\nWW W", 9, 110 + 70},  // moved by 200 - 130
      {0, "WWWWW\nWW W", 9, 110},       // left: not moved
      {1, "\nWW\nW", 4, 20 + 20},      // the empty first line moves nothing; the last line is found
      {2, "WWWWW\nWW Wx", 9, 110 + 70},  // a line ending in a character the font lacks ends at its last glyph
      {2, "WWWWW\nx", 0, 20},            // a line of no glyph moves nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CCLabelBMFont* l = label(c.text, -1, c.alignment);
    EXPECT_EQ(at(l, c.index).x, c.x);
  }

  CCLabelBMFont* centred = label("\nWW\nW", -1, 1);
  centred->setAnchorPoint(CGPointZero);  // re-placed without the centring shift
  EXPECT_EQ(at(centred, 4).x, 20);
}

TEST_F(LabelBMFont, SpritesAreReusedByIndexAndTakeTheLabelsColour) {
  CCLabelBMFont* l = label("AVA");
  CCSprite* first = glyph(l, 0);
  l->setColor(ccc3(10, 20, 30));
  l->setOpacity(100);
  l->setString("V");
  EXPECT_EQ(glyph(l, 0), first);
  EXPECT_FALSE(glyph(l, 2)->visible());
  EXPECT_EQ(first->textureRect(), CGRectMake(10, 0, 10, 20));
  EXPECT_EQ(first->color(), ccc3(10, 20, 30));
  EXPECT_EQ(first->opacity(), 100);
  l->setCString("AVAV");
  EXPECT_EQ(l->children()->count(), 4u);
  EXPECT_TRUE(glyph(l, 2)->visible());
  EXPECT_EQ(glyph(l, 3)->color(), ccc3(10, 20, 30));
}

TEST_F(LabelBMFont, RefusedFontsAndMissingPagesGiveNoLabel) {
  LogCapture log;
  EXPECT_EQ(CCLabelBMFont::labelWithString("A", write("bad.fnt", "common lineHeight=32\n")), nullptr);
  EXPECT_TRUE(log.contains("Error creating config for LabelBMFont"));
  std::string noPage = write("nopage.fnt", "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1\n"
                                           "page id=0 file=\"absent.png\"\n");
  EXPECT_EQ(CCLabelBMFont::labelWithString("A", noPage), nullptr);
  EXPECT_TRUE(log.contains("page image"));

  CCLabelBMFont* before = label("A");
  CCLabelBMFont::purgeCachedData();
  EXPECT_NE(label("A")->configuration(), before->configuration()) << "the file is parsed again";
}

}  // namespace
