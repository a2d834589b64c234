#pragma once
// A tile map read from a TMX file or text: one CCTMXLayer child per visible layer (z order and tag counting the
// visible layers from 0), plus the map's object groups and properties for the caller to query. A map that cannot
// be read, has no tile set, or whose content is refused (see CCTMXMapInfo and CCTMXLayer) yields no node, with a
// log line.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/CCNode.h"
#include "engine/effects/CCTMXLayer.h"
#include "engine/effects/CCTMXMapInfo.h"
#include "engine/effects/CCTMXObjectGroup.h"
#include "os/foundation/Value.h"

class CCTMXTiledMap : public CCNode {
 public:
  static CCTMXTiledMap* tiledMapWithTMXFile(const std::string& tmxFile);
  static CCTMXTiledMap* tiledMapWithXML(const std::string& tmxString, const std::string& resourcePath);

  // Asserts "TMXTiledMap: tmx file should not bi nil" for "".
  virtual bool initWithTMXFile(const std::string& tmxFile);
  virtual bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

  bool buildWithMapInfo(CCTMXMapInfo* mapInfo);
  // The new layer, or null when it is refused.
  CCTMXLayer* parseLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);
  // The last tile set that a non-empty cell of the layer draws from; null for a layer without tiles.
  CCTMXTilesetInfo* tilesetForLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);

  CCTMXLayer* layerNamed(const std::string& layerName) const;
  CCTMXObjectGroup* objectGroupNamed(const std::string& groupName) const;
  const os::Value& propertyNamed(const std::string& name) const { return properties_.get(name); }
  // The tile's properties, or null.
  const os::ValueDictionary* propertiesForGID(uint32_t gid) const;

  CGSize mapSize() const { return mapSize_; }
  CGSize tileSize() const { return tileSize_; }
  int32_t mapOrientation() const { return mapOrientation_; }
  const std::vector<os::Ref<CCTMXObjectGroup>>& objectGroups() const { return objectGroups_; }
  const os::ValueDictionary& properties() const { return properties_; }

 private:
  bool initWithMapInfo(CCTMXMapInfo* mapInfo);

  CGSize mapSize_ = CGSizeZero;
  CGSize tileSize_ = CGSizeZero;
  int32_t mapOrientation_ = 0;
  std::vector<os::Ref<CCTMXObjectGroup>> objectGroups_;
  os::ValueDictionary properties_;
  std::map<uint32_t, os::ValueDictionary> tileProperties_;
};
