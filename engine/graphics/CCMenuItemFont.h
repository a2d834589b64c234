#pragma once
// A label item that makes its own text label in the item's font; changing the font or size makes a new label of
// the same text. New items take the class defaults: "Marker Felt" at 32 points until changed.

#include <cstdint>
#include <string>

#include "engine/graphics/CCMenuItemLabel.h"

class CCMenuItemFont : public CCMenuItemLabel {
 public:
  static void setFontSize(uint64_t size);
  static uint64_t fontSize();
  static void setFontName(const std::string& name);
  static std::string fontName();

  static CCMenuItemFont* itemFromString(const std::string& value);
  static CCMenuItemFont* itemFromString(const std::string& value, os::Object* target, os::Selector selector);
  static CCMenuItemFont* itemFromString(const std::string& value, Block block);

  // Asserts "Value length must be greater than 0".
  virtual bool initFromString(const std::string& value, os::Object* target, os::Selector selector);
  virtual bool initFromString(const std::string& value, Block block);

  // Store the value and make the label again.
  void setFontSizeObj(uint64_t size);
  uint64_t fontSizeObj() const { return fontSize_; }
  void setFontNameObj(const std::string& name);
  const std::string& fontNameObj() const { return fontName_; }

 protected:
  void recreateLabel();

  uint64_t fontSize_ = 0;
  std::string fontName_;
};
