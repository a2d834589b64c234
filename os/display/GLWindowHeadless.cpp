// The off-screen stand-in for the desktop window: contexts on Mesa's surfaceless EGL platform; presenting records
// the frame's size so that it can be read back, and holds the game back while the frame before is still drawn.

#include <GLES/gl.h>

#include "os/display/GLWindow.h"
#include "os/foundation/Log.h"

namespace os {

namespace {

class HeadlessContext final : public GLWindow::Context {
 public:
  explicit HeadlessContext(std::unique_ptr<GLContext> gl) : gl_(std::move(gl)) {}
  bool makeCurrent() override { return gl_->makeCurrent(); }
  bool isCurrent() const override { return gl_->isCurrent(); }
  void clearCurrent() override { gl_->clearCurrent(); }
  const GLContext* gl() const { return gl_.get(); }

 private:
  std::unique_ptr<GLContext> gl_;
};

class HeadlessWindow final : public GLWindow {
 public:
  HeadlessWindow(int32_t width, int32_t height) : GLWindow(width, height) {}

  bool isHeadless() const override { return true; }

  std::unique_ptr<Context> createContext(Context* share) override {
    GLContext::Options options;
    if (auto* headless = dynamic_cast<HeadlessContext*>(share)) options.shareWith = headless->gl();
    // Frames go to the engine's own framebuffer; the context's surface is only a place to be current on.
    auto gl = GLContext::createHeadless(1, 1, options);
    if (!gl) return nullptr;
    return std::make_unique<HeadlessContext>(std::move(gl));
  }

  void present(int32_t width, int32_t height) override {
    frameFence_.frameSubmitted();
    presentedWidth_ = width;
    presentedHeight_ = height;
    presented_ = true;
  }
};

}  // namespace

std::unique_ptr<GLWindow> GLWindow::openHeadless(int32_t pixelWidth, int32_t pixelHeight) {
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    os::log("GLWindow: invalid screen size %dx%d", pixelWidth, pixelHeight);
    return nullptr;
  }
  return std::make_unique<HeadlessWindow>(pixelWidth, pixelHeight);
}

}  // namespace os
