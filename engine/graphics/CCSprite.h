#pragma once
// The engine's textured quad: a node showing one rectangle of one texture, with a colour, an opacity, mirroring
// and the trimming of a sprite-sheet frame.
//
// Two modes. Self-render: the sprite draws its own quad with one GL call, its corners in its own pixel space.
// Batch: the sprite is one quad in a CCSpriteBatchNode's texture atlas; it never draws itself, and before each
// draw of the batch node it recomputes its quad (corners in the batch node's pixel space, through the transforms
// of its sprite ancestors) only when a setter marked it dirty. Texture coordinates sample the centres of the
// rectangle's outer texels.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/ccTypes.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Geometry.h"

namespace os {
class Image;
}

class CCSpriteBatchNode;
class CCSpriteFrame;
class CCTextureAtlas;

// The atlas index of a sprite without a quad in an atlas.
inline constexpr uint64_t CCSpriteIndexNotInitialized = 0xFFFFFFFF;

// Which parts of the parent's transform reach a batched sprite inside another sprite.
using ccHonorParentTransform = int32_t;
inline constexpr ccHonorParentTransform CC_HONOR_PARENT_TRANSFORM_TRANSLATE = 1 << 0;
inline constexpr ccHonorParentTransform CC_HONOR_PARENT_TRANSFORM_ROTATE = 1 << 1;
inline constexpr ccHonorParentTransform CC_HONOR_PARENT_TRANSFORM_SCALE = 1 << 2;
inline constexpr ccHonorParentTransform CC_HONOR_PARENT_TRANSFORM_SKEW = 1 << 3;
inline constexpr ccHonorParentTransform CC_HONOR_PARENT_TRANSFORM_ALL = 15;

// A sprite's own transform, as the ancestor walk of a batched sprite reads it.
struct transformValues_ {
  CGPoint pos;    // position in pixels
  CGPoint scale;  // x and y factors
  float rotation;
  CGPoint skew;  // x and y angles in degrees
  CGPoint ap;    // anchor point in pixels
  bool visible;
};

class CCSprite : public CCNode, public CCRGBAProtocol, public CCTextureProtocol {
 public:
  using CCNode::addChild;

  // ---- Creation (autoreleased; null where the initialiser fails)

