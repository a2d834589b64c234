/*
 * Reads an uncompressed or run-length TGA file into an RGB(A) pixel buffer. ccLoadTGAFile
 * allocates a zeroed record, and load fills it. The steps are: parse the header, check type and
 * depth, skip the ID field and colour map, check the claimed size against the file, decode with
 * blue and red swapped, and flip the rows of images stored top first. Every outcome is reported in
 * status, and the record is returned whether loading worked or not; only a failed allocation of
 * the record answers null. ccFreeTGAImage releases the record and its pixels.
 */
#include "engine/support/TGAlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "os/foundation/Log.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Little-endian: the bytes {0x00, 0x02} give 512.
uint16_t little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Type 3 is greyscale; types 2 and 10 are true colour. Every accepted depth gives 1 to 4 bytes per
// pixel, which the 4-byte pixel buffer of the run-length decoder relies on.
bool depthFits(uint8_t type, uint8_t depth) {
  if (type == 3) return depth == 8 || depth == 16;
  return depth == 16 || depth == 24 || depth == 32;
}

// Stored blue, green, red (, alpha): exchange the first and third byte.
void toRGB(unsigned char* pixel, int bytesPerPixel) {
  // Greyscale and 16-bit pixels are left as stored.
  if (bytesPerPixel >= 3) std::swap(pixel[0], pixel[2]);
}

bool readUncompressed(FILE* file, ccTGAImage* image, size_t size, int bytesPerPixel) {
  if (std::fread(image->pixels, 1, size, file) != size) return false;
  if (bytesPerPixel >= 3) {
    for (size_t i = 0; i < size; i += static_cast<size_t>(bytesPerPixel)) toRGB(image->pixels + i, bytesPerPixel);
  }
  return true;
}

// A packet header with the top bit set is a run: one pixel is written (low seven bits + 1) times,
// so 0x83 writes one pixel 4 times. Otherwise it is a raw packet of header + 1 pixels, each read
// in turn. The pixel persists across iterations, which is what lets a run repeat it.
bool readRunLength(FILE* file, ccTGAImage* image, int bytesPerPixel) {
  size_t total = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  unsigned char pixel[4] = {};
  int left = 0;  // pixels still to come from the open packet
  bool repeat = false;
  unsigned char* out = image->pixels;
  // The loop stops at width × height even when a packet reaches further, so the output never
  // passes the end of the buffer.
  for (size_t n = 0; n < total; ++n) {
    bool readPixel;
    if (left == 0) {
      int header = std::fgetc(file);
      if (header == EOF) return false;
      repeat = (header & 0x80) != 0;
      left = repeat ? header - 128 : header;
      readPixel = true;
    } else {
      --left;
      readPixel = !repeat;
    }
    if (readPixel) {
      if (std::fread(pixel, 1, static_cast<size_t>(bytesPerPixel), file) != static_cast<size_t>(bytesPerPixel)) {
        return false;
      }
      toRGB(pixel, bytesPerPixel);
    }
    std::memcpy(out, pixel, static_cast<size_t>(bytesPerPixel));
    out += bytesPerPixel;
  }
  return true;
}

