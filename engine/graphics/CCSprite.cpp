/*
 * Implements a textured quad node that either draws itself or fills one slot of a sprite batch
 * node's texture atlas. Setters that change the texture rectangle, flips or colour rewrite quad_.
 * In self-render mode its corners are in the sprite's own pixel space and draw() submits them. In
 * batch mode the transform setters only raise dirty_ across the subtree, and updateTransform later
 * writes world-space corners into both quad_ and the atlas slot at atlasIndex_. A texture can be
 * set, and draw() run, only outside batch mode, so initialisers set the texture before
 * useBatchNode.
 */
#include "engine/graphics/CCSprite.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/ccMacros.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Assert.h"

namespace {

// Name 0 stands for no texture, so a null texture compares equal to any texture with name 0.
GLuint nameOf(const CCTexture2D* texture) { return texture ? texture->name() : 0; }

// Scales origin and size alike; used to turn a rectangle in points into pixels.
CGRect times(CGRect r, double s) {
  return CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

// The corners of a rectangle lying at (x1, y1) in the sprite's own pixel space.
void setCorners(ccV3F_C4B_T2F_Quad& quad, float x1, float y1, float x2, float y2) {
  quad.bl.vertices = ccVertex3F{x1, y1, 0};
  quad.br.vertices = ccVertex3F{x2, y1, 0};
  quad.tl.vertices = ccVertex3F{x1, y2, 0};
  quad.tr.vertices = ccVertex3F{x2, y2, 0};
}

// The skew matrix of two angles in degrees (x along the y axis, y along the x axis).
CGAffineTransform skewMatrix(float skewX, float skewY) {
  // Example: skewX 45 puts tan 45° = 1 into c, so each unit of y shifts x by one; skewY fills b
  // the same way.
  return CGAffineTransformMake(1, std::tan(static_cast<float>(skewY * kCCDegreesToRadians)),
                               std::tan(static_cast<float>(skewX * kCCDegreesToRadians)), 1, 0, 0);
}

}  // namespace

// ---- Creation

CCSprite* CCSprite::node() { return os::create<CCSprite>(); }

CCSprite* CCSprite::spriteWithTexture(CCTexture2D* texture) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithTexture(texture); });
}

CCSprite* CCSprite::spriteWithTexture(CCTexture2D* texture, CGRect rect) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithTexture(texture, rect); });
}

CCSprite* CCSprite::spriteWithFile(const std::string& filename) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithFile(filename); });
}

CCSprite* CCSprite::spriteWithFile(const std::string& filename, CGRect rect) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithFile(filename, rect); });
}

CCSprite* CCSprite::spriteWithSpriteFrame(CCSpriteFrame* spriteFrame) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

CCSprite* CCSprite::spriteWithSpriteFrameName(const std::string& spriteFrameName) {
  CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(spriteFrameName);
  return frame ? spriteWithSpriteFrame(frame) : nullptr;
}

CCSprite* CCSprite::spriteWithCGImage(os::Image* image, const std::string& key) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithCGImage(image, key); });
}

CCSprite* CCSprite::spriteWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect) {
  return os::create<CCSprite>([&](CCSprite* s) { return s->initWithBatchNode(batchNode, rect); });
}

bool CCSprite::init() {
  if (!CCNode::init()) return false;
  dirty_ = recursiveDirty_ = false;
  // Runs before setTexture, whose assertion requires batch mode to be off.
  useSelfRender();
  opacityModifyRGB_ = true;
  opacity_ = 255;
  color_ = colorUnmodified_ = ccWHITE;
  blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
  // setTexture recomputes the blend function and opacityModifyRGB_ from the texture; with none
  // they become GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA and false, replacing the values set above.
  setTexture(nullptr);
  quad_ = ccV3F_C4B_T2F_Quad{};
  flipX_ = flipY_ = false;
  anchorPoint_ = CGPointMake(0.5, 0.5);
  offsetPositionInPixels_ = CGPointZero;
  honorParentTransform_ = CC_HONOR_PARENT_TRANSFORM_ALL;
  hasChildren_ = false;
  const ccColor4B white = ccc4(255, 255, 255, 255);
  // The quad was zeroed after setTexture's colour update had written into it, so the white colours
  // are set again here.
  quad_.bl.colors = quad_.br.colors = quad_.tl.colors = quad_.tr.colors = white;
  setTextureRectInPixels(CGRectZero, false, CGSizeZero);
  return true;
}

bool CCSprite::initWithTexture(CCTexture2D* texture) {
  CCAssert(texture != nullptr, "Invalid texture for sprite");
  CGRect rect = CGRectZero;
  // The whole texture, in points; setTextureRect converts it back to pixels.
  rect.size = texture->contentSize();
  return initWithTexture(texture, rect);
}

