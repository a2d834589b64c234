#pragma once
// Fixtures of the texture, atlas and render-texture tests: a clean engine and texture state for each test, and a
// small headless GL surface to draw into and read back.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os/foundation/Object.h"
#include "tests/engine/EngineFixture.h"

namespace vardle::test {

// A 32 x 32 headless GL surface, current on the calling thread; made once per test program. nullptr when GL is
// not available.
os::GLContext* textureTestGL();
inline constexpr int kSurfaceSize = 32;

// The current framebuffer's pixels, as GL counts them (row 0 at the bottom).
struct GLPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};
GLPixels readGLPixels(int x, int y, int width, int height);

// Sets up what the frame sets around a visit: a projection in pixels over the surface, identity model view,
// client arrays and texturing on, blending (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), cleared to the colour.
void beginGLFrame(float r, float g, float b, float a);

// Checks that what was drawn since beginGLFrame left the drawing state as it found it (no GL error, the standing
// blend function, texturing on), then turns texturing and the client arrays off.
void endGLFrame();

// The pixel at (x, y) of an image read back from the surface, y counted from the bottom as GL counts.
void expectPixel(const os::PixelImage& image, int x, int y, int r, int g, int b, int tolerance = 0);

// A fresh engine (director with a 32 x 32 window, scale 1), texture cache, texture defaults and device answers
// for each test; an autorelease pool drained at the end.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Content scale factor (the window keeps its size in points).
  void setScale(double scale);

  os::AutoreleasePool pool;
};

// The same with the GL surface current (the test is skipped without GL).
class TextureGLTest : public TextureTest {
 protected:
  void SetUp() override;
  os::GLContext* gl = nullptr;
};

}  // namespace vardle::test
