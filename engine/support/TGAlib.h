#pragma once
// Loading TGA images: uncompressed true-colour (type 2) and grey (type 3), run-length true-colour (type 10).

#include <cstdint>

enum {
  TGA_OK = 0,
  TGA_ERROR_FILE_OPEN = 1,
  TGA_ERROR_READING_FILE = 2,  // short or damaged file
  TGA_ERROR_INDEXED_COLOR = 3,
  TGA_ERROR_MEMORY = 4,
  TGA_ERROR_UNSUPPORTED = 5,  // another image type, a pixel depth the type cannot have, or a width or height past
                              // 32767
};

struct ccTGAImage {
  int32_t status;
  uint8_t type;
  uint8_t pixelDepth;  // bits per pixel
  int16_t width;
  int16_t height;
  // pixelDepth / 8 × width × height bytes, bottom row first; colour pixels in red, green, blue (, alpha) order.
  // Null after a failed read.
  unsigned char* pixels;
  int32_t flipped;  // 1 while the rows are still stored top row first
};

// A new record, null only when the record itself cannot be allocated; the caller reads its status and frees it
// with ccFreeTGAImage. The image-ID field and a colour map ahead of the pixels are skipped.
ccTGAImage* ccLoadTGAFile(const char* path);
// Frees the pixels and the record; null is accepted.
void ccFreeTGAImage(ccTGAImage* image);