bool CCSprite::initWithTexture(CCTexture2D* texture, CGRect rect) {
  CCAssert(texture != nullptr, "Invalid texture for sprite");
  if (!init()) return false;
  setTexture(texture);
  setTextureRect(rect);
  return true;
}

bool CCSprite::initWithFile(const std::string& filename) {
  CCAssert(!filename.empty(), "Invalid filename for sprite");
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
  // A texture the cache cannot load fails init without asserting.
  return texture != nullptr && initWithTexture(texture);
}

bool CCSprite::initWithFile(const std::string& filename, CGRect rect) {
  CCAssert(!filename.empty(), "Invalid filename for sprite");
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
  return texture != nullptr && initWithTexture(texture, rect);
}

bool CCSprite::initWithSpriteFrame(CCSpriteFrame* spriteFrame) {
  CCAssert(spriteFrame != nullptr, "Invalid spriteFrame for sprite");
  // The frame's rectangle sets up the quad first; setDisplayFrame then applies its offset,
  // rotation and untrimmed size.
  if (!initWithTexture(spriteFrame->texture(), spriteFrame->rect())) return false;
  setDisplayFrame(spriteFrame);
  return true;
}

bool CCSprite::initWithSpriteFrameName(const std::string& spriteFrameName) {
  CCAssert(!spriteFrameName.empty(), "Invalid spriteFrameName for sprite");
  // A name the cache does not know passes null on and trips the assertion in initWithSpriteFrame.
  return initWithSpriteFrame(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(spriteFrameName));
}

bool CCSprite::initWithCGImage(os::Image* image, const std::string& key) {
  CCAssert(image != nullptr, "Invalid CGImageRef for sprite");
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addCGImage(image, key);
  return initWithTexture(texture);
}

bool CCSprite::initWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect) {
  // The texture is set while batch mode is still off, which setTexture requires; useBatchNode then
  // switches mode.
  if (!initWithTexture(batchNode->texture(), rect)) return false;
  useBatchNode(batchNode);
  return true;
}

bool CCSprite::initWithBatchNodeRectInPixels(CCSpriteBatchNode* batchNode, CGRect rectInPixels) {
  if (!initWithTexture(batchNode->texture())) return false;
  // The pixel rectangle is applied before batch mode, so the self-render corners are written now
  // instead of only marking the sprite dirty.
  setTextureRectInPixels(rectInPixels, false, rectInPixels.size);
  useBatchNode(batchNode);
  return true;
}

CCSprite::~CCSprite() { texture_.reset(); }

std::string CCSprite::description() const {
  return os::format("<%s = %08X | Rect = (%.2f,%.2f,%.2f,%.2f) | tag = %i | atlasIndex = %i>",
                    ccClassName(this).c_str(), ccAddress(this), rect_.origin.x, rect_.origin.y, rect_.size.width,
                    rect_.size.height, static_cast<int>(tag_), static_cast<int>(atlasIndex_));
}

// ---- Texture rectangle

void CCSprite::setTextureRect(CGRect rect) {
  // Example: (0, 0, 32, 32) in points at content scale 2 becomes (0, 0, 64, 64) in pixels.
  CGRect rectInPixels = times(rect, ccContentScaleFactor);
  setTextureRectInPixels(rectInPixels, false, rectInPixels.size);
}

void CCSprite::setTextureRectInPixels(CGRect rect, bool rotated, CGSize untrimmedSize) {
  const double s = ccContentScaleFactor;
  rectInPixels_ = rect;
  // rect_ stays the point version of the same rectangle, which is what isFrameDisplayed compares.
  rect_ = CGRectMake(rect.origin.x / s, rect.origin.y / s, rect.size.width / s, rect.size.height / s);
  rectRotated_ = rotated;
  noteSceneChange();
  setContentSizeInPixels(untrimmedSize);
  updateTextureCoords(rectInPixels_);

  CGPoint relativeOffset = unflippedOffsetPositionFromCenter_;
  if (flipX_) relativeOffset.x = -relativeOffset.x;
  if (flipY_) relativeOffset.y = -relativeOffset.y;
  // A trimmed rectangle is centred within the untrimmed size and then moved by the frame's offset,
  // negated on flipped axes. Example: untrimmed 100×100, rectangle 60×40 and no offset give (20,
  // 30).
  offsetPositionInPixels_.x = relativeOffset.x + (contentSizeInPixels_.width - rect.size.width) * 0.5;
  offsetPositionInPixels_.y = relativeOffset.y + (contentSizeInPixels_.height - rect.size.height) * 0.5;

  // In batch mode the corners depend on the world transform, so they wait for updateTransform.
  if (usesBatchNode_) {
    dirty_ = true;
  } else {
    const float x1 = static_cast<float>(offsetPositionInPixels_.x);
    const float y1 = static_cast<float>(offsetPositionInPixels_.y);
    setCorners(quad_, x1, y1, x1 + static_cast<float>(rect.size.width), y1 + static_cast<float>(rect.size.height));
  }
}

