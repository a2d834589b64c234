#pragma once
// A bitmap to draw into: an RGBA drawing context with its origin at the top left and y growing downwards,
// measured in points, whose pixels are points × scale. It starts fully transparent. Pictures the program draws
// itself (puzzle thumbnails over a base image, photos) are made here and taken out as an Image or a PNG.
//
// One canvas belongs to one thread at a time; separate canvases may be drawn on separate threads.
//
// The pixel memory of a canvas, and of the pictures drawn into it, comes from a few buffers that each thread keeps
// for its next canvases (a table cell coming into view paints in memory already in use, not in fresh pages that
// are faulted in and zeroed); a canvas still starts transparent.

#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/media/Image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace os {

class Canvas {
 public:
  // A transparent canvas of the given size in points; isValid() is false when the pixel size (truncated) is not
  // positive or too large.
  explicit Canvas(CGSize size, double scale = 1.0);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool isValid() const { return cr_ != nullptr; }
  CGSize size() const { return size_; }
  double scale() const { return scale_; }
  int32_t pixelsWide() const { return pixelsWide_; }
  int32_t pixelsHigh() const { return pixelsHigh_; }

  // The drawing state: transformation and fill colour, saved and restored as a pair.
  void saveState();
  void restoreState();
  void translate(double tx, double ty);
  void scaleBy(double sx, double sy);
  void rotate(double radians);
  void concat(const CGAffineTransform& transform);

  // Components from 0 to 1, straight (not multiplied by alpha).
  void setFillColor(double red, double green, double blue, double alpha = 1.0);
  // Paints with the fill colour over what is there.
  void fillRect(const CGRect& rect);
  void fillRoundedRect(const CGRect& rect, double radius);
  // Makes the rectangle fully transparent.
  void clearRect(const CGRect& rect);
  // Draws an image scaled to fill the rectangle (smooth scaling), over what is there.
  void drawImage(const Image* image, const CGRect& rect);
  // Draws an image at its own size in points with its top left corner at the point.
  void drawImage(const Image* image, CGPoint point);
  // Draws pixels the caller holds as drawImage draws an image over them: RGBA, rows of width × 4 bytes top first,
  // premultiplied or straight, `pixelScale` pixels a point, the top left corner at the point.
  void drawPixels(const uint8_t* rgba, int32_t width, int32_t height, bool premultiplied, double pixelScale,
                  CGPoint point);

  // The pixels: RGBA, rows top first, row length pixelsWide() × 4; premultiplied or straight colours.
  std::vector<uint8_t> rgbaPixels(bool premultiplied = true) const;
  // The same into `out`, whose memory is reused when it is large enough (false, and `out` emptied, when the canvas
  // is not valid).
  bool rgbaPixels(std::vector<uint8_t>& out, bool premultiplied = true) const;
  // A snapshot as an autoreleased image (premultiplied alpha, the canvas's scale), or nullptr.
  Image* makeImage() const;
  // The snapshot PNG-encoded and written atomically; false on failure.
  bool writePNG(const std::string& path) const;

 private:
  CGSize size_;
  double scale_;
  int32_t pixelsWide_ = 0;
  int32_t pixelsHigh_ = 0;
  // Draws the pixels scaled to fill the rectangle.
  void drawRGBA(const uint8_t* rgba, int32_t width, int32_t height, bool premultiplied, const CGRect& rect);

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  uint32_t* pixels_ = nullptr;  // the surface's memory, taken from this thread's buffers
  size_t pixelWords_ = 0;
};

}  // namespace os
