/*
 * A sprite that carries text as two localised labels: the text at z 1 and a grey shadow at z 0,
 * offset 1 right and 1 down. The setters forward to both labels, except for the colour setters.
 * The size reported is the text label's alone.
 */
#include "Classes/Widgets/ShadowText.h"

namespace {
constexpr ccColor3B kShadowGrey = {80, 80, 80};
}

ShadowText* ShadowText::textWithString(const std::string& string, const std::string& fontName, double fontSize) {
  return os::create<ShadowText>([&](ShadowText* t) { return t->initWithString(string, fontName, fontSize); });
}

ShadowText* ShadowText::textWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                       const std::string& fontName, double fontSize, ccColor3B color, CGPoint at) {
  return os::create<ShadowText>([&](ShadowText* t) {
    return t->initWithString(string, dimensions, alignment, fontName, fontSize, color, at);
  });
}

bool ShadowText::initWithString(const std::string& string, const std::string& fontName, double fontSize) {
  if (!CCSprite::init()) return false;
  return addLabels(LocalizeLabelTTF::labelWithString(string, fontName, fontSize),
                   LocalizeLabelTTF::labelWithString(string, fontName, fontSize));
}

bool ShadowText::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                const std::string& fontName, double fontSize, ccColor3B color, CGPoint at) {
  if (!CCSprite::init()) return false;
  // Both labels must be made, or init fails.
  if (!addLabels(LocalizeLabelTTF::labelWithString(string, dimensions, alignment, fontName, fontSize),
                 LocalizeLabelTTF::labelWithString(string, dimensions, alignment, fontName, fontSize))) {
    return false;
  }
  // The given colour goes to the text only; the shadow keeps its grey.
  label_->setColor(color);
  setPosition(at);
  return true;
}

bool ShadowText::addLabels(LocalizeLabelTTF* label, LocalizeLabelTTF* shadow) {
  if (!label || !shadow) return false;
  label_ = label;
  addChild(label_, 1);
  shadow_ = shadow;
  shadow_->setColor(kShadowGrey);
  // This is the default offset that setShadowOffset replaces.
  shadow_->setPosition(CGPointMake(1, -1));
  addChild(shadow_, 0);
  return true;
}

void ShadowText::setLocalizeTextId(const std::string& textId) {
  if (label_) label_->setLocalizeTextId(textId);
  if (shadow_) shadow_->setLocalizeTextId(textId);
}

void ShadowText::setString(const std::string& string) {
  if (label_) label_->setString(string);
  if (shadow_) shadow_->setString(string);
}

// Before any labels exist, this answers an empty string.
std::string ShadowText::string() const { return label_ ? label_->string() : std::string(); }

void ShadowText::setOpacity(uint8_t opacity) {
  if (label_) label_->setOpacity(opacity);
  if (shadow_) shadow_->setOpacity(opacity);
  CCSprite::setOpacity(opacity);
}

void ShadowText::setVisible(bool visible) {
  if (label_) label_->setVisible(visible);
  if (shadow_) shadow_->setVisible(visible);
  CCSprite::setVisible(visible);
}

// Both labels take the same anchor, so the shadow keeps its offset from the text.
void ShadowText::setAnchorPoint(CGPoint point) {
  if (label_) label_->setAnchorPoint(point);
  if (shadow_) shadow_->setAnchorPoint(point);
  CCSprite::setAnchorPoint(point);
}

void ShadowText::setTextColor(ccColor3B color) {
  if (label_) label_->setColor(color);
}

void ShadowText::setShadowColor(ccColor3B color) {
  if (shadow_) shadow_->setColor(color);
}

void ShadowText::setShadowOffset(CGPoint offset) {
  if (shadow_) shadow_->setPosition(offset);
}

// The shadow's extra pixel is not counted, and the size is zero without labels.
CGSize ShadowText::contentSize() const { return label_ ? label_->contentSize() : CGSizeZero; }
