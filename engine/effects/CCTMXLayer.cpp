/*
 * Builds and edits one tile-map layer held in a sprite batch. initWithTilesetInfo copies the layer
 * record and sizes the batch. setupTiles then writes one quad per non-empty cell in row order
 * through a single reused sprite. Four things stay in step: tiles_ (the GID of each cell),
 * atlasIndexArray_ (the cell number of each atlas slot, ascending), the atlas quads, and the atlas
 * indices of sprites handed out by tileAt. setTileGID, removeTileAt and removeChild update all
 * four together, and releaseMap ends every later query.
 */
#include "engine/effects/CCTMXLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

// atlasIndexArray_ stores cell numbers in its pointer slots; valueAt and asValue convert between
// the two.
uint64_t valueAt(const ccCArray* array, uint64_t index) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(array->items[index]));
}

void* asValue(uint64_t z) { return reinterpret_cast<void*>(static_cast<uintptr_t>(z)); }

}  // namespace

CCTMXLayer* CCTMXLayer::layerWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layerInfo,
                                             CCTMXMapInfo* mapInfo) {
  return os::create<CCTMXLayer>(
      [&](CCTMXLayer* l) { return l->initWithTilesetInfo(tileset, layerInfo, mapInfo); });
}

bool CCTMXLayer::initWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo) {
  CCTexture2D* texture = nullptr;
  if (tileset) {
    if (!tileset->sourceImage().empty()) texture = CCTextureCache::sharedTextureCache()->addImage(tileset->sourceImage());
    if (!texture) {
      CCLOG("TMX: the image \"%s\" of tile set \"%s\" does not load", tileset->sourceImage().c_str(),
            tileset->name().c_str());
      return false;
    }
  }
  const CGSize size = layerInfo->layerSize();
  const double cells = size.width * size.height;
  // About 35% of the cells plus one, e.g. a 10 × 10 layer starts with 36.
  const uint64_t capacity = static_cast<uint64_t>(static_cast<float>(cells) * 0.35f + 1);
  // The texture is null for a layer without a tile set.
  if (!CCSpriteBatchNode::initWithTexture(texture, capacity)) return false;

  layerOrientation_ = static_cast<uint32_t>(mapInfo->orientation());
  mapTileSize_ = mapInfo->tileSize();
  const CGPoint offset = layerInfo->offset();
  if (layerOrientation_ == CCTMXOrientationHex && (offset.x != 0 || offset.y != 0)) {
    CCLOG("offset for hexagonal map not implemented yet");
    return false;
  }
  // At least one slot, so an empty layer still gets an array.
  atlasIndexArray_ = ccCArrayNew(std::max<uint64_t>(static_cast<uint64_t>(cells), 1));
  if (!atlasIndexArray_) return false;

  layerName_ = layerInfo->name();
  layerSize_ = size;
  minGID_ = layerInfo->minGID();
  maxGID_ = layerInfo->maxGID();
  opacity_ = layerInfo->opacity();
  properties_ = layerInfo->properties();
  tileset_ = tileset;
  setPositionInPixels(calculateLayerOffset(offset));
  setContentSizeInPixels(CGSizeMake(size.width * mapTileSize_.width, size.height * mapTileSize_.height));
  useAutomaticVertexZ_ = false;
  vertexZvalue_ = 0;
  alphaFuncValue_ = 0;
  // Last, so that a layer refused above never frees the record's tiles.
  tiles_ = layerInfo->tiles();
  return true;
}

CCTMXLayer::~CCTMXLayer() {
  std::free(tiles_);
  ccCArrayFree(atlasIndexArray_);
}

// Nulling both pointers stops the destructor from freeing them again and makes checkedCell's
// assertion stop later queries.
void CCTMXLayer::releaseMap() {
  std::free(tiles_);
  tiles_ = nullptr;
  ccCArrayFree(atlasIndexArray_);
  atlasIndexArray_ = nullptr;
}