void CCSprite::updateTextureCoords(CGRect rect) {
  // A batched sprite takes its coordinates from the atlas texture; with no texture the coordinates
  // stay as they are.
  CCTexture2D* texture = usesBatchNode_ ? (textureAtlas_ ? textureAtlas_->texture() : nullptr) : texture_.get();
  if (!texture) return;

  const double atlasWidth = static_cast<float>(texture->pixelsWide());
  const double atlasHeight = static_cast<float>(texture->pixelsHigh());
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;

  // A rotated region is stored turned a quarter turn in the texture, so its height spans s and its
  // width spans t, and each flip swaps the other axis.
  if (rectRotated_) {
    float left = static_cast<float>((2 * x + 1) / (2 * atlasWidth));
    float right = static_cast<float>(left + (2 * h - 2) / (2 * atlasWidth));
    float top = static_cast<float>((2 * y + 1) / (2 * atlasHeight));
    float bottom = static_cast<float>(top + (2 * w - 2) / (2 * atlasHeight));
    if (flipX_) std::swap(top, bottom);
    if (flipY_) std::swap(left, right);
    quad_.bl.texCoords = ccTex2F{left, top};
    quad_.br.texCoords = ccTex2F{left, bottom};
    quad_.tl.texCoords = ccTex2F{right, top};
    quad_.tr.texCoords = ccTex2F{right, bottom};
  } else {
    // Coordinates are inset by half a texel on each side. Example: x = 0 and w = 32 in a
    // 64-pixel-wide texture give left = 1/128 ≈ 0.0078 and right = left + 62/128 ≈ 0.4922.
    float left = static_cast<float>((2 * x + 1) / (2 * atlasWidth));
    float right = static_cast<float>(left + (2 * w - 2) / (2 * atlasWidth));
    float top = static_cast<float>((2 * y + 1) / (2 * atlasHeight));
    float bottom = static_cast<float>(top + (2 * h - 2) / (2 * atlasHeight));
    if (flipX_) std::swap(left, right);
    if (flipY_) std::swap(top, bottom);
    quad_.bl.texCoords = ccTex2F{left, bottom};
    quad_.br.texCoords = ccTex2F{right, bottom};
    quad_.tl.texCoords = ccTex2F{left, top};
    quad_.tr.texCoords = ccTex2F{right, top};
  }
}

// ---- Mirroring

void CCSprite::setFlipX(bool flipX) {
  if (flipX_ == flipX) return;
  flipX_ = flipX;
  // Reapplying the current rectangle recomputes the texture coordinates and the mirrored offset.
  setTextureRectInPixels(rectInPixels_, rectRotated_, contentSizeInPixels_);
}

void CCSprite::setFlipY(bool flipY) {
  if (flipY_ == flipY) return;
  flipY_ = flipY;
  setTextureRectInPixels(rectInPixels_, rectRotated_, contentSizeInPixels_);
}

// ---- Colour

void CCSprite::updateColor() {
  const ccColor4B c = ccc4(color_.r, color_.g, color_.b, opacity_);
  quad_.bl.colors = quad_.br.colors = quad_.tl.colors = quad_.tr.colors = c;
  noteSceneChange();
  if (usesBatchNode_) {
    // A sprite already in the atlas has its quad written at once; one without a slot yet is marked
    // dirty instead.
    if (atlasIndex_ != CCSpriteIndexNotInitialized) {
      textureAtlas_->updateQuad(&quad_, atlasIndex_);
    } else {
      dirty_ = true;
    }
  }
}

void CCSprite::setColor(ccColor3B color) {
  color_ = colorUnmodified_ = color;
  if (opacityModifyRGB_) {
    // Example: component 200 at opacity 128 gives 200 * 128 / 255 ≈ 100.4, truncated to 100.
    auto premultiplied = [this](uint8_t component) {
      return static_cast<uint8_t>(static_cast<float>(component * opacity_) / 255.0);
    };
    color_ = ccc3(premultiplied(color.r), premultiplied(color.g), premultiplied(color.b));
  }
  updateColor();
}

// With premultiplying on, the colour as set is returned, not the stored product.
ccColor3B CCSprite::color() const { return opacityModifyRGB_ ? colorUnmodified_ : color_; }

