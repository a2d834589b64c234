/*
 * Wraps a Cairo ARGB32 surface whose pixel size is its point size times its scale. Images come
 * from PNG files, and imageNamed tries a "@2x" file before the plain one. Pixels are read in
 * place. Every output path encodes through pngData: writePNG writes the file at once, while
 * handPNG passes the bytes to the file writer's thread.
 */
#include "Classes/GameData/PreviewImage.h"

#include <cmath>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Paths.h"

PreviewImage::PreviewImage(double width, double height, double scale) : width_(width), height_(height), scale_(scale) {
  // Pixel sizes round up, so 10.3 points at scale 2 (20.6) gives 21 pixels.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)),
                                        static_cast<int>(std::ceil(height * scale)));
}

// A scale of zero or less is taken as 1, so the divisions below never divide by zero; a 64-pixel
// surface at scale 2 is 32 points.
PreviewImage::PreviewImage(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale > 0 ? scale : 1) {
  width_ = cairo_image_surface_get_width(surface_) / scale_;
  height_ = cairo_image_surface_get_height(surface_) / scale_;
}

PreviewImage::~PreviewImage() {
  if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<PreviewImage> PreviewImage::imageWithContentsOfFile(const std::string& path, double scale) {
  if (path.empty() || !os::isRegularFile(path)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // Cairo answers a bad file with a surface in an error state rather than null, so that surface is
  // destroyed before nullptr is returned.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_shared<PreviewImage>(surface, scale);
}

std::shared_ptr<PreviewImage> PreviewImage::imageNamed(const std::string& name, double scale) {
  std::string base = os::deletingPathExtension(name);
  std::string type = os::pathExtension(name);
  if (type.empty()) type = "png";
  if (scale >= 2) {
    if (auto image = imageWithContentsOfFile(os::pathForResource(base + "@2x", type), 2)) return image;
  }
  return imageWithContentsOfFile(os::pathForResource(base, type), 1);
}

int PreviewImage::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int PreviewImage::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

uint32_t PreviewImage::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  // Flushing puts pending drawing into memory first; rows lie stride bytes apart, which may be
  // more than width times 4.
  cairo_surface_flush(surface_);
  const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

std::string PreviewImage::pngData() const {
  std::string out;
  auto writer = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // Each chunk is appended to out; a failed encode clears it, so an empty string means failure to
  // every caller.
  if (cairo_surface_write_to_png_stream(surface_, writer, &out) != CAIRO_STATUS_SUCCESS) out.clear();
  return out;
}

bool PreviewImage::writePNG(const std::string& path) const {
  std::string data = pngData();
  return !data.empty() && os::writeFileAtomically(path, std::string_view(data));
}

bool PreviewImage::handPNG(const std::string& path, std::function<void(bool)> done) const {
  std::string data = pngData();
  if (data.empty()) return false;
  os::FileWriter::write(path, std::vector<uint8_t>(data.begin(), data.end()), std::move(done));
  return true;
}
