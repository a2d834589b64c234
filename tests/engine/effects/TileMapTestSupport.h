#pragma once
// Fixture files of the tile map tests, written into the test's bundle: TGA map images (uncompressed or run-length),
// tile-set images drawn with os::Canvas, and TMX documents whose layer data is base64, plain or compressed.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/Assert.h"
#include "os/Canvas.h"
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

inline std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

inline std::vector<uint8_t> littleEndian(const std::vector<uint32_t>& gids) {
  std::vector<uint8_t> out;
  for (uint32_t g : gids) {
    out.insert(out.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g >> 16),
                           static_cast<uint8_t>(g >> 24)});
  }
  return out;
}

// zlib (windowBits 15) or gzip (31) stream of the bytes.
inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes, bool gzip) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A layer's "data" element: "" plain base64, "zlib" or "gzip".
inline std::string dataElement(const std::vector<uint32_t>& gids, const std::string& compression = "") {
  std::vector<uint8_t> bytes = littleEndian(gids);
  if (compression.empty()) return "<data encoding=\"base64\">\n   " + base64(bytes) + "\n  </data>";
  return "<data encoding=\"base64\" compression=\"" + compression + "\">" +
         base64(deflated(bytes, compression == "gzip")) + "</data>";
}

inline std::string layerElement(const std::string& name, int w, int h, const std::vector<uint32_t>& gids,
                                const std::string& compression = "", const std::string& extra = "",
                                const std::string& properties = "") {
  return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"" +
         extra + ">" + properties + dataElement(gids, compression) + "</layer>\n";
}

// A map document around its inner elements.
inline std::string mapDocument(const std::string& orientation, int w, int h, int tw, int th,
                               const std::string& inner) {
  return os::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"%s\" width=\"%d\" "
      "height=\"%d\" tilewidth=\"%d\" tileheight=\"%d\">\n%s</map>\n",
      orientation.c_str(), w, h, tw, th, inner.c_str());
}

inline std::string tilesetElement(const std::string& image, int firstGid, int tw, int th, int spacing = 0,
                                  int margin = 0, const std::string& inner = "") {
  return os::format(
      "<tileset name=\"set%d\" firstgid=\"%d\" tilewidth=\"%d\" tileheight=\"%d\" spacing=\"%d\" margin=\"%d\">"
      "<image source=\"%s\"/>%s</tileset>\n",
      firstGid, firstGid, tw, th, spacing, margin, image.c_str(), inner.c_str());
}

}  // namespace vardle::test