bool CCTMXLayer::setupTiles() {
  if (tileset_) {
    CCTexture2D* texture = textureAtlas_->texture();
    // The image size is set before tilesPerRow is read just below.
    tileset_->setImageSize(texture->contentSizeInPixels());
    texture->setAliasTexParameters();
    if (tileset_->tilesPerRow() == 0) {
      CCLOG("TMX: the image \"%s\" of tile set \"%s\" is narrower than one tile", tileset_->sourceImage().c_str(),
            tileset_->name().c_str());
      return false;
    }
  }
  // Read before any quad is written, since setupTileSprite uses the vertex z values.
  parseInternalProperties();

  const uint64_t width = static_cast<uint64_t>(layerSize_.width);
  const uint64_t height = static_cast<uint64_t>(layerSize_.height);
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      // Cells are read row by row from the top, e.g. width 4 puts (1, 2) at 9. Appending in this
      // order keeps atlasIndexArray_ ascending.
      const uint32_t gid = tiles_[x + y * width];
      if (gid == 0) continue;
      if (!tileset_) {
        CCLOG("TMX: layer \"%s\" uses tiles of no tile set", layerName_.c_str());
        return false;
      }
      appendTileForGID(gid, CGPointMake(static_cast<double>(x), static_cast<double>(y)));
      // The range widens with the raw GIDs, flip bits included.
      minGID_ = std::min(gid, minGID_);
      maxGID_ = std::max(gid, maxGID_);
    }
  }
  // Since min ≤ max, this amounts to minGID_ ≥ firstGid, e.g. firstGid 5 with a cell holding GID 3
  // fails.
  if (tileset_ && !(maxGID_ >= tileset_->firstGid() && minGID_ >= tileset_->firstGid())) {
    CCLOG("TMX: Only 1 tilset per layer is supported");
    return false;
  }
  return true;
}

void CCTMXLayer::parseInternalProperties() {
  const os::Value& vertexZ = propertyNamed("cc_vertexz");
  if (!vertexZ.isNull()) {
    // "cc_vertexz" is either "automatic" for a z per cell or a fixed integer.
    if (vertexZ.stringValue() == "automatic") {
      useAutomaticVertexZ_ = true;
    } else {
      vertexZvalue_ = vertexZ.intValue();
    }
  }
  const os::Value& alphaFunc = propertyNamed("cc_alpha_func");
  // The alpha threshold that draw uses when vertex z is automatic.
  alphaFuncValue_ = alphaFunc.isNull() ? 0 : alphaFunc.floatValue();
}

// ---- Cells

uint64_t CCTMXLayer::checkedCell(CGPoint pos) const {
  // Fractions are truncated after the sum, e.g. width 10 with (3, 2) gives 23, and (3.5, 2) gives
  // 23.5 and so also 23.
  CCAssert(pos.x < layerSize_.width && pos.y < layerSize_.height && pos.x >= 0 && pos.y >= 0,
           "TMXLayer: invalid position");
  CCAssert(tiles_ && atlasIndexArray_, "TMXLayer: the tiles map has been released");
  return static_cast<uint64_t>(pos.x + pos.y * layerSize_.width);
}

CCSprite* CCTMXLayer::tileAt(CGPoint pos) {
  const uint64_t z = checkedCell(pos);
  const uint32_t gid = tiles_[z];
  if (gid == 0) return nullptr;

  // Tile sprites are tagged with their cell number, so a second request returns the same sprite.
  if (CCNode* existing = getChildByTag(static_cast<int64_t>(z))) return static_cast<CCSprite*>(existing);

  CGRect rect = tileset_->rectForGID(gid);
  CCSprite* tile = os::create<CCSprite>([&](CCSprite* s) { return s->initWithBatchNodeRectInPixels(this, rect); });
  if (!tile) return nullptr;
  setupTileSprite(tile, pos, gid);
  // The sprite takes over the cell's existing quad at its atlas index; no quad is added.
  addSpriteWithoutQuad(tile, atlasIndexForExistantZ(z), static_cast<int64_t>(z));
  return tile;
}

