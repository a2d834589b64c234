/*
 * Draws with Cairo into a premultiplied ARGB32 surface whose pixels come from a per-thread buffer
 * pool. The surface is scaled once so that drawing coordinates are in points. Images and raw RGBA
 * pixels are drawn by copying them into a temporary Cairo surface, also backed by a pooled buffer.
 * Results are read back as RGBA bytes, an Image or a PNG file. A canvas whose setup failed keeps
 * cr_ null, and every method then does nothing or answers false or nullptr. Buffers go back to the
 * pool of whichever thread destroys their canvas or surface.
 */
#include "os/media/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "os/foundation/FileIO.h"
#include "os/media/ImageCodecs.h"

namespace os {

namespace {

// Cairo keeps premultiplied pixels as native 32-bit words A R G B.
inline uint32_t packARGB(const uint8_t* rgba) {
  // RGBA bytes {0x10, 0x20, 0x30, 0x80} pack to 0x80102030; memory byte order follows the
  // machine's endianness, as Cairo expects.
  return static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
         static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
}

int32_t pixelCount(double points, double scale) {
  // The small tolerance keeps rounding just below a whole number from losing a pixel: 33.333333
  // points at scale 3 gives 100, not 99. NaN, sizes under one pixel and sizes over kMaxImageSide
  // give 0.
  double pixels = std::floor(points * scale + 1e-6);
  if (!(pixels >= 1) || pixels > codec::kMaxImageSide) return 0;
  return static_cast<int32_t>(pixels);
}

// Pixel buffers kept by a thread for its next canvases and pictures: at most kKeptBuffers, of at most
// kLargestKeptBuffer bytes each. A canvas of a phone's list row and the row's background are about 0.35 MB each.
constexpr size_t kKeptBuffers = 4;
constexpr size_t kLargestKeptBuffer = 4u << 20;

struct PixelBuffer {
  std::unique_ptr<uint32_t[]> words;
  size_t count = 0;
};

class BufferPool {
 public:
  // A buffer of at least `count` words, contents left as they were: the smallest kept one that is large enough.
  uint32_t* take(size_t count, size_t& taken) {
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i) {
      // Best fit: with kept counts 100, 300 and 200, a request for 150 takes the 200.
      if (kept_[i].count >= count && (best == kept_.size() || kept_[i].count < kept_[best].count)) best = i;
    }
    if (best == kept_.size()) {
      taken = count;
      // May return null. A fresh buffer is exactly `count` words, with its contents uninitialised.
      return new (std::nothrow) uint32_t[count];
    }
    PixelBuffer buffer = std::move(kept_[best]);
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    taken = buffer.count;
    return buffer.words.release();
  }
  // Takes back a buffer from take(); kept when there is room, else the smallest kept one (or this one) goes.
  void give(uint32_t* words, size_t count) {
    if (!words) return;
    // Ownership passes here; buffers that are not kept are freed when `owned` goes out of scope.
    std::unique_ptr<uint32_t[]> owned(words);
    // Buffers over 4 MiB are never kept.
    if (count * 4 > kLargestKeptBuffer) return;
    if (kept_.size() == kKeptBuffers) {
      auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                       [](const PixelBuffer& a, const PixelBuffer& b) { return a.count < b.count; });
      // With the pool full at 10, 20, 30 and 40 words, giving 15 drops the 10; giving 5 drops the
      // new one.
      if (smallest->count >= count) return;
      kept_.erase(smallest);
    }
    kept_.push_back(PixelBuffer{std::move(owned), count});
  }

 private:
  std::vector<PixelBuffer> kept_;
};

BufferPool& bufferPool() {
  // One pool per thread, so take and give need no lock.
  thread_local BufferPool pool;
  return pool;
}

