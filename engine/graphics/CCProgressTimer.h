#pragma once
// A node that shows part of a sprite's image by a percentage: a pie swept about the anchor point (radial,
// counter-clockwise or clockwise from twelve o'clock), or a rectangle growing from one edge (bar, four
// directions). It builds its own vertex list (position in pixels, colour, texture coordinate) from the sprite's
// texture whenever the percentage changes and draws it as a triangle fan or strip. The vertex list exists from
// the first percentage change after creation or a change of sprite or type.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/ccTypes.h"
#include "engine/graphics/CCSprite.h"

// How the sprite is revealed.
using CCProgressTimerType = int32_t;
inline constexpr CCProgressTimerType kCCProgressTimerTypeRadialCCW = 0;
inline constexpr CCProgressTimerType kCCProgressTimerTypeRadialCW = 1;
inline constexpr CCProgressTimerType kCCProgressTimerTypeHorizontalBarLR = 2;
inline constexpr CCProgressTimerType kCCProgressTimerTypeHorizontalBarRL = 3;
inline constexpr CCProgressTimerType kCCProgressTimerTypeVerticalBarBT = 4;
inline constexpr CCProgressTimerType kCCProgressTimerTypeVerticalBarTB = 5;

class CCProgressTimer : public CCNode {
 public:
  static CCProgressTimer* progressWithFile(const std::string& filename);
  static CCProgressTimer* progressWithTexture(CCTexture2D* texture);

  // An image the texture cache cannot load yields no timer.
  virtual bool initWithFile(const std::string& filename);
  virtual bool initWithTexture(CCTexture2D* texture);

  // Clamped to 0..100; the stored value changes nothing.
  void setPercentage(float percentage);
  float percentage() const { return percentage_; }
  // A different sprite or type discards the vertex list.
  void setSprite(CCSprite* sprite);
  CCSprite* sprite() const { return sprite_; }
  void setType(CCProgressTimerType type);
  CCProgressTimerType type() const { return type_; }

  // A texture coordinate as a position in pixels in the sprite's texture content.
  ccVertex2F vertexFromTexCoord(CGPoint texCoord) const;
  // The sprite's colour and opacity (premultiplied for premultiplied textures) into every vertex.
  void updateColor();
  void updateProgress();
  void updateRadial();
  void updateBar();
  // The corners the radial sweep passes, in unit texture coordinates; (0, 0) for other indexes and bar types.
  CGPoint boundaryTexCoord(int8_t index) const;

  void draw() override;

  int32_t vertexDataCount() const { return vertexDataCount_; }
  const ccV2F_C4B_T2F* vertexData() const { return vertexData_; }

 protected:
  ~CCProgressTimer() override;

  void freeVertexData();
  // Room for `count` vertices; asserts "CCProgressTimer. Not enough memory" when there is none.
  void allocateVertexData(int32_t count);
  // Sets a vertex's texture coordinate and position.
  void setVertex(int32_t index, CGPoint texCoord);
  // Mirrors a vertex's texture coordinate by the sprite's flips (its position is not moved).
  void flipVertex(int32_t index, CGPoint tMax);

  CCProgressTimerType type_ = kCCProgressTimerTypeRadialCCW;
  float percentage_ = 0;
  os::Ref<CCSprite> sprite_;
  int32_t vertexDataCount_ = 0;
  ccV2F_C4B_T2F* vertexData_ = nullptr;
};
