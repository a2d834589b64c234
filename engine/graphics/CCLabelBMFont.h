#pragma once
// A label drawn from a bitmap font: a sprite batch node on the font's page image with one child sprite per drawn
// character (tag = the character's index in the laid-out text), so a whole text draws in one call. Several lines,
// word wrapping to a width in points, and left, centre or right alignment of the lines. Fonts are FNT files read
// through the shared configuration cache.
//
// Text is UTF-8; characters are looked up and indexed as UTF-16 code units, as FNT files number them. Sprites are
// never removed: a shorter text hides the extra ones and a longer one reuses them by tag.

#include <cstdint>
#include <string>

#include "engine/CCProtocols.h"
#include "engine/graphics/CCBMFontConfiguration.h"
#include "engine/graphics/CCLabelProtocol.h"
#include "engine/graphics/CCSpriteBatchNode.h"

// Alignments of the lines.
inline constexpr int64_t kCCLabelBMFontAlignmentLeft = 0;
inline constexpr int64_t kCCLabelBMFontAlignmentCenter = 1;
inline constexpr int64_t kCCLabelBMFontAlignmentRight = 2;

class CCLabelBMFont : public CCSpriteBatchNode, public CCLabelProtocol, public CCRGBAProtocol {
 public:
  // Empties the configuration cache; fonts still held by labels live on.
  static void purgeCachedData();
  static CCLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile);
  static CCLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile, float width,
                                        int64_t alignment);

  // No wrapping, left aligned.
  virtual bool initWithString(const std::string& string, const std::string& fntFile);
  // A font file that is refused, or whose page image cannot be loaded, yields no label (with a log line).
  virtual bool initWithString(const std::string& string, const std::string& fntFile, float width,
                              int64_t alignment);

  // Lays the initial text out again: its own lines, then wrapping (width > 0), then alignment.
  void updateLabel();
  // The pair's kerning in pixels, 0 when the font has none.
  int32_t kerningAmountForFirst(uint16_t first, uint16_t second) const;
  // Places one sprite per character of the laid-out text (pixels); nothing for an empty text.
  void createFontChars();

  void setString(const std::string& string) override;
  // From an update the laid-out text changes; otherwise the initial text, which is then laid out.
  void setString(const std::string& string, bool fromUpdate);
  // The laid-out text, with the line breaks that wrapping inserted.
  std::string string() const override;
  void setCString(const char* string) override;
  bool respondsToSetCString() const override { return true; }

  void setColor(ccColor3B color) override;
  ccColor3B color() const override { return color_; }
  void setOpacity(uint8_t opacity) override;
  uint8_t opacity() const override { return opacity_; }
  void setOpacityModifyRGB(bool modify) override;
  bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }
  bool respondsToOpacityModifyRGB() const override { return true; }

  // A new anchor re-places the characters (without the alignment shifts).
  void setAnchorPoint(CGPoint point) override;
  void setWidth(float width);
  void setAlignment(int64_t alignment);

  std::string initialString() const;
  float width() const { return width_; }
  int64_t alignment() const { return alignment_; }
  CCBMFontConfiguration* configuration() const { return configuration_; }

 protected:
  std::u16string string_;
  std::u16string initialString_;
  float width_ = -1;
  int64_t alignment_ = kCCLabelBMFontAlignmentLeft;
  os::Ref<CCBMFontConfiguration> configuration_;
  uint8_t opacity_ = 255;
  ccColor3B color_ = ccWHITE;
  bool opacityModifyRGB_ = false;
};
