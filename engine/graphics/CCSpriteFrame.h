#pragma once
// One image of a sprite sheet: a rectangle of a texture (origin at the image's top left, y downwards), whether it
// is stored turned by a quarter turn, and the trimming the sheet tool applied (the untrimmed size and the offset
// of the kept part's centre from the untrimmed image's centre, y upwards). Sprites show frames, animations list
// them, the frame cache names them.

#include <string>

#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCSpriteFrame : public os::Object {
 public:
  // Autoreleased forms of the two initialisers.
  static CCSpriteFrame* frameWithTexture(CCTexture2D* texture, CGRect rect);
  static CCSpriteFrame* frameWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                         CGSize originalSize);

  // A rectangle in points: not rotated, no offset, the untrimmed size is the rectangle's (all in pixels).
  virtual bool initWithTexture(CCTexture2D* texture, CGRect rect);
  // Rectangle, offset and original size in pixels.
  virtual bool initWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                               CGSize originalSize);

  // A new owned frame of the same class sharing the texture.
  virtual CCSpriteFrame* copyWithZone(void* zone) const;
  CCSpriteFrame* copy() const { return copyWithZone(nullptr); }

  std::string description() const override;

  // Each rectangle setter keeps the other form in step (content scale factor).
  CGRect rect() const { return rect_; }
  void setRect(CGRect rect);
  CGRect rectInPixels() const { return rectInPixels_; }
  void setRectInPixels(CGRect rectInPixels);
  bool rotated() const { return rotated_; }
  void setRotated(bool rotated) { rotated_ = rotated; }
  CGPoint offsetInPixels() const { return offsetInPixels_; }
  void setOffsetInPixels(CGPoint offset) { offsetInPixels_ = offset; }
  CGSize originalSizeInPixels() const { return originalSizeInPixels_; }
  void setOriginalSizeInPixels(CGSize size) { originalSizeInPixels_ = size; }
  CCTexture2D* texture() const { return texture_; }
  void setTexture(CCTexture2D* texture);

 protected:
  ~CCSpriteFrame() override;
  // A fresh, uninitialised frame of the receiver's class (subclasses override it so that copies keep the class).
  virtual CCSpriteFrame* allocSameClass() const { return new CCSpriteFrame(); }

  CGRect rect_ = CGRectZero;
  CGRect rectInPixels_ = CGRectZero;
  bool rotated_ = false;
  CGPoint offsetInPixels_ = CGPointZero;
  CGSize originalSizeInPixels_ = CGSizeZero;
  os::Ref<CCTexture2D> texture_;
};