uint32_t CCTMXLayer::tileGIDAt(CGPoint pos) { return tileGIDAt(pos, false); }

uint32_t CCTMXLayer::tileGIDAt(CGPoint pos, bool withFlags) {
  const uint64_t z = checkedCell(pos);
  // The mask clears the flip bits.
  return withFlags ? tiles_[z] : (tiles_[z] & kCCTMXFlipedMask);
}

void CCTMXLayer::setTileGID(uint32_t gid, CGPoint pos) { setTileGID(gid, pos, false); }

void CCTMXLayer::setTileGID(uint32_t gid, CGPoint pos, bool withFlags) {
  const uint64_t z = checkedCell(pos);
  // A layer without a tile set (no tile when loaded) has no texture to draw any GID from.
  CCAssert(gid == 0 || (tileset_ && gid >= tileset_->firstGid()), "TMXLayer: invalid gid");

  // Compared in the same mode as the write, so without flags only the masked GIDs are compared.
  if (tileGIDAt(pos, withFlags) == gid) return;
  if (gid == 0) {
    removeTileAt(pos);
  } else if (tiles_[z] == 0) {
    insertTileForGID(gid, pos);
  } else if (CCSprite* sprite = static_cast<CCSprite*>(getChildByTag(static_cast<int64_t>(z)))) {
    CGRect rect = tileset_->rectForGID(gid);
    sprite->setTextureRectInPixels(rect, false, rect.size);
    if (withFlags) setupTileSprite(sprite, pos, gid);
    tiles_[z] = gid;
  } else {
    // Otherwise the existing quad is rewritten in place.
    updateTileForGID(gid, pos);
  }
}

void CCTMXLayer::removeTileAt(CGPoint pos) {
  const uint64_t z = checkedCell(pos);
  if (tiles_[z] == 0) return;

  // The atlas index is looked up before tiles_ changes.
  const uint64_t atlasIndex = atlasIndexForExistantZ(z);
  tiles_[z] = 0;
  ccCArrayRemoveValueAtIndex(atlasIndexArray_, atlasIndex);

  if (CCNode* sprite = getChildByTag(static_cast<int64_t>(z))) {
    // This calls the base class directly: this class's removeChild would clear the cell and its
    // index entry a second time.
    CCSpriteBatchNode::removeChild(sprite, true);
  } else {
    textureAtlas_->removeQuadAtIndex(atlasIndex);
    // Sprites after the removed quad move down one slot, matching the atlas.
    shiftTileSprites(atlasIndex, -1);
  }
}

void CCTMXLayer::shiftTileSprites(uint64_t fromIndex, int64_t delta) {
  // There are no children until tileAt has made a sprite.
  if (!children_) return;
  for (os::Object* child : *children_) {
    CCSprite* sprite = static_cast<CCSprite*>(child);
    if (sprite->atlasIndex() >= fromIndex) sprite->setAtlasIndex(sprite->atlasIndex() + delta);
  }
}

// ---- Placing quads

void CCTMXLayer::setupTileSprite(CCSprite* sprite, CGPoint pos, uint32_t gid) {
  sprite->setPositionInPixels(positionAt(pos));
  sprite->setVertexZ(static_cast<float>(vertexZForPos(pos)));
  // A zero anchor puts the sprite's corner at positionAt.
  sprite->setAnchorPoint(CGPointZero);
  sprite->setOpacity(opacity_);
  sprite->setFlipX((gid & kCCTMXTileHorizontalFlag) != 0);
  sprite->setFlipY((gid & kCCTMXTileVerticalFlag) != 0);
}

// One sprite is reinitialised for every quad written, so no sprite object is kept per tile.
CCSprite* CCTMXLayer::reusedTileFor(uint32_t gid, CGPoint pos) {
  const CGRect rect = tileset_->rectForGID(gid);
  if (!reusedTile_) {
    reusedTile_.adopt(
        os::createOwned<CCSprite>([&](CCSprite* s) { return s->initWithBatchNodeRectInPixels(this, rect); }));
  } else {
    reusedTile_->initWithBatchNodeRectInPixels(this, rect);
  }
  setupTileSprite(reusedTile_, pos, gid);
  return reusedTile_;
}

