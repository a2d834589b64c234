/*
 * Builds a tile-map node from a 24-bit TGA layout image. It loads the image, counts the cells
 * whose red byte is non-zero, and sizes the atlas for exactly that many quads. It then writes one
 * quad per such cell and records each cell's quad index under an "x,y" key. setTile edits the
 * image in place and uses that key table to redraw the matching quad, while tileAt reads the image
 * directly. The image in tgaInfo_ belongs to this node: it is freed on reload, in releaseMap and
 * in the destructor, and after releaseMap the asserts in tileAt and setTile fail.
 */
#include "engine/effects/CCTileMapAtlas.h"

#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

CCTileMapAtlas* CCTileMapAtlas::tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                         int32_t tileWidth, int32_t tileHeight) {
  return os::create<CCTileMapAtlas>(
      [&](CCTileMapAtlas* t) { return t->initWithTileFile(tile, mapFile, tileWidth, tileHeight); });
}

bool CCTileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int32_t tileWidth,
                                      int32_t tileHeight) {
  // The order matters: the map must be loaded before its cells are counted, and the count must
  // exist before the base init, because it becomes the atlas capacity.
  if (!loadTGAfile(mapFile)) return false;
  calculateItemsToRender();
  if (!CCAtlasNode::initWithTileFile(tile, static_cast<uint64_t>(tileWidth), static_cast<uint64_t>(tileHeight),
                                     static_cast<uint64_t>(itemsToRender_))) {
    return false;
  }
  // Checked before any quad is written, because updateAtlasValueAt divides the tile number by
  // itemsPerRow_.
  if (itemsPerRow_ == 0) {
    CCLOG("TileMapAtlas: the tile image %s is narrower than one tile", tile.c_str());
    return false;
  }
  // The table must exist before updateAtlasValues fills it; itemsToRender_ is only a bucket-count
  // hint.
  posToAtlasIndex_ = std::make_unique<std::unordered_map<std::string, uint64_t>>(itemsToRender_);
  updateAtlasValues();
  // The node covers every cell, empty or not: for example, 32-pixel tiles on a 10×8 map give
  // 320×256.
  setContentSize(CGSizeMake(static_cast<double>(itemWidth_ * tgaInfo_->width),
                            static_cast<double>(itemHeight_ * tgaInfo_->height)));
  return true;
}

CCTileMapAtlas::~CCTileMapAtlas() { ccFreeTGAImage(tgaInfo_); }

bool CCTileMapAtlas::loadTGAfile(const std::string& file) {
  CCAssert(!file.empty(), "file must be non-nil");
  const std::string path = CCFileUtils::fullPathFromRelativePath(file);
  // Frees any earlier map, so that a second load replaces the image instead of leaking it.
  ccFreeTGAImage(tgaInfo_);
  tgaInfo_ = ccLoadTGAFile(path.c_str());
  // A null result has no status of its own, so the log reports TGA_ERROR_MEMORY for it. Resetting
  // to nullptr leaves the node with no map at all.
  if (!tgaInfo_ || tgaInfo_->status != TGA_OK) {
    CCLOG("TileMapAtlasLoadTGA: TileMapAtas cannot load TGA file %s (status %d)", file.c_str(),
          tgaInfo_ ? tgaInfo_->status : TGA_ERROR_MEMORY);
    ccFreeTGAImage(tgaInfo_);
    tgaInfo_ = nullptr;
    return false;
  }
  // Cells are read three bytes at a time: any other depth would be read past (or beside) its pixels.
  if (tgaInfo_->pixelDepth != 24) {
    CCLOG("TileMapAtlasLoadTGA: TileMapAtas cannot load TGA file %s: %d bits per pixel, 24 expected", file.c_str(),
          tgaInfo_->pixelDepth);
    ccFreeTGAImage(tgaInfo_);
    tgaInfo_ = nullptr;
    return false;
  }
  return true;
}

// The comma keeps the positions apart: (1,23) gives "1,23" and (12,3) gives "12,3".
std::string CCTileMapAtlas::keyFor(int32_t x, int32_t y) { return os::format("%d,%d", x, y); }

// Rows are width pixels of 3 bytes each, so in a map 10 wide, cell (2,1) starts at byte (2 +
// 1·10)·3 = 36. There is no bounds check; callers keep x and y inside the map.
const unsigned char* CCTileMapAtlas::cell(int32_t x, int32_t y) const {
  return tgaInfo_->pixels + (static_cast<size_t>(x) + static_cast<size_t>(y) * tgaInfo_->width) * 3;
}

void CCTileMapAtlas::calculateItemsToRender() {
  CCAssert(tgaInfo_ != nullptr, "tgaInfo must be non-nil");
  itemsToRender_ = 0;
  for (int32_t x = 0; x < tgaInfo_->width; ++x) {
    for (int32_t y = 0; y < tgaInfo_->height; ++y) {
      // A red byte of 0 marks an empty cell; the green and blue bytes do not matter for the count.
      if (cell(x, y)[0] != 0) itemsToRender_++;
    }
  }
}

