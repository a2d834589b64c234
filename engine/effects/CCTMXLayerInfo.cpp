/*
 * Frees the tile buffer, when owned, on destruction or when a different buffer replaces it.
 */
#include "engine/effects/CCTMXLayerInfo.h"

#include <cstdlib>

CCTMXLayerInfo::~CCTMXLayerInfo() {
  if (ownTiles_) std::free(tiles_);
}

void CCTMXLayerInfo::setTiles(uint32_t* tiles) {
  if (ownTiles_ && tiles_ != tiles) std::free(tiles_);
  tiles_ = tiles;
}
