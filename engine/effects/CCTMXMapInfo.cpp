/*
 * Drives expat over a TMX document and turns its element events into the reader's fields:
 * startElement dispatches on the element name, the helpers build tile sets, layers, object groups
 * and objects, and endElement closes a layer's data by decoding it into tile numbers.
 * parentElement_ records which item the next property belongs to, and parentGID_ which tile. An
 * external tile set is read by a nested parseXMLData with its own parser, and parser_ names the
 * innermost one so that refuse() can stop it. refused_ is sticky: once set, later events change
 * nothing and parseXMLData answers false.
 */
#include "engine/effects/CCTMXMapInfo.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/support/CCFileUtils.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

// The attribute's value, or null when the element does not carry it.
const char* attribute(const char** attributes, const char* name) {
  // Expat passes attributes as a null-terminated array of name, value pairs, hence the step of
  // two; a null array reads as no attributes.
  for (const char** a = attributes; a && a[0]; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

// A missing numeric attribute reads as 0.
int32_t intAttribute(const char** attributes, const char* name) {
  const char* value = attribute(attributes, name);
  return value ? os::intValueOfText(value) : 0;
}

// Used for firstgid, spacing and margin; a missing attribute reads as 0.
uint32_t unsignedAttribute(const char** attributes, const char* name) {
  const char* value = attribute(attributes, name);
  return value ? static_cast<uint32_t>(os::integerValueOfText(value)) : 0;
}

// The integer part of a double, held within the 64-bit range (the file may hold any number).
int64_t integerPart(double value) {
  // NaN reads as 0. The bounds of 9.2e18 sit just below 2^63, so every value that reaches the cast
  // is in range: 1e19 gives INT64_MAX, and -3.7 gives -3 because the cast truncates toward zero.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

bool is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

std::string folderOf(const std::string& path) {
  // The part before the last slash: "maps/level.tmx" gives "maps", and a bare "level.tmx" gives
  // "", which pathInMap then leaves unprefixed.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// True for an absolute path or for any slash-separated part that is exactly "..": "a/../b" is
// caught, while "a/..b" and "..a" are not.
bool leavesFolder(const std::string& source) {
  if (!source.empty() && source[0] == '/') return true;
  size_t begin = 0;
  // The loop runs while begin <= size so that the part after the last slash, even an empty one, is
  // checked too; begin = size + 1 ends it.
  while (begin <= source.size()) {
    size_t end = source.find('/', begin);
    if (end == std::string::npos) end = source.size();
    if (std::string_view(source).substr(begin, end - begin) == "..") return true;
    begin = end + 1;
  }
  return false;
}

// Tile numbers are stored little-endian, four bytes each.
void toHostOrder(uint32_t* tiles, uint64_t count) {
  // Each element's four bytes are read before that element is overwritten, so the conversion works
  // in place: bytes 01 02 00 00 give GID 0x201 = 513 on any host.
  auto* bytes = reinterpret_cast<const unsigned char*>(tiles);
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* b = bytes + i * 4;
    const uint32_t gid = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    tiles[i] = gid;
  }
}

// Expat callbacks: the user data is the reader installed by parseXMLData, so each event reaches
// that reader's handler.
void XMLCALL onStart(void* reader, const XML_Char* name, const XML_Char** attributes) {
  static_cast<CCTMXMapInfo*>(reader)->startElement(name, attributes);
}
void XMLCALL onEnd(void* reader, const XML_Char* name) { static_cast<CCTMXMapInfo*>(reader)->endElement(name); }
void XMLCALL onCharacters(void* reader, const XML_Char* text, int length) {
  static_cast<CCTMXMapInfo*>(reader)->foundCharacters(text, length);
}

}  // namespace

CCTMXMapInfo* CCTMXMapInfo::formatWithTMXFile(const std::string& tmxFile) {
  return os::create<CCTMXMapInfo>([&](CCTMXMapInfo* m) { return m->initWithTMXFile(tmxFile); });
}

CCTMXMapInfo* CCTMXMapInfo::formatWithXML(const std::string& tmxString, const std::string& resourcePath) {
  return os::create<CCTMXMapInfo>([&](CCTMXMapInfo* m) { return m->initWithXML(tmxString, resourcePath); });
}

// Only capacities are reserved and the contents start empty. An empty tmxFile (text input) makes
// pathInMap fall back to resourcePath.
void CCTMXMapInfo::internalInit(const std::string& tmxFile, const std::string& resourcePath) {
  tilesets_.reserve(4);
  layers_.reserve(4);
  objectGroups_.reserve(4);
  filename_ = tmxFile;
  resources_ = resourcePath;
  currentString_.reserve(1024);
  storingCharacters_ = false;
  layerAttribs_ = TMXLayerAttribNone;
  parentElement_ = TMXPropertyNone;
}

bool CCTMXMapInfo::initWithTMXFile(const std::string& tmxFile) {
  internalInit(tmxFile, "");
  return parseXMLFile(tmxFile);
}

bool CCTMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
  internalInit("", resourcePath);
  return parseXMLData(tmxString.data(), tmxString.size());
}

bool CCTMXMapInfo::parseXMLFile(const std::string& path) {
  const std::string fullPath = CCFileUtils::fullPathFromRelativePath(path);
  unsigned char* data = nullptr;
  const int64_t length = ccLoadFileIntoMemory(fullPath.c_str(), &data);
  if (length < 0) {
    CCLOG("TMX: cannot read %s", path.c_str());
    // Reads as a map without tile sets, which the tiled map refuses.
    return true;
  }
  // parseXMLData is done with the buffer when it returns, so the buffer is freed here whatever the
  // result.
  const bool parsed = parseXMLData(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  std::free(data);
  return parsed;
}

bool CCTMXMapInfo::parseXMLData(const char* data, size_t length) {
  // XML_Parse takes the length as an int, so a longer document cannot be passed in one call.
  if (length > static_cast<size_t>(INT32_MAX)) {
    CCLOG("Error parsing TMX data: the document is too large.");
    return false;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    CCLOG("Error parsing TMX data: no memory for the parser.");
    return false;
  }
  // Saves the enclosing parser: during an external tile set this call is nested inside the map's
  // parse, and parser_ is restored below so that refuse() and startTileset stop the right parser.
  void* outer = parser_;
  parser_ = parser;
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onCharacters);

  // One call with isFinal set parses the whole buffer. A stop from refuse() also ends in an error
  // status (aborted), so the error is logged only when nothing has been refused yet, which keeps
  // it to one log line.
  const bool ok = XML_Parse(parser, data, static_cast<int>(length), 1) != XML_STATUS_ERROR;
  if (!ok && !refused_) {
    CCLOG("Error parsing TMX data: %s at line %lu.", XML_ErrorString(XML_GetErrorCode(parser)),
          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    refused_ = true;
  }
  XML_ParserFree(parser);
  parser_ = outer;
  // A refusal from any nested parse also lands here, because refused_ is shared.
  if (refused_) return false;

  // Outermost document: every layer must have come with its tile numbers.
  if (!outer) {
    // Checked only for the map document itself, once all its elements are read. A layer with no
    // data child keeps null tiles and fails the map here.
    for (const auto& layer : layers_) {
      if (!layer->tiles()) {
        CCLOG("TMX: layer \"%s\" has no tile data", layer->name().c_str());
        return false;
      }
    }
  }
  return true;
}

void CCTMXMapInfo::refuse(const std::string& line) {
  // Only the first refusal is logged, and later ones return at once. Stopping without resume makes
  // XML_Parse return an error, which parseXMLData does not log again.
  if (refused_) return;
  CCLOG("%s", line.c_str());
  refused_ = true;
  // This stops only the innermost parser; when that parser belongs to an external tile set,
  // startTileset stops the map's parser in turn.
  if (parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

std::string CCTMXMapInfo::pathInMap(const std::string& source) {
  // The empty string returned on refusal is never used, because both callers check refused_ first.
  if (leavesFolder(source)) {
    refuse(os::format("TMX: source \"%s\" is refused: absolute, or outside the map's folder", source.c_str()));
    return "";
  }
  // Text maps join paths to resourcePath, and file maps to the map file's folder. filename_ stays
  // the map's while an external tile set is read, so that set's image paths are joined to the
  // map's folder too. For example, "maps/level.tmx" with "tiles.png" gives "maps/tiles.png".
  const std::string folder = filename_.empty() ? resources_ : folderOf(filename_);
  return folder.empty() ? source : folder + "/" + source;
}

// ---- Elements

void CCTMXMapInfo::startElement(const char* name, const char** attributes) {
  if (refused_) return;

  if (is(name, "map")) {
    // An unknown or missing orientation keeps the current value, which is orthogonal by default.
    if (const char* orientation = attribute(attributes, "orientation")) {
      if (is(orientation, "orthogonal")) {
        orientation_ = CCTMXOrientationOrtho;
      } else if (is(orientation, "isometric")) {
        orientation_ = CCTMXOrientationIso;
      } else if (is(orientation, "hexagonal")) {
        orientation_ = CCTMXOrientationHex;
      } else {
        CCLOG("TMXFomat: Unsupported orientation: %s", orientation);
      }
    }
    mapSize_ = CGSizeMake(intAttribute(attributes, "width"), intAttribute(attributes, "height"));
    tileSize_ = CGSizeMake(intAttribute(attributes, "tilewidth"), intAttribute(attributes, "tileheight"));
    // Properties met until the map closes, or until another element sets parentElement_, go to the
    // map's own dictionary.
    parentElement_ = TMXPropertyMap;

  } else if (is(name, "tileset")) {
    startTileset(attributes);

  } else if (is(name, "tile")) {
    // With no tile set to number it, the tile's properties are dropped, because addProperty sees
    // TMXPropertyNone.
    if (tilesets_.empty()) {
      CCLOG("TMX: a tile outside any tile set is skipped");
      parentElement_ = TMXPropertyNone;
      return;
    }
    // Tile ids are local to the last tile set: firstgid 1 and id 5 give GID 6. For an external
    // set, the last tile set is the one its own document just added, carrying the referring
    // element's firstgid.
    parentGID_ = tilesets_.back()->firstGid() + static_cast<uint32_t>(intAttribute(attributes, "id"));
    // A repeated tile element for the same GID starts its properties over.
    tileProperties_[parentGID_] = os::ValueDictionary();
    parentElement_ = TMXPropertyTile;

  } else if (is(name, "layer")) {
    os::Ref<CCTMXLayerInfo> layer = CCTMXLayerInfo::layerInfo();
    const char* layerName = attribute(attributes, "name");
    layer->setName(layerName ? layerName : "");
    layer->setLayerSize(CGSizeMake(intAttribute(attributes, "width"), intAttribute(attributes, "height")));
    const char* visible = attribute(attributes, "visible");
    // Only the exact text "0" hides the layer; a missing attribute or any other value leaves it
    // visible.
    layer->setVisible(!(visible && is(visible, "0")));
    if (const char* opacity = attribute(attributes, "opacity")) {
      // Opacity in the file is a fraction: "0.5" gives 127.5, which is truncated to 127. Values
      // outside 0..1 clamp to 0 or 255, and NaN reads as 0.
      const double alpha = 255 * os::doubleValueOfText(opacity);
      layer->setOpacity(static_cast<uint8_t>(std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 255.0)));
    } else {
      layer->setOpacity(255);
    }
    layer->setOffset(CGPointMake(intAttribute(attributes, "x"), intAttribute(attributes, "y")));
    layers_.push_back(layer);
    parentElement_ = TMXPropertyLayer;

  } else if (is(name, "objectgroup")) {
    os::Ref<CCTMXObjectGroup> group = CCTMXObjectGroup::objectGroup();
    const char* groupName = attribute(attributes, "name");
    group->setGroupName(groupName ? groupName : "");
    // The group's x and y count tiles and are turned into pixels with the map's tile size, which
    // stays zero unless the map element came first. With x = 2 and 32-pixel tiles the offset is
    // 64.
    group->setPositionOffset(CGPointMake(intAttribute(attributes, "x") * tileSize_.width,
                                         intAttribute(attributes, "y") * tileSize_.height));
    objectGroups_.push_back(group);
    parentElement_ = TMXPropertyObjectGroup;

  } else if (is(name, "image")) {
    // An image belongs to the last tile set read; without one it is dropped.
    if (tilesets_.empty()) {
      CCLOG("TMX: an image outside any tile set is skipped");
      return;
    }
    const char* source = attribute(attributes, "source");
    const std::string path = pathInMap(source ? source : "");
    if (!refused_) tilesets_.back()->setSourceImage(path);

  } else if (is(name, "data")) {
    startData(attributes);

  } else if (is(name, "object")) {
    addObject(attributes);

  } else if (is(name, "property")) {
    addProperty(attributes);
  }
}

void CCTMXMapInfo::startTileset(const char** attributes) {
  // A tileset with "source" is a reference. The referenced document is parsed in place, and its
  // own tileset element creates the entry below.
  if (const char* source = attribute(attributes, "source")) {
    // Only one level of reference is followed; a reference inside a referenced set is refused.
    if (inExternalTileset_) {
      refuse(os::format("TMX: the external tile set names another (\"%s\"): refused", source));
      return;
    }
    const std::string path = pathInMap(source);
    if (refused_) return;
    const std::string fullPath = CCFileUtils::fullPathFromRelativePath(path);
    unsigned char* data = nullptr;
    const int64_t length = ccLoadFileIntoMemory(fullPath.c_str(), &data);
    if (length < 0) {
      refuse(os::format("TMX: cannot read the tile set %s", path.c_str()));
      return;
    }
    // Set around the nested parse so that the inner tileset takes firstgid from this referring
    // element rather than from its own document. It is reset afterwards so that later inline sets
    // read their own.
    inExternalTileset_ = true;
    externalFirstGid_ = unsignedAttribute(attributes, "firstgid");
    const bool parsed = parseXMLData(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    inExternalTileset_ = false;
    std::free(data);
    // A failure inside the tile set stops this document as well.
    if (!parsed && parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
    return;
  }

  os::Ref<CCTMXTilesetInfo> tileset = CCTMXTilesetInfo::tilesetInfo();
  const char* setName = attribute(attributes, "name");
  tileset->setName(setName ? setName : "");
  tileset->setFirstGid(inExternalTileset_ ? externalFirstGid_ : unsignedAttribute(attributes, "firstgid"));
  tileset->setSpacing(unsignedAttribute(attributes, "spacing"));
  tileset->setMargin(unsignedAttribute(attributes, "margin"));
  tileset->setTileSize(CGSizeMake(intAttribute(attributes, "tilewidth"), intAttribute(attributes, "tileheight")));
  // Elements read later, such as tile and image, attach to this set through tilesets_.back().
  tilesets_.push_back(tileset);
}

void CCTMXMapInfo::startData(const char** attributes) {
  const char* encoding = attribute(attributes, "encoding");
  const char* compression = attribute(attributes, "compression");
  // TMXLayerAttribNone is a bit of its own, not 0, so the flags are tested by mask and never
  // compared with None.
  layerAttribs_ = TMXLayerAttribNone;
  // Only base64 data collects character text; with any other encoding the data is refused below.
  if (encoding && is(encoding, "base64")) {
    layerAttribs_ |= TMXLayerAttribBase64;
    storingCharacters_ = true;
  }
  if (compression) {
    if (is(compression, "gzip")) {
      layerAttribs_ |= TMXLayerAttribGzip;
    } else if (is(compression, "zlib")) {
      layerAttribs_ |= TMXLayerAttribZlib;
    } else {
      refuse("TMX: unsupported compression method");
      return;
    }
  }
  if (!(layerAttribs_ & TMXLayerAttribBase64)) {
    refuse("TMX tile map: Only base64 and/or gzip/zlib maps are supported");
  }
}

void CCTMXMapInfo::endData() {
  if (!(layerAttribs_ & TMXLayerAttribBase64)) return;
  storingCharacters_ = false;
  std::string text;
  // The swap hands the collected text over and leaves currentString_ empty for the next layer's
  // data.
  text.swap(currentString_);
  currentString_.reserve(1024);
  if (layers_.empty()) {
    CCLOG("TMX: layer data outside any layer is skipped");
    return;
  }
  CCTMXLayerInfo* layer = layers_.back();
  const char* layerName = layer->name().c_str();

  // The layer node expects exactly width × height tile numbers. Counted in 64 bits; a layer of more than the
  // inflater's limit would be refused by it anyway.
  const int64_t width = static_cast<int64_t>(layer->layerSize().width);
  const int64_t height = static_cast<int64_t>(layer->layerSize().height);
  // A zero or negative size, such as a missing width, has no cells to decode and is refused.
  if (width < 1 || height < 1) {
    refuse(os::format("TMX: layer \"%s\" is %lld x %lld cells: at least 1 x 1 expected", layerName,
                      static_cast<long long>(width), static_cast<long long>(height)));
    return;
  }
  // Both factors are at least 1 and come from 32-bit attributes, so the product fits in 64 bits. A
  // 10 x 8 layer has 80 cells and needs 320 bytes.
  const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Keeps expected, the byte count cells * 4, within the inflater's maximum output.
  if (cells > ccInflateMaximumOutput / 4) {
    refuse(os::format("TMX: layer \"%s\" of %llu cells is too large", layerName,
                      static_cast<unsigned long long>(cells)));
    return;
  }
  const uint64_t expected = cells * 4;

  // base64DecodeAlloc takes a 32-bit length.
  if (text.size() > UINT32_MAX) {
    refuse(os::format("TMX: layer data of \"%s\" is too long", layerName));
    return;
  }
  unsigned char* decoded = nullptr;
  const uint32_t decodedLength = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(text.data()),
                                                   static_cast<uint32_t>(text.size()), &decoded);
  if (!decoded) {
    refuse(os::format("TMX: layer data of \"%s\" is not base64", layerName));
    return;
  }

  unsigned char* tiles = decoded;
  uint64_t length = decodedLength;
  if (layerAttribs_ & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
    unsigned char* inflated = nullptr;
    // The inflated size must equal expected exactly, so data for a different layer size is refused
    // even when it inflates cleanly.
    length = ccInflateBufferWithSizeHint(decoded, decodedLength, &inflated, static_cast<int32_t>(expected));
    // The decoded buffer is freed in both outcomes; from here on only inflated is owned.
    std::free(decoded);
    tiles = inflated;
    if (length != expected) {
      std::free(inflated);
      refuse(os::format("CCTMXXMLParser: Hint failed! Layer \"%s\" inflates to %llu bytes, %llu expected", layerName,
                        static_cast<unsigned long long>(length), static_cast<unsigned long long>(expected)));
      return;
    }
  } else if (length != expected) {
    std::free(decoded);
    refuse(os::format("TMX: layer data of \"%s\" decodes to %llu bytes, %llu expected", layerName,
                      static_cast<unsigned long long>(length), static_cast<unsigned long long>(expected)));
    return;
  }

  // The buffer is reused in place as the tile numbers, and the layer info holds it from here (see
  // setOwnTiles in the tiled map).
  auto* gids = reinterpret_cast<uint32_t*>(tiles);
  toHostOrder(gids, cells);
  layer->setTiles(gids);
}

void CCTMXMapInfo::addObject(const char** attributes) {
  // An object needs a group to belong to; without one, the object and its properties are dropped.
  if (objectGroups_.empty()) {
    CCLOG("TMX: an object outside any object group is skipped");
    parentElement_ = TMXPropertyNone;
    return;
  }
  CCTMXObjectGroup* group = objectGroups_.back();
  os::ValueDictionary object;
  if (const char* objectName = attribute(attributes, "name")) object.set("name", objectName);
  if (const char* type = attribute(attributes, "type")) object.set("type", type);

  const CGPoint offset = group->positionOffset();
  // x is the group's pixel offset plus the object's x, cut to an integer.
  object.set("x", integerPart(offset.x + intAttribute(attributes, "x")));
  // The file counts y downwards to the object's top edge; the engine upwards to its bottom edge.
  const int64_t top = integerPart(offset.y + intAttribute(attributes, "y"));
  // Example: a map 10 tiles of 32 pixels high is 320 pixels tall. An object at y 64 with height
  // 32, in a group without offset, gets y = 320 - 64 - 32 = 224.
  object.set("y", integerPart(mapSize_.height * tileSize_.height - static_cast<double>(top) -
                              intAttribute(attributes, "height")));
  // Width and height are kept as the file's text, unlike x and y.
  if (const char* width = attribute(attributes, "width")) object.set("width", width);
  if (const char* height = attribute(attributes, "height")) object.set("height", height);
  group->objects().push_back(std::move(object));
  parentElement_ = TMXPropertyObject;
}

void CCTMXMapInfo::addProperty(const char** attributes) {
  os::ValueDictionary* dictionary = nullptr;
  // The owner is the element that last set parentElement_. With None, or when the owner's list is
  // empty, the property is dropped.
  switch (parentElement_) {
    case TMXPropertyMap:
      dictionary = &properties_;
      break;
    case TMXPropertyLayer:
      if (!layers_.empty()) dictionary = &layers_.back()->properties();
      break;
    case TMXPropertyObjectGroup:
      if (!objectGroups_.empty()) dictionary = &objectGroups_.back()->properties();
      break;
    case TMXPropertyObject:
      if (!objectGroups_.empty() && !objectGroups_.back()->objects().empty()) {
        dictionary = &objectGroups_.back()->objects().back();
      }
      break;
    case TMXPropertyTile:
      // The entry for parentGID_ was already made when its tile element started.
      dictionary = &tileProperties_[parentGID_];
      break;
    default:
      break;
  }
  if (!dictionary) return;
  const char* key = attribute(attributes, "name");
  const char* value = attribute(attributes, "value");
  // A property without a name is ignored, and one without a value removes that name from the
  // owner's dictionary.
  if (!key) return;
  if (value) {
    dictionary->set(key, value);
  } else {
    dictionary->remove(key);
  }
}

void CCTMXMapInfo::endElement(const char* name) {
  if (refused_) return;
  if (is(name, "data")) {
    endData();
  } else if (is(name, "map") || is(name, "layer") || is(name, "objectgroup") || is(name, "object")) {
    // Only these elements clear the owner. Closing an object returns to None rather than to its
    // group, and closing a tile or tile set leaves parentElement_ as it was.
    parentElement_ = TMXPropertyNone;
  }
}

void CCTMXMapInfo::foundCharacters(const char* text, int length) {
  // Expat may split text across several calls, so the pieces are appended; text is kept only
  // inside base64 data.
  if (storingCharacters_ && !refused_) currentString_.append(text, static_cast<size_t>(length));
}