// Mirrors the rows top to bottom; false when the row buffer cannot be had.
bool flipRows(ccTGAImage* image, int bytesPerPixel) {
  size_t row = static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(image->width);
  // The row buffer is at least 1 byte, so a zero-width image still allocates. With an odd height,
  // the middle row stays in place.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[row > 0 ? row : 1]);
  if (!buffer) return false;
  for (int i = 0; i < image->height / 2; ++i) {
    unsigned char* top = image->pixels + row * static_cast<size_t>(i);
    unsigned char* bottom = image->pixels + row * static_cast<size_t>(image->height - 1 - i);
    std::memcpy(buffer.get(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, buffer.get(), row);
  }
  return true;
}

void load(ccTGAImage* image, const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) {
    image->status = TGA_ERROR_FILE_OPEN;
    return;
  }
  unsigned char header[18];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    image->status = TGA_ERROR_READING_FILE;
    return;
  }
  // The header offsets are: 0 ID length, 1 colour-map type, 2 image type, 5 colour-map length, 7
  // entry bits, 12 width, 14 height, 16 depth, 17 descriptor. Bit 0x20 of the descriptor marks
  // rows stored top first.
  uint8_t idLength = header[0];
  uint8_t colorMapType = header[1];
  image->type = header[2];
  uint16_t colorMapLength = little16(header + 5);
  uint8_t colorMapEntryBits = header[7];
  uint16_t width = little16(header + 12);
  uint16_t height = little16(header + 14);
  image->pixelDepth = header[16];
  bool topFirst = (header[17] & 0x20) != 0;

  if (image->type == 1) {
    image->status = TGA_ERROR_INDEXED_COLOR;
    return;
  }
  if (image->type != 2 && image->type != 3 && image->type != 10) {
    image->status = TGA_ERROR_UNSUPPORTED;
    return;
  }
  // Dimensions above INT16_MAX are refused because the record stores them as int16_t.
  if (!depthFits(image->type, image->pixelDepth) || width > INT16_MAX || height > INT16_MAX) {
    image->status = TGA_ERROR_UNSUPPORTED;
    return;
  }
  image->width = static_cast<int16_t>(width);
  image->height = static_cast<int16_t>(height);

  // The image-ID field and any colour map stand between the header and the pixels.
  long skip = idLength;
  // Colour-map entries are rounded up to whole bytes: 256 entries of 24 bits skip 768 bytes.
  if (colorMapType != 0) skip += long{colorMapLength} * ((colorMapEntryBits + 7) / 8);
  if (skip > 0 && std::fseek(file.get(), skip, SEEK_CUR) != 0) {
    image->status = TGA_ERROR_READING_FILE;
    return;
  }

  int bytesPerPixel = image->pixelDepth / 8;
  size_t size = static_cast<size_t>(bytesPerPixel) * width * height;
  // The header's size is believed only as far as the file can hold it: plain pixels take their size, and a run
  // of 128 pixels takes at least two bytes.
  long start = std::ftell(file.get());
  if (start < 0 || std::fseek(file.get(), 0, SEEK_END) != 0) {
    image->status = TGA_ERROR_READING_FILE;
    return;
  }
  long end = std::ftell(file.get());
  if (end < start || std::fseek(file.get(), start, SEEK_SET) != 0) {
    image->status = TGA_ERROR_READING_FILE;
    return;
  }
  size_t present = static_cast<size_t>(end - start);
  size_t pixels = static_cast<size_t>(width) * height;
  // E.g. 10 bytes left in a run-length file allow up to 5 × 128 + 128 = 768 pixels, while an
  // uncompressed file needs at least size bytes.
  bool fits = image->type == 10 ? pixels <= present / 2 * 128 + 128 : size <= present;
  if (!fits) {
    CCLOG("TGA %s: the header claims %zu bytes of pixels, the file holds %zu", path, size, present);
    image->status = TGA_ERROR_READING_FILE;
    return;
  }
  // At least one byte is asked for, so an empty image still gets a non-null buffer and is not
  // mistaken for an allocation failure.
  image->pixels = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (!image->pixels) {
    image->status = TGA_ERROR_MEMORY;
    return;
  }
  bool read = image->type == 10 ? readRunLength(file.get(), image, bytesPerPixel)
                                : readUncompressed(file.get(), image, size, bytesPerPixel);
  if (!read) {
    // The buffer is freed and nulled so that the record never keeps a half-filled buffer and a
    // later ccFreeTGAImage frees nothing twice.
    std::free(image->pixels);
    image->pixels = nullptr;
    image->status = TGA_ERROR_READING_FILE;
    return;
  }
  // The file is closed before the flip, which needs only memory.
  file.reset();

  if (topFirst) {
    // flipped stays 1 only when the flip could not be done. After a successful flip it is back to
    // 0.
    image->flipped = 1;
    if (!flipRows(image, bytesPerPixel)) {
      image->status = TGA_ERROR_MEMORY;
      return;
    }
    image->flipped = 0;
  }
  image->status = TGA_OK;
}

}  // namespace

ccTGAImage* ccLoadTGAFile(const char* path) {
  // calloc leaves pixels null and every field zero, so failures before the pixel allocation need
  // no clean-up.
  auto* image = static_cast<ccTGAImage*>(std::calloc(1, sizeof(ccTGAImage)));
  if (!image) return nullptr;
  load(image, path);
  return image;
}

void ccFreeTGAImage(ccTGAImage* image) {
  // Accepts null, and a record whose pixels are null.
  if (!image) return;
  std::free(image->pixels);
  std::free(image);
}
