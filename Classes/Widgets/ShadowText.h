#pragma once
// A text with a drop shadow: two localised labels, the text (z 1) over a grey copy (z 0) one point right and one
// point down, behaving towards its owner like one text node. Its content size is the text label's; the node keeps
// none of its own, so the anchor point (which the labels take) is applied once, by the labels, and the text
// stands on the node's position as a single label would.

#include <string>

#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "engine/graphics/CCSprite.h"

class ShadowText : public CCSprite {
 public:
  static ShadowText* textWithString(const std::string& string, const std::string& fontName, double fontSize);
  // Fixed-box labels; the text in `color`, the node placed at `at`.
  static ShadowText* textWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                    const std::string& fontName, double fontSize, ccColor3B color, CGPoint at);

  bool initWithString(const std::string& string, const std::string& fontName, double fontSize);
  bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment, const std::string& fontName,
                      double fontSize, ccColor3B color, CGPoint at);

  void setLocalizeTextId(const std::string& textId);
  void setString(const std::string& string);
  std::string string() const;

  CGSize contentSize() const override;
  void setOpacity(uint8_t opacity) override;
  void setVisible(bool visible) override;
  void setAnchorPoint(CGPoint point) override;
  void setTextColor(ccColor3B color);
  void setShadowColor(ccColor3B color);
  void setShadowOffset(CGPoint offset);

  LocalizeLabelTTF* label() const { return label_; }
  LocalizeLabelTTF* shadow() const { return shadow_; }

 private:
  bool addLabels(LocalizeLabelTTF* label, LocalizeLabelTTF* shadow);

  LocalizeLabelTTF* label_ = nullptr;   // a child
  LocalizeLabelTTF* shadow_ = nullptr;  // a child
};
