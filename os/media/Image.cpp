/*
 * Builds images from encoded bytes or from the program's own RGBA buffers, converts their pixels
 * between straight, premultiplied, opaque and alpha-only forms, and encodes them back to PNG or
 * JPEG. Decoding goes through decodeAny, which picks the codec by signature and does the logging.
 * initWithData keeps the decoder's own straight buffer, while decodeImageInto gives the decoder a
 * target that writes into the caller's rows. drawPixelsInto is the one conversion loop that
 * drawInto, premultipliedRGBA and callers holding their own rows share.
 */
#include "os/media/Image.h"

#include <cmath>
#include <cstring>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/media/ImageCodecs.h"

namespace os {

namespace {

// A mask (Only) counts as premultiplied. The masks built by imageWithAlphaMask have zero colours,
// which stay zero in either form.
bool alphaIsPremultiplied(ImageAlphaInfo info) {
  return info == ImageAlphaInfo::PremultipliedLast || info == ImageAlphaInfo::PremultipliedFirst ||
         info == ImageAlphaInfo::Only;
}

// This is every kind except None and the two skip kinds, and those three are the ones whose alpha
// bytes initWithPixels overwrites with 255.
bool alphaIsPresent(ImageAlphaInfo info) {
  return info == ImageAlphaInfo::PremultipliedLast || info == ImageAlphaInfo::PremultipliedFirst ||
         info == ImageAlphaInfo::Last || info == ImageAlphaInfo::First || info == ImageAlphaInfo::Only;
}

}  // namespace

Image* Image::imageWithContentsOfFile(const std::string& path, double scale) {
  std::vector<uint8_t> bytes;
  // A read failure logs and answers nullptr before any decoding; otherwise the path names the
  // source in any decode log line.
  if (!readFile(path, bytes)) {
    log("Image: cannot read '%s'", path.c_str());
    return nullptr;
  }
  return create<Image>(
      [&](Image* image) { return image->initWithData(bytes.data(), bytes.size(), path.c_str(), scale); });
}

Image* Image::imageWithData(const uint8_t* bytes, size_t length, double scale) {
  return create<Image>([&](Image* image) { return image->initWithData(bytes, length, "<data>", scale); });
}

Image* Image::imageWithPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba, ImageFormat format,
                              double scale) {
  return create<Image>(
      [&](Image* image) { return image->initWithPixels(width, height, std::move(rgba), format, scale); });
}

// The length check is done in size_t, so width × height cannot overflow int32. Example: a 2 × 1
// mask {0, 255} becomes {0,0,0,0, 0,0,0,255}, and with alpha info Only, initWithPixels marks it
// premultiplied and leaves its alpha as given.
Image* Image::imageWithAlphaMask(int32_t width, int32_t height, const std::vector<uint8_t>& alpha) {
  if (width <= 0 || height <= 0 || alpha.size() != static_cast<size_t>(width) * height) return nullptr;
  std::vector<uint8_t> rgba(alpha.size() * 4, 0);
  for (size_t i = 0; i < alpha.size(); ++i) rgba[i * 4 + 3] = alpha[i];
  ImageFormat format{8, ImageAlphaInfo::Only, ImageColorModel::None};
  return imageWithPixels(width, height, std::move(rgba), format);
}

namespace {

// Decodes by the bytes' signature; a failure logs one line (none without a name), a refusal by the target none.
bool decodeAny(const uint8_t* bytes, size_t length, const char* name, codec::Decoded& decoded) {
  bool ok;
  // A null pointer fails both signature tests and takes the not-a-PNG-or-JPEG branch.
  if (bytes && codec::looksLikePNG(bytes, length)) {
    ok = codec::decodePNG(bytes, length, decoded);
  } else if (bytes && codec::looksLikeJPEG(bytes, length)) {
    ok = codec::decodeJPEG(bytes, length, decoded);
  } else {
    if (name) log("Image: '%s' is not a PNG or JPEG image", name);
    return false;
  }
  // decoded.refused is set only when the target answered nullptr or too short a row, so a refusal
  // never logs.
  if (!ok && !decoded.refused && name) log("Image: cannot decode '%s': %s", name, decoded.error.c_str());
  return ok;
}

}  // namespace

