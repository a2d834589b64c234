#pragma once
// One tile set of a tile map: the first tile number it covers, the tile size, and the image the tiles are cut
// from (row by row from the top left, with a margin around them and spacing between them).

#include <cstdint>
#include <string>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

// Flip bits of a map cell's tile number; the low 30 bits are the number itself.
inline constexpr uint32_t kCCTMXTileHorizontalFlag = 0x80000000u;
inline constexpr uint32_t kCCTMXTileVerticalFlag = 0x40000000u;
inline constexpr uint32_t kCCTMXFlipedMask = 0x3FFFFFFFu;

class CCTMXTilesetInfo : public os::Object {
 public:
  static CCTMXTilesetInfo* tilesetInfo() { return os::create<CCTMXTilesetInfo>([](CCTMXTilesetInfo*) { return true; }); }

  // The tile's rectangle in the image, in pixels (flip bits ignored). An image without one whole tile per row
  // answers an empty rectangle.
  CGRect rectForGID(uint32_t gid) const;
  // Whole tiles per image row; 0 when not even one fits.
  uint64_t tilesPerRow() const;

  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  uint32_t firstGid() const { return firstGid_; }
  void setFirstGid(uint32_t gid) { firstGid_ = gid; }
  CGSize tileSize() const { return tileSize_; }
  void setTileSize(CGSize size) { tileSize_ = size; }
  uint32_t spacing() const { return spacing_; }
  void setSpacing(uint32_t spacing) { spacing_ = spacing; }
  uint32_t margin() const { return margin_; }
  void setMargin(uint32_t margin) { margin_ = margin; }
  const std::string& sourceImage() const { return sourceImage_; }
  void setSourceImage(const std::string& path) { sourceImage_ = path; }
  CGSize imageSize() const { return imageSize_; }
  void setImageSize(CGSize size) { imageSize_ = size; }

 private:
  std::string name_;
  uint32_t firstGid_ = 0;
  CGSize tileSize_ = CGSizeZero;
  uint32_t spacing_ = 0;
  uint32_t margin_ = 0;
  std::string sourceImage_;
  CGSize imageSize_ = CGSizeZero;
};
