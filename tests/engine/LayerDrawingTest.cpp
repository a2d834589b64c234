/*
 * Draws colour layers through a visit into the shared headless surface and reads the pixels back.
 * The tests check fills at content scales 1 and 2, source-alpha blending over a white clear,
 * z-order beating the order of adding, and the gradient direction. Each test builds a scene, hands
 * it to draw with a clear colour and inspects the returned image.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using vardle::test::expectPixel;

// Draws scenes into the shared 32 x 32 surface with the state the frame sets up around a visit: a 2D projection in
// pixels, vertex, colour and texture-coordinate arrays on, texturing on, blending (GL_ONE, GL_ONE_MINUS_SRC_ALPHA).
class LayerDrawing : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gl = vardle::test::sharedGL();
    ASSERT_NE(gl, nullptr);
    // Replaces the base fixture's 320 x 480 window with one matching the 32 x 32 surface, so at
    // scale 1 a point is a pixel.
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(32, 32));
  }

  // Clears to the given colour, visits the tree, ends the frame and only then reads the pixels
  // back.
  os::PixelImage draw(CCNode* root, float r, float g, float b) {
    vardle::test::beginGLFrame(r, g, b, 1);
    root->visit();
    vardle::test::endGLFrame();
    return gl->readPixels();
  }

  os::GLContext* gl = nullptr;
};

TEST_F(LayerDrawing, OpaqueColourLayerFillsItsRectangleInPixels) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    // The surface stays 32 x 32 pixels; the window in points shrinks as the scale grows.
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(32 / s, 32 / s));
    setScale(s);
    CCScene* scene = CCScene::node();
    // At scale 2 the layer is 8 x 4 points at (4, 2), which is 16 x 8 pixels at (8, 4), so both
    // scales must cover the same pixels: columns 8 to 23 and rows 4 to 11.
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(0, 0, 255, 255), static_cast<float>(16 / s),
                                                       static_cast<float>(8 / s));
    layer->setPosition(CGPointMake(8 / s, 4 / s));
    scene->addChild(layer);
    os::PixelImage image = draw(scene, 0, 0, 0);
    expectPixel(image, 8, 4, 0, 0, 255);
    expectPixel(image, 23, 11, 0, 0, 255);
    // Column 7 and the pixels checked below lie just outside the rectangle, so an edge drawn one
    // pixel off fails here.
    expectPixel(image, 7, 4, 0, 0, 0);
    expectPixel(image, 24, 11, 0, 0, 0);
    expectPixel(image, 8, 12, 0, 0, 0);
    expectPixel(image, 8, 3, 0, 0, 0);
  }
}

TEST_F(LayerDrawing, TranslucentLayerDrawsAVeilWithSourceAlpha) {
  CCScene* scene = CCScene::node();
  // Without a size the layer covers the whole window, so opposite corners both show the veil.
  scene->addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 150)));
  os::PixelImage image = draw(scene, 1, 1, 1);
  // White darkened by 150/255: 255 - 150 = 105.
  expectPixel(image, 0, 0, 105, 105, 105, 1);
  expectPixel(image, 31, 31, 105, 105, 105, 1);
}

TEST_F(LayerDrawing, HigherZDrawsOverLowerWhateverTheOrderOfAdding) {
  CCScene* scene = CCScene::node();
  CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 20, 20);
  CCLayerColor* green = CCLayerColor::layerWithColor(ccc4(0, 255, 0, 255), 20, 20);
  green->setPosition(CGPointMake(12, 12));
  // Red at z 1 is added first and green at z 0 second; their 20 x 20 squares overlap from 12 to
  // 20.
  scene->addChild(red, 1);
  scene->addChild(green, 0);
  os::PixelImage image = draw(scene, 0, 0, 0);
  expectPixel(image, 15, 15, 255, 0, 0);  // overlap
  expectPixel(image, 25, 25, 0, 255, 0);
  expectPixel(image, 5, 5, 255, 0, 0);

  scene->reorderChild(green, 2);
  image = draw(scene, 0, 0, 0);
  expectPixel(image, 15, 15, 0, 255, 0);
  expectPixel(image, 5, 5, 255, 0, 0);
}

TEST_F(LayerDrawing, GradientRunsFromTopToBottom) {
  CCScene* scene = CCScene::node();
  // The two-colour form puts the start colour at the top; the thresholds leave room for the
  // interpolation stopping short of the pure end colours.
  scene->addChild(CCLayerGradient::layerWithColor(ccc4(255, 0, 0, 255), ccc4(0, 0, 255, 255)));
  os::PixelImage image = draw(scene, 0, 0, 0);
  const uint8_t* top = image.pixel(16, 0);
  const uint8_t* bottom = image.pixel(16, 31);
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[2], 15);
  EXPECT_LT(bottom[0], 15);
  EXPECT_GT(bottom[2], 240);
}

}  // namespace