ImageDecodeResult decodeImageInto(const uint8_t* bytes, size_t length, const char* name,
                                  const ImageRowsTarget& target, ImageHeader& header) {
  codec::Decoded decoded;
  // The header is recorded before the caller is asked, so it is filled even when the caller
  // refuses; a failure before the header is read leaves it as it was. Example: a 3 × 2 file calls
  // the target once, with rowBytes preset to 12, which the caller may raise for padded rows.
  decoded.target = [&](const codec::Decoded& d, size_t& rowBytes) -> uint8_t* {
    header = ImageHeader{d.width, d.height, d.format};
    return target(header, rowBytes);
  };
  if (decodeAny(bytes, length, name, decoded)) return ImageDecodeResult::Decoded;
  return decoded.refused ? ImageDecodeResult::Refused : ImageDecodeResult::Failed;
}

bool Image::initWithData(const uint8_t* bytes, size_t length, const char* name, double scale) {
  // The negated comparison also catches NaN, so zero, negative and NaN scales fall back to 1 here,
  // whereas initWithPixels rejects them.
  if (!(scale > 0)) scale = 1.0;
  codec::Decoded decoded;
  if (!decodeAny(bytes, length, name, decoded)) return false;
  width_ = decoded.width;
  height_ = decoded.height;
  scale_ = scale;
  format_ = decoded.format;
  premultiplied_ = false;
  pixels_ = std::move(decoded.rgba);
  return true;
}

bool Image::initWithPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba, ImageFormat format,
                           double scale) {
  // Example: width 3 and height 2 need exactly 24 bytes; 23 or 25 bytes are rejected.
  if (width <= 0 || height <= 0 || !(scale > 0) || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return false;
  }
  width_ = width;
  height_ = height;
  scale_ = scale;
  format_ = format;
  premultiplied_ = alphaIsPremultiplied(format.alphaInfo);
  pixels_ = std::move(rgba);
  // For opaque formats the fourth byte is forced to 255, so a padding byte never reaches drawing
  // or encoding as transparency.
  if (!alphaIsPresent(format.alphaInfo)) {
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  }
  return true;
}

// Masks carry alpha but answer false here, which is why encodePNG asks isMask separately.
bool ImageFormat::hasAlpha() const { return alphaIsPresent(alphaInfo) && alphaInfo != ImageAlphaInfo::Only; }

std::vector<uint8_t> Image::premultipliedRGBA() const {
  std::vector<uint8_t> out(pixels_.size());
  // drawInto writes rows of width × 4 bytes, which is exactly the size of pixels_.
  drawInto(out.data(), static_cast<size_t>(width_) * 4, ImageCanvas::PremultipliedRGBA);
  return out;
}

std::vector<uint8_t> Image::straightRGBA() const {
  if (!premultiplied_) return pixels_;
  std::vector<uint8_t> out(pixels_);
  // Fully opaque pixels need no division. Example at alpha 128: a stored 64 gives (64 × 255 + 64)
  // / 128 = 128.
  for (size_t i = 0; i < out.size(); i += 4) {
    uint8_t a = out[i + 3];
    if (a == 255) continue;
    out[i] = unpremultiplyComponent(out[i], a);
    out[i + 1] = unpremultiplyComponent(out[i + 1], a);
    out[i + 2] = unpremultiplyComponent(out[i + 2], a);
  }
  return out;
}

void Image::drawInto(uint8_t* canvas, size_t rowBytes, ImageCanvas kind) const {
  drawPixelsInto(pixels_.data(), static_cast<size_t>(width_) * 4, width_, height_, premultiplied_, canvas, rowBytes,
                 kind);
}

