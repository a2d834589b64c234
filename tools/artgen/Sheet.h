#pragma once
// Packing frames into one texture and writing the sheet's property list.

#include <string>
#include <vector>

namespace artgen {

struct PackedFrame {
  std::string name;
  int w = 0, h = 0;  // pixels
  int x = 0, y = 0;  // top-left corner in the texture, pixels
};

struct Packing {
  int width = 0, height = 0;  // texture size in pixels (powers of two)
  bool ok = false;
};

// Places the frames on shelves inside the smallest power-of-two texture (sides at most maxSide) that holds them,
// with `padding` clear pixels around each frame. Fills x and y of every frame.
Packing packFrames(std::vector<PackedFrame>& frames, int padding = 2, int maxSide = 2048);

// The sheet's property list (format 2) naming its texture file.
std::string sheetPlist(const std::vector<PackedFrame>& frames, const Packing& packing, const std::string& textureFile);

}  // namespace artgen
