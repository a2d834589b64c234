// Checks that drawing the halves scene through a grid matches drawing it directly, that a finished
// flip mirrors it, and that turned-off tiles show the clear colour while the framebuffer binding,
// clear colour and projection come back afterwards. Each test runs the scene and draws one frame
// before it starts an effect and draws more frames to read.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "tests/engine/EngineFixture.h"

namespace {

// Drawing through grids on the 32 x 32 surface, flat projection, frames 1/8 s apart.
class GridDrawing : public vardle::test::DirectorFramesTest {
 protected:
  // A scene of a red left half and a blue right half; the clear colour behind.
  CCScene* halves() {
    CCScene* scene = CCScene::node();
    picture = CCLayer::node();
    picture->addChild(CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 16, 32));
    CCLayerColor* blue = CCLayerColor::layerWithColor(ccc4(0, 0, 255, 255), 16, 32);
    blue->setPosition(CGPointMake(16, 0));
    picture->addChild(blue);
    scene->addChild(picture);
    return scene;
  }
  os::PixelImage shot() { return gl->readPixels(); }
  // Copies the first three channels into ints so EXPECT_EQ can compare them with a vector literal
  // and print them on failure.
  static std::vector<int> rgb(const os::PixelImage& image, int x, int yFromTop) {
    const uint8_t* p = image.pixel(x, yFromTop);
    return {p[0], p[1], p[2]};
  }

  CCLayer* picture = nullptr;
};

// Whether every pixel of b matches a in its place or within one pixel of it.
bool sameWithinAPixel(const os::PixelImage& a, const os::PixelImage& b) {
  // Sums the absolute channel differences and ignores alpha; the bytes promote to int, so (255, 0,
  // 0) against (250, 3, 2) sums to 10 and passes.
  auto close = [](const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 12;
  };
  // Only b's pixels are sought in a, within a 3 x 3 neighbourhood clipped to a's bounds, so
  // swapping the arguments can change the answer.
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int ax = x + dx, ay = y + dy;
          if (ax >= 0 && ay >= 0 && ax < a.width && ay < a.height) found = close(a.pixel(ax, ay), b.pixel(x, y));
        }
      }
      if (!found) return false;
    }
  }
  return true;
}

TEST_F(GridDrawing, AnUndeformedGridDrawsTheNodeWhereDirectDrawingDoes) {
  CCScene* scene = halves();
  // The offset puts the red half at x 3 to 18, so the grid must reproduce the node's position as
  // well as its content.
  picture->setPosition(CGPointMake(3, -5));
  director()->runWithScene(scene);
  frame();
  const os::PixelImage direct = shot();
  // With amplitude 0 every vertex stays at rest, so the shot should differ from the direct one
  // only through the capture and redraw.
  picture->runAction(CCWaves3D::actionWithWaves(1, 0, {4, 4}, 1));
  frame();
  ASSERT_NE(picture->grid(), nullptr);
  EXPECT_TRUE(picture->grid()->active());
  EXPECT_TRUE(sameWithinAPixel(direct, shot()));
  EXPECT_EQ(rgb(shot(), 8, 16), (std::vector<int>{255, 0, 0}));
}

TEST_F(GridDrawing, FlipAtTheEndMirrorsTheNode) {
  director()->runWithScene(halves());
  frame();
  picture->runAction(CCFlipX3D::actionWithDuration(0.25f));
  // Four frames of 1/8 s span 0.5 s, past the 0.25 s duration, so the flip has reached its end.
  for (int i = 0; i < 4; ++i) frame();
  const os::PixelImage image = shot();
  EXPECT_EQ(rgb(image, 4, 16), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(rgb(image, 27, 16), (std::vector<int>{255, 0, 0}));
}

TEST_F(GridDrawing, TilesTurnedOffLeaveTheBackgroundAndStateComesBack) {
  director()->runWithScene(halves());
  frame();
  GLfloat director2D[16];
  glGetFloatv(GL_PROJECTION_MATRIX, director2D);
  // In bytes this colour reads 64, 128, 191 (0.25·255 = 63.75, 0.75·255 = 191.25), which is what
  // the off tiles show below.
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  GLint oldFBO = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO);

  picture->runAction(CCTurnOffTiles::actionWithSize({4, 4}, 0.25f));
  frame();  // progress 0: all tiles on
  EXPECT_EQ(rgb(shot(), 8, 16), (std::vector<int>{255, 0, 0}));
  // The frame above was progress 0; three more at 1/8 s go past 0.25 s, so every tile is off.
  for (int i = 0; i < 3; ++i) frame();
  const os::PixelImage off = shot();
  for (int x : {2, 14, 18, 30}) EXPECT_EQ(rgb(off, x, 16), (std::vector<int>{64, 128, 191})) << x;

  // The grabber put back the binding and the clear colour it found.
  GLint fbo = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &fbo);
  EXPECT_EQ(fbo, oldFBO);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.25f);
  EXPECT_EQ(clear[2], 0.75f);
  EXPECT_EQ(clear[3], 1.0f);

  // Stopping the grid draws the node directly again, under the director's own projection.
  picture->runAction(CCStopGrid::action());
  frame();
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  EXPECT_EQ(std::memcmp(projection, director2D, sizeof projection), 0);
  EXPECT_FALSE(picture->grid()->active());
  EXPECT_EQ(rgb(shot(), 8, 16), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Resets the clear colour set above so it does not carry into later frames.
  glClearColor(0, 0, 0, 0);
}

}  // namespace