void CCSprite::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  // Reapplying the unmodified colour premultiplies it again with the new opacity.
  if (opacityModifyRGB_) setColor(colorUnmodified_);
  updateColor();
}

void CCSprite::setOpacityModifyRGB(bool modify) {
  // Read under the old mode, so the colour the caller sees carries over into the new mode.
  const ccColor3B old = color();
  opacityModifyRGB_ = modify;
  setColor(old);
}

// ---- Texture and blending

void CCSprite::setTexture(CCTexture2D* texture) {
  CCAssert(!usesBatchNode_, "CCSprite: setTexture doesn't work when the sprite is rendered using a CCSpriteBatchNode");
  // The reference is held by texture_, and the blend function follows the new texture.
  texture_ = texture;
  noteSceneChange();
  updateBlendFunc();
}

void CCSprite::updateBlendFunc() {
  CCAssert(!usesBatchNode_,
           "CCSprite: updateBlendFunc doesn't work when the sprite is rendered using a CCSpriteBatchNode");
  // Straight alpha blends by source alpha and leaves RGB unscaled; premultiplied textures use the
  // default blend and have colours scaled by opacity.
  if (!texture_ || !texture_->hasPremultipliedAlpha()) {
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    setOpacityModifyRGB(false);
  } else {
    blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
    setOpacityModifyRGB(true);
  }
}

// ---- Display frames

void CCSprite::setDisplayFrame(CCSpriteFrame* frame) {
  unflippedOffsetPositionFromCenter_ = frame->offsetInPixels();
  CCTexture2D* newTexture = frame->texture();
  // Texture names are compared, not pointers, so a different object for the same GL texture is
  // kept as is.
  if (nameOf(newTexture) != nameOf(texture_)) setTexture(newTexture);
  rectRotated_ = frame->rotated();
  setTextureRectInPixels(frame->rectInPixels(), frame->rotated(), frame->originalSizeInPixels());
}

void CCSprite::setDisplayFrameWithAnimationName(const std::string& animationName, int32_t index) {
  CCAssert(!animationName.empty(), "CCSprite#setDisplayFrameWithAnimationName. animationName must not be nil");
  CCAnimation* animation = CCAnimationCache::sharedAnimationCache()->animationByName(animationName);
  CCAssert(animation != nullptr, "CCSprite#setDisplayFrameWithAnimationName: Frame not found");
  CCArray* frames = animation->frames();
  CCAnimationFrame* step = nullptr;
  // A missing frame list or an index out of range leaves step null and trips the assertion below.
  if (frames && index >= 0 && static_cast<uint64_t>(index) < frames->count()) {
    step = static_cast<CCAnimationFrame*>(frames->objectAtIndex(static_cast<uint64_t>(index)));
  }
  CCAssert(step != nullptr, "CCSprite#setDisplayFrame. Invalid frame");
  setDisplayFrame(step->spriteFrame());
}

bool CCSprite::isFrameDisplayed(CCSpriteFrame* frame) const {
  // Only the rectangle in points and the texture name are compared; offset, rotation and flips are
  // not.
  return CGRectEqualToRect(frame->rect(), rect_) && nameOf(frame->texture()) == nameOf(texture_);
}

CCSpriteFrame* CCSprite::displayedFrame() const {
  // A new frame describing the current texture, pixel rectangle, rotation, offset and untrimmed
  // size.
  return CCSpriteFrame::frameWithTexture(texture_, rectInPixels_, rectRotated_, unflippedOffsetPositionFromCenter_,
                                         contentSizeInPixels_);
}

// ---- Drawing

void CCSprite::draw() {
  CCNode::draw();
  CCAssert(!usesBatchNode_, "If CCSprite is being rendered by CCSpriteBatchNode, CCSprite#draw SHOULD NOT be called");

  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);

  glBindTexture(GL_TEXTURE_2D, nameOf(texture_));
  // The quad's four vertices are interleaved; each pointer starts at its member inside the first
  // vertex and steps by one vertex.
  const char* corner = reinterpret_cast<const char*>(&quad_);
  constexpr GLsizei stride = sizeof(ccV3F_C4B_T2F);
  glVertexPointer(3, GL_FLOAT, stride, corner + offsetof(ccV3F_C4B_T2F, vertices));
  glColorPointer(4, GL_UNSIGNED_BYTE, stride, corner + offsetof(ccV3F_C4B_T2F, colors));
  glTexCoordPointer(2, GL_FLOAT, stride, corner + offsetof(ccV3F_C4B_T2F, texCoords));
  // In the order bl, br, tl, tr, the strip forms the two triangles of the rectangle.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

