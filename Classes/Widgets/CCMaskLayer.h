#pragma once
// The game's spotlight overlay: the window covered in a translucent colour except for rectangular holes. The cover
// is one solid colour layer per rectangle left when the holes are cut out of the window (merged where neighbours
// line up); a sprite hole also gets a copy of the sprite tinted in the mask colour, so that a cut-out image gives
// the hole its edge. Built once with begin, the holes, end; a second build replaces the first.

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/Widgets/CCRect.h"
#include "engine/CCLayer.h"
#include "engine/CCNode.h"
#include "engine/CCProtocols.h"

class CCSprite;

class CCMaskLayer : public CCNode, public CCRGBAProtocol {
 public:
  using RectList = std::vector<os::Ref<CCRect>>;

  static CCMaskLayer* create(ccColor4B color);
  bool initWithColour(ccColor4B color);

  // Replaces the target's child of that tag by a mask (z 5) with one hole: the sprite "<name><-ipad>.png" centred
  // at `pos`. Without that image the mask covers the whole window. Answers the mask.
  static CCMaskLayer* addMaskLayer(CCNode* target, uint32_t tag, ccColor4B color, const std::string& maskSpriteFileName,
                                   CGPoint pos);

  uint8_t opacity() const override { return _opacity; }
  ccColor3B color() const override { return _color; }
  // Recorded and passed on to the colour layers and sprite copies.
  void setOpacity(uint8_t opacity) override;
  void setColor(ccColor3B color) override;
  ccColor3B getModifiedColor() const;
  uint8_t getModifiedOpacity() const;

  // Takes away an earlier build's colour layers and sprite copies and forgets its holes.
  void begin();
  void scratchOffRect(CCRect* hole);
  void scratchOff(CGRect hole);
  // A hole of the sprite's content size around its position, and a tinted copy of the sprite.
  void scratchOffSprite(CCSprite* sprite);
  void end();
  void scratchOffArray(const RectList& holes);

  void addColorLayerRect(CCRect* piece);
  CCSprite* copySprite(CCSprite* sprite);
  void addSprite(CCSprite* sprite);
  void clearColorLayerArray();
  void clearSpriteArray();

  // The pieces of `whole` left by the holes, in order, merged (widths and heights in single precision).
  static RectList split(CGRect whole, const RectList& holes);
  // Subtracts the hole from the piece, appending what is left.
  static void subtract(CCRect* piece, CCRect* hole, RectList& out);
  // Sorted bottom to top, left to right; neighbours of equal rows joined.
  static void merge(RectList& pieces);

  const RectList& holes() const { return _holeArray; }
  const RectList& pieces() const { return output; }
  const std::vector<os::Ref<CCLayerColor>>& colorLayers() const { return _colorLayerArray; }
  const std::vector<os::Ref<CCSprite>>& spriteCopies() const { return _spriteArray; }

 private:
  ccColor4B _layerColor = {0, 0, 0, 0};
  ccColor3B _color = {255, 255, 255};
  uint8_t _opacity = 255;
  RectList _holeArray;
  RectList output;
  std::vector<os::Ref<CCLayerColor>> _colorLayerArray;
  std::vector<os::Ref<CCSprite>> _spriteArray;
};