CCSprite* CCTMXLayer::appendTileForGID(uint32_t gid, CGPoint pos) {
  CCSprite* tile = reusedTileFor(gid, pos);
  const uint64_t z = static_cast<uint64_t>(pos.x + pos.y * layerSize_.width);
  // Appending at the end keeps the order only while cells arrive ascending, as in setupTiles.
  const uint64_t index = atlasIndexArray_->count;
  addQuadFromSprite(tile, index);
  ccCArrayInsertValueAtIndex(atlasIndexArray_, asValue(z), index);
  return tile;
}

CCSprite* CCTMXLayer::insertTileForGID(uint32_t gid, CGPoint pos) {
  CCSprite* tile = reusedTileFor(gid, pos);
  const uint64_t z = static_cast<uint64_t>(pos.x + pos.y * layerSize_.width);
  const uint64_t index = atlasIndexForNewZ(z);
  addQuadFromSprite(tile, index);
  ccCArrayInsertValueAtIndex(atlasIndexArray_, asValue(z), index);
  // Sprites at or after the new slot move up one to match the inserted quad.
  shiftTileSprites(index, 1);
  tiles_[z] = gid;
  return tile;
}

CCSprite* CCTMXLayer::updateTileForGID(uint32_t gid, CGPoint pos) {
  CCSprite* tile = reusedTileFor(gid, pos);
  const uint64_t z = static_cast<uint64_t>(pos.x + pos.y * layerSize_.width);
  // The quad is rewritten in place at the cell's existing slot.
  tile->setAtlasIndex(atlasIndexForExistantZ(z));
  tile->setDirty(true);
  tile->updateTransform();
  tiles_[z] = gid;
  return tile;
}

// A binary search over the ascending cell numbers. Example: [2, 5, 9] with z 9: the middle value 5
// gives −4, so low becomes 2, and slot 2 matches.
uint64_t CCTMXLayer::atlasIndexForExistantZ(uint64_t z) {
  uint64_t low = 0;
  uint64_t high = atlasIndexArray_->count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(valueAt(atlasIndexArray_, middle)) -
                                                    static_cast<uint32_t>(z));
    if (difference == 0) return middle;
    if (difference < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  CCAssert(false, "TMX atlas index not found. Shall not happen");
  return 0;
}

// Returns the first slot holding a larger cell number, e.g. [2, 5, 9] with z 6 gives 2.
uint64_t CCTMXLayer::atlasIndexForNewZ(uint64_t z) {
  uint64_t i = 0;
  for (; i < atlasIndexArray_->count; ++i) {
    if (valueAt(atlasIndexArray_, i) > z) break;
  }
  return i;
}

// ---- Children

void CCTMXLayer::addChild(CCNode*, int64_t, int64_t) {
  CCAssert(false, "addChild: is not supported on CCTMXLayer. Instead use setTileGID:at:/tileAt:");
}

void CCTMXLayer::removeChild(CCNode* child, bool cleanup) {
  if (!child) return;
  CCAssert(children_ && children_->containsObject(child), "Tile does not belong to TMXLayer");
  CCAssert(tiles_ && atlasIndexArray_, "TMXLayer: the tiles map has been released");
  CCSprite* sprite = static_cast<CCSprite*>(child);
  const uint64_t atlasIndex = sprite->atlasIndex();
  // The sprite's atlas slot gives its cell number.
  const uint64_t z = valueAt(atlasIndexArray_, atlasIndex);
  tiles_[z] = 0;
  ccCArrayRemoveValueAtIndex(atlasIndexArray_, atlasIndex);
  CCSpriteBatchNode::removeChild(sprite, cleanup);
}

// ---- Positions

