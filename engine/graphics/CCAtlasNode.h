#pragma once
// The base of nodes drawn as a run of quads cut from one image divided into a grid of equal tiles. It owns a
// texture atlas of the tile image, knows the tile size in pixels and how many tiles fit across and down, and draws
// the first quadsToDraw quads in one colour with one blend function. Subclasses fill the quads in
// updateAtlasValues.

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/graphics/CCTextureAtlas.h"

class CCAtlasNode : public CCNode, public CCRGBAProtocol, public CCTextureProtocol {
 public:
  static CCAtlasNode* atlasWithTileFile(const std::string& tile, uint64_t tileWidth, uint64_t tileHeight,
                                        uint64_t itemsToRender);

  // Tile sizes in points. An image that cannot be loaded, or a tile that is less than a pixel wide or high,
  // yields no node (the latter with a log line).
  virtual bool initWithTileFile(const std::string& tile, uint64_t tileWidth, uint64_t tileHeight,
                                uint64_t itemsToRender);

  // Tiles across and down the image's content.
  void calculateMaxItems();
  // Fills the quads. Subclasses must override it: this one raises "CCAtlasNode:Abstract" /
  // "updateAtlasValue not overriden" (as an assertion with the text "CCAtlasNode:Abstract: updateAtlasValue not
  // overriden").
  virtual void updateAtlasValues();

  void draw() override;

  // CCRGBAProtocol: with opacityModifyRGB the drawing colour is the set colour scaled by the opacity.
  ccColor3B color() const override;
  void setColor(ccColor3B color) override;
  uint8_t opacity() const override { return opacity_; }
  void setOpacity(uint8_t opacity) override;
  void setOpacityModifyRGB(bool modify) override;
  bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }
  bool respondsToOpacityModifyRGB() const override { return true; }

  // CCTextureProtocol
  CCTexture2D* texture() const override;
  void setTexture(CCTexture2D* texture) override;
  ccBlendFunc blendFunc() const override { return blendFunc_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }

  CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
  void setTextureAtlas(CCTextureAtlas* atlas) {
    textureAtlas_ = atlas;
    noteSceneChange();
  }
  uint64_t quadsToDraw() const { return quadsToDraw_; }
  void setQuadsToDraw(uint64_t quads) {
    quadsToDraw_ = quads;
    noteSceneChange();
  }
  uint64_t itemsPerRow() const { return itemsPerRow_; }
  uint64_t itemsPerColumn() const { return itemsPerColumn_; }
  uint64_t itemWidth() const { return itemWidth_; }
  uint64_t itemHeight() const { return itemHeight_; }
  // The colour drawn with (after any opacity scaling).
  ccColor3B drawingColor() const { return color_; }

 protected:
  void updateBlendFunc();
  void updateOpacityModifyRGB();

  os::Ref<CCTextureAtlas> textureAtlas_;
  uint64_t itemsPerRow_ = 0;
  uint64_t itemsPerColumn_ = 0;
  uint64_t itemWidth_ = 0;
  uint64_t itemHeight_ = 0;
  uint64_t quadsToDraw_ = 0;
  ccBlendFunc blendFunc_{CC_BLEND_SRC, CC_BLEND_DST};
  uint8_t opacity_ = 255;
  ccColor3B color_ = ccWHITE;
  ccColor3B colorUnmodified_ = ccWHITE;
  bool opacityModifyRGB_ = false;
};
