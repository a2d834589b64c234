#pragma once
// An OpenGL ES 1.1 context with a drawing surface of its own.
//
// Headless: an off-screen pbuffer of a given size on Mesa's surfaceless EGL platform, so that drawing works without
// a display (tests, scripted runs, screenshots). The context is made current on the calling thread when created.
//   auto gl = os::GLContext::createHeadless(32, 32);
//   ... draw ...
//   os::PixelImage shot = gl->readPixels();      // RGBA, rows top-down
//   os::writePNG("frame.png", shot);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

// An RGBA image with 8 bits per channel, rows from the top down, no padding between rows.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  // The pixel at (x, y), y counted from the top; four bytes r, g, b, a.
  const uint8_t* pixel(int32_t x, int32_t y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

class GLContext {
 public:
  struct Options {
    int32_t depthBits = 0;    // 0: no depth buffer
    int32_t alphaBits = 8;    // bits of the colour buffer's alpha
    const GLContext* shareWith = nullptr;  // a context whose textures and buffers the new one shares
  };

  // Creates a headless context with a pbuffer of width x height pixels and makes it current. Answers nullptr and
  // logs why when EGL or the surface cannot be set up.
  static std::unique_ptr<GLContext> createHeadless(int32_t width, int32_t height);
  static std::unique_ptr<GLContext> createHeadless(int32_t width, int32_t height, const Options& options);

  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Makes this context and its surface current on the calling thread.
  bool makeCurrent();
  // Releases the current context of the calling thread, when it is this one.
  void clearCurrent();
  bool isCurrent() const;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Waits for drawing to finish and reads the whole surface back (the context must be current).
  PixelImage readPixels() const;

  // The renderer's name (GL_RENDERER), for diagnostics.
  std::string renderer() const;

 private:
  GLContext() = default;

  void* display_ = nullptr;  // EGLDisplay
  void* config_ = nullptr;   // EGLConfig
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Reads the current framebuffer's rectangle (origin at the lower left, as GL counts) and answers it with rows
// top-down.
PixelImage readFramebuffer(int32_t x, int32_t y, int32_t width, int32_t height);

// Writes an image as an 8-bit RGBA PNG, atomically (a temporary file beside it, then a rename). Answers false and
// logs why on failure.
bool writePNG(const std::string& path, const PixelImage& image);

}  // namespace os
