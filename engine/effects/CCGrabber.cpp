// Wraps one OES frame buffer object. init generates it and grab attaches a texture as its colour
// target. beforeRender and afterRender bracket drawing into it. The binding and clear colour in
// force at beforeRender are held in oldFBO_ and oldClearColor_ until afterRender puts them back,
// so every beforeRender needs a matching afterRender.
#define GL_GLEXT_PROTOTYPES 1
#include "engine/effects/CCGrabber.h"

#include <GLES/glext.h>

#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Log.h"

bool CCGrabber::init() {
  glGenFramebuffersOES(1, &fbo_);
  // A name of 0 means generation failed; init then fails and the destructor skips deletion.
  return fbo_ != 0;
}

CCGrabber::~CCGrabber() {
  if (fbo_) glDeleteFramebuffersOES(1, &fbo_);
}

bool CCGrabber::grab(CCTexture2D* texture) {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
  glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture->name(), 0);
  const GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
  // The previous binding is restored before the status is judged, so it is back in force whether
  // the attachment succeeded or not.
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
  if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
    os::log("Frame Grabber: Could not attach texture to framebuffer (status 0x%x)", status);
    return false;
  }
  return true;
}

void CCGrabber::beforeRender(CCTexture2D*) {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClearColor_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CCGrabber::afterRender(CCTexture2D*) {
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
  glClearColor(oldClearColor_[0], oldClearColor_[1], oldClearColor_[2], oldClearColor_[3]);
}
