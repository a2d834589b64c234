// Loader contexts for headless runs: small pbuffer contexts sharing textures with the main one.
// (Kept apart from CCTextureCache.cpp: os/GLContext.h and os/Image.h both name a type os::Image.)

#include "engine/graphics/CCTextureCache.h"
#include "os/GLContext.h"

namespace {

class HeadlessLoaderContext final : public CCTextureCache::LoaderGLContext {
 public:
  explicit HeadlessLoaderContext(std::unique_ptr<os::GLContext> gl) : gl_(std::move(gl)) {}
  bool makeCurrent() override { return gl_->makeCurrent(); }
  void clearCurrent() override { gl_->clearCurrent(); }

 private:
  std::unique_ptr<os::GLContext> gl_;
};

}  // namespace

CCTextureCache::LoaderGLContextMaker CCTextureCache::headlessContextSharingWith(const os::GLContext* main) {
  return [main]() -> std::unique_ptr<LoaderGLContext> {
    os::GLContext::Options options;
    options.shareWith = main;
    auto gl = os::GLContext::createHeadless(1, 1, options);
    if (!gl) return nullptr;
    return std::make_unique<HeadlessLoaderContext>(std::move(gl));
  };
}
