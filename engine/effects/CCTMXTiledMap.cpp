/*
 * Builds a tile map node from a CCTMXMapInfo reader. The factories and init methods make the
 * reader, initWithMapInfo rejects a missing reader or one without tile sets, and buildWithMapInfo
 * copies the map-wide data and adds one CCTMXLayer child per visible layer. Each layer gets the
 * tile set its cells draw from and takes over the reader's tile numbers. Lookups by layer name,
 * group name and GID search what was built.
 */
#include "engine/effects/CCTMXTiledMap.h"

#include <algorithm>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

CCTMXTiledMap* CCTMXTiledMap::tiledMapWithTMXFile(const std::string& tmxFile) {
  // Checked before the node is made, so that a handled assertion leaves nothing half-made behind.
  CCAssert(!tmxFile.empty(), "TMXTiledMap: tmx file should not bi nil");
  return os::create<CCTMXTiledMap>([&](CCTMXTiledMap* m) { return m->initWithTMXFile(tmxFile); });
}

CCTMXTiledMap* CCTMXTiledMap::tiledMapWithXML(const std::string& tmxString, const std::string& resourcePath) {
  return os::create<CCTMXTiledMap>([&](CCTMXTiledMap* m) { return m->initWithXML(tmxString, resourcePath); });
}

bool CCTMXTiledMap::initWithTMXFile(const std::string& tmxFile) {
  // Checked again here for callers that call init directly without the factory.
  CCAssert(!tmxFile.empty(), "TMXTiledMap: tmx file should not bi nil");
  if (!CCNode::init()) return false;
  // The content size starts at zero and grows to cover every layer: layers of 320 x 240 and 640 x
  // 200 give 640 x 240.
  setContentSize(CGSizeZero);
  return initWithMapInfo(CCTMXMapInfo::formatWithTMXFile(tmxFile));
}

bool CCTMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
  if (!CCNode::init()) return false;
  setContentSize(CGSizeZero);
  return initWithMapInfo(CCTMXMapInfo::formatWithXML(tmxString, resourcePath));
}

bool CCTMXTiledMap::initWithMapInfo(CCTMXMapInfo* mapInfo) {
  if (!mapInfo) return false;  // the reader has said why
  // A map file that could not be read arrives here as a reader without tile sets.
  if (mapInfo->tilesets().empty()) {
    CCLOG("TMXTiledMap: Map not found. Please check the filename.");
    return false;
  }
  return buildWithMapInfo(mapInfo);
}

bool CCTMXTiledMap::buildWithMapInfo(CCTMXMapInfo* mapInfo) {
  mapSize_ = mapInfo->mapSize();
  tileSize_ = mapInfo->tileSize();
  mapOrientation_ = mapInfo->orientation();
  objectGroups_ = mapInfo->objectGroups();
  properties_ = mapInfo->properties();
  tileProperties_ = mapInfo->tileProperties();

  // index counts only visible layers and serves as both z order and tag, so a hidden second layer
  // makes the third layer 1.
  int64_t index = 0;
  for (CCTMXLayerInfo* layerInfo : mapInfo->layers()) {
    if (!layerInfo->visible()) continue;
    CCTMXLayer* child = parseLayer(layerInfo, mapInfo);
    // One refused layer fails the whole map.
    if (!child) return false;
    CCNode::addChild(child, index, index);
    const CGSize childSize = child->contentSize();
    const CGSize current = contentSize();
    setContentSize(CGSizeMake(std::max(current.width, childSize.width), std::max(current.height, childSize.height)));
    index++;
  }
  return true;
}

CCTMXLayer* CCTMXTiledMap::parseLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo) {
  CCTMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
  CCTMXLayer* layer = CCTMXLayer::layerWithTilesetInfo(tileset, layerInfo, mapInfo);
  if (!layer) return nullptr;
  // The layer owns the tile numbers from now on.
  layerInfo->setOwnTiles(false);
  if (!layer->setupTiles()) return nullptr;
  return layer;
}

CCTMXTilesetInfo* CCTMXTiledMap::tilesetForLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo) {
  // tiles is never null here, because the reader refuses any layer without tile data.
  const uint32_t* tiles = layerInfo->tiles();
  const uint64_t cells = static_cast<uint64_t>(layerInfo->layerSize().width * layerInfo->layerSize().height);
  const auto& tilesets = mapInfo->tilesets();
  // Sets are tried last to first, and the first set with a non-empty cell at or above its firstgid
  // wins. With sets at 1 and 101, cells 5 and 150 pick the set at 101, and cells 5 and 0 pick the
  // set at 1. Flip bits are masked off before comparing.
  for (auto set = tilesets.rbegin(); set != tilesets.rend(); ++set) {
    const uint32_t firstGid = (*set)->firstGid();
    for (uint64_t i = 0; i < cells; ++i) {
      const uint32_t gid = tiles[i] & kCCTMXFlipedMask;
      if (tiles[i] != 0 && gid >= firstGid) return *set;
    }
  }
  return nullptr;
}

CCTMXLayer* CCTMXTiledMap::layerNamed(const std::string& layerName) const {
  // children_ is null until a child is added.
  if (!children_) return nullptr;
  for (os::Object* child : *children_) {
    // Only CCTMXLayer children count, and the first match in child order is returned.
    auto* layer = dynamic_cast<CCTMXLayer*>(child);
    if (layer && layer->layerName() == layerName) return layer;
  }
  return nullptr;
}

CCTMXObjectGroup* CCTMXTiledMap::objectGroupNamed(const std::string& groupName) const {
  for (CCTMXObjectGroup* group : objectGroups_) {
    if (group->groupName() == groupName) return group;
  }
  return nullptr;
}

const os::ValueDictionary* CCTMXTiledMap::propertiesForGID(uint32_t gid) const {
  auto found = tileProperties_.find(gid);
  return found == tileProperties_.end() ? nullptr : &found->second;
}
