/*
 * Keeps a flat list of every sprite under the node in step with the quads of one texture atlas, so
 * that the sprite at position i of the descendants list owns quad i. Adding a child appends quads
 * for its whole subtree at the end and marks the node for reordering. Removing a sprite lowers the
 * atlas indexes of all later sprites by one. On each visit, sortAllChildren sorts the child lists
 * and walks them with updateAtlasIndex, which swaps list items and quads until they follow drawing
 * order. Draw then lets the descendants rewrite their quads and draws the atlas with the node's
 * blend function.
 */
#include "engine/graphics/CCSpriteBatchNode.h"

#include <GLES/gl.h>

#include "engine/ccMacros.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"

namespace {

// A missing texture counts as name 0, so a sprite without a texture matches an atlas without one.
GLuint nameOf(const CCTexture2D* texture) { return texture ? texture->name() : 0; }

CCArray* newArray(uint64_t capacity) {
  return os::createOwned<CCArray>([&](CCArray* a) { return a->initWithCapacity(capacity); });
}

// Reads the raw item storage without a bounds check, so the index must be below the array's count.
CCSprite* spriteAt(const CCArray* array, uint64_t index) { return static_cast<CCSprite*>(array->data->items[index]); }

}  // namespace

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithTexture(CCTexture2D* texture) {
  return batchNodeWithTexture(texture, kDefaultSpriteBatchCapacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithTexture(CCTexture2D* texture, uint64_t capacity) {
  return os::create<CCSpriteBatchNode>([&](CCSpriteBatchNode* b) { return b->initWithTexture(texture, capacity); });
}

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithFile(const std::string& imageFile) {
  return batchNodeWithFile(imageFile, kDefaultSpriteBatchCapacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithFile(const std::string& imageFile, uint64_t capacity) {
  return os::create<CCSpriteBatchNode>([&](CCSpriteBatchNode* b) { return b->initWithFile(imageFile, capacity); });
}

bool CCSpriteBatchNode::initWithTexture(CCTexture2D* texture, uint64_t capacity) {
  if (!CCNode::init()) return false;
  blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};
  textureAtlas_.adopt(
      os::createOwned<CCTextureAtlas>([&](CCTextureAtlas* a) { return a->initWithTexture(texture, capacity); }));
  // A failed atlas init makes this init return false before any list is created.
  if (!textureAtlas_) return false;
  // Must run after the atlas exists, because it reads the atlas texture to pick the blend
  // function.
  updateBlendFunc();
  // Children holds only direct children; descendants holds every sprite of every subtree in atlas
  // order.
  children_.adopt(newArray(capacity));
  descendants_.adopt(newArray(capacity));
  return true;
}

bool CCSpriteBatchNode::initWithFile(const std::string& imageFile, uint64_t capacity) {
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(imageFile);
  return initWithTexture(texture, capacity);
}

CCSpriteBatchNode::~CCSpriteBatchNode() {
  textureAtlas_.reset();
  descendants_.reset();
}

std::string CCSpriteBatchNode::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

// ---- Texture and blending

CCTexture2D* CCSpriteBatchNode::texture() const { return textureAtlas_->texture(); }

void CCSpriteBatchNode::setTexture(CCTexture2D* texture) {
  // updateBlendFunc can only switch to straight-alpha blending, so a premultiplied texture set
  // after a plain one keeps the straight-alpha function.
  textureAtlas_->setTexture(texture);
  updateBlendFunc();
}

void CCSpriteBatchNode::updateBlendFunc() {
  CCTexture2D* texture = textureAtlas_->texture();
  // A premultiplied texture keeps whatever function is current, by default CC_BLEND_SRC /
  // CC_BLEND_DST.
  if (!texture || !texture->hasPremultipliedAlpha()) blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void CCSpriteBatchNode::setTextureAtlas(CCTextureAtlas* atlas) {
  // Descendants keep their atlas indexes, so from now on they address quads of the new atlas.
  textureAtlas_ = atlas;
  noteSceneChange();
}

// ---- Children

void CCSpriteBatchNode::addChild(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  CCSprite* sprite = dynamic_cast<CCSprite*>(child);
  CCAssert(sprite != nullptr, "CCSpriteBatchNode only supports CCSprites as children");
  CCAssert(nameOf(sprite->texture()) == nameOf(textureAtlas_->texture()), "CCSprite is not using the same texture id");
  // The base class records the child first. appendChild then places its quads at the end in list
  // order rather than z order, and the next sort corrects them.
  CCNode::addChild(child, z, tag);
  appendChild(sprite);
}

void CCSpriteBatchNode::appendChild(CCSprite* sprite) {
  // Marks the node so that the next visit sorts and swaps these quads into drawing order.
  isReorderChildDirty_ = true;
  sprite->useBatchNode(this);
  sprite->setDirty(true);
  // Only one quad is added per call, so one growth is enough to free a slot.
  if (textureAtlas_->totalQuads() == textureAtlas_->capacity()) increaseAtlasCapacity();

  descendants_->addObject(sprite);
  // The sprite is last, so with 3 earlier descendants it gets atlas index 3 and quad 3.
  const uint64_t index = descendants_->count() - 1;
  sprite->setAtlasIndex(index);
  // A copy of the sprite's current quad; the sprite was set dirty, so updateQuads rewrites it at
  // the next draw.
  ccV3F_C4B_T2F_Quad quad = sprite->quad();
  textureAtlas_->insertQuad(&quad, index);

  if (CCArray* children = sprite->children()) {
    for (os::Object* child : *children) appendChild(static_cast<CCSprite*>(child));
  }
}

void CCSpriteBatchNode::insertChild(CCSprite* sprite, uint64_t index) {
  // Unlike appendChild, it does not mark the node for reordering; the given index is taken as the
  // sprite's drawing position.
  sprite->useBatchNode(this);
  sprite->setAtlasIndex(index);
  sprite->setDirty(true);
  if (textureAtlas_->totalQuads() == textureAtlas_->capacity()) increaseAtlasCapacity();

  ccV3F_C4B_T2F_Quad quad = sprite->quad();
  textureAtlas_->insertQuad(&quad, index);
  descendants_->insertObject(sprite, index);
  // Everything after the insertion point moved up one slot in both atlas and list: inserting at 2
  // among 5 turns indexes 2, 3, 4 into 3, 4, 5.
  for (uint64_t i = index + 1; i < descendants_->count(); ++i) {
    CCSprite* later = spriteAt(descendants_, i);
    later->setAtlasIndex(later->atlasIndex() + 1);
  }

  if (CCArray* children = sprite->children()) {
    for (os::Object* object : *children) {
      CCSprite* child = static_cast<CCSprite*>(object);
      // Each child's slot is computed from the parent's index just set and from the indexes of its
      // earlier siblings already inserted.
      insertChild(child, atlasIndexForChild(child, child->zOrder()));
    }
  }
}

void CCSpriteBatchNode::reorderChild(CCNode* child, int64_t z) {
  CCAssert(child != nullptr, "Child must be non-nil");
  CCAssert(children_->containsObject(child), "Child doesn't belong to Sprite");
  // An unchanged z returns before the base class is called.
  if (z == child->zOrder()) return;
  CCNode::reorderChild(child, z);
}

void CCSpriteBatchNode::removeChild(CCNode* child, bool cleanup) {
  if (!child) return;
  CCAssert(children_->containsObject(child), "CCSpriteBatchNode doesn't contain the sprite. Can't remove it");
  // Quads go before the base class detaches the child. The cast relies on addChild having asserted
  // that every child is a sprite.
  removeSpriteFromAtlas(static_cast<CCSprite*>(child));
  CCNode::removeChild(child, cleanup);
}

void CCSpriteBatchNode::removeChildAtIndex(uint64_t index, bool cleanup) {
  removeChild(static_cast<CCNode*>(children_->objectAtIndex(index)), cleanup);
}

void CCSpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
  // Every descendant, not only the direct children, goes back to self-render before both lists and
  // all quads are cleared.
  for (os::Object* sprite : *descendants_) static_cast<CCSprite*>(sprite)->useSelfRender();
  CCNode::removeAllChildrenWithCleanup(cleanup);
  descendants_->removeAllObjects();
  textureAtlas_->removeAllQuads();
}

void CCSpriteBatchNode::removeSpriteFromAtlas(CCSprite* sprite) {
  // Uses the sprite's own atlas index, which must be current. The loop below shows that the quads
  // after it move down by one.
  textureAtlas_->removeQuadAtIndex(sprite->atlasIndex());
  sprite->useSelfRender();

  const uint64_t index = descendants_->indexOfObject(sprite);
  // A sprite missing from descendants still loses the quad at its atlas index, but the list and
  // other indexes stay as they are.
  if (index != NSNotFound) {
    descendants_->removeObjectAtIndex(index);
    // The loop starts at index because removal moved the next sprite into that slot. Each later
    // sprite's atlas index drops by one.
    for (uint64_t i = index; i < descendants_->count(); ++i) {
      CCSprite* later = spriteAt(descendants_, i);
      later->setAtlasIndex(later->atlasIndex() - 1);
    }
  }

  if (CCArray* children = sprite->children()) {
    // The loop above has already lowered the atlas indexes of descendants listed after the parent,
    // so each child removes its quad at its updated index.
    for (os::Object* child : *children) removeSpriteFromAtlas(static_cast<CCSprite*>(child));
  }
}

// ---- Quads without children, children without quads

void CCSpriteBatchNode::addQuadFromSprite(CCSprite* sprite, uint64_t index) {
  CCAssert(sprite != nullptr, "Argument must be non-nil");
  CCAssert(os::isKind<CCSprite>(sprite), "CCSpriteBatchNode only supports CCSprites as children");
  // Grows until the index is below capacity and a slot is free. With capacity 29 full and index
  // 10, the atlas grows once, to 40.
  while (index >= textureAtlas_->capacity() || textureAtlas_->capacity() == textureAtlas_->totalQuads()) {
    increaseAtlasCapacity();
  }
  sprite->useBatchNode(this);
  sprite->setAtlasIndex(index);
  ccV3F_C4B_T2F_Quad quad = sprite->quad();
  textureAtlas_->insertQuad(&quad, index);
  sprite->setDirty(true);
  // The sprite writes its transformed quad at once. It never enters descendants, so updateQuads
  // would not reach it.
  sprite->updateTransform();
}

CCSpriteBatchNode* CCSpriteBatchNode::addSpriteWithoutQuad(CCSprite* sprite, uint64_t z, int64_t tag) {
  CCAssert(sprite != nullptr, "Argument must be non-nil");
  CCAssert(os::isKind<CCSprite>(sprite), "CCSpriteBatchNode only supports CCSprites as children");
  // z doubles as the atlas index of a quad already present.
  sprite->setAtlasIndex(z);
  uint64_t i = 0;
  // Keeps descendants ordered by atlas index: with indexes 0, 2, 5 and z 3, the sprite goes in at
  // position 2, before 5.
  for (; i < descendants_->count(); ++i) {
    if (spriteAt(descendants_, i)->atlasIndex() >= z) break;
  }
  descendants_->insertObject(sprite, i);
  CCNode::addChild(sprite, static_cast<int64_t>(z), tag);
  // Clears the reorder mark, so the next visit does not renumber or swap these sprites.
  reorderBatch(false);
  return this;
}

// ---- Atlas indexes

uint64_t CCSpriteBatchNode::highestAtlasIndexInChild(CCSprite* sprite) {
  CCArray* children = sprite->children();
  // Follows the last child down to a leaf and answers that leaf's index; a sprite without children
  // answers its own.
  if (!children || children->count() == 0) return sprite->atlasIndex();
  return highestAtlasIndexInChild(static_cast<CCSprite*>(children->lastObject()));
}

uint64_t CCSpriteBatchNode::lowestAtlasIndexInChild(CCSprite* sprite) {
  CCArray* children = sprite->children();
  if (!children || children->count() == 0) return sprite->atlasIndex();
  // Same walk along the first child.
  return lowestAtlasIndexInChild(spriteAt(children, 0));
}

uint64_t CCSpriteBatchNode::atlasIndexForChild(CCSprite* sprite, int64_t z) {
  CCNode* parent = sprite->parent();
  CCArray* brothers = parent->children();
  const uint64_t childIndex = brothers->indexOfObject(sprite);
  // The sibling just before the sprite in its parent's list; there is none for the first child or
  // for a sprite that is not in the list.
  CCSprite* previous = childIndex > 0 && childIndex != NSNotFound ? spriteAt(brothers, childIndex - 1) : nullptr;

  // For a direct child of this node, the first child goes to 0 and any later child goes right
  // after the previous sibling's highest index.
  if (parent == this) return previous ? highestAtlasIndexInChild(previous) + 1 : 0;

  CCSprite* parentSprite = static_cast<CCSprite*>(parent);
  // A first child goes before its parent when z is negative and after it otherwise: with the
  // parent at 4, z -1 gives 4 and z 2 gives 5.
  if (!previous) return z < 0 ? parentSprite->atlasIndex() : parentSprite->atlasIndex() + 1;
  // A previous sibling on the same side of zero means the sprite goes after that sibling's
  // subtree. Otherwise the sprite is the first non-negative child and goes right after the parent.
  if ((previous->zOrder() < 0) == (z < 0)) return highestAtlasIndexInChild(previous) + 1;
  return parentSprite->atlasIndex() + 1;
}

// Negative-z children come first, then the node, then the rest. A parent at start 0 with children
// of z -1 and z 1 gives the children 0 and 2 and the parent 1, and answers 3. This batch node
// takes no index.
uint64_t CCSpriteBatchNode::rebuildIndexInOrder(CCNode* node, uint64_t index) {
  CCArray* children = node->children();
  if (children) {
    for (os::Object* child : *children) {
      CCSprite* sprite = static_cast<CCSprite*>(child);
      if (sprite->zOrder() < 0) index = rebuildIndexInOrder(sprite, index);
    }
  }
  if (node != this) {
    static_cast<CCSprite*>(node)->setAtlasIndex(index);
    index++;
  }
  if (children) {
    for (os::Object* child : *children) {
      CCSprite* sprite = static_cast<CCSprite*>(child);
      if (sprite->zOrder() >= 0) index = rebuildIndexInOrder(sprite, index);
    }
  }
  return index;
}

void CCSpriteBatchNode::updateAtlasIndex(CCSprite* sprite, int64_t* currentIndex) {
  // Gives the sprite the next index and swaps its quad there if it sits elsewhere. The order of
  // arrival is reset because the sort has already used it.
  auto giveIndex = [this, currentIndex](CCSprite* s) {
    const int64_t oldIndex = static_cast<int64_t>(s->atlasIndex());
    s->setAtlasIndex(static_cast<uint64_t>(*currentIndex));
    s->setOrderOfArrival(0);
    if (oldIndex != *currentIndex) swap(oldIndex, *currentIndex);
    (*currentIndex)++;
  };

  CCArray* children = sprite->children();
  const uint64_t count = children ? children->count() : 0;
  if (count == 0) {
    giveIndex(sprite);
    return;
  }

  bool needNewIndex = true;
  // A first sorted child with z of at least 0 means no child is drawn before the parent, so the
  // parent takes the next index first.
  if (spriteAt(children, 0)->zOrder() >= 0) {
    giveIndex(sprite);
    needNewIndex = false;
  }
  for (os::Object* object : *children) {
    CCSprite* child = static_cast<CCSprite*>(object);
    // The parent's index falls between the last negative child and the first non-negative one.
    if (needNewIndex && child->zOrder() >= 0) {
      giveIndex(sprite);
      needNewIndex = false;
    }
    updateAtlasIndex(child, currentIndex);
  }
  // Every child had negative z, so the parent follows them all.
  if (needNewIndex) giveIndex(sprite);
}

// Exchanges list items and quads at two slots. Only the sprite coming from newIndex is renumbered
// here; giveIndex has already renumbered the other. Sprite s at 5 with current index 2: s gets 2,
// and the sprite at 2 gets 5.
void CCSpriteBatchNode::swap(int64_t oldIndex, int64_t newIndex) {
  os::Object** items = descendants_->data->items;
  ccV3F_C4B_T2F_Quad* quads = textureAtlas_->quads();

  os::Object* tempItem = items[oldIndex];
  const ccV3F_C4B_T2F_Quad tempQuad = quads[oldIndex];

  static_cast<CCSprite*>(items[newIndex])->setAtlasIndex(static_cast<uint64_t>(oldIndex));
  items[oldIndex] = items[newIndex];
  quads[oldIndex] = quads[newIndex];
  items[newIndex] = tempItem;
  quads[newIndex] = tempQuad;
}

void CCSpriteBatchNode::increaseAtlasCapacity() {
  // Grows by about a third: 29 becomes 40, 40 becomes 54, and the +1 turns 0 into 1.
  const uint64_t quantity = (textureAtlas_->capacity() + 1) * 4 / 3;
  if (!textureAtlas_->resizeCapacity(quantity)) {
    CCAssert(false, "XXX: CCSpriteBatchNode#increaseAtlasCapacity SHALL handle this assert");
  }
}

// ---- Drawing

void CCSpriteBatchNode::visit() {
  if (!visible_) return;
  // The push/pop pair keeps this node's transform from reaching nodes drawn later.
  glPushMatrix();
  if (grid_ && grid_->active()) {
    grid_->beforeDraw();
    transformAncestors();
  }
  // Sorting must come before draw so the quads are in drawing order. Children are not visited:
  // this node draws them all.
  sortAllChildren();
  transform();
  draw();
  orderOfArrival_ = 0;
  if (grid_ && grid_->active()) grid_->afterDraw(this);
  glPopMatrix();
}

void CCSpriteBatchNode::sortAllChildren() {
  if (!isReorderChildDirty_) return;
  CCNode::sortAllChildren();
  if (children_ && children_->count() > 0) {
    // Each direct child sorts its own child list before indexes are handed out.
    for (os::Object* child : *children_) static_cast<CCNode*>(child)->sortAllChildren();
    int64_t index = 0;
    // One running index from 0 covers all subtrees in sorted order.
    for (os::Object* child : *children_) updateAtlasIndex(static_cast<CCSprite*>(child), &index);
  }
  isReorderChildDirty_ = false;
}

void CCSpriteBatchNode::draw() {
  CCNode::draw();
  // An empty atlas leaves nothing to update or draw.
  if (textureAtlas_->totalQuads() == 0) return;

  updateQuads();

  // GL blend state changes only when it differs from the default and is restored afterwards.
  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
  textureAtlas_->drawQuads();
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

void CCSpriteBatchNode::updateQuads() {
  ccArray* list = descendants_->data;
  CCSprite::updateTransforms(list->items, list->count);
}
