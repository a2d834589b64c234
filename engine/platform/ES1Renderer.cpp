/*
 * Makes a context for the main GL window, current on the calling thread, and builds framebuffers
 * for a layer: a default framebuffer with colour storage from the layer, an optional multisample
 * framebuffer at the same size, and an optional depth buffer attached to whichever framebuffer is
 * drawn into. initWithDepthFormat must come first, because createFrameBuffer uses the stored
 * formats and sample count and needs the context current. resizeFromLayer may then be called again
 * for each new size.
 */
#include "engine/platform/ES1Renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>

#include "engine/CCConfiguration.h"
#include "engine/ccMacros.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

// Needs a current context; without the extension the limit is not queried and 0 is answered.
int32_t ES1Renderer::maxSamples() {
  if (!CCConfiguration::sharedConfiguration()->checkForGLExtension("GL_APPLE_framebuffer_multisample")) return 0;
  GLint samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES_APPLE, &samples);
  return samples;
}

bool ES1Renderer::initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat, os::GLWindow::Context* sharegroup,
                                      bool multiSampling, uint32_t numberOfSamples) {
  os::GLWindow* window = os::GLWindow::main();
  if (!window) {
    os::log("ES1Renderer: no window to draw into");
    return false;
  }
  // The context is made current before anything else, since maxSamples below issues a GL query.
  context_ = window->createContext(sharegroup);
  if (!context_ || !context_->makeCurrent()) return false;

  backingWidth_ = backingHeight_ = 0;
  defaultFrameBuffer_ = colorRenderBuffer_ = depthBuffer_ = msaaFrameBuffer_ = msaaColorBuffer_ = 0;
  depthFormat_ = depthFormat;
  pixelFormat_ = pixelFormat;
  multiSampling_ = multiSampling;
  if (multiSampling_) {
    // The request is capped at the device limit: a limit of 4 and a request of 8 give 4. A
    // negative limit counts as 0, and a result of 0 turns multisampling off.
    samplesToUse_ = std::min<uint32_t>(static_cast<uint32_t>(std::max(maxSamples(), 0)), numberOfSamples);
    if (samplesToUse_ == 0) {
      // Mesa's OpenGL ES 1 has no multisample framebuffers: draw into the default framebuffer directly.
      os::log("ES1Renderer: no multisample framebuffers here; drawing without multisampling");
      multiSampling_ = false;
    }
  }
  return true;
}

ES1Renderer::~ES1Renderer() {
  // Objects of a context that is not current go with the context.
  if (context_ && context_->isCurrent()) {
    // After the deletes the context is released from this thread; the context itself goes when
    // context_ is destroyed after this body.
    destroyFrameBuffer();
    context_->clearCurrent();
  }
}

// Zeroing each name lets a second call do nothing and lets resizeFromLayer tell whether a build
// exists.
void ES1Renderer::destroyFrameBuffer() {
  if (defaultFrameBuffer_) {
    glDeleteFramebuffersOES(1, &defaultFrameBuffer_);
    defaultFrameBuffer_ = 0;
  }
  if (colorRenderBuffer_) {
    glDeleteRenderbuffersOES(1, &colorRenderBuffer_);
    colorRenderBuffer_ = 0;
  }
  if (depthBuffer_) {
    glDeleteRenderbuffersOES(1, &depthBuffer_);
    depthBuffer_ = 0;
  }
  if (msaaColorBuffer_) {
    glDeleteRenderbuffersOES(1, &msaaColorBuffer_);
    msaaColorBuffer_ = 0;
  }
  if (msaaFrameBuffer_) {
    glDeleteFramebuffersOES(1, &msaaFrameBuffer_);
    msaaFrameBuffer_ = 0;
  }
}

void ES1Renderer::createFrameBuffer(const CAEAGLLayer& layer) {
  glGenFramebuffersOES(1, &defaultFrameBuffer_);
  CCAssert(defaultFrameBuffer_, "Can't create default frame buffer");
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, defaultFrameBuffer_);

  glGenRenderbuffersOES(1, &colorRenderBuffer_);
  CCAssert(colorRenderBuffer_, "Can't create default render buffer");
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderBuffer_);

  // The layer's storage: its colour format at its size in pixels.
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, layer.colorFormat, layer.pixelWidth, layer.pixelHeight);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                               colorRenderBuffer_);
  // The backing size is read back from GL rather than copied from the layer, and the multisample
  // and depth buffers are sized from it.
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &backingWidth_);
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &backingHeight_);

  if (multiSampling_) {
    glGenFramebuffersOES(1, &msaaFrameBuffer_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, msaaFrameBuffer_);
    glGenRenderbuffersOES(1, &msaaColorBuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, msaaColorBuffer_);
    glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER_OES, static_cast<GLsizei>(samplesToUse_), pixelFormat_,
                                          backingWidth_, backingHeight_);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, msaaColorBuffer_);
  }

  // The depth buffer attaches to the framebuffer bound now, the multisample one when
  // multisampling, so its sample count must match the multisample colour buffer.
  if (depthFormat_) {
    glGenRenderbuffersOES(1, &depthBuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, depthBuffer_);
    if (multiSampling_) {
      glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER_OES, static_cast<GLsizei>(samplesToUse_), depthFormat_,
                                            backingWidth_, backingHeight_);
    } else {
      glRenderbufferStorageOES(GL_RENDERBUFFER_OES, depthFormat_, backingWidth_, backingHeight_);
    }
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depthBuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderBuffer_);
  }

  glBindFramebufferOES(GL_FRAMEBUFFER_OES, defaultFrameBuffer_);

  // Only one pending error is read and logged, and the build carries on whatever it is.
  GLenum error = glGetError();
  if (error) os::log("OpenGL error 0x%04X in %s\n", error, "-[ES1Renderer createFrameBuffer:]");
}

bool ES1Renderer::resizeFromLayer(const CAEAGLLayer& layer) {
  // A zero colour renderbuffer means nothing has been built yet; the answer is true whatever GL
  // reported.
  if (colorRenderBuffer_) destroyFrameBuffer();
  createFrameBuffer(layer);
  return true;
}

std::string ES1Renderer::description() const {
  return os::format("<%s = %08X | size = %ix%i>", ccClassName(this).c_str(), ccAddress(this), backingWidth_,
                    backingHeight_);
}
