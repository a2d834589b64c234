// Contexts for the texture loader: of the GL view's window, or small headless pbuffer contexts, sharing textures
// with the main one.

#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/EAGLView.h"
#include "os/display/GLContext.h"
#include "os/display/GLWindow.h"

namespace {

// Wraps a headless GL context that it owns. makeCurrent and clearCurrent pass straight to that
// context, and the context is destroyed with the wrapper.
class HeadlessLoaderContext final : public CCTextureCache::LoaderGLContext {
 public:
  explicit HeadlessLoaderContext(std::unique_ptr<os::GLContext> gl) : gl_(std::move(gl)) {}
  bool makeCurrent() override { return gl_->makeCurrent(); }
  void clearCurrent() override { gl_->clearCurrent(); }

 private:
  std::unique_ptr<os::GLContext> gl_;
};

// Does the same for a context made by the main GL window.
class WindowLoaderContext final : public CCTextureCache::LoaderGLContext {
 public:
  explicit WindowLoaderContext(std::unique_ptr<os::GLWindow::Context> context) : context_(std::move(context)) {}
  bool makeCurrent() override { return context_->makeCurrent(); }
  void clearCurrent() override { context_->clearCurrent(); }

 private:
  std::unique_ptr<os::GLWindow::Context> context_;
};

}  // namespace

// The window and the view's context are read once, when the maker is built. A new context is made
// only each time the returned maker runs, so a null view gives a maker that always returns null.
CCTextureCache::LoaderGLContextMaker CCTextureCache::contextSharingWithView(EAGLView* view) {
  os::GLWindow* window = os::GLWindow::main();
  os::GLWindow::Context* main = view ? view->context() : nullptr;
  return [window, main]() -> std::unique_ptr<LoaderGLContext> {
    if (!window || !main) return nullptr;
    auto context = window->createContext(main);
    if (!context) return nullptr;
    return std::make_unique<WindowLoaderContext>(std::move(context));
  };
}

// Each call of the returned maker makes a new 1x1 headless context that shares with main. main is
// kept only as a pointer, so it must outlive the maker. A failed creation gives null.
CCTextureCache::LoaderGLContextMaker CCTextureCache::headlessContextSharingWith(const os::GLContext* main) {
  return [main]() -> std::unique_ptr<LoaderGLContext> {
    os::GLContext::Options options;
    options.shareWith = main;
    auto gl = os::GLContext::createHeadless(1, 1, options);
    if (!gl) return nullptr;
    return std::make_unique<HeadlessLoaderContext>(std::move(gl));
  };
}
