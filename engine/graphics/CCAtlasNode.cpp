/*
 * Builds a node that draws a run of quads cut from a grid of equal tiles in one image.
 * Initialisation goes in a fixed order: it converts the tile size to pixels, loads the tile image
 * into a texture atlas, lets that texture choose the blend function and whether opacity scales the
 * colour, and then counts the tiles that fit. Drawing applies one colour and one blend function to
 * the first quadsToDraw quads. The colour and opacity setters keep the drawn colour in step with
 * the colour that was set.
 */
#include "engine/graphics/CCAtlasNode.h"

#include <cmath>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

CCAtlasNode* CCAtlasNode::atlasWithTileFile(const std::string& tile, uint64_t tileWidth, uint64_t tileHeight,
                                            uint64_t itemsToRender) {
  return os::create<CCAtlasNode>(
      [&](CCAtlasNode* n) { return n->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender); });
}

bool CCAtlasNode::initWithTileFile(const std::string& tile, uint64_t tileWidth, uint64_t tileHeight,
                                   uint64_t itemsToRender) {
  if (!CCNode::init()) return false;
  const double scale = ccContentScaleFactor;
  // Tile sizes become pixels and are truncated. A 16-point tile at scale 2 gives 32 pixels, and a
  // 0.4-pixel result becomes 0, which the check below refuses.
  itemWidth_ = static_cast<uint64_t>(static_cast<double>(tileWidth) * scale);
  itemHeight_ = static_cast<uint64_t>(static_cast<double>(tileHeight) * scale);
  if (itemWidth_ == 0 || itemHeight_ == 0) {
    CCLOG("CCAtlasNode: tiles of %s must be at least one pixel wide and high", tile.c_str());
    return false;
  }

  opacity_ = 255;
  color_ = colorUnmodified_ = ccWHITE;
  opacityModifyRGB_ = true;
  blendFunc_ = ccBlendFunc{CC_BLEND_SRC, CC_BLEND_DST};

  CCTextureAtlas* atlas = os::create<CCTextureAtlas>(
      [&](CCTextureAtlas* a) { return a->initWithFile(tile, itemsToRender); });
  if (!atlas) return false;
  textureAtlas_ = atlas;

  // These two calls read the texture through textureAtlas_, so they must come after it is set.
  updateBlendFunc();
  updateOpacityModifyRGB();
  // The division needs both item sizes to be non-zero, which the check above ensures.
  calculateMaxItems();
  quadsToDraw_ = itemsToRender;
  return true;
}

void CCAtlasNode::calculateMaxItems() {
  CGSize s = textureAtlas_->texture()->contentSizeInPixels();
  // Partial tiles are dropped: a 100-pixel-high image with 32-pixel tiles gives 3 rows.
  itemsPerColumn_ = static_cast<uint64_t>(s.height / static_cast<double>(itemHeight_));
  itemsPerRow_ = static_cast<uint64_t>(s.width / static_cast<double>(itemWidth_));
}

void CCAtlasNode::updateAtlasValues() {
  CCAssert(false, "CCAtlasNode:Abstract: updateAtlasValue not overriden");
}

void CCAtlasNode::draw() {
  CCNode::draw();
  // Per-vertex colours are switched off so the single glColor below tints every quad. The state is
  // turned back on after drawing.
  glDisableClientState(GL_COLOR_ARRAY);
  glColor4ub(color_.r, color_.g, color_.b, opacity_);

  // The GL blend state changes only when this node's blend differs from the default, and it is
  // restored afterwards.
  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);

  textureAtlas_->drawNumberOfQuads(quadsToDraw_, 0);

  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
  glEnableClientState(GL_COLOR_ARRAY);
}

// With opacityModifyRGB, color_ holds the scaled value, so the colour as set is answered instead.
ccColor3B CCAtlasNode::color() const { return opacityModifyRGB_ ? colorUnmodified_ : color_; }

void CCAtlasNode::setColor(ccColor3B color) {
  color_ = colorUnmodified_ = color;
  noteSceneChange();
  if (opacityModifyRGB_) {
    // The arithmetic is done in int, so there is no overflow. Red 200 at opacity 128 gives
    // 200*128/255 = 100.
    color_.r = static_cast<uint8_t>(color.r * opacity_ / 255);
    color_.g = static_cast<uint8_t>(color.g * opacity_ / 255);
    color_.b = static_cast<uint8_t>(color.b * opacity_ / 255);
  }
}

void CCAtlasNode::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  noteSceneChange();
  // The colour is scaled again from the unscaled value, so repeated opacity changes do not
  // compound.
  if (opacityModifyRGB_) setColor(colorUnmodified_);
}

void CCAtlasNode::setOpacityModifyRGB(bool modify) {
  // The colour is read before the flag flips, so color() takes it from the field that matches the
  // old mode.
  ccColor3B oldColor = color();
  opacityModifyRGB_ = modify;
  setColor(oldColor);
}

void CCAtlasNode::updateOpacityModifyRGB() {
  CCTexture2D* t = texture();
  opacityModifyRGB_ = t && t->hasPremultipliedAlpha();
}

void CCAtlasNode::updateBlendFunc() {
  CCTexture2D* t = texture();
  if (!t || !t->hasPremultipliedAlpha()) {
    // A texture without premultiplied alpha gets ordinary alpha blending. A premultiplied one
    // keeps the current blendFunc_.
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  }
}

CCTexture2D* CCAtlasNode::texture() const { return textureAtlas_ ? textureAtlas_->texture() : nullptr; }

void CCAtlasNode::setTexture(CCTexture2D* texture) {
  // This needs textureAtlas_ to exist.
  textureAtlas_->setTexture(texture);
  updateBlendFunc();
  updateOpacityModifyRGB();
}