CGPoint CCTMXLayer::calculateLayerOffset(CGPoint offset) const {
  // Cell offsets become pixels with y flipped. Example: ortho with 32 × 32 tiles, (1, 2) gives
  // (32, −64); iso with 64 × 32 tiles, (1, 0) gives (32, −16). Hex gives zero, and
  // initWithTilesetInfo refuses any hex offset other than zero.
  const double w = mapTileSize_.width;
  const double h = mapTileSize_.height;
  switch (layerOrientation_) {
    case CCTMXOrientationOrtho:
      return CGPointMake(offset.x * w, -offset.y * h);
    case CCTMXOrientationIso:
      return CGPointMake(w / 2 * (offset.x - offset.y), h / 2 * (-offset.x - offset.y));
    default:
      return CGPointZero;
  }
}

CGPoint CCTMXLayer::positionAt(CGPoint pos) const {
  switch (layerOrientation_) {
    case CCTMXOrientationOrtho:
      return positionForOrthoAt(pos);
    case CCTMXOrientationIso:
      return positionForIsoAt(pos);
    case CCTMXOrientationHex:
      return positionForHexAt(pos);
    default:
      return CGPointZero;
  }
}

CGPoint CCTMXLayer::positionForOrthoAt(CGPoint pos) const {
  // Rows are flipped so that row 0 is at the top, e.g. 10 rows of 32-pixel tiles put (2, 0) at
  // (64, 288).
  return CGPointMake(pos.x * mapTileSize_.width, (layerSize_.height - pos.y - 1) * mapTileSize_.height);
}

CGPoint CCTMXLayer::positionForIsoAt(CGPoint pos) const {
  // Example: a 10 × 10 layer with 64 × 32 tiles puts (0, 0) at (288, 288), the top corner of the
  // diamond.
  return CGPointMake(mapTileSize_.width / 2 * (layerSize_.width + pos.x - pos.y - 1),
                     mapTileSize_.height / 2 * (layerSize_.height * 2 - pos.x - pos.y - 2));
}

CGPoint CCTMXLayer::positionForHexAt(CGPoint pos) const {
  // Columns are three quarters of a tile apart and odd columns sit half a tile lower. Example: 32
  // × 32 tiles and 10 rows put (1, 0) at (24, 272).
  const double diffY = static_cast<int64_t>(pos.x) % 2 == 1 ? static_cast<float>(-mapTileSize_.height / 2) : 0;
  return CGPointMake(pos.x * mapTileSize_.width * 3 / 4,
                     (layerSize_.height - pos.y - 1) * mapTileSize_.height + diffY);
}

int64_t CCTMXLayer::vertexZForPos(CGPoint pos) {
  if (!useAutomaticVertexZ_) return vertexZvalue_;
  switch (layerOrientation_) {
    case CCTMXOrientationIso: {
      // Cells nearer the viewer get a higher z, e.g. on a 10 × 10 layer (2, 3) gives 5 − 20 = −15.
      const int64_t maxValue = static_cast<int64_t>(layerSize_.width + layerSize_.height);
      return static_cast<int64_t>(pos.x + pos.y) - maxValue;
    }
    case CCTMXOrientationOrtho:
      // Example: y 3 with 10 rows gives −7.
      return static_cast<int64_t>(pos.y - layerSize_.height);
    case CCTMXOrientationHex:
      // Logged only once per layer.
      if (!loggedVertexZ_) CCLOG("TMX Hexa zOrder not supported");
      loggedVertexZ_ = true;
      return 0;
    default:
      if (!loggedVertexZ_) CCLOG("TMX invalid value");
      loggedVertexZ_ = true;
      return 0;
  }
}

// ---- Drawing

void CCTMXLayer::draw() {
  if (!useAutomaticVertexZ_) {
    CCSpriteBatchNode::draw();
    return;
  }
  // Fragments with alpha at or below the threshold are discarded while the batch draws.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, alphaFuncValue_);
  CCSpriteBatchNode::draw();
  glDisable(GL_ALPHA_TEST);
}
