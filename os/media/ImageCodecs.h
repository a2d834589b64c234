#pragma once
// PNG and JPEG coding for os::Image (libpng, libjpeg-turbo). Internal to the image module.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/PNGChunks.h"
#include "os/media/Image.h"

namespace os::codec {

// Larger images are refused before any pixel memory is taken.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

struct Decoded {
  int32_t width = 0;
  int32_t height = 0;
  ImageFormat format;
  std::vector<uint8_t> rgba;  // straight colours; opaque images have alpha 255
  std::string error;          // why decoding failed
  // When set, called once the size and format are known: it answers where the first row goes and sets the row
  // length in bytes (at least width × 4); the rows are written there instead of into `rgba`. nullptr stops the
  // decoding, with `refused` set. It must not throw.
  std::function<uint8_t*(const Decoded& header, size_t& rowBytes)> target;
  bool refused = false;
};

// The most libpng may take for one chunk's data (text, profiles, unknown chunks), decompressed or not.
inline constexpr size_t kMaxPNGChunkAllocation = 256 * 1024;

bool looksLikePNG(const uint8_t* bytes, size_t length);
bool looksLikeJPEG(const uint8_t* bytes, size_t length);

bool decodePNG(const uint8_t* bytes, size_t length, Decoded& out);
bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded& out);

// `rgba` holds straight colours; withAlpha false writes an RGB file and ignores the fourth bytes.
bool encodePNG(const uint8_t* rgba, int32_t width, int32_t height, bool withAlpha, std::vector<uint8_t>& out,
               std::string& error);
// `rgbx`: four bytes a pixel, the fourth ignored. Quality 1-100.
bool encodeJPEG(const uint8_t* rgbx, int32_t width, int32_t height, int quality, std::vector<uint8_t>& out,
                std::string& error);

}  // namespace os::codec
