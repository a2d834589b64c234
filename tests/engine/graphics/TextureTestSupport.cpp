/*
 * Sets up texture tests: one headless GL context for the whole test program, helpers that set and
 * check the drawing state around a frame and read pixels back, and SetUp/TearDown hooks that reset
 * the engine's shared objects and texture globals. TextureGLTest gets the context first, skipping
 * the test without one, and only then runs TextureTest::SetUp, so the context is current when the
 * fresh director reshapes its projection. TearDown drains the autorelease pool and the main queue
 * before resetting, so objects released and work queued during the test finish against the engine
 * state they were made with.
 */
#include "tests/engine/graphics/TextureTestSupport.h"

#include <cstdlib>
#include <memory>

#include "engine/CCActionManager.h"
#include "engine/CCConfiguration.h"
#include "engine/CCDirector.h"
#include "engine/CCScheduler.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTexture2DConfiguration.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/display/GLContext.h"
#include "os/foundation/Assert.h"
#include "os/foundation/MainQueue.h"

namespace vardle::test {

os::GLContext* textureTestGL() {
  // The function-local static builds the context on the first call only; if creation fails it
  // stays null and every later call returns nullptr without trying again.
  static std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(kSurfaceSize, kSurfaceSize);
  // Made current on every call, so callers get it current even if another context was made current
  // since.
  if (gl) gl->makeCurrent();
  return gl.get();
}

GLPixels readGLPixels(int x, int y, int width, int height) {
  GLPixels pixels;
  pixels.width = width;
  pixels.height = height;
  // Four bytes per pixel, sized in size_t so the product cannot overflow int; a 32 x 32 read takes
  // 4096 bytes.
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
  glFinish();
  // Alignment 1 packs rows back to back, so GLPixels::at can index y * width + x whatever
  // alignment was set before.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  return pixels;
}

void beginGLFrame(float r, float g, float b, float a) {
  glViewport(0, 0, kSurfaceSize, kSurfaceSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per pixel with the origin at the bottom left; the wide depth range keeps nodes with a
  // z value from being clipped.
  glOrthof(0, kSurfaceSize, 0, kSurfaceSize, -1024, 1024);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
}

void endGLFrame() {
  // EXPECT rather than ASSERT, so the state below is still turned off when a check fails.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(src, GL_ONE);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void expectPixel(const os::PixelImage& image, int x, int y, int r, int g, int b, int tolerance) {
  // Image rows run from the top, so y is flipped: in a 32-row image, y = 0 reads row 31.
  const uint8_t* p = image.pixel(x, image.height - 1 - y);
  // The absolute difference lets a value on either side pass; 250 against 255 passes with
  // tolerance 5.
  EXPECT_LE(std::abs(p[0] - r), tolerance) << "red at " << x << "," << y << " is " << int(p[0]);
  EXPECT_LE(std::abs(p[1] - g), tolerance) << "green at " << x << "," << y << " is " << int(p[1]);
  EXPECT_LE(std::abs(p[2] - b), tolerance) << "blue at " << x << "," << y << " is " << int(p[2]);
}

namespace {

void resetEngine() {
  CCTextureCache::purgeSharedTextureCache();
  CCTextureCache::setLoaderGLContextMaker(nullptr);
  CCActionManager::purgeSharedManager();
  CCScheduler::purgeSharedScheduler();
  CCTouchDispatcher::purgeSharedDispatcher();
  CCDirector::purgeSharedDirector();
  ccContentScaleFactor = 1;
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_Default);
  CCTexture2D::PVRImagesHavePremultipliedAlpha(false);
  ccSetTextureDeviceOverride(nullptr);
  CCConfiguration::purgeSharedConfiguration();
}

}  // namespace

void TextureTest::SetUp() {
  resetEngine();
  CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(kSurfaceSize, kSurfaceSize));
}

void TextureTest::TearDown() {
  // The pool is drained before the reset, so objects it releases go while the shared objects they
  // may use still exist.
  pool.drain();
  os::MainQueue::shared().drain();
  resetEngine();
}

void TextureTest::setScale(double scale) { CCDirector::sharedDirector()->setContentScaleFactor(scale); }

void TextureGLTest::SetUp() {
  gl = textureTestGL();
  // GTEST_SKIP returns from SetUp, so the engine is not reset and the test body does not run.
  if (!gl) GTEST_SKIP() << "no headless GL";
  TextureTest::SetUp();
}

}  // namespace vardle::test
