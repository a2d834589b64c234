#pragma once
// Platform images: decoded PNG and JPEG files, and pictures the program builds from its own pixels.
//
// An image remembers what its source was (pixel size, bits per component, colour model and how it carries
// alpha) because the texture code chooses its pixel format from that, and keeps its pixels as 8-bit RGBA,
// rows top first, rows of width × 4 bytes. Decoded files keep their colours straight (not multiplied by alpha),
// as the file had them; images made from a premultiplied buffer keep them premultiplied. drawInto() gives the
// texture code the forms that the platform's drawing of an image into a bitmap canvas gave it.
//
// A file or buffer that is missing, truncated, malformed or of another format answers nullptr and logs one line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

namespace os {

// How an image carries alpha. "Last"/"First" name where the alpha byte sat in the source's pixels; the stored
// pixels are RGBA whatever the source order was.
enum class ImageAlphaInfo : int32_t {
  None = 0,                // opaque
  PremultipliedLast = 1,   // colours multiplied by alpha
  PremultipliedFirst = 2,
  Last = 3,                // straight colours
  First = 4,
  NoneSkipLast = 5,        // an unused padding byte: opaque
  NoneSkipFirst = 6,
  Only = 7,                // alpha with no colour: a mask
};

// The colour space of the source; None is an image without one (a mask).
enum class ImageColorModel : int32_t { None = 0, Gray = 1, Indexed = 2, RGB = 3 };

// What an image says about itself.
struct ImageFormat {
  int32_t bitsPerComponent = 8;
  ImageAlphaInfo alphaInfo = ImageAlphaInfo::PremultipliedLast;
  ImageColorModel colorModel = ImageColorModel::RGB;

  // Alpha info premultiplied-last, premultiplied-first, last or first.
  bool hasAlpha() const;
  // No colour space.
  bool isMask() const { return colorModel == ImageColorModel::None; }
};

// The canvases that images are drawn into (see drawInto).
enum class ImageCanvas {
  PremultipliedRGBA,  // R, G, B, A bytes, colours multiplied by alpha
  OpaqueRGBA,         // colours as drawn over black (so multiplied by alpha), the fourth byte 255
  Alpha8,             // one byte a pixel: the alpha (255 for an opaque image)
};

class Image : public Object {
 public:
  // Decodes a PNG or JPEG file (recognised by its first bytes, not its name). Autoreleased, or nullptr. `scale`
  // is the number of pixels per point (2 for a file made for a high-resolution screen).
  static Image* imageWithContentsOfFile(const std::string& path, double scale = 1.0);
  // Decodes PNG or JPEG bytes held in memory. Autoreleased, or nullptr.
  static Image* imageWithData(const uint8_t* bytes, size_t length, double scale = 1.0);
  static Image* imageWithData(const std::vector<uint8_t>& bytes, double scale = 1.0) {
    return imageWithData(bytes.data(), bytes.size(), scale);
  }
  // An image over RGBA pixels the program made: width × height × 4 bytes, rows top first. Premultiplied or
  // straight as the format's alpha info says; pixels of an image without alpha are made opaque. `scale` is the
  // number of pixels per point. nullptr when a side is not positive or the buffer has the wrong length.
  static Image* imageWithPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba,
                                ImageFormat format = {}, double scale = 1.0);
  // A mask: one alpha byte a pixel, no colour space.
  static Image* imageWithAlphaMask(int32_t width, int32_t height, const std::vector<uint8_t>& alpha);

  // `name` names the source in the log line of a failure.
  bool initWithData(const uint8_t* bytes, size_t length, const char* name, double scale = 1.0);
  bool initWithPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba, ImageFormat format, double scale);

  int32_t pixelsWide() const { return width_; }
  int32_t pixelsHigh() const { return height_; }
  // Size in points: pixels divided by the scale.
  CGSize size() const { return CGSizeMake(width_ / scale_, height_ / scale_); }
  double scale() const { return scale_; }
  const ImageFormat& format() const { return format_; }
  int32_t bitsPerComponent() const { return format_.bitsPerComponent; }
  ImageAlphaInfo alphaInfo() const { return format_.alphaInfo; }
  ImageColorModel colorModel() const { return format_.colorModel; }
  bool hasAlpha() const { return format_.hasAlpha(); }
  bool isMask() const { return format_.isMask(); }

  // The pixels as stored: RGBA, rows top first, row length pixelsWide() × 4.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  bool pixelsArePremultiplied() const { return premultiplied_; }
  // Copies in either form.
  std::vector<uint8_t> premultipliedRGBA() const;
  std::vector<uint8_t> straightRGBA() const;

  // Draws the image at its pixel size into the first rows and columns of a canvas (the rest is untouched).
  // `rowBytes` is the canvas's row length in bytes; the canvas must be at least as large as the image.
  void drawInto(uint8_t* canvas, size_t rowBytes, ImageCanvas kind) const;

  std::string description() const override;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  double scale_ = 1.0;
  ImageFormat format_;
  bool premultiplied_ = false;
  std::vector<uint8_t> pixels_;
};

// What a PNG or JPEG file says about itself before its pixels are decoded.
struct ImageHeader {
  int32_t width = 0;
  int32_t height = 0;
  ImageFormat format;
};

// Where decodeImageInto writes the rows: answers the first row and sets the row length in bytes (at least
// width × 4), or answers nullptr to stop before any pixel is decoded. It must not throw.
using ImageRowsTarget = std::function<uint8_t*(const ImageHeader& header, size_t& rowBytes)>;

enum class ImageDecodeResult { Decoded, Failed, Refused };

// Decodes PNG or JPEG bytes straight into the caller's rows, with no buffer of its own: the pixels imageWithData
// would hold (straight 8-bit RGBA, alpha 255 where the file has none). Failed logs the line imageWithData logs
// for the same bytes (nothing when `name` is null); Refused (the target answered nullptr) logs nothing. The header
// is filled in once it has been read.
ImageDecodeResult decodeImageInto(const uint8_t* bytes, size_t length, const char* name,
                                  const ImageRowsTarget& target, ImageHeader& header);

// Image::drawInto over rows the caller holds: `pixels` are RGBA rows of `pixelsRowBytes`, premultiplied or
// straight. The canvas may be the pixels themselves (drawn in place, with the same row length).
void drawPixelsInto(const uint8_t* pixels, size_t pixelsRowBytes, int32_t width, int32_t height,
                    bool premultiplied, uint8_t* canvas, size_t rowBytes, ImageCanvas kind);

// Encodings. Both answer an empty buffer (and log one line) when encoding fails. PNG keeps the exact straight
// colours and alpha; JPEG has no alpha and takes the colours as drawn over black. Quality runs from 0.0 (smallest)
// to 1.0 (best).
std::vector<uint8_t> encodePNG(const Image& image);
std::vector<uint8_t> encodeJPEG(const Image& image, double quality);
// The encoding written atomically to a file; false when encoding or writing failed.
bool writePNG(const Image& image, const std::string& path);
bool writeJPEG(const Image& image, double quality, const std::string& path);

// Colour arithmetic of the drawing system: c × a / 255 rounded to the nearest, and its inverse.
inline uint8_t premultiplyComponent(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 0x80;
  return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}
inline uint8_t unpremultiplyComponent(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  uint32_t v = (c * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace os
