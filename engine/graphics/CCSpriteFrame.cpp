/*
 * Holds a sprite-sheet frame's rectangle both in points and in pixels, converting with
 * ccContentScaleFactor whenever either form is set. It also holds the rotation flag, the trim
 * offset, the untrimmed size and a texture reference. Both factories and copyWithZone lead into
 * the pixel initialiser, which stores its arguments as given.
 */
#include "engine/graphics/CCSpriteFrame.h"

#include "engine/ccMacros.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Assert.h"

namespace {

CGRect times(CGRect r, double s) {
  // Scales all four components: (10, 20, 30, 40) times 2 gives (20, 40, 60, 80).
  return CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}
CGRect dividedBy(CGRect r, double s) {
  return CGRectMake(r.origin.x / s, r.origin.y / s, r.size.width / s, r.size.height / s);
}

}  // namespace

CCSpriteFrame* CCSpriteFrame::frameWithTexture(CCTexture2D* texture, CGRect rect) {
  return os::create<CCSpriteFrame>([&](CCSpriteFrame* f) { return f->initWithTexture(texture, rect); });
}

CCSpriteFrame* CCSpriteFrame::frameWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                               CGSize originalSize) {
  return os::create<CCSpriteFrame>(
      [&](CCSpriteFrame* f) { return f->initWithTexture(texture, rectInPixels, rotated, offset, originalSize); });
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* texture, CGRect rect) {
  // With a scale of 2, a 32×32 rectangle at (8, 8) becomes 64×64 at (16, 16), and that pixel size
  // also serves as the untrimmed size.
  CGRect rectInPixels = times(rect, ccContentScaleFactor);
  return initWithTexture(texture, rectInPixels, false, CGPointZero, rectInPixels.size);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                    CGSize originalSize) {
  setTexture(texture);
  rectInPixels_ = rectInPixels;
  // The point form is derived from the pixels, so the two forms agree after init.
  rect_ = dividedBy(rectInPixels, ccContentScaleFactor);
  rotated_ = rotated;
  offsetInPixels_ = offset;
  originalSizeInPixels_ = originalSize;
  return true;
}

CCSpriteFrame* CCSpriteFrame::copyWithZone(void*) const {
  CCSpriteFrame* copy = allocSameClass();
  // The result is not checked because the pixel initialiser always returns true. allocSameClass
  // keeps a subclass's type in the copy.
  copy->initWithTexture(texture_, rectInPixels_, rotated_, offsetInPixels_, originalSizeInPixels_);
  return copy;
}

std::string CCSpriteFrame::description() const {
  return os::format("<%s = %08X | TextureName=%d, Rect = (%.2f,%.2f,%.2f,%.2f)> rotated:%d", ccClassName(this).c_str(),
                    ccAddress(this), texture_ ? static_cast<int>(texture_->name()) : 0, rect_.origin.x, rect_.origin.y,
                    rect_.size.width, rect_.size.height, rotated_ ? 1 : 0);
}

void CCSpriteFrame::setRect(CGRect rect) {
  rect_ = rect;
  rectInPixels_ = times(rect, ccContentScaleFactor);
}

void CCSpriteFrame::setRectInPixels(CGRect rectInPixels) {
  rectInPixels_ = rectInPixels;
  rect_ = dividedBy(rectInPixels, ccContentScaleFactor);
}

void CCSpriteFrame::setTexture(CCTexture2D* texture) { texture_ = texture; }

CCSpriteFrame::~CCSpriteFrame() = default;
