#pragma once
// Fixture files of the tile map tests, written into the test's bundle: TGA map images (uncompressed or run-length)
// and tile-set images drawn with os::Canvas; TMX documents come from TmxText.h.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"
#include "os/media/Canvas.h"
#include "tests/engine/effects/TmxText.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace vardle::test {

struct RGB {
  uint8_t r, g, b;
};

// A TGA image of w x h cells given bottom row first (the order the map reads them). Run-length files pack each
// row as one run of equal neighbours or raw pixels.
inline std::vector<uint8_t> tgaBytes(int w, int h, const std::vector<RGB>& cells, bool runLength, int depth = 24) {
  std::vector<uint8_t> out(18, 0);
  out[2] = runLength ? 10 : (depth == 8 ? 3 : 2);
  out[12] = static_cast<uint8_t>(w), out[13] = static_cast<uint8_t>(w >> 8);
  out[14] = static_cast<uint8_t>(h), out[15] = static_cast<uint8_t>(h >> 8);
  out[16] = static_cast<uint8_t>(depth);
  auto pixel = [&](const RGB& c) {
    if (depth == 8) {
      out.push_back(c.r);
    } else {
      out.insert(out.end(), {c.b, c.g, c.r});  // stored blue, green, red
    }
  };
  if (!runLength) {
    for (const RGB& c : cells) pixel(c);
    return out;
  }
  for (size_t i = 0; i < cells.size();) {
    size_t run = 1;
    while (i + run < cells.size() && run < 128 && cells[i + run].r == cells[i].r && cells[i + run].g == cells[i].g &&
           cells[i + run].b == cells[i].b) {
      run++;
    }
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      pixel(cells[i]);
    } else {
      out.push_back(0);
      pixel(cells[i]);
    }
    i += run;
  }
  return out;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A tile-set image of columns x rows tiles of w x h pixels with spacing and margin, drawn with os::Canvas: tile i
// (row by row from the top left) in colours()[i], the gaps black.
inline void writeTileset(const std::filesystem::path& path, int columns, int rows, int w, int h,
                         const std::vector<RGB>& colours, int spacing = 0, int margin = 0) {
  const int width = 2 * margin + columns * w + (columns - 1) * spacing;
  const int height = 2 * margin + rows * h + (rows - 1) * spacing;
  os::Canvas canvas(CGSizeMake(width, height));
  canvas.setFillColor(0, 0, 0, 1);
  canvas.fillRect(CGRectMake(0, 0, width, height));
  for (int i = 0; i < columns * rows && i < static_cast<int>(colours.size()); ++i) {
    const RGB& c = colours[static_cast<size_t>(i)];
    canvas.setFillColor(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1);
    canvas.fillRect(CGRectMake(margin + (i % columns) * (w + spacing), margin + (i / columns) * (h + spacing), w, h));
  }
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(canvas.writePNG(path.string()));
}

}  // namespace vardle::test