// ---- Batch mode

void CCSprite::useBatchNode(CCSpriteBatchNode* batchNode) {
  usesBatchNode_ = true;
  // atlasIndex_ is left as it is; the atlas calls in this file check it against
  // CCSpriteIndexNotInitialized.
  textureAtlas_ = batchNode->textureAtlas();
  batchNode_ = batchNode;
}

void CCSprite::useSelfRender() {
  atlasIndex_ = CCSpriteIndexNotInitialized;
  usesBatchNode_ = false;
  textureAtlas_ = nullptr;
  batchNode_ = nullptr;
  dirty_ = recursiveDirty_ = false;
  const float x1 = static_cast<float>(offsetPositionInPixels_.x);
  const float y1 = static_cast<float>(offsetPositionInPixels_.y);
  // Batch mode leaves world-space corners in quad_, so leaving it rewrites them in the sprite's
  // own pixel space.
  setCorners(quad_, x1, y1, x1 + static_cast<float>(rectInPixels_.size.width),
             y1 + static_cast<float>(rectInPixels_.size.height));
}

void CCSprite::getTransformValues(transformValues_* tv) const {
  tv->pos = positionInPixels_;
  tv->scale = CGPointMake(scaleX_, scaleY_);
  tv->rotation = rotation_;
  tv->skew = CGPointMake(skewX_, skewY_);
  tv->ap = anchorPointInPixels_;
  tv->visible = visible_;
}

void CCSprite::hideQuad() {
  // All four corners at the origin collapse the atlas quad so it covers nothing, and clearing the
  // flags stops repeat work until the next change.
  quad_.br.vertices = quad_.tl.vertices = quad_.tr.vertices = quad_.bl.vertices = ccVertex3F{0, 0, 0};
  textureAtlas_->updateQuad(&quad_, atlasIndex_);
  dirty_ = recursiveDirty_ = false;
}

void CCSprite::takeRotationTrig() {
  uint32_t rotationBits;
  // Comparing the bit patterns instead of the floats means 0.0 and -0.0 recompute, while a NaN
  // rotation still matches itself and hits the cache.
  std::memcpy(&rotationBits, &rotation_, sizeof rotationBits);
  if (rotationBits == trigRotationBits_) return;
  const float radians = rotation_ * kCCDegreesToRadians;
  trigCos_ = std::cos(radians);
  // The sine is of the negated angle, so a positive rotation turns clockwise on screen.
  trigSin_ = std::sin(-radians);
  trigRotationBits_ = rotationBits;
}

// Inlined into updateTransform, like cornersFromMatrix: the corners then stay in registers on their way into the
// quad and the atlas instead of going through memory in pieces (which cannot be forwarded to the wider reads).
[[gnu::always_inline]] inline CGAffineTransform CCSprite::matrixInBatch() {
  // The same arithmetic as the matrix path (the sprite's matrix, then the translation by minus the anchor, in
  // double), written out without the general matrix functions.
  takeRotationTrig();
  const float c = trigCos_;
  const float s = trigSin_;
  // Example: rotation 0, scale 1, anchor (16, 16) and position (100, 50) give the identity
  // rotation and translation (84, 34).
  const double ma = c * scaleX_, mb = s * scaleX_, mc = -s * scaleY_, md = c * scaleY_;
  const double tx = -anchorPointInPixels_.x, ty = -anchorPointInPixels_.y;
  const double a = 1 * ma + 0 * mc;
  const double b = 1 * mb + 0 * md;
  const double cc = 0 * ma + 1 * mc;
  const double d = 0 * mb + 1 * md;
  const double x = tx * ma + ty * mc + positionInPixels_.x;
  const double y = tx * mb + ty * md + positionInPixels_.y;
  return CGAffineTransform{a, b, cc, d, x, y};
}

[[gnu::always_inline]] inline void CCSprite::cornersFromMatrix(const CGAffineTransform& matrix,
                                                               ccVertex3F corners[4]) const {
  const float x1 = static_cast<float>(offsetPositionInPixels_.x);
  const float y1 = static_cast<float>(offsetPositionInPixels_.y);
  const float x2 = x1 + static_cast<float>(rectInPixels_.size.width);
  const float y2 = y1 + static_cast<float>(rectInPixels_.size.height);
  // sr2 is -c, so each corner is the ordinary affine product x*a + y*c + tx, y*d + x*b + ty.
  const float x = static_cast<float>(matrix.tx);
  const float y = static_cast<float>(matrix.ty);
  const float cr = static_cast<float>(matrix.a);
  const float sr = static_cast<float>(matrix.b);
  const float cr2 = static_cast<float>(matrix.d);
  const float sr2 = static_cast<float>(-matrix.c);
  corners[0] = ccVertex3F{x1 * cr - y1 * sr2 + x, x1 * sr + y1 * cr2 + y, vertexZ_};  // bottom left
  corners[1] = ccVertex3F{x2 * cr - y1 * sr2 + x, x2 * sr + y1 * cr2 + y, vertexZ_};  // bottom right
  corners[2] = ccVertex3F{x1 * cr - y2 * sr2 + x, x1 * sr + y2 * cr2 + y, vertexZ_};  // top left
  corners[3] = ccVertex3F{x2 * cr - y2 * sr2 + x, x2 * sr + y2 * cr2 + y, vertexZ_};  // top right
}

