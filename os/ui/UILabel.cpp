/*
 * Implements drawing for image views and labels, plus font lookup. An image view draws its image's
 * texture stretched over the bounds or centred at natural size. A label renders its text into a
 * one-byte-per-pixel coverage bitmap at the context's scale and keeps it as a texture. That
 * texture is reused while the scale, the bounds width and the language-change count stay the same.
 * The text, font, alignment and line-count setters drop it through invalidate, so the next
 * drawContent builds it again.
 */
#include "os/ui/UILabel.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "os/ui/UIDrawContext.h"

// ---- Image view

UIImageView* UIImageView::imageViewWithImage(UIImage* image) {
  return os::create<UIImageView>([&](UIImageView* v) { return v->initWithImage(image); });
}

UIImageView* UIImageView::imageViewWithFrame(CGRect frame) {
  return os::create<UIImageView>([&](UIImageView* v) { return v->initWithFrame(frame); });
}

bool UIImageView::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  setUserInteractionEnabled(false);
  return true;
}

bool UIImageView::initWithImage(UIImage* image) {
  // A null image gives a zero-sized frame.
  CGSize size = image ? image->size() : CGSizeZero;
  if (!initWithFrame(CGRectMake(0, 0, size.width, size.height))) return false;
  image_ = image;
  return true;
}

void UIImageView::drawContent(UIDrawContext& context) {
  if (!image_) return;
  UITexture* texture = image_->texture();
  // With no texture, such as when no GL context exists, nothing is drawn.
  if (!texture) return;
  CGRect b = presentationBounds();
  CGRect rect = b;
  if (contentMode_ == UIViewContentMode::Center) {
    CGSize s = image_->size();
    // With bounds 100×50 and an image 40×20, the rect starts 30 points in and 15 down from the
    // bounds origin, at natural size.
    rect = CGRectMake(b.origin.x + (b.size.width - s.width) / 2, b.origin.y + (b.size.height - s.height) / 2,
                      s.width, s.height);
  }
  context.drawTexture(*texture, rect, UIColor::whiteColor());
}

void UIImageView::appendJSONFields(std::string& out) const {
  if (image_) out += ",\"image\":" + os::jsonString(image_->name());
}

// ---- Fonts

os::Font* UIFont::fontAtScale(double scale) const {
  // A 17-point font drawn at scale 2 is requested at 34 pixels.
  double pixels = pointSize * scale;
  if (fontName == "system") return os::Font::systemFontOfSize(pixels);
  if (fontName == "bold system") return os::Font::boldSystemFontOfSize(pixels);
  return os::Font::fontWithName(fontName, pixels);
}

// ---- Label

UILabel* UILabel::labelWithFrame(CGRect frame) {
  return os::create<UILabel>([&](UILabel* v) { return v->initWithFrame(frame); });
}

bool UILabel::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  setUserInteractionEnabled(false);
  return true;
}

UILabel::~UILabel() = default;

void UILabel::invalidate() {
  texture_ = nullptr;
  textureScale_ = 0;
}

void UILabel::setText(const std::string& text) {
  // Setting the same value keeps the cached texture; the other setters follow the same pattern.
  if (text == text_) return;
  text_ = text;
  invalidate();
}

void UILabel::setFont(const UIFont& font) {
  if (font == font_) return;
  font_ = font;
  invalidate();
}

void UILabel::setTextAlignment(os::TextAlignment alignment) {
  if (alignment == textAlignment_) return;
  textAlignment_ = alignment;
  invalidate();
}

void UILabel::setNumberOfLines(int64_t lines) {
  if (lines == numberOfLines_) return;
  numberOfLines_ = lines;
  invalidate();
}

double UILabel::heightForWidth(double width) const {
  // Measured at scale 1, so the height is in points.
  os::Font* font = font_.fontAtScale(1);
  if (!font) return 0;
  os::LineBreakMode mode = numberOfLines_ == 1 ? os::LineBreakModeClip : os::LineBreakModeWordWrap;
  return font->sizeWithString(text_, CGSizeMake(numberOfLines_ == 1 ? 0 : width, 0), mode).height;
}

