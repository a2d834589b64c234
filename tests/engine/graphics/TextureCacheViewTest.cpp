// The loader's context made from the GL view's window.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/EAGLView.h"
#include "os/display/GLWindow.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Callback target for the asynchronous load: it counts deliveries and keeps the delivered texture,
// so the test can wait on `calls` and then check the texture in GL.
class Receiver : public os::Object {
 public:
  // Called through the selector passed to addImageAsync; the loop below stops waiting once `calls`
  // becomes nonzero.
  void loaded(CCTexture2D* texture) {
    calls++;
    received = texture;
  }
  int calls = 0;
  // Holding a reference keeps the texture alive after the callback, until it is cleared on purpose
  // before the cache is purged.
  os::Ref<CCTexture2D> received;
};

using TextureCacheViewTest = vardle::test::TextureTest;

TEST_F(TextureCacheViewTest, AsynchronousLoadsShareTheViewsContext) {
  auto window = os::GLWindow::openHeadless(32, 32);
  ASSERT_NE(window, nullptr);
  // The headless window is made main before the view is created; if no view comes of it, the main
  // window is cleared again before skipping, so later tests do not see it.
  os::GLWindow::setMain(window.get());
  os::Ref<EAGLView> view = EAGLView::viewWithFrame(CGRectMake(0, 0, 32, 32));
  if (!view) {
    os::GLWindow::setMain(nullptr);
    GTEST_SKIP() << "no GL view";
  }

  vardle::test::TempDir bundle;
  os::setBundleDirectory(bundle.str());
  // A 2 x 2 RGBA8888 PVR file.
  std::vector<uint8_t> pvr(52 + 16, 0x40);
  // Writes `v` little-endian at byte offset `at`.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) pvr[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Offsets: 0 header length 52, 4 height 2, 8 width 2, 16 pixel type, 20 data length 16 (2 x 2 x
  // 4 bytes), 40 alpha mask, 44 tag.
  put(0, 52), put(4, 2), put(8, 2), put(16, 0x12), put(20, 16), put(40, 0xFF), put(44, 0x21525650);
  ASSERT_TRUE(os::writeFileAtomically(bundle.str() + "/a.pvr", pvr));

  // The maker must be installed before addImageAsync, so the loader's context shares objects with
  // the view's; that is what lets the name made by the loader pass glIsTexture once the view's
  // context is current.
  CCTextureCache::setLoaderGLContextMaker(CCTextureCache::contextSharingWithView(view));
  os::Ref<Receiver> receiver = os::createOwned<Receiver>([](Receiver*) { return true; });
  receiver->release();
  CCTextureCache::sharedTextureCache()->addImageAsync("a.pvr", receiver, OS_SELECTOR(Receiver, loaded));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  // The callback arrives through the main queue, so the queue is pumped here; the deadline ends
  // the wait if the load never reports.
  while (receiver->calls == 0 && std::chrono::steady_clock::now() < deadline) {
    os::MainQueue::shared().runPending();
    std::this_thread::yield();
  }
  ASSERT_EQ(receiver->calls, 1);
  ASSERT_NE(receiver->received, nullptr);
  ASSERT_TRUE(view->context()->makeCurrent());
  EXPECT_TRUE(glIsTexture(receiver->received->name()));

  // Teardown order: drop the texture reference, purge the cache, drain queued work, release the
  // view, and only then clear the bundle directory and the main window.
  receiver->received = nullptr;
  CCTextureCache::purgeSharedTextureCache();
  os::MainQueue::shared().drain();
  view = nullptr;
  os::setBundleDirectory("");
  os::GLWindow::setMain(nullptr);
}

}  // namespace
