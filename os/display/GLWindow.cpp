#include "os/display/GLWindow.h"

#include <EGL/egl.h>

#include <atomic>

namespace os {

namespace {
std::atomic<GLWindow*> mainWindow{nullptr};
}  // namespace

GLWindow* GLWindow::main() { return mainWindow.load(); }

void GLWindow::setMain(GLWindow* window) { mainWindow.store(window); }

void* GLWindow::procAddress(const char* name) {
  // Both the desktop window and the headless surface draw through EGL contexts.
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

PixelImage GLWindow::readFrame() const {
  if (presentedWidth_ <= 0 || presentedHeight_ <= 0) return PixelImage{};
  return readFramebuffer(0, 0, presentedWidth_, presentedHeight_);
}

}  // namespace os