// The fields read and written here stay within the five cache lines that the headers lay out: the object's first
// line and the four from CCNode's last line on. (offsetof on a class that is not standard-layout is supported by
// GCC and Clang; the standard leaves it to the compiler.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
[[gnu::always_inline]] inline void CCSprite::updateTransformInline() {
  // If a header change moves these fields out of the expected lines, these assertions stop the
  // build.
  constexpr size_t kLine = 64;
  static_assert(offsetof(CCSprite, position_) + sizeof position_ <= kLine);
  static_assert(offsetof(CCSprite, parent_) % kLine == 0);
  static_assert(offsetof(CCSprite, dirty_) < offsetof(CCSprite, parent_) + kLine);
  static_assert(offsetof(CCSprite, quad_) + sizeof quad_ <= offsetof(CCSprite, parent_) + 4 * kLine);

  CCAssert(usesBatchNode_, "updateTransform is only valid when CCSprite is being renderd using an CCSpriteBatchNode");
  // A clean sprite keeps its atlas quad as written last time.
  if (!dirty_) return;
  if (!visible_) {
    hideQuad();
    return;
  }

  CGAffineTransform matrix;
  // A sprite directly under the batch node without skew takes the hand-built matrix; any other
  // case composes ancestors, and an invisible ancestor hides the quad.
  if ((!parent_ || parent_ == batchNode_) && skewX_ == 0 && skewY_ == 0) {
    matrix = matrixInBatch();
  } else if (!matrixThroughMatrices(&matrix)) {
    hideQuad();
    return;
  }
  ccVertex3F corners[4];
  cornersFromMatrix(matrix, corners);

  // The quad goes into the atlas directly; its colours and texture coordinates are read before any corner is
  // written, so nothing just stored is loaded back.
  const ccColor4B colors[4] = {quad_.bl.colors, quad_.br.colors, quad_.tl.colors, quad_.tr.colors};
  const ccTex2F texCoords[4] = {quad_.bl.texCoords, quad_.br.texCoords, quad_.tl.texCoords, quad_.tr.texCoords};
  quad_.bl.vertices = corners[0];
  quad_.br.vertices = corners[1];
  quad_.tl.vertices = corners[2];
  quad_.tr.vertices = corners[3];
  // Every field of the slot is written, so nothing in it is read back.
  ccV3F_C4B_T2F_Quad* slot = textureAtlas_->quadForRewrite(atlasIndex_);
  slot->bl = ccV3F_C4B_T2F{corners[0], colors[0], texCoords[0]};
  slot->br = ccV3F_C4B_T2F{corners[1], colors[1], texCoords[1]};
  slot->tl = ccV3F_C4B_T2F{corners[2], colors[2], texCoords[2]};
  slot->tr = ccV3F_C4B_T2F{corners[3], colors[3], texCoords[3]};
  dirty_ = recursiveDirty_ = false;
}
#pragma GCC diagnostic pop

void CCSprite::updateTransform() { updateTransformInline(); }

// The batch node's loop lives here so that the body above is inlined into it: no call per sprite, and the sprite's
// lines are asked for eight sprites ahead.
void CCSprite::updateTransforms(os::Object* const* sprites, uint64_t count) {
  constexpr uint64_t kAhead = 8;
  for (uint64_t i = 0; i < count; ++i) {
    // The bound check keeps the prefetch inside the array. Every element is cast to CCSprite
    // without a check.
    if (i + kAhead < count) static_cast<CCSprite*>(sprites[i + kAhead])->prefetchForUpdate();
    static_cast<CCSprite*>(sprites[i])->updateTransformInline();
  }
}

bool CCSprite::cornersThroughMatrices(ccVertex3F corners[4]) {
  CGAffineTransform matrix;
  if (!matrixThroughMatrices(&matrix)) return false;
  cornersFromMatrix(matrix, corners);
  return true;
}

