/*
 * Declares the atlas-font item's factories and initialisers. Each factory forwards to a matching
 * initFromString: the target-less one with a null target and empty selector, the block ones
 * through the stored block holder.
 */
#pragma once
// A label item that makes its own character-map label.

#include <cstdint>
#include <string>

#include "engine/graphics/CCMenuItemLabel.h"

class CCMenuItemAtlasFont : public CCMenuItemLabel {
 public:
  // Without a target or selector the item only zooms when pressed and fires nothing.
  static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                             int32_t itemWidth, int32_t itemHeight, int8_t startCharMap);
  static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                             int32_t itemWidth, int32_t itemHeight, int8_t startCharMap,
                                             os::Object* target, os::Selector selector);
  static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                             int32_t itemWidth, int32_t itemHeight, int8_t startCharMap,
                                             Block block);

  // Asserts "value length must be greater than 0". Item sizes in points; the start character's low 8 bits.
  virtual bool initFromString(const std::string& value, const std::string& charMapFile, int32_t itemWidth,
                              int32_t itemHeight, int8_t startCharMap, os::Object* target, os::Selector selector);
  // Keeps the block in the item and makes it the action through the block selector; the string
  // must still be non-empty.
  virtual bool initFromString(const std::string& value, const std::string& charMapFile, int32_t itemWidth,
                              int32_t itemHeight, int8_t startCharMap, Block block);
};
