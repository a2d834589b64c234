/*
 * Locates tiles within a tile set's image using its tile size, spacing and margin.
 */
#include "engine/effects/CCTMXTilesetInfo.h"

#include <cmath>

uint64_t CCTMXTilesetInfo::tilesPerRow() const {
  const double step = tileSize_.width + spacing_;
  if (!(step > 0)) return 0;
  // Example: an image 100 wide with margin 2, spacing 2 and tiles 32 wide gives floor(98 / 34) = 2
  // per row.
  const double across = std::floor((imageSize_.width - 2.0 * margin_ + spacing_) / step);
  if (!(across >= 1)) return 0;
  return static_cast<uint64_t>(across);
}

CGRect CCTMXTilesetInfo::rectForGID(uint32_t gid) const {
  const uint64_t perRow = tilesPerRow();
  if (perRow == 0) return CGRectZero;
  // With 2 per row, firstgid + 3 lands at row 1, column 1.
  const uint32_t index = (gid & kCCTMXFlipedMask) - firstGid_;
  const uint64_t row = index / perRow;
  const uint64_t column = index % perRow;
  return CGRectMake(static_cast<double>(column) * (tileSize_.width + spacing_) + margin_,
                    static_cast<double>(row) * (tileSize_.height + spacing_) + margin_, tileSize_.width,
                    tileSize_.height);
}
