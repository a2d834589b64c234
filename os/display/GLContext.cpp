/*
 * Makes offscreen OpenGL ES 1 contexts on EGL's surfaceless platform, each drawing to a pbuffer of
 * a fixed size, and reads their pixels back to write as PNG files. All contexts use one display,
 * initialised once per process and never terminated, and a context may share objects with another
 * context named in the options. createHeadless leaves the new context current on the calling
 * thread with its viewport set. readFramebuffer turns GL's bottom-up rows into top-down RGBA, and
 * writePNG writes through a temporary file that is then renamed into place.
 */
#include "os/display/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "os/foundation/Log.h"

namespace os {

namespace {

// The surfaceless display, initialised once per process and kept: contexts come and go, the display stays.
EGLDisplay headlessDisplay() {
  // call_once keeps two threads from initialising the display twice; a failure leaves
  // EGL_NO_DISPLAY, and the display is not tried again in this process.
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  std::call_once(once, [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The platform is asked for by name only where both the function and the client extension
    // exist.
    bool surfaceless = clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless");
    EGLDisplay d = EGL_NO_DISPLAY;
    if (getPlatformDisplay && surfaceless) {
      d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
      // Older loaders: the platform comes from the environment, as the program's start set it
      // (os::setStartEnvironment); never set here, where other threads may be reading the environment.
      d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (d == EGL_NO_DISPLAY) {
      os::log("GLContext: no EGL display (error 0x%04X)", eglGetError());
      return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
      os::log("GLContext: eglInitialize failed (error 0x%04X)", eglGetError());
      return;
    }
    display = d;
  });
  return display;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::createHeadless(int32_t width, int32_t height) {
  return createHeadless(width, height, Options{});
}

std::unique_ptr<GLContext> GLContext::createHeadless(int32_t width, int32_t height, const Options& options) {
  if (width <= 0 || height <= 0) {
    os::log("GLContext: invalid surface size %dx%d", width, height);
    return nullptr;
  }
  EGLDisplay display = headlessDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;

  // Eight bits a colour channel, with alpha and depth from the options; EGL treats these sizes as
  // minimums, and only the first config in EGL's sort order is taken.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,   EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                     EGL_RED_SIZE,        8,                 EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,       8,                 EGL_ALPHA_SIZE,      options.alphaBits,
                                     EGL_DEPTH_SIZE,      options.depthBits, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
    os::log("GLContext: no EGL configuration for OpenGL ES 1 pbuffers (error 0x%04X)", eglGetError());
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    os::log("GLContext: eglBindAPI failed (error 0x%04X)", eglGetError());
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  // The shared context is on the same display, since every context here comes from
  // headlessDisplay().
  EGLContext share = options.shareWith ? static_cast<EGLContext>(options.shareWith->context_) : EGL_NO_CONTEXT;
  EGLContext context = eglCreateContext(display, config, share, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    os::log("GLContext: eglCreateContext failed (error 0x%04X)", eglGetError());
    return nullptr;
  }
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    os::log("GLContext: eglCreatePbufferSurface failed (error 0x%04X)", eglGetError());
    eglDestroyContext(display, context);
    return nullptr;
  }

  std::unique_ptr<GLContext> gl(new GLContext());
  gl->display_ = display;
  gl->config_ = config;
  gl->context_ = context;
  gl->surface_ = surface;
  gl->width_ = width;
  gl->height_ = height;
  // When makeCurrent fails, the unique_ptr's destructor frees the surface and the context, because
  // display_ is already set.
  if (!gl->makeCurrent()) return nullptr;
  glViewport(0, 0, width, height);
  return gl;
}

GLContext::~GLContext() {
  if (!display_) return;
  if (isCurrent()) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display_, surface_);
  if (context_) eglDestroyContext(display_, context_);
}

bool GLContext::makeCurrent() {
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
    os::log("GLContext: eglMakeCurrent failed (error 0x%04X)", eglGetError());
    return false;
  }
  return true;
}

void GLContext::clearCurrent() {
  if (isCurrent()) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GLContext::isCurrent() const { return context_ && eglGetCurrentContext() == context_; }

PixelImage GLContext::readPixels() const { return readFramebuffer(0, 0, width_, height_); }

std::string GLContext::renderer() const {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "";
}

PixelImage readFramebuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
  PixelImage image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bottomUp(row * height);
  // Waits for the queued drawing before the read.
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  image.rgba.resize(bottomUp.size());
  // GL's origin is at the bottom left, so image row r is GL row height-1-r: with height 4, image
  // row 0 comes from GL row 3.
  for (int32_t r = 0; r < height; ++r) {
    std::memcpy(image.rgba.data() + row * r, bottomUp.data() + row * (height - 1 - r), row);
  }
  return image;
}

bool writePNG(const std::string& path, const PixelImage& image) {
  // A buffer whose size is not width*height*4 is refused: a 2x2 image needs exactly 16 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    os::log("writePNG: invalid image %dx%d for %s", image.width, image.height, path.c_str());
    return false;
  }
  // The process id in the temporary name keeps two processes writing the same path out of each
  // other's temporary file, and the rename replaces any old file in one step, so a reader never
  // sees a half-written PNG.
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng take the rows as packed width*4 bytes, which matches the layout
  // of rgba.
  if (!png_image_write_to_file(&png, temporary.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    os::log("writePNG: cannot write %s: %s", path.c_str(), png.message);
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    os::log("writePNG: cannot rename to %s: %s", path.c_str(), error.message().c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace os
