/*
 * Exercises os::Font against the installed fonts: platform names map to fixed families, every
 * language sample has glyphs, measurements round to whole pixels, and line breaking follows Latin
 * spaces, Thai dictionary words and Japanese rules. draw() renders into a zeroed 8-bit coverage
 * bitmap and records the ink bounds, so alignment, clipping, row padding and language-dependent
 * glyph forms are all judged from pixels. TearDown puts the preferred language back to English,
 * since some tests change it. The last test checks that measuring on four threads matches the main
 * thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/media/Image.h"
#include "os/media/Text.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::Font;
using Bytes = std::vector<uint8_t>;

// The bounds of the ink (coverage above a faint threshold) in a bitmap; empty when there is none.
struct Ink {
  // The bounds start inverted, so the first inked pixel sets all four; maxX stays -1 only when
  // nothing passed the threshold.
  int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
  bool empty() const { return maxX < 0; }
  // The midpoint of the inked columns: ink from 10 to 20 gives 15.
  double centreX() const { return (minX + maxX) / 2.0; }
};

// Coverage above 16 of 255 counts as ink, which ignores the faintest antialiasing; the rowBytes
// stride skips any padding past the width.
Ink inkOf(const Bytes& pixels, int width, int height, size_t rowBytes) {
  Ink ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[rowBytes * y + x] > 16) {
        ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}

struct Drawn {
  Bytes pixels;
  Ink ink;
};

Drawn draw(const Font* font, const std::string& text, int width, int height, CGRect rect,
           os::LineBreakMode mode = os::LineBreakModeWordWrap,
           os::TextAlignment alignment = os::TextAlignmentLeft, size_t rowBytes = 0) {
  // A rowBytes of 0 means packed rows. The bitmap starts at zero coverage, so all ink comes from
  // this one call.
  if (rowBytes == 0) rowBytes = width;
  Drawn d{Bytes(rowBytes * height, 0), {}};
  font->drawString(text, rect, mode, alignment, os::TextBitmap{d.pixels.data(), width, height, rowBytes});
  d.ink = inkOf(d.pixels, width, height, rowBytes);
  return d;
}

class TextTest : public ::testing::Test {
 protected:
  // Resets the language after every test, since the global setting would otherwise carry into
  // later tests.
  void TearDown() override { Font::setPreferredLanguage("en"); }
  os::AutoreleasePool pool;
};

TEST_F(TextTest, FontNamesMapToInstalledFamiliesOrFail) {
  struct Case {
    const char* name;
    const char* family;  // nullptr: no such font
    bool bold;
  };
  // Names match exactly: a different case, a trailing space or an installed family's own name all
  // fail.
  const Case cases[] = {
      {"Helvetica", "Liberation Sans", false},
      {"Helvetica-Bold", "Liberation Sans", true},
      {"Arial", "Liberation Sans", false},
      {"Marker Felt", "Purisa", false},
      {"MarkerFelt-Thin", "Purisa", false},
      {"Thonburi", "Loma", false},
      {"NoSuchFont", nullptr, false},
      {"", nullptr, false},
      {"helvetica-bold", nullptr, false},
      {"Helvetica-Bold ", nullptr, false},
      {"Liberation Sans", nullptr, false},  // installed, but not a name of the platform
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font* font = Font::fontWithName(c.name, 12);
    if (!c.family) {
      EXPECT_EQ(font, nullptr);
      continue;
    }
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontName(), c.name);
    EXPECT_EQ(font->familyName(), c.family);
    EXPECT_EQ(font->isBold(), c.bold);
    EXPECT_EQ(font->pointSize(), 12);
  }
  // A size of zero, a negative size or NaN is refused.
  EXPECT_EQ(Font::fontWithName("Helvetica", 0), nullptr);
  EXPECT_EQ(Font::fontWithName("Helvetica", -3), nullptr);
  EXPECT_EQ(Font::fontWithName("Helvetica", NAN), nullptr);
  ASSERT_NE(Font::boldSystemFontOfSize(14), nullptr);
  EXPECT_TRUE(Font::boldSystemFontOfSize(14)->isBold());
}

TEST_F(TextTest, EveryLanguageOfTheGameHasGlyphs) {
  const char* samples[] = {
      "Vardle: Puzzle 12/40",        "你好，世界！简体中文",       "繁體中文：遊戲設定",
      "Français : réglages, à ç œ", "Italiano: più è",            "Größe: Übung ä ö ß",
      "Español: ¿Listo? ñ á",       "Русский: Головоломка",       "한국어 퍼즐 게임",
      "日本語のひらがなとカタカナ",  "Filipino: Palaisipan",       "Bahasa Melayu: Teka-teki",
      "ภาษาไทย: ปริศนา",             "Português: ações, você",     "Türkçe: ğ ş ı İ ç",
      "Bahasa Indonesia: Teka-teki", "∞ … || ★",
  };
  for (const char* name : {"Helvetica", "Helvetica-Bold"}) {
    Font* font = Font::fontWithName(name, 16);
    ASSERT_NE(font, nullptr);
    for (const char* sample : samples) EXPECT_EQ(font->unknownGlyphCount(sample), 0) << name << ": " << sample;
  }
}

TEST_F(TextTest, MeasuresInWholePixels) {
  Font* font = Font::fontWithName("Helvetica", 20);
  Font* bold = Font::fontWithName("Helvetica-Bold", 20);
  Font* large = Font::fontWithName("Helvetica", 40);
  ASSERT_TRUE(font && bold && large);

  const double line = font->lineHeight();
  // A 20-point font's line height must lie between 20 and 26 pixels.
  EXPECT_GT(line, 20);
  EXPECT_LT(line, 26);

  CGSize hello = font->sizeWithString("Hello");
  // Widths are floored to whole pixels; a single line's height is the line height rounded up.
  EXPECT_EQ(hello.width, std::floor(hello.width));
  EXPECT_EQ(hello.height, std::ceil(line));
  EXPECT_GT(hello.width, 40);  // about 2.2 em
  EXPECT_LT(hello.width, 50);
  EXPECT_GT(bold->sizeWithString("Hello").width, hello.width);
  // Within 2 pixels, because each width is floored on its own.
  EXPECT_NEAR(large->sizeWithString("Hello").width, 2 * hello.width, 2);
  EXPECT_EQ(font->sizeWithString("Hello"), hello) << "the same text measures the same";

  // Ideographs are about one em wide each.
  EXPECT_NEAR(font->sizeWithString("日本語").width, 60, 3);

  // Even empty text is one line tall.
  EXPECT_EQ(font->sizeWithString(""), CGSizeMake(0, std::ceil(line)));
  CGSize twoLines = font->sizeWithString("Hello\nHello, world");
  EXPECT_EQ(twoLines.width, font->sizeWithString("Hello, world").width);
  // Two lines give ceil(2 * line), not twice ceil(line).
  EXPECT_EQ(twoLines.height, std::ceil(2 * line));

  // In a box: wrapped to the width, counting only the lines that fit the height.
  const std::string sentence = "The quick brown fox jumps over the lazy dog";
  // A height of 0 in the box means no height limit, so the sentence gives at least three wrapped
  // lines.
  CGSize wrapped = font->sizeWithString(sentence, CGSizeMake(120, 0), os::LineBreakModeWordWrap);
  EXPECT_LE(wrapped.width, 120);
  EXPECT_GE(wrapped.height, std::ceil(3 * line));
  // A box 2.5 lines high holds only two whole lines.
  CGSize twoFit = font->sizeWithString(sentence, CGSizeMake(120, 2.5 * line), os::LineBreakModeWordWrap);
  EXPECT_EQ(twoFit.height, std::ceil(2 * line));
  CGSize tiny = font->sizeWithString(sentence, CGSizeMake(120, 3), os::LineBreakModeWordWrap);
  EXPECT_EQ(tiny.height, std::ceil(line)) << "the first line always counts";
  CGSize clipped = font->sizeWithString(sentence, CGSizeMake(120, 0), os::LineBreakModeClip);
  EXPECT_EQ(clipped, font->sizeWithString(sentence)) << "clipping does not wrap";
  // A box of the measured size holds the text as measured: labels sized to their text do not wrap again.
  for (const char* text : {"Hello", "Puzzle 12/40 ", "ภาษาไทยเป็นภาษา", "日本語のテキスト", "One\nTwo lines"}) {
    CGSize measured = font->sizeWithString(text);
    EXPECT_EQ(font->sizeWithString(text, measured, os::LineBreakModeWordWrap), measured) << text;
    EXPECT_EQ(font->linesOfString(text, measured.width, os::LineBreakModeWordWrap),
              font->linesOfString(text, 0, os::LineBreakModeWordWrap))
        << text;
  }

  // Tail truncation keeps one line within the 120-pixel width.
  CGSize truncated = font->sizeWithString(sentence, CGSizeMake(120, line), os::LineBreakModeTailTruncation);
  EXPECT_LE(truncated.width, 120);
  EXPECT_EQ(truncated.height, std::ceil(line));
}

// The byte offsets at which lines after the first start.
std::vector<size_t> breaksOf(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<size_t> breaks;
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t found = text.find(lines[i], at);
    EXPECT_NE(found, std::string::npos) << lines[i];
    if (found == std::string::npos) break;
    if (i > 0) breaks.push_back(found);
    at = found + lines[i].size();
  }
  return breaks;
}

TEST_F(TextTest, WrapsByTheRulesOfEachScript) {
  Font* font = Font::fontWithName("Helvetica", 20);
  ASSERT_NE(font, nullptr);

  // Latin: at spaces, every line within the width, nothing lost.
  const std::string sentence = "The quick brown fox jumps over the lazy dog";
  auto lines = font->linesOfString(sentence, 120, os::LineBreakModeWordWrap);
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (const auto& l : lines) {
    EXPECT_LE(font->sizeWithString(l).width, 120) << l;
    // Joining with single spaces rebuilds the sentence only if each break drops exactly one space.
    joined += (joined.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(joined, sentence);

  // A word longer than the width breaks between characters; character wrapping fills each line.
  lines = font->linesOfString("Supercalifragilistic", 60, os::LineBreakModeWordWrap);
  ASSERT_GE(lines.size(), 2u);
  joined.clear();
  for (const auto& l : lines) joined += l;
  EXPECT_EQ(joined, "Supercalifragilistic");
  // At 60 pixels, word wrap leaves "ab" alone on the first line, while character wrap fills the
  // line into the next word.
  auto byWord = font->linesOfString("ab cdefghij", 60, os::LineBreakModeWordWrap);
  auto byCharacter = font->linesOfString("ab cdefghij", 60, os::LineBreakModeCharacterWrap);
  EXPECT_EQ(byWord.front(), "ab");
  EXPECT_GT(byCharacter.front().size(), byWord.front().size());
  // Clip mode never wraps, however long the text.
  EXPECT_EQ(font->linesOfString(sentence, 120, os::LineBreakModeClip).size(), 1u);

  // Thai has no spaces between words: lines break only between dictionary words.
  const std::string thai = "ภาษาไทยเป็นภาษาที่สวยงามมาก";
  std::set<size_t> wordEnds;
  size_t at = 0;
  // Each Thai character takes 3 UTF-8 bytes, so the word ends fall at 12 for "ภาษา", then 21 for
  // "ไทย", and so on.
  for (const char* word : {"ภาษา", "ไทย", "เป็น", "ภาษา", "ที่", "สวย", "งาม", "มาก"})
    wordEnds.insert(at += std::string(word).size());
  lines = font->linesOfString(thai, 80, os::LineBreakModeWordWrap);
  ASSERT_GE(lines.size(), 2u);
  for (size_t b : breaksOf(lines, thai)) EXPECT_TRUE(wordEnds.count(b)) << "break inside a word at byte " << b;

  // Japanese breaks between characters, but never before the full stop.
  const std::string japanese = "日本語のテキストを折り返します。次の行です。";
  lines = font->linesOfString(japanese, 100, os::LineBreakModeWordWrap);
  ASSERT_GE(lines.size(), 3u);
  for (const auto& l : lines) {
    EXPECT_LE(font->sizeWithString(l).width, 100) << l;
    // rfind with position 0 finds the full stop only at the start of a line.
    EXPECT_NE(l.rfind("。", 0), 0u) << "line starts with a full stop: " << l;
  }
  joined.clear();
  for (const auto& l : lines) joined += l;
  EXPECT_EQ(joined, japanese);
}

// A word broken across lines (a long folder name of a path) keeps its characters as they are: the first line drawn
// wrapped is the same as its own characters drawn alone, with no hyphen added at the break.
TEST_F(TextTest, AWordBrokenAcrossLinesGainsNoCharacter) {
  Font* font = Font::fontWithName("Helvetica", 20);
  ASSERT_NE(font, nullptr);
  const int w = 200, h = 32;
  const double line = font->lineHeight();
  for (const std::string word : {"Supercalifragilistic", "Ein_sehr_langer_Ordner_namens_00/Dokumente"}) {
    SCOPED_TRACE(word);
    const std::vector<std::string> lines = font->linesOfString(word, 120, os::LineBreakModeWordWrap);
    ASSERT_GE(lines.size(), 2u);
    // A box 1.5 lines high draws only the first line, which is then compared with that line drawn
    // on its own.
    const Drawn wrapped = draw(font, word, w, h, CGRectMake(0, 0, 120, line * 1.5));
    const Drawn alone = draw(font, lines.front(), w, h, CGRectMake(0, 0, w, line * 1.5), os::LineBreakModeClip);
    ASSERT_FALSE(alone.ink.empty());
    EXPECT_EQ(wrapped.ink.maxX, alone.ink.maxX) << "the first line: " << lines.front();
    // Identical pixels rule out a hyphen or any change of placement at the break.
    EXPECT_TRUE(wrapped.pixels == alone.pixels);
  }
}

TEST_F(TextTest, AlignmentPutsInkInItsColumn) {
  Font* font = Font::fontWithName("Helvetica-Bold", 20);
  ASSERT_NE(font, nullptr);
  const int w = 200, h = 32;
  struct Case {
    os::TextAlignment alignment;
    double expectedCentre;
  };
  for (os::LineBreakMode mode : {os::LineBreakModeWordWrap, os::LineBreakModeClip}) {
    Ink left = draw(font, "Align", w, h, CGRectMake(0, 0, w, h), mode, os::TextAlignmentLeft).ink;
    Ink centre = draw(font, "Align", w, h, CGRectMake(0, 0, w, h), mode, os::TextAlignmentCenter).ink;
    Ink right = draw(font, "Align", w, h, CGRectMake(0, 0, w, h), mode, os::TextAlignmentRight).ink;
    ASSERT_FALSE(left.empty() || centre.empty() || right.empty());
    // Left ink starts within 3 pixels, centred ink lies within 2.5 of column 100, and right ink
    // reaches column 196; equal widths show that alignment only shifts the text.
    EXPECT_LE(left.minX, 3) << "mode " << mode;
    EXPECT_NEAR(centre.centreX(), w / 2.0, 2.5) << "mode " << mode;
    EXPECT_GE(right.maxX, w - 4) << "mode " << mode;
    EXPECT_EQ(right.maxX - right.minX, left.maxX - left.minX);
    EXPECT_LE(left.minY, 8) << "text starts at the top";
  }
  // Values outside the platform's three align left.
  EXPECT_EQ(draw(font, "Align", w, h, CGRectMake(0, 0, w, h), os::LineBreakModeWordWrap,
                 static_cast<os::TextAlignment>(7)).pixels,
            draw(font, "Align", w, h, CGRectMake(0, 0, w, h)).pixels);
}

TEST_F(TextTest, DrawsOnlyInsideTheRectangleAndOnlyWholeLines) {
  Font* font = Font::fontWithName("Helvetica", 16);
  ASSERT_NE(font, nullptr);
  const double line = font->lineHeight();

  // A long line in a smaller rectangle of a bigger bitmap: no ink outside it.
  CGRect box = CGRectMake(10, 5, 60, 20);
  Drawn clipped = draw(font, "Clipped at the edge of its box", 128, 32, box, os::LineBreakModeClip);
  ASSERT_FALSE(clipped.ink.empty());
  EXPECT_GE(clipped.ink.minX, 10);
  EXPECT_LE(clipped.ink.maxX, 69);
  EXPECT_GE(clipped.ink.minY, 5);
  EXPECT_LE(clipped.ink.maxY, 24);
  EXPECT_GE(clipped.ink.maxX, 66) << "a clipped line runs to the edge";

  // Three lines in a box one and a half lines high: only the first is drawn.
  Drawn first = draw(font, "One\nTwo\nThree", 64, 64, CGRectMake(0, 0, 64, 1.5 * line));
  ASSERT_FALSE(first.ink.empty());
  EXPECT_LT(first.ink.maxY, line);
  Drawn all = draw(font, "One\nTwo\nThree", 64, 64, CGRectMake(0, 0, 64, 64));
  EXPECT_GT(all.ink.maxY, 2 * line);

  // Rows whose length Cairo cannot use directly (here 30 bytes) give the same drawing.
  Drawn packed = draw(font, "Rows", 30, 20, CGRectMake(0, 0, 30, 20));
  Drawn padded = draw(font, "Rows", 30, 20, CGRectMake(0, 0, 30, 20), os::LineBreakModeWordWrap,
                      os::TextAlignmentLeft, 32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(packed.pixels[y * 30 + x], padded.pixels[y * 32 + x]) << x << "," << y;

  // Coverage is painted over what is there.
  Bytes full(16 * 16, 255);
  font->drawString("x", CGRectMake(0, 0, 16, 16), os::LineBreakModeWordWrap, os::TextAlignmentLeft,
                   os::TextBitmap{full.data(), 16, 16, 16});
  // Where coverage is already full, the glyph's edges do not lower it.
  EXPECT_EQ(full, Bytes(16 * 16, 255));

  // Nothing to draw into, or no room: nothing happens.
  EXPECT_TRUE(draw(font, "x", 16, 16, CGRectMake(0, 0, 0, 16)).ink.empty());
  // A default TextBitmap gives nothing to write to; the test requires only that the call returns.
  font->drawString("x", CGRectMake(0, 0, 16, 16), os::LineBreakModeWordWrap, os::TextAlignmentLeft, {});
}

TEST_F(TextTest, ThreeScriptsRenderToAPicture) {
  // Set before the font is made; TearDown restores English.
  Font::setPreferredLanguage("ja");
  Font* font = Font::fontWithName("Helvetica-Bold", 24);
  ASSERT_NE(font, nullptr);
  const int w = 256, h = 128;
  const std::string text = "Vardle ภาษาไทย 日本語のテキスト 한국어 中文 Русский";
  Drawn d = draw(font, text, w, h, CGRectMake(4, 4, w - 8, h - 8), os::LineBreakModeWordWrap,
                 os::TextAlignmentCenter);
  ASSERT_FALSE(d.ink.empty());
  EXPECT_GT(d.ink.maxY, 60) << "wrapped onto several lines";

  Bytes rgba;
  // Coverage is inverted into opaque grey, so the text shows dark on white.
  for (uint8_t c : d.pixels) rgba.insert(rgba.end(), {uint8_t(255 - c), uint8_t(255 - c), uint8_t(255 - c), 255});
  os::Image* picture = os::Image::imageWithPixels(w, h, rgba, {8, os::ImageAlphaInfo::None});
  ASSERT_NE(picture, nullptr);
  vardle::test::TempDir dir;
  // When this variable is set, the picture is written there and kept after the test.
  const char* keep = std::getenv("VARDLE_TEXT_PICTURE");  // set to a path to look at the picture
  std::string path = keep ? keep : dir.str() + "/scripts.png";
  ASSERT_TRUE(os::writePNG(*picture, path));
  EXPECT_NE(os::Image::imageWithContentsOfFile(path), nullptr);
}

TEST_F(TextTest, InterfaceLanguagePicksTheFormsOfSharedIdeographs) {
  // "直" is drawn differently in Japanese and in Simplified Chinese.
  auto drawIn = [](const char* language) {
    // Sets the language and then fetches the font again for each drawing.
    Font::setPreferredLanguage(language);
    return draw(Font::fontWithName("Helvetica", 32), "直", 40, 40, CGRectMake(0, 0, 40, 40)).pixels;
  };
  Bytes japanese = drawIn("ja");
  Bytes chinese = drawIn("zh-Hans");
  EXPECT_NE(japanese, chinese);
  // Drawing in Japanese again after Chinese gives the first pixels back, so no state from the
  // earlier language remains.
  EXPECT_EQ(drawIn("ja"), japanese);
}

TEST_F(TextTest, MeasuresTheSameOnOtherThreads) {
  const std::vector<std::string> texts{"Hello", "ภาษาไทย", "日本語", "Thread safe text", "한국어"};
  std::vector<CGSize> expected;
  // The expected sizes are measured on the main thread before any worker starts.
  for (const auto& t : texts) expected.push_back(Font::fontWithName("Helvetica", 18)->sizeWithString(t));

  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same int.
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // Each worker holds its own pool for the objects it creates.
      os::AutoreleasePool threadPool;
      for (int round = 0; round < 20; ++round)
        for (size_t k = 0; k < texts.size(); ++k) {
          Font* font = Font::fontWithName("Helvetica", 18);
          if (font->sizeWithString(texts[k]) != expected[k]) ++mismatches[i];
          // Drawing runs between measurements, so measuring is checked while other threads draw.
          Bytes bitmap(64 * 32);
          font->drawString(texts[k], CGRectMake(0, 0, 64, 32), os::LineBreakModeWordWrap, os::TextAlignmentLeft,
                           os::TextBitmap{bitmap.data(), 64, 32, 64});
        }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
