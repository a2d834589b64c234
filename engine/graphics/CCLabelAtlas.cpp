/*
 * Lays out a label as one row of character-map tiles, one quad per character. setString is the
 * path for every text: it grows the atlas when needed, stores the text, fills the quads, sets the
 * content size and sets the quad count. initWithString passes the text's character count as the
 * first atlas capacity.
 */
#include "engine/graphics/CCLabelAtlas.h"

#include <algorithm>

namespace {

// Characters in UTF-8 text (bytes that do not continue a sequence).
uint64_t characterCount(const std::string& text) {
  // Continuation bytes (10xxxxxx) are not counted, so "aé", which is 3 bytes, counts as 2.
  return static_cast<uint64_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace

CCLabelAtlas* CCLabelAtlas::labelWithString(const std::string& string, const std::string& charMapFile,
                                            uint64_t itemWidth, uint64_t itemHeight, uint8_t startCharMap) {
  return os::create<CCLabelAtlas>([&](CCLabelAtlas* l) {
    return l->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap);
  });
}

bool CCLabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, uint64_t itemWidth,
                                  uint64_t itemHeight, uint8_t startCharMap) {
  if (!initWithTileFile(charMapFile, itemWidth, itemHeight, characterCount(string))) return false;
  mapStartChar_ = startCharMap;
  setString(string);
  return true;
}

void CCLabelAtlas::updateAtlasValues() {
  const uint64_t n = characterCount(string_);
  CCTexture2D* texture = textureAtlas_->texture();
  const auto textureWide = static_cast<float>(texture->pixelsWide());
  const auto textureHigh = static_cast<float>(texture->pixelsHigh());
  const auto w = static_cast<float>(itemWidth_);
  const auto h = static_cast<float>(itemHeight_);
  // A map narrower than one tile has no full row; its characters sample outside it, as any unknown tile does.
  const uint64_t perRow = std::max<uint64_t>(itemsPerRow_, 1);

  for (uint64_t i = 0; i < n; ++i) {
    // The subtraction wraps within 8 bits. With start '0' (48), the character '/' (47) gives tile
    // 255. With start ' ' (32), 'A' (65) gives 33, which is row 2, column 1 when there are 16
    // tiles per row.
    const auto index = static_cast<uint8_t>(static_cast<uint8_t>(string_[i]) - mapStartChar_);
    const uint64_t row = index / perRow;
    const uint64_t col = index % perRow;

    // The coordinates are inset half a texel on each side, so filtering does not reach the next
    // tile. With w = 16 and a 256-wide texture, column 1 spans 16.5/256 to 31.5/256.
    const float left = (2 * static_cast<float>(col) * w + 1) / (2 * textureWide);
    const float right = left + (w * 2 - 2) / (2 * textureWide);
    const float top = (2 * static_cast<float>(row) * h + 1) / (2 * textureHigh);
    const float bottom = top + (h * 2 - 2) / (2 * textureHigh);

    // Quads sit side by side from x = 0 in pixels, each itemWidth wide and h high, with their
    // bottom at y = 0.
    const auto x0 = static_cast<float>(static_cast<int32_t>(i * itemWidth_));
    const auto x1 = static_cast<float>(static_cast<int32_t>((i + 1) * itemWidth_));
    ccV3F_C4B_T2F_Quad quad{};
    quad.tl.texCoords = {left, top};
    quad.tr.texCoords = {right, top};
    quad.bl.texCoords = {left, bottom};
    quad.br.texCoords = {right, bottom};
    quad.bl.vertices = {x0, 0, 0};
    quad.br.vertices = {x1, 0, 0};
    quad.tl.vertices = {x0, h, 0};
    quad.tr.vertices = {x1, h, 0};
    textureAtlas_->updateQuad(&quad, i);
  }
}

void CCLabelAtlas::setString(const std::string& string) {
  const uint64_t n = characterCount(string);
  // The atlas only ever grows; a shorter text leaves its capacity as it was.
  if (n > textureAtlas_->capacity()) textureAtlas_->resizeCapacity(n);
  string_ = string;
  updateAtlasValues();
  setContentSizeInPixels(CGSizeMake(static_cast<double>(itemWidth_ * n), static_cast<double>(itemHeight_)));
  // Only the first n quads are drawn, so quads left over from a longer text stay hidden.
  quadsToDraw_ = n;
}