// A Cairo surface over a copy of RGBA pixels (premultiplied or straight) in a buffer of the thread's pool, until
// it goes out of scope.
class SourceSurface {
 public:
  SourceSurface(const uint8_t* rgba, int32_t w, int32_t h, bool premultiplied) {
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // A failed take leaves surface_ null, so get() answers null and the destructor's give ignores
    // the null words.
    words_ = bufferPool().take(count, taken_);
    if (!words_) return;
    for (int32_t y = 0; y < h; ++y) {
      // Rows are packed with no padding, matching the stride w * 4 given to Cairo.
      uint32_t* row = words_ + static_cast<size_t>(y) * w;
      const uint8_t* s = rgba + static_cast<size_t>(y) * w * 4;
      if (premultiplied) {
        for (int32_t x = 0; x < w; ++x) row[x] = packARGB(s + x * 4);
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = s + x * 4;
          const uint8_t a = p[3];
          // Straight alpha is premultiplied while copying, because Cairo's ARGB32 format holds
          // premultiplied components.
          const uint8_t q[4] = {premultiplyComponent(p[0], a), premultiplyComponent(p[1], a),
                                premultiplyComponent(p[2], a), a};
          row[x] = packARGB(q);
        }
      }
    }
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words_), CAIRO_FORMAT_ARGB32, w,
                                                   h, w * 4);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
    }
  }
  ~SourceSurface() {
    if (surface_) {
      // Nothing may read the buffer once it is back in the pool.
      cairo_surface_finish(surface_);
      cairo_surface_destroy(surface_);
    }
    bufferPool().give(words_, taken_);
  }
  SourceSurface(const SourceSurface&) = delete;
  SourceSurface& operator=(const SourceSurface&) = delete;
  cairo_surface_t* get() const { return surface_; }

 private:
  uint32_t* words_ = nullptr;
  size_t taken_ = 0;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace

Canvas::Canvas(CGSize size, double scale) : size_(size), scale_(scale) {
  if (!(scale > 0)) return;
  // Point sizes become pixel sizes; 100 by 50 points at scale 2 gives 200 by 100 pixels.
  int32_t w = pixelCount(size.width, scale), h = pixelCount(size.height, scale);
  // The pixel total is checked in 64 bits, so w * h cannot overflow before the limit is compared.
  if (w == 0 || h == 0 || static_cast<uint64_t>(w) * h > codec::kMaxImagePixels) return;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  uint32_t* words = bufferPool().take(count, pixelWords_);
  if (!words) return;
  // Pooled buffers keep old pixels, so the canvas starts fully transparent only after this.
  std::memset(words, 0, count * 4);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    // Each failure path returns the buffer and leaves cr_ null.
    bufferPool().give(words, pixelWords_);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    bufferPool().give(words, pixelWords_);
    return;
  }
  pixels_ = words;
  // Drawing calls then work in points; a scale of 2 maps one point to two pixels.
  cairo_scale(cr, scale, scale);
  // Fills are opaque black until setFillColor changes them.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  surface_ = surface;
  cr_ = cr;
  pixelsWide_ = w;
  pixelsHigh_ = h;
}

Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    // As with SourceSurface, the surface is finished before its buffer can be reused.
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
  bufferPool().give(pixels_, pixelWords_);
}

void Canvas::saveState() {
  if (cr_) cairo_save(cr_);
}

void Canvas::restoreState() {
  if (cr_) cairo_restore(cr_);
}

void Canvas::translate(double tx, double ty) {
  if (cr_) cairo_translate(cr_, tx, ty);
}

void Canvas::scaleBy(double sx, double sy) {
  if (cr_) cairo_scale(cr_, sx, sy);
}

void Canvas::rotate(double radians) {
  if (cr_) cairo_rotate(cr_, radians);
}

void Canvas::concat(const CGAffineTransform& t) {
  if (!cr_) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}

void Canvas::setFillColor(double red, double green, double blue, double alpha) {
  if (cr_) cairo_set_source_rgba(cr_, red, green, blue, alpha);
}

void Canvas::fillRect(const CGRect& rect) {
  if (!cr_) return;
  cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cr_);
}

