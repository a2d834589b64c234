#pragma once
// One layer of a tile map as the reader found it: its size in cells, its decoded tile numbers (row by row from the
// top row), visibility, opacity, offset in cells and properties. The tile numbers are owned here until a layer
// node takes them over (ownTiles false).

#include <cstdint>
#include <string>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCTMXLayerInfo : public os::Object {
 public:
  static CCTMXLayerInfo* layerInfo() { return os::create<CCTMXLayerInfo>([](CCTMXLayerInfo*) { return true; }); }

  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  CGSize layerSize() const { return layerSize_; }
  void setLayerSize(CGSize size) { layerSize_ = size; }
  // layerSize width × height GIDs (malloc'd), or null before the layer's data was read.
  uint32_t* tiles() const { return tiles_; }
  // Takes the buffer (freed with free() while ownTiles); a buffer held before is freed when owned.
  void setTiles(uint32_t* tiles);
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  uint8_t opacity() const { return opacity_; }
  void setOpacity(uint8_t opacity) { opacity_ = opacity; }
  bool ownTiles() const { return ownTiles_; }
  void setOwnTiles(bool own) { ownTiles_ = own; }
  uint32_t minGID() const { return minGID_; }
  void setMinGID(uint32_t gid) { minGID_ = gid; }
  uint32_t maxGID() const { return maxGID_; }
  void setMaxGID(uint32_t gid) { maxGID_ = gid; }
  os::ValueDictionary& properties() { return properties_; }
  const os::ValueDictionary& properties() const { return properties_; }
  CGPoint offset() const { return offset_; }
  void setOffset(CGPoint offset) { offset_ = offset; }

 protected:
  ~CCTMXLayerInfo() override;

 private:
  std::string name_;
  CGSize layerSize_ = CGSizeZero;
  uint32_t* tiles_ = nullptr;
  bool visible_ = true;
  uint8_t opacity_ = 255;
  bool ownTiles_ = true;
  uint32_t minGID_ = 100000;
  uint32_t maxGID_ = 0;
  os::ValueDictionary properties_;
  CGPoint offset_ = CGPointZero;
};
