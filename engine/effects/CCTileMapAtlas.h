#pragma once
// A simple tile map whose layout is a 24-bit TGA image: every pixel is one cell, and its red byte names the tile
// of the tile image drawn there (0 = empty). Cell (x, y) counts from the bottom left. One quad per non-empty cell,
// counted before the atlas is made, written column by column; only cells that held a tile when the map was loaded
// can show one. A map image that does not load or is not 24 bits per pixel, or a tile image narrower than one
// tile, yields no node (with a log line).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/graphics/CCAtlasNode.h"
#include "engine/support/TGAlib.h"
#include "os/foundation/Geometry.h"

class CCTileMapAtlas : public CCAtlasNode {
 public:
  static CCTileMapAtlas* tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                  int32_t tileWidth, int32_t tileHeight);
  using CCAtlasNode::initWithTileFile;
  virtual bool initWithTileFile(const std::string& tile, const std::string& mapFile, int32_t tileWidth,
                                int32_t tileHeight);

  // The cell's colour (red selects the tile). Asserts "tgaInfo must not be nil", "Invalid position.x",
  // "Invalid position.y".
  ccColor3B tileAt(CGSize pos) const;
  // Rewrites a non-empty cell; an empty one stays empty. Asserts as tileAt, plus "posToAtlasIndex must not be
  // nil" and "R component must be non 0".
  void setTile(ccColor3B tile, CGSize pos);
  // Drops the map image and the index; the quads still draw.
  void releaseMap();

  // Answers false (logged) when the file is missing, not a TGA, or not 24 bits per pixel.
  bool loadTGAfile(const std::string& file);
  void calculateItemsToRender();
  void updateAtlasValues() override;
  void updateAtlasValueAt(CGSize pos, ccColor3B value, uint64_t index);

  const ccTGAImage* tgaInfo() const { return tgaInfo_; }
  int32_t itemsToRender() const { return itemsToRender_; }

 protected:
  ~CCTileMapAtlas() override;

 private:
  static std::string keyFor(int32_t x, int32_t y);
  const unsigned char* cell(int32_t x, int32_t y) const;

  ccTGAImage* tgaInfo_ = nullptr;
  std::unique_ptr<std::unordered_map<std::string, uint64_t>> posToAtlasIndex_;
  int32_t itemsToRender_ = 0;
};
