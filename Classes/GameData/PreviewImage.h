#pragma once
// A small bitmap image for puzzle thumbnails: a Cairo ARGB surface with a size in points and a scale (pixels per
// point), read from and written to PNG files.

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

class PreviewImage {
 public:
  // A transparent image of the size in points at the scale.
  PreviewImage(double width, double height, double scale);
  // Takes over a surface (its pixel size divided by the scale gives the size in points).
  PreviewImage(cairo_surface_t* surface, double scale);
  ~PreviewImage();
  PreviewImage(const PreviewImage&) = delete;
  PreviewImage& operator=(const PreviewImage&) = delete;

  // A PNG file at the given scale; nullptr when it cannot be read.
  static std::shared_ptr<PreviewImage> imageWithContentsOfFile(const std::string& path, double scale = 1);
  // The bundle image of that name ("basepreview.png"), its "@2x" variant at scale 2 when the scale asks for it
  // and there is one; nullptr when there is none.
  static std::shared_ptr<PreviewImage> imageNamed(const std::string& name, double scale);

  double width() const { return width_; }
  double height() const { return height_; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  cairo_surface_t* surface() const { return surface_; }
  // Premultiplied ARGB of a pixel, 0 outside.
  uint32_t pixelAt(int x, int y) const;

  // The PNG encoding; empty when encoding fails.
  std::string pngData() const;
  // Encodes and writes the file atomically.
  bool writePNG(const std::string& path) const;
  // Encodes now and hands the file to the file writer (os/foundation/FileWriter.h), which writes it atomically on its
  // own thread, in order: the caller never waits for the disk. False where it cannot be encoded (nothing handed);
  // `done` is called on the writer's thread with whether the file was written.
  bool handPNG(const std::string& path, std::function<void(bool)> done = {}) const;

 private:
  cairo_surface_t* surface_ = nullptr;
  double width_ = 0;
  double height_ = 0;
  double scale_ = 1;
};
