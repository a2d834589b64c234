#pragma once
// The engine's text label: a sprite whose texture is its string drawn in a named font. Each setString renders a
// new texture, either one line sized to fit the text or a fixed box in which the text is aligned and broken into
// lines. Font, size, box, alignment and line-break mode are fixed at creation. Sizes are kept in pixels (points
// times the content scale factor at creation).

#include <cstdint>
#include <string>

#include "engine/graphics/CCLabelProtocol.h"
#include "engine/graphics/CCSprite.h"

// The child tag of the label's outline.
inline constexpr int64_t kCCLabelStrokeTag = 0x104000;

class CCLabelTTF : public CCSprite, public CCLabelProtocol {
 public:
  // Sizes in points.
  static CCLabelTTF* labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                     int64_t lineBreakMode, const std::string& fontName, double fontSize);
  static CCLabelTTF* labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                     const std::string& fontName, double fontSize);
  static CCLabelTTF* labelWithString(const std::string& string, const std::string& fontName, double fontSize);

  // Refused: asserts "CCLabelTTF: Init not supported. Use initWithString".
  bool init() override;
  // Dimensions (0, 0) size the label to its text; any other box, even with one side 0, lays the text out in it.
  virtual bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                              int64_t lineBreakMode, const std::string& fontName, double fontSize);
  virtual bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                              const std::string& fontName, double fontSize);
  virtual bool initWithString(const std::string& string, const std::string& fontName, double fontSize);

  // Renders the string into a new texture, even when it is the current one. A string the renderer cannot draw
  // (an unknown font, an empty box) leaves the label without a texture and 0 x 0.
  void setString(const std::string& string) override;
  std::string string() const override { return string_; }

  // "<CCLabelTTF = %08X | FontSize = %.1f>" with the size in pixels.
  std::string description() const override;

  // Draws twelve copies of the text in the colour around a circle of the stroke's radius (points) into a render
  // texture shown behind the label; a second outline replaces the first.
  void createStrokeWithSize(double size, ccColor3B strokeColor);

  CGSize dimensions() const { return dimensions_; }
  int64_t alignment() const { return alignment_; }
  const std::string& fontName() const { return fontName_; }
  double fontSize() const { return fontSize_; }
  int64_t lineBreakMode() const { return lineBreakMode_; }

 protected:
  CGSize dimensions_ = CGSizeZero;
  int64_t alignment_ = 0;
  std::string fontName_;
  double fontSize_ = 0;
  int64_t lineBreakMode_ = 0;
  std::string string_;
};