void drawPixelsInto(const uint8_t* pixels, size_t pixelsRowBytes, int32_t width, int32_t height,
                    bool premultiplied, uint8_t* canvas, size_t rowBytes, ImageCanvas kind) {
  // The source and destination row lengths may differ, so each row is addressed and converted on
  // its own.
  const size_t sourceRow = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = pixels + pixelsRowBytes * y;
    uint8_t* d = canvas + rowBytes * y;
    switch (kind) {
      case ImageCanvas::PremultipliedRGBA:
      case ImageCanvas::OpaqueRGBA: {
        const bool opaque = kind == ImageCanvas::OpaqueRGBA;
        if (premultiplied) {
          // When the canvas is the source itself, premultiplied rows already hold the wanted
          // bytes.
          if (d != s) std::memcpy(d, s, sourceRow);
        } else {
          // Each byte is read before the same index is written, so this also works in place.
          // Example: colour 200 at alpha 100 gives 78.
          for (int32_t x = 0; x < width; ++x) {
            uint8_t a = s[x * 4 + 3];
            d[x * 4] = premultiplyComponent(s[x * 4], a);
            d[x * 4 + 1] = premultiplyComponent(s[x * 4 + 1], a);
            d[x * 4 + 2] = premultiplyComponent(s[x * 4 + 2], a);
            d[x * 4 + 3] = a;
          }
        }
        // The premultiplied colour with alpha forced to 255 is the colour drawn over black.
        if (opaque) {
          for (int32_t x = 0; x < width; ++x) d[x * 4 + 3] = 255;
        }
        break;
      }
      case ImageCanvas::Alpha8:
        // In place, the write index x stays below the read index 4x + 3, so each alpha byte is
        // read before anything is written over it.
        for (int32_t x = 0; x < width; ++x) d[x] = s[x * 4 + 3];
        break;
    }
  }
}

std::string Image::description() const {
  return "<Image " + std::to_string(width_) + "x" + std::to_string(height_) + " bpc " +
         std::to_string(format_.bitsPerComponent) + " alpha " + std::to_string(static_cast<int>(format_.alphaInfo)) +
         " colour " + std::to_string(static_cast<int>(format_.colorModel)) + ">";
}

std::vector<uint8_t> encodePNG(const Image& image) {
  std::vector<uint8_t> out;
  std::string error;
  // Masks get an alpha channel too. PNG stores straight colours, hence straightRGBA.
  bool withAlpha = image.hasAlpha() || image.isMask();
  std::vector<uint8_t> straight = image.straightRGBA();
  if (!codec::encodePNG(straight.data(), image.pixelsWide(), image.pixelsHigh(), withAlpha, out, error)) {
    log("Image: PNG encoding failed: %s", error.c_str());
  }
  return out;
}

std::vector<uint8_t> encodeJPEG(const Image& image, double quality) {
  std::vector<uint8_t> out;
  std::string error;
  // Example: 0.9 gives 90, 1.7 gives 100 and NaN gives 100; a negative value gives 0, which
  // codec::encodeJPEG raises to 1.
  int q = std::isnan(quality) ? 100 : static_cast<int>(std::lround(std::fmin(std::fmax(quality, 0.0), 1.0) * 100));
  // Premultiplied colours are the picture over black, and the codec ignores the fourth byte.
  std::vector<uint8_t> premultiplied = image.premultipliedRGBA();
  if (!codec::encodeJPEG(premultiplied.data(), image.pixelsWide(), image.pixelsHigh(), q, out, error)) {
    log("Image: JPEG encoding failed: %s", error.c_str());
  }
  return out;
}

bool writePNG(const Image& image, const std::string& path) {
  std::vector<uint8_t> bytes = encodePNG(image);
  // An empty buffer means encoding failed and was already logged, so no file is written.
  return !bytes.empty() && writeFileAtomically(path, bytes);
}

bool writeJPEG(const Image& image, double quality, const std::string& path) {
  std::vector<uint8_t> bytes = encodeJPEG(image, quality);
  return !bytes.empty() && writeFileAtomically(path, bytes);
}

}  // namespace os
