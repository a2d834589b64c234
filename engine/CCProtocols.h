#pragma once
// What drawable nodes offer beyond CCNode: a settable colour and opacity, a settable blend function, one texture.

#include <cstdint>

#include "engine/ccTypes.h"

class CCTexture2D;

// A node whose colour and opacity can be set; tint and fade actions and the menus drive it.
class CCRGBAProtocol {
 public:
  virtual ~CCRGBAProtocol() = default;
  virtual void setColor(ccColor3B color) = 0;
  virtual ccColor3B color() const = 0;
  virtual uint8_t opacity() const = 0;
  virtual void setOpacity(uint8_t opacity) = 0;
  // Optional: whether the opacity is multiplied into the colour. Adopters without it answer false and ignore the
  // setter; respondsToOpacityModifyRGB() tells them apart.
  virtual void setOpacityModifyRGB(bool) {}
  virtual bool doesOpacityModifyRGB() const { return false; }
  virtual bool respondsToOpacityModifyRGB() const { return false; }
};

// A node drawn with a settable GL blend function.
class CCBlendProtocol {
 public:
  virtual ~CCBlendProtocol() = default;
  virtual void setBlendFunc(ccBlendFunc blendFunc) = 0;
  virtual ccBlendFunc blendFunc() const = 0;
};

// A node drawn from one texture.
class CCTextureProtocol : public CCBlendProtocol {
 public:
  virtual CCTexture2D* texture() const = 0;
  virtual void setTexture(CCTexture2D* texture) = 0;
};
