#pragma once
// The tile map reader: parses a TMX document (an XML tile map) event by event and fills the map's fields, its
// tile sets, layers (with their tile numbers decoded from base64, inflated when gzip or zlib compressed) and
// object groups, and the properties of the map, layers, groups, objects and single tiles.
//
// Maps come from files, so nothing in them is trusted: a document the XML parser rejects, layer data that is not
// base64 or does not come to exactly width × height tile numbers, an unknown compression, or a "source" that is
// absolute or leaves the map's folder makes the reader refuse the map with one log line (the factories answer
// null). The parser resolves no namespaces and no external entities. A missing map file leaves a reader without
// tile sets (the tiled map refuses it).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/effects/CCTMXLayerInfo.h"
#include "engine/effects/CCTMXObjectGroup.h"
#include "engine/effects/CCTMXTilesetInfo.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

enum {
  TMXLayerAttribNone = 1 << 0,
  TMXLayerAttribBase64 = 1 << 1,
  TMXLayerAttribGzip = 1 << 2,
  TMXLayerAttribZlib = 1 << 3,
};

enum {
  TMXPropertyNone = 0,
  TMXPropertyMap,
  TMXPropertyLayer,
  TMXPropertyObjectGroup,
  TMXPropertyObject,
  TMXPropertyTile,
};

enum {
  CCTMXOrientationOrtho = 0,
  CCTMXOrientationHex = 1,
  CCTMXOrientationIso = 2,
};

class CCTMXMapInfo : public os::Object {
 public:
  static CCTMXMapInfo* formatWithTMXFile(const std::string& tmxFile);
  static CCTMXMapInfo* formatWithXML(const std::string& tmxString, const std::string& resourcePath);

  // The file name is resolved through the bundle; paths inside the map are taken relative to its folder.
  bool initWithTMXFile(const std::string& tmxFile);
  // Paths inside the map are taken relative to resourcePath.
  bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

  int32_t orientation() const { return orientation_; }
  CGSize mapSize() const { return mapSize_; }
  CGSize tileSize() const { return tileSize_; }
  const std::vector<os::Ref<CCTMXLayerInfo>>& layers() const { return layers_; }
  const std::vector<os::Ref<CCTMXTilesetInfo>>& tilesets() const { return tilesets_; }
  const std::vector<os::Ref<CCTMXObjectGroup>>& objectGroups() const { return objectGroups_; }
  const os::ValueDictionary& properties() const { return properties_; }
  // Properties of single tiles by GID.
  const std::map<uint32_t, os::ValueDictionary>& tileProperties() const { return tileProperties_; }
  const std::string& filename() const { return filename_; }
  const std::string& resources() const { return resources_; }

  // The parser's event handlers (public for its C callbacks).
  void startElement(const char* name, const char** attributes);
  void endElement(const char* name);
  void foundCharacters(const char* text, int length);

 private:
  void internalInit(const std::string& tmxFile, const std::string& resourcePath);
  // Parses one document; false when it was refused (already logged).
  bool parseXMLData(const char* data, size_t length);
  bool parseXMLFile(const std::string& path);
  // Logs the line and stops the parser; the reader then refuses the map.
  void refuse(const std::string& line);
  // A path named inside the map, joined to the map's folder; "" (and a refusal) when it is absolute or has a
  // ".." part.
  std::string pathInMap(const std::string& source);
  void startTileset(const char** attributes);
  void startData(const char** attributes);
  void endData();
  void addObject(const char** attributes);
  void addProperty(const char** attributes);

  std::string currentString_;
  bool storingCharacters_ = false;
  int32_t layerAttribs_ = TMXLayerAttribNone;
  int32_t parentElement_ = TMXPropertyNone;
  uint32_t parentGID_ = 0;
  std::string filename_;
  std::string resources_;
  int32_t orientation_ = CCTMXOrientationOrtho;
  CGSize mapSize_ = CGSizeZero;
  CGSize tileSize_ = CGSizeZero;
  std::vector<os::Ref<CCTMXLayerInfo>> layers_;
  std::vector<os::Ref<CCTMXTilesetInfo>> tilesets_;
  std::vector<os::Ref<CCTMXObjectGroup>> objectGroups_;
  os::ValueDictionary properties_;
  std::map<uint32_t, os::ValueDictionary> tileProperties_;

  void* parser_ = nullptr;         // the XML parser running now (an external tile set runs its own)
  bool refused_ = false;
  bool inExternalTileset_ = false;
  uint32_t externalFirstGid_ = 0;  // the referring element's "firstgid" while an external tile set is read
};