bool CCSprite::matrixThroughMatrices(CGAffineTransform* result) {
  CGAffineTransform matrix;
  // No parent, or the batch node as parent, means the sprite's own transform is its whole
  // transform within the batch.
  if (!parent_ || parent_ == batchNode_) {
    // Directly under the batch node: the sprite's own transform, built by hand.
    takeRotationTrig();
    const float c = trigCos_;
    const float s = trigSin_;
    matrix = CGAffineTransformMake(c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, positionInPixels_.x,
                                   positionInPixels_.y);
    // Skew is applied before rotation and scale, then the anchor translation follows.
    if (skewX_ != 0 || skewY_ != 0) matrix = CGAffineTransformConcat(skewMatrix(skewX_, skewY_), matrix);
    matrix = CGAffineTransformTranslate(matrix, -anchorPointInPixels_.x, -anchorPointInPixels_.y);
  } else {
    // Inside other sprites: each ancestor's transform, as much of it as the child below honours.
    matrix = CGAffineTransformIdentity;
    // The sprite itself takes its full transform; each ancestor's transform is limited by the
    // honour flags of the child just below it.
    ccHonorParentTransform prevHonor = CC_HONOR_PARENT_TRANSFORM_ALL;
    for (CCNode* p = this; p && p != batchNode_; p = p->parent()) {
      CCSprite* sprite = dynamic_cast<CCSprite*>(p);
      CCAssert(sprite != nullptr,
               "CCSprite should be a CCSprite subclass. Probably you initialized an sprite with a batchnode, but you "
               "didn't add it to the batch node.");
      transformValues_ tv;
      sprite->getTransformValues(&tv);
      // An invisible node anywhere on the way up hides the sprite.
      if (!tv.visible) return false;
      CGAffineTransform newMatrix = CGAffineTransformIdentity;
      if (prevHonor & CC_HONOR_PARENT_TRANSFORM_TRANSLATE) {
        newMatrix = CGAffineTransformTranslate(newMatrix, tv.pos.x, tv.pos.y);
      }
      if (prevHonor & CC_HONOR_PARENT_TRANSFORM_ROTATE) {
        newMatrix = CGAffineTransformRotate(newMatrix, -(tv.rotation * kCCDegreesToRadians));
      }
      if (prevHonor & CC_HONOR_PARENT_TRANSFORM_SCALE) {
        newMatrix = CGAffineTransformScale(newMatrix, tv.scale.x, tv.scale.y);
      }
      if (prevHonor & CC_HONOR_PARENT_TRANSFORM_SKEW) {
        newMatrix = CGAffineTransformConcat(skewMatrix(static_cast<float>(tv.skew.x), static_cast<float>(tv.skew.y)),
                                            newMatrix);
      }
      newMatrix = CGAffineTransformTranslate(newMatrix, -tv.ap.x, -tv.ap.y);
      // Concat applies the accumulated child matrix first, then this ancestor's.
      matrix = CGAffineTransformConcat(matrix, newMatrix);
      prevHonor = sprite->honorParentTransform_;
    }
  }
  *result = matrix;
  return true;
}

void CCSprite::setDirtyRecursively(bool dirty) {
  dirty_ = recursiveDirty_ = dirty;
  if (hasChildren_ && children_) {
    for (os::Object* child : *children_) {
      // Children are always marked dirty, whatever value this sprite gets.
      if (CCSprite* sprite = dynamic_cast<CCSprite*>(child)) sprite->setDirtyRecursively(true);
    }
  }
}

void CCSprite::setReorderChildDirtyRecursively() {
  // An already-marked sprite stops the walk, so ancestors marked earlier are not visited again.
  if (isReorderChildDirty_) return;
  isReorderChildDirty_ = true;
  for (CCNode* p = parent_; p && p != static_cast<CCNode*>(batchNode_); p = p->parent()) {
    if (CCSprite* sprite = dynamic_cast<CCSprite*>(p)) sprite->setReorderChildDirtyRecursively();
  }
}

void CCSprite::markDirtyAfterTransformChange() {
  // The recursiveDirty_ guard means a subtree already marked is not walked again; outside batch
  // mode nothing is marked.
  if (usesBatchNode_ && !recursiveDirty_) {
    dirty_ = recursiveDirty_ = true;
    if (hasChildren_) setDirtyRecursively(true);
  }
}