// With x outer and y inner, indices run column by column: in a full 2×2 map, (0,0)=0, (0,1)=1,
// (1,0)=2 and (1,1)=3.
void CCTileMapAtlas::updateAtlasValues() {
  CCAssert(tgaInfo_ != nullptr, "tgaInfo must be non-nil");
  uint64_t total = 0;
  for (int32_t x = 0; x < tgaInfo_->width; ++x) {
    for (int32_t y = 0; y < tgaInfo_->height; ++y) {
      // Stops at the counted capacity, so no quad index ever reaches itemsToRender_.
      if (total >= static_cast<uint64_t>(itemsToRender_)) return;
      const unsigned char* p = cell(x, y);
      if (p[0] == 0) continue;
      // The CGSize carries the cell position, with width as x and height as y.
      updateAtlasValueAt(CGSizeMake(x, y), ccc3(p[0], p[1], p[2]), total);
      (*posToAtlasIndex_)[keyFor(x, y)] = total;
      total++;
    }
  }
}

void CCTileMapAtlas::updateAtlasValueAt(CGSize pos, ccColor3B value, uint64_t index) {
  const int64_t x = static_cast<int64_t>(pos.width);
  const int64_t y = static_cast<int64_t>(pos.height);
  const int64_t iw = static_cast<int64_t>(itemWidth_);
  const int64_t ih = static_cast<int64_t>(itemHeight_);
  // The red byte is the tile number, read left to right and then down the tile image: with 8 tiles
  // per row, tile 19 is row 2, column 3.
  const int64_t row = value.r / static_cast<int64_t>(itemsPerRow_);
  const int64_t col = value.r % static_cast<int64_t>(itemsPerRow_);

  CCTexture2D* texture = textureAtlas_->texture();
  const float textureWide = static_cast<float>(texture->pixelsWide());
  const float textureHigh = static_cast<float>(texture->pixelsHigh());
  // Each edge is inset by half a texel so that neighbouring tiles do not bleed in. With 32-pixel
  // tiles in a 256-wide texture, column 3 spans texels 96.5 to 127.5, which is u from 193/512 to
  // 255/512.
  const float left = static_cast<float>(2 * col * iw + 1) / (2 * textureWide);
  const float right = left + static_cast<float>(iw * 2 - 2) / (2 * textureWide);
  const float top = static_cast<float>(2 * row * ih + 1) / (2 * textureHigh);
  const float bottom = top + static_cast<float>(ih * 2 - 2) / (2 * textureHigh);

  ccV3F_C4B_T2F_Quad quad{};
  quad.tl.texCoords = ccTex2F{left, top};
  quad.tr.texCoords = ccTex2F{right, top};
  quad.bl.texCoords = ccTex2F{left, bottom};
  quad.br.texCoords = ccTex2F{right, bottom};
  // Vertex y grows upward, so cell (x,0) is the bottom row. The tile image's top (the smaller v)
  // goes to the quad's upper edge.
  quad.bl.vertices = ccVertex3F{static_cast<float>(x * iw), static_cast<float>(y * ih), 0};
  quad.br.vertices = ccVertex3F{static_cast<float>(x * iw + iw), static_cast<float>(y * ih), 0};
  quad.tl.vertices = ccVertex3F{static_cast<float>(x * iw), static_cast<float>(y * ih + ih), 0};
  quad.tr.vertices = ccVertex3F{static_cast<float>(x * iw + iw), static_cast<float>(y * ih + ih), 0};
  const ccColor4B white = ccc4(255, 255, 255, 255);
  // Opaque white, so the texture's own colours are drawn unchanged.
  quad.tl.colors = quad.tr.colors = quad.bl.colors = quad.br.colors = white;
  textureAtlas_->updateQuad(&quad, index);
}

ccColor3B CCTileMapAtlas::tileAt(CGSize pos) const {
  CCAssert(tgaInfo_ != nullptr, "tgaInfo must not be nil");
  CCAssert(pos.width >= 0 && pos.width < tgaInfo_->width, "Invalid position.x");
  CCAssert(pos.height >= 0 && pos.height < tgaInfo_->height, "Invalid position.y");
  // Fractional positions are truncated to whole cells.
  const unsigned char* p = cell(static_cast<int32_t>(pos.width), static_cast<int32_t>(pos.height));
  return ccc3(p[0], p[1], p[2]);
}

void CCTileMapAtlas::setTile(ccColor3B tile, CGSize pos) {
  CCAssert(tgaInfo_ != nullptr, "tgaInfo must not be nil");
  CCAssert(posToAtlasIndex_ != nullptr, "posToAtlasIndex must not be nil");
  CCAssert(pos.width >= 0 && pos.width < tgaInfo_->width, "Invalid position.x");
  CCAssert(pos.height >= 0 && pos.height < tgaInfo_->height, "Invalid position.y");
  CCAssert(tile.r != 0, "R component must be non 0");

  const int32_t x = static_cast<int32_t>(pos.width);
  const int32_t y = static_cast<int32_t>(pos.height);
  auto* p = const_cast<unsigned char*>(cell(x, y));
  // An empty cell has neither a quad nor a key, so it cannot be filled. The assert on the red byte
  // keeps a filled cell from becoming empty, so the quad count stays the same.
  if (p[0] == 0) return;  // empty when loaded: the atlas has no quad for it
  p[0] = tile.r;
  p[1] = tile.g;
  p[2] = tile.b;
  auto found = posToAtlasIndex_->find(keyFor(x, y));
  // A cell with no recorded index is updated in the image but not redrawn.
  if (found != posToAtlasIndex_->end()) updateAtlasValueAt(pos, tile, found->second);
}

void CCTileMapAtlas::releaseMap() {
  ccFreeTGAImage(tgaInfo_);
  tgaInfo_ = nullptr;
  // The quads already written remain in the texture atlas; only the image and the index go.
  posToAtlasIndex_.reset();
}
