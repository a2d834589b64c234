#pragma once
// What the GL view asks of its renderer: a context, and framebuffers that follow the drawable's size.

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "os/display/GLWindow.h"
#include "os/foundation/Geometry.h"

// The drawable a renderer's framebuffers are made for: the GL view's layer. Its pixels are the view's bounds times
// the view's content scale factor; its frames go to the window the view is shown in.
struct CAEAGLLayer {
  os::GLWindow* window = nullptr;
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  GLenum colorFormat = 0;        // GL_RGB565_OES or GL_RGBA8_OES
  bool retainedBacking = false;  // whether the contents stay after presenting
};

class ESRenderer {
 public:
  virtual ~ESRenderer() = default;
  // Makes the context (sharing objects with `sharegroup` when given); false when it cannot be made current.
  virtual bool initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat, os::GLWindow::Context* sharegroup,
                                   bool multiSampling, uint32_t numberOfSamples) = 0;
  virtual bool resizeFromLayer(const CAEAGLLayer& layer) = 0;
  virtual os::GLWindow::Context* context() const = 0;
  virtual CGSize backingSize() const = 0;
  virtual GLuint colorRenderBuffer() const = 0;
  virtual GLuint defaultFrameBuffer() const = 0;
  virtual GLuint msaaFrameBuffer() const = 0;
  virtual GLuint msaaColorBuffer() const = 0;
};