void UILabel::drawContent(UIDrawContext& context) {
  if (text_.empty()) return;
  CGRect b = bounds();
  double scale = context.scale();
  // A change of the interface language may change the forms of the same characters: drawn again.
  const uint64_t languageChanges = os::Font::preferredLanguageChanges();
  // Any one of these mismatches forces a rebuild; a zero textureScale_ left by invalidate never
  // equals a real scale.
  if (!texture_ || !texture_->isUsable() || textureScale_ != scale || textureWidth_ != b.size.width ||
      textureLanguageChanges_ != languageChanges) {
    // Dropped before building, so an early return below leaves no texture, and the next draw tries
    // again because texture_ is null.
    texture_ = nullptr;
    textureScale_ = scale;
    textureWidth_ = b.size.width;
    textureLanguageChanges_ = languageChanges;
    os::Font* font = font_.fontAtScale(scale);
    if (!font) return;
    // A width of 100.3 points at scale 2 becomes 201 pixels.
    auto widthPx = static_cast<int32_t>(std::ceil(b.size.width * scale));
    if (widthPx <= 0) return;
    os::LineBreakMode mode = numberOfLines_ == 1 ? os::LineBreakModeClip : os::LineBreakModeWordWrap;
    CGSize box = CGSizeMake(numberOfLines_ == 1 ? 0 : widthPx, 0);
    // One line wider than the label ends in "…" where it meets the edge, as on the phone, rather than losing
    // both its ends.
    if (numberOfLines_ == 1 && font->sizeWithString(text_).width > widthPx) {
      mode = os::LineBreakModeTailTruncation;
      // The box is one line high, so the truncated text stays on one line.
      box = CGSizeMake(widthPx, font->lineHeight());
    }
    CGSize size = font->sizeWithString(text_, box, mode);
    auto heightPx = static_cast<int32_t>(std::ceil(size.height));
    if (heightPx <= 0) return;
    // One zeroed coverage byte per pixel; the row stride passed next equals the width in pixels.
    std::vector<uint8_t> pixels(static_cast<size_t>(widthPx) * static_cast<size_t>(heightPx), 0);
    os::TextBitmap bitmap{pixels.data(), widthPx, heightPx, static_cast<size_t>(widthPx)};
    font->drawString(text_, CGRectMake(0, 0, widthPx, heightPx), mode, textAlignment_, bitmap);
    texture_ = UITexture::textureWithCoverage(bitmap);
    // Converted back to points: 201 pixels at scale 2 gives 100.5 points.
    textureSize_ = CGSizeMake(widthPx / scale, heightPx / scale);
    ++textureBuilds_;
  }
  if (!texture_) return;
  // Centred vertically; a text taller than the bounds keeps its top lines.
  double shownHeight = std::min(textureSize_.height, b.size.height);
  CGRect rect = CGRectMake(b.origin.x, b.origin.y + (b.size.height - shownHeight) / 2, textureSize_.width,
                           shownHeight);
  // The source is in pixels and starts at the top, so clipping removes bottom rows only.
  CGRect source = CGRectMake(0, 0, texture_->pixelsWide(), shownHeight * scale);
  // The shadow is drawn first, so the text covers it where they overlap.
  if (shadowColor_.alpha > 0 && (shadowOffset_.width != 0 || shadowOffset_.height != 0)) {
    // The shadow's offset is in the platform's sense: a negative height lifts it above the text.
    CGRect shadow = CGRectOffset(rect, shadowOffset_.width, shadowOffset_.height);
    context.drawTexture(*texture_, shadow, source, shadowColor_);
  }
  context.drawTexture(*texture_, rect, source, textColor_);
}

void UILabel::appendJSONFields(std::string& out) const { out += ",\"text\":" + os::jsonString(text_); }
