#pragma once
// A textured strip along a path of points: each added point after the first adds one cross edge, perpendicular to
// the last step, and consecutive edges form a triangle strip. The texture runs across the strip (u 0 to 1) and
// repeats along it every texture length (pixels); with a fade time each edge fades out that long after it was
// added. Edges live in segments of 50; a full segment is continued by a new one that repeats its last edge, and
// segments that have faded completely are reused.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/effects/CCRibbonSegment.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/support/CCArray.h"

class CCRibbon : public CCNode, public CCTextureProtocol {
 public:
  // Null (with a log line) for a texture length of 0 or less, which the strip's texture coordinates divide by.
  static CCRibbon* ribbonWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade);
  virtual bool initWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade);

  // The point turned counter-clockwise by the angle (radians).
  static CGPoint rotatePoint(CGPoint point, float rotation);
  // Its sign tells on which side of the line through l1 and l2 the point lies.
  static float sideOfLine(CGPoint p, CGPoint l1, CGPoint l2);

  // A point in points, with the strip's full width there.
  void addPointAt(CGPoint location, float width);
  void update(float delta) override;
  void draw() override;

  CCTexture2D* texture() const override { return texture_; }
  void setTexture(CCTexture2D* texture) override;
  ccBlendFunc blendFunc() const override { return blendFunc_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  ccColor4B color() const { return color_; }
  void setColor(ccColor4B color) {
    color_ = color;
    noteSceneChange();
  }
  float textureLength() const { return textureLength_; }
  void setTextureLength(float length) {
    textureLength_ = length;
    noteSceneChange();
  }

  CCArray* segments() const { return segments_; }
  CCArray* deletedSegments() const { return deletedSegments_; }
  float curTime() const { return curTime_; }
  float texVPos() const { return texVPos_; }

 private:
  os::Ref<CCArray> segments_;
  os::Ref<CCArray> deletedSegments_;
  CGPoint lastLocation_ = CGPointZero;
  float texVPos_ = 0;
  float curTime_ = 0;
  float fadeTime_ = 0;
  float delta_ = 0;
  float lastWidth_ = 0;
  bool pastFirstPoint_ = false;
  os::Ref<CCTexture2D> texture_;
  float textureLength_ = 0;
  ccColor4B color_{255, 255, 255, 255};
  ccBlendFunc blendFunc_{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
};