  static CCSprite* node();
  static CCSprite* spriteWithTexture(CCTexture2D* texture);
  static CCSprite* spriteWithTexture(CCTexture2D* texture, CGRect rect);
  // Null when the texture cache cannot load the image.
  static CCSprite* spriteWithFile(const std::string& filename);
  static CCSprite* spriteWithFile(const std::string& filename, CGRect rect);
  static CCSprite* spriteWithSpriteFrame(CCSpriteFrame* spriteFrame);
  // Null when the frame cache has no frame of that name.
  static CCSprite* spriteWithSpriteFrameName(const std::string& spriteFrameName);
  static CCSprite* spriteWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect);
  // The whole image, through the texture cache under the key.
  static CCSprite* spriteWithCGImage(os::Image* image, const std::string& key);

  bool init() override;
  // Asserts "Invalid texture for sprite".
  virtual bool initWithTexture(CCTexture2D* texture);
  virtual bool initWithTexture(CCTexture2D* texture, CGRect rect);
  // Asserts "Invalid filename for sprite" for "".
  virtual bool initWithFile(const std::string& filename);
  virtual bool initWithFile(const std::string& filename, CGRect rect);
  // Asserts "Invalid spriteFrame for sprite".
  virtual bool initWithSpriteFrame(CCSpriteFrame* spriteFrame);
  // Asserts "Invalid spriteFrameName for sprite" for ""; an unknown name fails as a null frame.
  virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
  // Asserts "Invalid CGImageRef for sprite" for a null image.
  virtual bool initWithCGImage(os::Image* image, const std::string& key);
  // Rectangle in points.
  virtual bool initWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect);
  virtual bool initWithBatchNodeRectInPixels(CCSpriteBatchNode* batchNode, CGRect rectInPixels);

  std::string description() const override;

  // ---- Texture rectangle

  // Points; not rotated, the untrimmed size is the rectangle's.
  void setTextureRect(CGRect rect);
  void setTextureRectInPixels(CGRect rect, bool rotated, CGSize untrimmedSize);
  CGRect textureRect() const { return rect_; }
  bool textureRectRotated() const { return rectRotated_; }
  CGPoint offsetPositionInPixels() const { return offsetPositionInPixels_; }

  // ---- Mirroring

  void setFlipX(bool flipX);
  void setFlipY(bool flipY);
  bool flipX() const { return flipX_; }
  bool flipY() const { return flipY_; }

  // ---- Colour (CCRGBAProtocol)

  void setColor(ccColor3B color) override;
  // The colour as last set (not premultiplied).
  ccColor3B color() const override;
  uint8_t opacity() const override { return opacity_; }
  void setOpacity(uint8_t opacity) override;
  void setOpacityModifyRGB(bool modify) override;
  bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }
  bool respondsToOpacityModifyRGB() const override { return true; }

  // ---- Texture and blending (CCTextureProtocol)

  // Asserts "CCSprite: setTexture doesn't work when the sprite is rendered using a CCSpriteBatchNode".
  void setTexture(CCTexture2D* texture) override;
  CCTexture2D* texture() const override { return texture_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  ccBlendFunc blendFunc() const override { return blendFunc_; }

  // ---- Display frames

  void setDisplayFrame(CCSpriteFrame* frame);
  // The sprite frame of step `index` of the named animation in the shared animation cache.
  void setDisplayFrameWithAnimationName(const std::string& animationName, int32_t index);
  bool isFrameDisplayed(CCSpriteFrame* frame) const;
  // A new autoreleased frame of what the sprite shows now.
  CCSpriteFrame* displayedFrame() const;

  // ---- Drawing (self-render mode)

  void draw() override;

  // ---- Batch mode

  // Takes the batch node's atlas; the batch node sets the index and the dirty flag.
  void useBatchNode(CCSpriteBatchNode* batchNode);
  // Back to drawing itself: no atlas, no index, clean; corners in its own pixel space.
  void useSelfRender();
  void getTransformValues(transformValues_* tv) const;
  // Rewrites the quad in the atlas when dirty. Asserts "updateTransform is only valid when CCSprite is being
  // renderd using an CCSpriteBatchNode" in self-render mode.
  void updateTransform();
  // updateTransform for each sprite of a batch node's list, in order, each sprite's lines asked for a few sprites
  // ahead.
  static void updateTransforms(os::Object* const* sprites, uint64_t count);
  void setDirtyRecursively(bool dirty);
  void setReorderChildDirtyRecursively();

  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  void reorderChild(CCNode* child, int64_t z) override;
  void removeChild(CCNode* child, bool cleanup) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void sortAllChildren() override;

  // The node's setters, then (batch mode) the sprite and its subtree are marked dirty, once until redrawn.
  void setPosition(CGPoint position) override;
  void setPositionInPixels(CGPoint position) override;
  void setRotation(float degrees) override;
  void setSkewX(float degrees) override;
  void setSkewY(float degrees) override;
  void setScaleX(float scale) override;
  void setScaleY(float scale) override;
  void setScale(float scale) override;
  void setVertexZ(float z) override;
  void setAnchorPoint(CGPoint point) override;
  void setVisible(bool visible) override;
  // Asserts "relativeTransformAnchor is invalid in CCSprite" in batch mode.
  void setIsRelativeAnchorPoint(bool relative) override;

  // ---- Accessors

  bool dirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  ccV3F_C4B_T2F_Quad quad() const { return quad_; }
  uint64_t atlasIndex() const { return atlasIndex_; }
  void setAtlasIndex(uint64_t index) { atlasIndex_ = index; }
  bool usesBatchNode() const { return usesBatchNode_; }
  void setUsesBatchNode(bool uses) { usesBatchNode_ = uses; }
  CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
  void setTextureAtlas(CCTextureAtlas* atlas) { textureAtlas_ = atlas; }
  CCSpriteBatchNode* batchNode() const { return batchNode_; }
  void setBatchNode(CCSpriteBatchNode* batchNode) { batchNode_ = batchNode; }
  ccHonorParentTransform honorParentTransform() const { return honorParentTransform_; }
  void setHonorParentTransform(ccHonorParentTransform honor) {
    honorParentTransform_ = honor;
    noteSceneChange();
  }

 protected:
  ~CCSprite() override;
  // updateTransform's body, inlined into it and into updateTransforms.
  void updateTransformInline();
  // Asks the cache for the lines updateTransform reads and writes, ahead of the call.
  void prefetchForUpdate() const {
    __builtin_prefetch(this);
    __builtin_prefetch(&dirty_, 1);
    __builtin_prefetch(&textureAtlas_, 1);
    __builtin_prefetch(&quad_, 1);
    __builtin_prefetch(&quad_.tr, 1);
  }

  // Premultiplied-alpha textures blend with (GL_ONE, ...) and multiply the opacity into the colour. Asserts
  // "CCSprite: updateBlendFunc doesn't work when the sprite is rendered using a CCSpriteBatchNode".
  void updateBlendFunc();
  void updateTextureCoords(CGRect rectInPixels);
  // Writes colour and opacity into the quad (and, batched, into the atlas or the dirty flag).
  virtual void updateColor();
  // What every transform setter does after the node's setter.
  void markDirtyAfterTransformChange();
  // The quad's corners zeroed and written to the atlas; clean afterwards.
  void hideQuad();
  // The sprite's transform into the batch node's pixel space. The first is the quick form for a sprite directly
  // under its batch node without skew; the second builds the matrices and serves every sprite, answering false
  // (matrix untouched) when the sprite or an ancestor is hidden. Both give the same bits wherever the first
  // applies.
  CGAffineTransform matrixInBatch();
  bool matrixThroughMatrices(CGAffineTransform* matrix);
  // The corners (bottom left, bottom right, top left, top right) of the sprite's rectangle under the matrix.
  void cornersFromMatrix(const CGAffineTransform& matrix, ccVertex3F corners[4]) const;
  // The matrix path's corners, as above.
  bool cornersThroughMatrices(ccVertex3F corners[4]);
  // Brings trigCos_ and trigSin_ up to the current rotation.
  void takeRotationTrig();

  // What a frame of a batch reads and writes comes first: the flags and the rotation's trigonometry share
  // CCNode's last cache line (after the two protocols' vtable pointers), the atlas slot, frame rectangle and quad
  // fill the next three; a moved sprite touches those four lines and CCNode's first. The rest follows, packed so
  // that a sprite takes eleven lines in all.
  bool dirty_ = false;
  bool recursiveDirty_ = false;
  bool hasChildren_ = false;
  bool usesBatchNode_ = false;
  // The cosine and sine that updateTransform last took for this rotation (bit pattern of rotation_), kept so
  // that an unchanged rotation costs no trigonometry; filled in for rotation 0.
  uint32_t trigRotationBits_ = 0;
  float trigCos_ = 1.0f;
  float trigSin_ = -0.0f;  // the sine of -0.0f
  CCTextureAtlas* textureAtlas_ = nullptr;  // not retained
  uint64_t atlasIndex_ = CCSpriteIndexNotInitialized;
  CCSpriteBatchNode* batchNode_ = nullptr;  // not retained
  CGPoint offsetPositionInPixels_ = CGPointZero;
  CGRect rectInPixels_ = CGRectZero;
  ccV3F_C4B_T2F_Quad quad_{};

  ccHonorParentTransform honorParentTransform_ = CC_HONOR_PARENT_TRANSFORM_ALL;
  ccBlendFunc blendFunc_{CC_BLEND_SRC, CC_BLEND_DST};
  uint8_t opacity_ = 255;
  ccColor3B color_ = ccWHITE;
  ccColor3B colorUnmodified_ = ccWHITE;
  bool opacityModifyRGB_ = false;
  bool flipX_ = false;
  bool flipY_ = false;
  bool rectRotated_ = false;
  os::Ref<CCTexture2D> texture_;
  CGRect rect_ = CGRectZero;
  CGPoint unflippedOffsetPositionFromCenter_ = CGPointZero;
};
