/*
 * Builds label menu items whose label is a character-map label made from a string and a map file.
 * Every factory ends in the target-and-selector initFromString, which makes the label and hands it
 * to initWithLabel. The block form first stores the block in block_ and passes that holder with
 * blockSelector() as the target, so the block lives as long as the item rather than resting on the
 * unretained target field.
 */
#include "engine/graphics/CCMenuItemAtlasFont.h"

#include "engine/graphics/CCLabelAtlas.h"
#include "os/foundation/Assert.h"

// No target and no selector, so the item activates silently.
CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         int32_t itemWidth, int32_t itemHeight,
                                                         int8_t startCharMap) {
  return itemFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, nullptr, os::Selector());
}

CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         int32_t itemWidth, int32_t itemHeight,
                                                         int8_t startCharMap, os::Object* target,
                                                         os::Selector selector) {
  return os::create<CCMenuItemAtlasFont>([&](CCMenuItemAtlasFont* i) {
    return i->initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, target, selector);
  });
}

CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         int32_t itemWidth, int32_t itemHeight,
                                                         int8_t startCharMap, Block block) {
  return os::create<CCMenuItemAtlasFont>([&](CCMenuItemAtlasFont* i) {
    return i->initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, std::move(block));
  });
}

bool CCMenuItemAtlasFont::initFromString(const std::string& value, const std::string& charMapFile,
                                         int32_t itemWidth, int32_t itemHeight, int8_t startCharMap,
                                         os::Object* target, os::Selector selector) {
  CCAssert(!value.empty(), "value length must be greater than 0");
  // Sizes pass through int64 to uint64 and the start character through uint8, so a start of -16
  // reaches the label as 240.
  CCLabelAtlas* label =
      CCLabelAtlas::labelWithString(value, charMapFile, static_cast<uint64_t>(static_cast<int64_t>(itemWidth)),
                                    static_cast<uint64_t>(static_cast<int64_t>(itemHeight)),
                                    static_cast<uint8_t>(startCharMap));
  return initWithLabel(label, target, selector);
}

bool CCMenuItemAtlasFont::initFromString(const std::string& value, const std::string& charMapFile,
                                         int32_t itemWidth, int32_t itemHeight, int8_t startCharMap,
                                         Block block) {
  // Assigned before the call below because block_ is itself the target passed on, and the item's
  // reference keeps the holder alive while the item lives.
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, block_, blockSelector());
}
