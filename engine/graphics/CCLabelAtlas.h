#pragma once
// The cheapest label: its characters are tiles of a character-map image, side by side on one line, one quad each.
// Character code c shows tile (c - start character) modulo 256, tiles counted row by row from the image's top
// left. The director's frames-per-second display is one.

#include <cstdint>
#include <string>

#include "engine/graphics/CCAtlasNode.h"
#include "engine/graphics/CCLabelProtocol.h"

class CCLabelAtlas : public CCAtlasNode, public CCLabelProtocol {
 public:
  static CCLabelAtlas* labelWithString(const std::string& string, const std::string& charMapFile,
                                       uint64_t itemWidth, uint64_t itemHeight, uint8_t startCharMap);

  // Item sizes in points. Yields no label when the map cannot be loaded or an item is under a pixel.
  virtual bool initWithString(const std::string& string, const std::string& charMapFile, uint64_t itemWidth,
                              uint64_t itemHeight, uint8_t startCharMap);

  // One quad per character, from the string's bytes (character maps are for single-byte codes).
  void updateAtlasValues() override;

  // Grows the atlas when the string is longer than it holds; the label becomes n tiles wide.
  void setString(const std::string& string) override;
  std::string string() const override { return string_; }

  uint8_t mapStartChar() const { return mapStartChar_; }

 protected:
  std::string string_;
  uint8_t mapStartChar_ = 0;
};