void CCSprite::addChild(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  if (usesBatchNode_) {
    CCSprite* sprite = dynamic_cast<CCSprite*>(child);
    CCAssert(sprite != nullptr, "CCSprite only supports CCSprites as children when using CCSpriteBatchNode");
    // A child must share the parent's atlas texture (by name), because all quads go into the same
    // atlas.
    CCAssert(nameOf(sprite->texture()) == nameOf(textureAtlas_->texture()),
             "CCSprite is not using the same texture id");
    // A child goes into the atlas only when this sprite already has a slot; otherwise it is added
    // when this sprite is.
    if (atlasIndex_ != CCSpriteIndexNotInitialized) batchNode_->appendChild(sprite);
    if (!isReorderChildDirty_) setReorderChildDirtyRecursively();
  }
  CCNode::addChild(child, z, tag);
  hasChildren_ = true;
}

void CCSprite::reorderChild(CCNode* child, int64_t z) {
  CCAssert(child != nullptr, "Child must be non-nil");
  CCAssert(children_ && children_->containsObject(child), "Child doesn't belong to Sprite");
  if (z == child->zOrder()) return;
  if (usesBatchNode_ && !isReorderChildDirty_) {
    setReorderChildDirtyRecursively();
    // Changing one child's z marks the ancestors and asks the batch node to reorder.
    batchNode_->reorderBatch(true);
  }
  CCNode::reorderChild(child, z);
}

void CCSprite::removeChild(CCNode* child, bool cleanup) {
  // Nothing for null or for a node that is not a child (its quads are not this subtree's to free).
  if (!child || !children_ || !children_->containsObject(child)) return;
  if (usesBatchNode_ && atlasIndex_ != CCSpriteIndexNotInitialized) {
    // The child is removed from the atlas before it leaves the child list.
    batchNode_->removeSpriteFromAtlas(static_cast<CCSprite*>(child));
  }
  CCNode::removeChild(child, cleanup);
  // The flag follows the real count, so removing the last child clears it.
  hasChildren_ = children_->count() > 0;
}

void CCSprite::removeAllChildrenWithCleanup(bool cleanup) {
  // A sprite without a quad has no quads below it either.
  if (usesBatchNode_ && atlasIndex_ != CCSpriteIndexNotInitialized && children_) {
    // Each child leaves the atlas before the base class empties the list.
    for (os::Object* child : *children_) batchNode_->removeSpriteFromAtlas(static_cast<CCSprite*>(child));
  }
  CCNode::removeAllChildrenWithCleanup(cleanup);
  hasChildren_ = false;
}

void CCSprite::sortAllChildren() {
  // Sorting runs only after a reorder mark; in batch mode the children sort their own children
  // too, and then the mark is cleared.
  if (!isReorderChildDirty_) return;
  CCNode::sortAllChildren();
  if (usesBatchNode_ && children_) {
    for (os::Object* child : *children_) static_cast<CCNode*>(child)->sortAllChildren();
  }
  isReorderChildDirty_ = false;
}

// ---- Transform setters

void CCSprite::setPosition(CGPoint position) {
  CCNode::setPosition(position);
  // Each transform setter updates the node and then marks the sprite and its children dirty; this
  // has effect only in batch mode.
  markDirtyAfterTransformChange();
}

void CCSprite::setPositionInPixels(CGPoint position) {
  CCNode::setPositionInPixels(position);
  markDirtyAfterTransformChange();
}

void CCSprite::setRotation(float degrees) {
  CCNode::setRotation(degrees);
  markDirtyAfterTransformChange();
}

void CCSprite::setSkewX(float degrees) {
  CCNode::setSkewX(degrees);
  markDirtyAfterTransformChange();
}

void CCSprite::setSkewY(float degrees) {
  CCNode::setSkewY(degrees);
  markDirtyAfterTransformChange();
}

void CCSprite::setScaleX(float scale) {
  CCNode::setScaleX(scale);
  markDirtyAfterTransformChange();
}

void CCSprite::setScaleY(float scale) {
  CCNode::setScaleY(scale);
  markDirtyAfterTransformChange();
}

void CCSprite::setScale(float scale) {
  CCNode::setScale(scale);
  markDirtyAfterTransformChange();
}

void CCSprite::setVertexZ(float z) {
  CCNode::setVertexZ(z);
  markDirtyAfterTransformChange();
}

void CCSprite::setAnchorPoint(CGPoint point) {
  CCNode::setAnchorPoint(point);
  markDirtyAfterTransformChange();
}

void CCSprite::setVisible(bool visible) {
  CCNode::setVisible(visible);
  markDirtyAfterTransformChange();
}

void CCSprite::setIsRelativeAnchorPoint(bool relative) {
  // Asserts outside batch mode only; in batch mode the assertion fires before the base setter
  // runs.
  CCAssert(!usesBatchNode_, "relativeTransformAnchor is invalid in CCSprite");
  CCNode::setIsRelativeAnchorPoint(relative);
}
