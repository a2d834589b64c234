#pragma once
// Draws many sprites of one texture with a single GL draw call. Every sprite below it (children, and children of
// those) owns one quad of its texture atlas: descendant i of the flat `descendants` list owns quad i, in drawing
// order (within each subtree: children of negative z, the sprite, the others; siblings by z, then arrival).
// Adding and reordering only mark the node; the next visit sorts and swaps quads into place. The node does not
// visit its children: each draw lets the dirty descendants rewrite their quads, then draws the atlas.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/ccTypes.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "engine/support/CCArray.h"

class CCSprite;
class CCTexture2D;

inline constexpr uint64_t kDefaultSpriteBatchCapacity = 29;

class CCSpriteBatchNode : public CCNode, public CCTextureProtocol {
 public:
  using CCNode::addChild;

  static CCSpriteBatchNode* batchNodeWithTexture(CCTexture2D* texture);
  static CCSpriteBatchNode* batchNodeWithTexture(CCTexture2D* texture, uint64_t capacity);
  // The image is not checked: one that cannot be loaded gives an atlas without a texture.
  static CCSpriteBatchNode* batchNodeWithFile(const std::string& imageFile);
  static CCSpriteBatchNode* batchNodeWithFile(const std::string& imageFile, uint64_t capacity);

  virtual bool initWithTexture(CCTexture2D* texture, uint64_t capacity);
  virtual bool initWithFile(const std::string& imageFile, uint64_t capacity);
  std::string description() const override;

  // ---- Texture and blending

  CCTexture2D* texture() const override;
  void setTexture(CCTexture2D* texture) override;
  ccBlendFunc blendFunc() const override { return blendFunc_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
  void setTextureAtlas(CCTextureAtlas* atlas);
  CCArray* descendants() const { return descendants_; }

  // ---- Children (CCSprites of this node's texture)

  // Asserts "Argument must be non-nil", "CCSpriteBatchNode only supports CCSprites as children" and "CCSprite is
  // not using the same texture id"; the sprite and its subtree get quads at the end until the next sort.
  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  void appendChild(CCSprite* sprite);
  // A quad at the index; its descendants at their computed places.
  void insertChild(CCSprite* sprite, uint64_t index);
  // Asserts "Child must be non-nil" and "Child doesn't belong to Sprite".
  void reorderChild(CCNode* child, int64_t z) override;
  // Nothing for null; asserts "CCSpriteBatchNode doesn't contain the sprite. Can't remove it" for a non-child.
  void removeChild(CCNode* child, bool cleanup) override;
  void removeChildAtIndex(uint64_t index, bool cleanup);
  void removeAllChildrenWithCleanup(bool cleanup) override;
  // Frees the quads of the sprite and its subtree and returns them to self-render mode.
  void removeSpriteFromAtlas(CCSprite* sprite);
  void reorderBatch(bool reorder) { isReorderChildDirty_ = reorder; }

  // ---- Quads without children, children without quads (tile map layers)

  // Puts a copy of the sprite's quad into the atlas at the index (later quads move up), growing the atlas as
  // needed, and lets the sprite write it; the sprite does not become a child. Asserts "Argument must be non-nil"
  // and "CCSpriteBatchNode only supports CCSprites as children".
  void addQuadFromSprite(CCSprite* sprite, uint64_t index);
  // Makes the sprite a child drawn through the quad already at atlas index z, adding no quad: it joins the
  // descendants before the first one whose atlas index is at least z. The same two assertions.
  CCSpriteBatchNode* addSpriteWithoutQuad(CCSprite* sprite, uint64_t z, int64_t tag);

  // ---- Atlas indexes

  uint64_t highestAtlasIndexInChild(CCSprite* sprite);
  uint64_t lowestAtlasIndexInChild(CCSprite* sprite);
  // Where the sprite's quad belongs, given its place in its parent's (sorted) child list.
  uint64_t atlasIndexForChild(CCSprite* sprite, int64_t z);
  // Renumbers a subtree (this node included) in drawing order without moving quads; answers the next index.
  uint64_t rebuildIndexInOrder(CCNode* node, uint64_t index);
  // Gives the subtree its indexes in sorted order from *currentIndex on, swapping quads into place.
  virtual void updateAtlasIndex(CCSprite* sprite, int64_t* currentIndex);
  void swap(int64_t oldIndex, int64_t newIndex);
  // Capacity (n + 1) × 4 / 3. Asserts "XXX: CCSpriteBatchNode#increaseAtlasCapacity SHALL handle this assert"
  // when the atlas cannot grow.
  void increaseAtlasCapacity();

  // ---- Drawing

  void visit() override;
  void sortAllChildren() override;
  void draw() override;
  // What a draw does before its GL calls: every dirty descendant rewrites its quad in the atlas.
  void updateQuads();

 protected:
  ~CCSpriteBatchNode() override;
  void updateBlendFunc();

  os::Ref<CCTextureAtlas> textureAtlas_;
  ccBlendFunc blendFunc_{CC_BLEND_SRC, CC_BLEND_DST};
  os::Ref<CCArray> descendants_;
};