void Canvas::fillRoundedRect(const CGRect& rect, double radius) {
  if (!cr_) return;
  // Standardizing turns negative widths or heights into positive ones, so the corner arithmetic
  // below holds.
  CGRect r = CGRectStandardize(rect);
  double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  // The radius is clamped to half the shorter side: a 40 by 20 rectangle with radius 15 uses 10.
  radius = std::fmax(0.0, std::fmin(radius, std::fmin(w, h) / 2));
  if (radius == 0) {
    fillRect(r);
    return;
  }
  cairo_new_sub_path(cr_);
  // Quarter arcs run clockwise in Cairo's y-down space, from the top-right corner round to the
  // top-left.
  cairo_arc(cr_, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr_, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr_, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr_, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void Canvas::clearRect(const CGRect& rect) {
  if (!cr_) return;
  cairo_save(cr_);
  // CLEAR makes the covered pixels transparent whatever the source is; save and restore put the
  // previous operator back.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::drawImage(const Image* image, const CGRect& rect) {
  if (!image) return;
  drawRGBA(image->pixels().data(), image->pixelsWide(), image->pixelsHigh(), image->pixelsArePremultiplied(), rect);
}

void Canvas::drawImage(const Image* image, CGPoint point) {
  if (!image) return;
  CGSize s = image->size();
  // Drawn at the image's own size in points.
  drawImage(image, CGRectMake(point.x, point.y, s.width, s.height));
}

void Canvas::drawPixels(const uint8_t* rgba, int32_t width, int32_t height, bool premultiplied, double pixelScale,
                        CGPoint point) {
  if (!rgba || width <= 0 || height <= 0 || !(pixelScale > 0)) return;
  // 200 by 100 pixels at pixelScale 2 cover 100 by 50 points.
  drawRGBA(rgba, width, height, premultiplied,
           CGRectMake(point.x, point.y, width / pixelScale, height / pixelScale));
}

void Canvas::drawRGBA(const uint8_t* rgba, int32_t width, int32_t height, bool premultiplied, const CGRect& rect) {
  if (!cr_ || !rgba || width <= 0 || height <= 0 || rect.size.width == 0 || rect.size.height == 0) return;
  SourceSurface source(rgba, width, height, premultiplied);
  if (!source.get()) return;
  const double w = width, h = height;
  cairo_save(cr_);
  cairo_translate(cr_, rect.origin.x, rect.origin.y);
  // Maps the source's pixel grid onto `rect`; negative rectangle sizes flip the image.
  cairo_scale(cr_, rect.size.width / w, rect.size.height / h);
  cairo_set_source_surface(cr_, source.get(), 0, 0);
  // Padding the edges keeps them sharp when scaled; the rectangle bounds what is painted.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr_, 0, 0, w, h);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

std::vector<uint8_t> Canvas::rgbaPixels(bool premultiplied) const {
  std::vector<uint8_t> out;
  rgbaPixels(out, premultiplied);
  return out;
}

bool Canvas::rgbaPixels(std::vector<uint8_t>& out, bool premultiplied) const {
  if (!cr_) {
    out.clear();
    return false;
  }
  // Flushing makes Cairo's pending drawing visible in memory before the words are read.
  cairo_surface_flush(surface_);
  const uint8_t* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Reuses the capacity `out` already has, which is why this overload exists alongside the one
  // that returns a vector.
  out.resize(static_cast<size_t>(pixelsWide_) * pixelsHigh_ * 4);
  for (int32_t y = 0; y < pixelsHigh_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
    uint8_t* d = out.data() + static_cast<size_t>(y) * pixelsWide_ * 4;
    for (int32_t x = 0; x < pixelsWide_; ++x) {
      uint32_t p = row[x];
      uint8_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Opaque pixels skip the conversion, since their components are the same either way.
      if (!premultiplied && a != 255) {
        r = unpremultiplyComponent(r, a);
        g = unpremultiplyComponent(g, a);
        b = unpremultiplyComponent(b, a);
      }
      d[x * 4] = r;
      d[x * 4 + 1] = g;
      d[x * 4 + 2] = b;
      d[x * 4 + 3] = a;
    }
  }
  return true;
}

Image* Canvas::makeImage() const {
  if (!cr_) return nullptr;
  // Describes the R, G, B, A byte order, with premultiplied alpha, that rgbaPixels(true) produces.
  ImageFormat format{8, ImageAlphaInfo::PremultipliedLast, ImageColorModel::RGB};
  return Image::imageWithPixels(pixelsWide_, pixelsHigh_, rgbaPixels(true), format, scale_);
}

bool Canvas::writePNG(const std::string& path) const {
  if (!cr_) return false;
  ImageFormat format{8, ImageAlphaInfo::PremultipliedLast, ImageColorModel::RGB};
  Ref<Image> image;
  // Builds a temporary image from the premultiplied pixels; answers false if it could not be made
  // or written.
  image.adopt(createOwned<Image>([&](Image* i) {
    return i->initWithPixels(pixelsWide_, pixelsHigh_, rgbaPixels(true), format, scale_);
  }));
  return image && os::writePNG(*image, path);
}

}  // namespace os
