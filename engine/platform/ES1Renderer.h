#pragma once
// Creates the OpenGL ES 1.1 context and the framebuffers the GL view draws into: a default framebuffer with a
// colour renderbuffer the size of the drawable, an optional depth renderbuffer and, when multisampling is asked for
// and the device offers it, a multisample framebuffer resolved into the default one before presenting.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/platform/ESRenderer.h"
#include "os/foundation/Object.h"

class ES1Renderer : public os::Object, public ESRenderer {
 public:
  // The context is made current on the calling thread. Without a window to draw into, or when the context cannot
  // be made, the initialiser fails.
  bool initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat, os::GLWindow::Context* sharegroup,
                           bool multiSampling, uint32_t numberOfSamples) override;

  // Deletes each GL object that exists (framebuffers and renderbuffers) and zeroes its name.
  void destroyFrameBuffer();
  // Builds the framebuffers for the layer; asserts "Can't create default frame buffer" and "Can't create default
  // render buffer" when GL gives no name.
  void createFrameBuffer(const CAEAGLLayer& layer);
  // Rebuilds the framebuffers at the layer's size; answers true.
  bool resizeFromLayer(const CAEAGLLayer& layer) override;

  CGSize backingSize() const override { return CGSizeMake(backingWidth_, backingHeight_); }
  std::string description() const override;

  GLuint colorRenderBuffer() const override { return colorRenderBuffer_; }
  GLuint defaultFrameBuffer() const override { return defaultFrameBuffer_; }
  GLuint msaaFrameBuffer() const override { return msaaFrameBuffer_; }
  GLuint msaaColorBuffer() const override { return msaaColorBuffer_; }
  GLuint depthBuffer() const { return depthBuffer_; }
  os::GLWindow::Context* context() const override { return context_.get(); }
  bool multiSampling() const { return multiSampling_; }
  uint32_t samplesToUse() const { return samplesToUse_; }

  // The largest number of samples a multisample renderbuffer can have here; 0 when the device has no multisample
  // framebuffers.
  static int32_t maxSamples();

 protected:
  ~ES1Renderer() override;

  int32_t backingWidth_ = 0;
  int32_t backingHeight_ = 0;
  uint32_t samplesToUse_ = 0;
  bool multiSampling_ = false;
  GLenum depthFormat_ = 0;
  GLenum pixelFormat_ = 0;
  GLuint defaultFrameBuffer_ = 0;
  GLuint colorRenderBuffer_ = 0;
  GLuint depthBuffer_ = 0;
  GLuint msaaFrameBuffer_ = 0;
  GLuint msaaColorBuffer_ = 0;
  std::unique_ptr<os::GLWindow::Context> context_;
};
