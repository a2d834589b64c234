#pragma once
// One layer of a tile map: a sprite batch node drawing every non-empty cell as one quad of the layer's tile-set
// texture. Tiles are not sprite objects: one reused sprite writes each quad, and a sorted array of cell numbers
// (x + y × width, y counted from the top row) gives the atlas index of every tile. A real sprite exists only for a
// cell the caller asked for with tileAt; it then draws through that cell's quad.
//
// Tile coordinates count cells from the top left; node positions are pixels with y upwards. Orthogonal,
// isometric and hexagonal placement; a vertex z fixed for the layer or computed per cell ("cc_vertexz"
// "automatic"), the latter drawn with the alpha test ("cc_alpha_func"). Positions outside the layer, calls after
// releaseMap and addChild are programming errors (assertions).

#include <cstdint>
#include <string>

#include "engine/effects/CCTMXLayerInfo.h"
#include "engine/effects/CCTMXMapInfo.h"
#include "engine/effects/CCTMXTilesetInfo.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/support/ccCArray.h"
#include "os/foundation/Value.h"

class CCTMXLayer : public CCSpriteBatchNode {
 public:
  using CCNode::addChild;

  // Null (with a log line) when the tile-set image does not load or a hexagonal layer has an offset. A layer
  // without a tile set (no non-empty cell) has no texture and draws nothing.
  static CCTMXLayer* layerWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layerInfo,
                                          CCTMXMapInfo* mapInfo);
  virtual bool initWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);

  // Frees the tile numbers and the index array; the quads still draw, tile queries and changes are refused.
  void releaseMap();
  // Writes the quads of all non-empty cells; false (with a log line) when the image has not one whole tile per
  // row or the cells use tiles outside the layer's tile set.
  bool setupTiles();
  const os::Value& propertyNamed(const std::string& name) const { return properties_.get(name); }
  void parseInternalProperties();

  // The cell's sprite, made on first request (null for an empty cell).
  CCSprite* tileAt(CGPoint pos);
  // The cell's GID without its flip bits, or with them.
  uint32_t tileGIDAt(CGPoint pos);
  uint32_t tileGIDAt(CGPoint pos, bool withFlags);
  void setTileGID(uint32_t gid, CGPoint pos);
  void setTileGID(uint32_t gid, CGPoint pos, bool withFlags);
  void removeTileAt(CGPoint pos);

  void setupTileSprite(CCSprite* sprite, CGPoint pos, uint32_t gid);
  CCSprite* insertTileForGID(uint32_t gid, CGPoint pos);
  CCSprite* updateTileForGID(uint32_t gid, CGPoint pos);
  CCSprite* appendTileForGID(uint32_t gid, CGPoint pos);
  uint64_t atlasIndexForExistantZ(uint64_t z);
  uint64_t atlasIndexForNewZ(uint64_t z);

  // Refused: "addChild: is not supported on CCTMXLayer. Instead use setTileGID:at:/tileAt:".
  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  // Removes a tile sprite and its tile.
  void removeChild(CCNode* child, bool cleanup) override;

  // Pixels.
  CGPoint calculateLayerOffset(CGPoint offset) const;
  CGPoint positionAt(CGPoint pos) const;
  CGPoint positionForOrthoAt(CGPoint pos) const;
  CGPoint positionForIsoAt(CGPoint pos) const;
  CGPoint positionForHexAt(CGPoint pos) const;
  int64_t vertexZForPos(CGPoint pos);

  void draw() override;

  CGSize layerSize() const { return layerSize_; }
  const std::string& layerName() const { return layerName_; }
  uint32_t* tiles() const { return tiles_; }
  CCTMXTilesetInfo* tileset() const { return tileset_; }
  uint32_t layerOrientation() const { return layerOrientation_; }
  CGSize mapTileSize() const { return mapTileSize_; }
  const os::ValueDictionary& properties() const { return properties_; }
  uint8_t opacity() const { return opacity_; }
  uint32_t minGID() const { return minGID_; }
  uint32_t maxGID() const { return maxGID_; }
  bool useAutomaticVertexZ() const { return useAutomaticVertexZ_; }
  int64_t vertexZvalue() const { return vertexZvalue_; }
  float alphaFuncValue() const { return alphaFuncValue_; }
  const ccCArray* atlasIndexArray() const { return atlasIndexArray_; }

 protected:
  ~CCTMXLayer() override;

 private:
  // The cell number of a position inside the layer, after the checks every tile query makes.
  uint64_t checkedCell(CGPoint pos) const;
  // The reused sprite, initialised for the GID's rectangle and set up at the position.
  CCSprite* reusedTileFor(uint32_t gid, CGPoint pos);
  // Adds delta to the atlas index of every tile sprite at or after the index.
  void shiftTileSprites(uint64_t fromIndex, int64_t delta);

  os::Ref<CCTMXTilesetInfo> tileset_;
  std::string layerName_;
  CGSize layerSize_ = CGSizeZero;
  CGSize mapTileSize_ = CGSizeZero;
  uint32_t* tiles_ = nullptr;
  uint32_t layerOrientation_ = 0;
  os::ValueDictionary properties_;
  uint8_t opacity_ = 255;
  uint32_t minGID_ = 100000;
  uint32_t maxGID_ = 0;
  int64_t vertexZvalue_ = 0;
  bool useAutomaticVertexZ_ = false;
  float alphaFuncValue_ = 0;
  os::Ref<CCSprite> reusedTile_;
  ccCArray* atlasIndexArray_ = nullptr;
  bool loggedVertexZ_ = false;
};
