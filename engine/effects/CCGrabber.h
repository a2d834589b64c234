#pragma once
// Captures drawing into a texture through a frame buffer object of its own. The capture starts with
// beforeRender (the binding in force is saved, the frame buffer bound and cleared transparent) and ends with
// afterRender (the saved binding and clear colour come back).

#include <GLES/gl.h>

#include "os/foundation/Object.h"

class CCTexture2D;

class CCGrabber : public os::Object {
 public:
  // Generates the frame buffer object.
  bool init();

  // Attaches the texture as the frame buffer's colour target; the binding in force is kept. False (and a log
  // line "Frame Grabber: Could not attach texture to framebuffer") when the frame buffer is then incomplete.
  bool grab(CCTexture2D* texture);
  // Redirects drawing into the frame buffer and clears its colour and depth to (0, 0, 0, 0).
  void beforeRender(CCTexture2D* texture);
  // Binds the frame buffer and restores the clear colour that were in force at beforeRender.
  void afterRender(CCTexture2D* texture);

  GLuint fbo() const { return fbo_; }

 protected:
  ~CCGrabber() override;

 private:
  GLuint fbo_ = 0;
  GLint oldFBO_ = 0;
  GLfloat oldClearColor_[4] = {0, 0, 0, 0};
};
