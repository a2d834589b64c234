#pragma once
// Views that show a picture or text. Neither takes touches by default.
//
// UIImageView: an image at its natural size (initWithImage sets the frame to it), stretched over the bounds
// (scale to fill, the default) or centred unstretched.
// UILabel: text in an os/media/Text font ("system", "bold system" or a named one) and colour, with an optional shadow
// colour and offset, aligned left, centred or right; one line (numberOfLines 1, the default) whose end gives way
// to "…" when it is wider than the bounds, or wrapped into as many lines as fit (0). The text becomes a texture
// once per change, at the drawing scale, and is centred vertically in the bounds.

#include <cstdint>
#include <string>

#include "os/foundation/JSON.h"
#include "os/media/Text.h"
#include "os/ui/UIImage.h"
#include "os/ui/UIView.h"

enum class UIViewContentMode : int32_t { ScaleToFill = 0, Center = 4 };

class UIImageView : public UIView {
 public:
  static UIImageView* imageViewWithImage(UIImage* image);
  static UIImageView* imageViewWithFrame(CGRect frame);
  bool initWithImage(UIImage* image);
  bool initWithFrame(CGRect frame) override;

  UIImage* image() const { return image_; }
  void setImage(UIImage* image) { image_ = image; }
  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }

  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UIImageView"; }
  void appendJSONFields(std::string& out) const override;

 private:
  os::Ref<UIImage> image_;
  UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
};

// A font by name and size in points. "system" and "bold system" name the platform's system fonts.
struct UIFont {
  std::string fontName = "system";
  double pointSize = 17;

  static UIFont systemFontOfSize(double size) { return UIFont{"system", size}; }
  static UIFont boldSystemFontOfSize(double size) { return UIFont{"bold system", size}; }
  static UIFont fontWithName(const std::string& name, double size) { return UIFont{name, size}; }
  // The os/media/Text font at that many pixels per point; nullptr for an unknown name.
  os::Font* fontAtScale(double scale) const;
  bool operator==(const UIFont&) const = default;
};

class UILabel : public UIView {
 public:
  static UILabel* labelWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;
  ~UILabel() override;

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  const UIColor& textColor() const { return textColor_; }
  void setTextColor(const UIColor& color) { textColor_ = color; }
  // Clear (the default) for no shadow.
  const UIColor& shadowColor() const { return shadowColor_; }
  void setShadowColor(const UIColor& color) { shadowColor_ = color; }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize offset) { shadowOffset_ = offset; }
  os::TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(os::TextAlignment alignment);
  // 1: one line, its end cut with "…" when too wide; 0: wrapped lines, as many as fit.
  int64_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int64_t lines);
  // The height the text needs in a width (points; wrapped when numberOfLines is 0).
  double heightForWidth(double width) const;
  // How many times the text has been drawn into a texture (it is once per change and scale).
  uint64_t textureBuilds() const { return textureBuilds_; }

  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UILabel"; }
  void appendJSONFields(std::string& out) const override;

 private:
  void invalidate();

  std::string text_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  UIColor shadowColor_ = UIColor::clearColor();
  CGSize shadowOffset_ = CGSizeMake(0, -1);
  os::TextAlignment textAlignment_ = os::TextAlignmentLeft;
  int64_t numberOfLines_ = 1;

  os::Ref<UITexture> texture_;
  CGSize textureSize_ = CGSizeZero;  // of the drawn text, in points
  double textureScale_ = 0;
  double textureWidth_ = 0;  // the bounds width it was laid out for
  uint64_t textureLanguageChanges_ = 0;  // os::Font::preferredLanguageChanges() when it was drawn
  uint64_t textureBuilds_ = 0;
};
