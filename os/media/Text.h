#pragma once
// Text drawing: fonts looked up by name, strings measured in whole pixels, wrapped in a width, aligned and drawn
// into 8-bit coverage bitmaps (255 where the glyphs are solid). Sizes are in pixels: callers multiply points by
// the content scale factor first.
//
// Font names are those of the original platform; an explicit table maps each name this system knows to an
// installed family (Helvetica and Arial to Liberation Sans, and so on). Any other name is no font. Characters
// the family lacks come from fallback faces: Noto Sans CJK for Chinese, Japanese and Korean, Loma for Thai.
// Thai, CJK and Latin text is shaped and broken into lines by the rules of its script.
//
// Everything here may be used from any thread: the shared font machinery is used under one lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace os {

// Horizontal alignment codes of the platform. Other values align left.
enum TextAlignment : int64_t {
  TextAlignmentLeft = 0,
  TextAlignmentCenter = 1,
  TextAlignmentRight = 2,
};

// Line-break mode codes of the platform. Other values wrap words.
enum LineBreakMode : int64_t {
  LineBreakModeWordWrap = 0,          // at word boundaries; a word longer than the width breaks between characters,
                                      // with nothing added at the break (no hyphen)
  LineBreakModeCharacterWrap = 1,     // between any two characters
  LineBreakModeClip = 2,              // no wrapping: each paragraph one line, cut at the edge
  LineBreakModeHeadTruncation = 3,    // wrapped; the last line that fits ends the text with "…" at its start
  LineBreakModeTailTruncation = 4,    // ... at its end
  LineBreakModeMiddleTruncation = 5,  // ... in its middle
};

// An 8-bit bitmap owned by the caller: rows top first, `rowBytes` apart.
struct TextBitmap {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t rowBytes = 0;
};

class Font : public Object {
 public:
  // The font of that name and size in pixels, autoreleased; nullptr when the name is not one this system knows
  // or the size is not positive.
  static Font* fontWithName(std::string_view name, double size);
  static Font* systemFontOfSize(double size);
  static Font* boldSystemFontOfSize(double size);

  // The language of the interface ("ja", "zh-Hans", "ko", "th", ...), which picks the glyph forms of characters
  // that Chinese, Japanese and Korean share. Process-wide; "en" until set.
  static void setPreferredLanguage(std::string_view language);
  // How many times the preferred language has changed: a text drawn before a change may draw otherwise after it.
  static uint64_t preferredLanguageChanges();

  // Starts the font machinery now. The system's font configuration is then read on a thread of its own, so a
  // launch that calls this before loading the GL driver finds it ready when it lays out its first text.
  static void prepare();

  bool initWithName(std::string_view name, double size);
  ~Font() override;

  const std::string& fontName() const { return fontName_; }
  const std::string& familyName() const { return familyName_; }
  bool isBold() const { return bold_; }
  double pointSize() const { return size_; }
  // The height of one line in pixels (the face's ascent plus descent), not rounded.
  double lineHeight() const;

  // The size of the text unwrapped (each line break starts a new line), in whole pixels rounded up. An empty text
  // is one line high and 0 wide.
  CGSize sizeWithString(std::string_view text) const;
  // The size of the text laid out in a box of that width by the mode, counting only the lines that fit the
  // height (the first line always counts). A width or height of 0 or less leaves that side unlimited.
  CGSize sizeWithString(std::string_view text, CGSize constrainedTo, LineBreakMode mode) const;
  // The lines the text breaks into in that width (0 or less: no limit), as they would be drawn.
  std::vector<std::string> linesOfString(std::string_view text, double width, LineBreakMode mode) const;

  // How many characters of the text no installed face can draw (they would show as boxes).
  int32_t unknownGlyphCount(std::string_view text) const;

  // Draws the text into the rectangle of the bitmap (pixels, origin at the top left), starting at the top of the
  // rectangle, with the mode and alignment. Only the lines that fit the rectangle's height are drawn (the first
  // line always is); nothing lands outside the rectangle. Coverage is painted over what the bitmap holds.
  void drawString(std::string_view text, const CGRect& rect, LineBreakMode mode, TextAlignment alignment,
                  const TextBitmap& bitmap) const;

  std::string description() const override;

 private:
  std::string fontName_;
  std::string familyName_;
  bool bold_ = false;
  double size_ = 0;
  PangoFontDescription* description_ = nullptr;
};

}  // namespace os
