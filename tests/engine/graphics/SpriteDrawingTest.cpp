#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "engine/CCScene.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "tests/engine/graphics/SpriteTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

// Draws into the shared 32 x 32 surface with the state the frame sets around a visit (a projection in pixels,
// client arrays and texturing on, blending (GL_ONE, GL_ONE_MINUS_SRC_ALPHA)) and reads the pixels back.
class SpriteDrawingTest : public vardle::test::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(32, 32));
    // An 8 x 8 sheet of four 4 x 4 squares: red and green on top, blue and white below.
    sheet = texture(8, 8, [](int x, int y) {
      if (y < 4) return x < 4 ? ccc4(255, 0, 0, 255) : ccc4(0, 255, 0, 255);
      return x < 4 ? ccc4(0, 0, 255, 255) : ccc4(255, 255, 255, 255);
    });
  }

  os::PixelImage draw(CCNode* root) {
    vardle::test::beginGLFrame(0, 0, 0, 1);
    root->visit();
    vardle::test::endGLFrame();  // the standing blend function is back after a drawable that changed it
    return gl->readPixels();
  }

  // The pixel at (x, y), y counted from the bottom as GL counts.
  static void expectPixel(const os::PixelImage& image, int x, int y, ccColor3B c, int tolerance = 2) {
    vardle::test::expectPixel(image, x, y, c.r, c.g, c.b, tolerance);
  }

  CCSprite* square(int column, int row) {
    return CCSprite::spriteWithTexture(sheet, CGRectMake(4 * column, 4 * row, 4, 4));
  }

  os::Ref<CCTexture2D> sheet;
  const ccColor3B red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
};

TEST_F(SpriteDrawingTest, BatchedSpritesDrawInZOrderAtTheirPlaces) {
  CCScene* scene = CCScene::node();
  CCSpriteBatchNode* batch = CCSpriteBatchNode::batchNodeWithTexture(sheet);
  batch->setPosition(CGPointMake(4, 0));
  scene->addChild(batch);

  // In the batch's space: red covers (0..16, 0..16), green (8..24, 8..24) above it, blue (12..28, 0..16) beneath
  // both. A red-and-green strip turned a quarter clockwise hangs from green's top-right corner, above it: red end
  // up, scaled with its parent.
  CCSprite* r = square(0, 0);
  r->setScale(4);
  r->setPosition(CGPointMake(8, 8));
  CCSprite* g = square(1, 0);
  g->setScale(4);
  g->setPosition(CGPointMake(16, 16));
  CCSprite* b = square(0, 1);
  b->setScale(4);
  b->setPosition(CGPointMake(20, 8));
  CCSprite* strip = CCSprite::spriteWithTexture(sheet, CGRectMake(0, 0, 8, 4));
  strip->setRotation(90);
  strip->setPosition(CGPointMake(4, 4));
  g->addChild(strip, 1);
  batch->addChild(g, 1);
  batch->addChild(r, 0);
  batch->addChild(b, -1);

  // On the surface everything is 4 pixels to the right.
  os::PixelImage image = draw(scene);
  expectPixel(image, 5, 2, red);
  expectPixel(image, 13, 13, green);  // green over red
  expectPixel(image, 18, 4, red);     // red over blue
  expectPixel(image, 26, 4, blue);
  expectPixel(image, 30, 12, green);  // the strip's lower half, over blue
  expectPixel(image, 30, 28, red);    // its upper half
  expectPixel(image, 2, 20, black);
  expectPixel(image, 8, 28, black);

  // Moving a sprite (with its child) and hiding another show at the next frame.
  g->setPosition(CGPointMake(40, 40));
  r->setVisible(false);
  image = draw(scene);
  expectPixel(image, 13, 13, black);
  expectPixel(image, 18, 4, blue);
  expectPixel(image, 30, 28, black);
}

TEST_F(SpriteDrawingTest, SelfRenderedSpriteDrawsItsTextureRectangleWithItsColour) {
  CCScene* scene = CCScene::node();
  CCSprite* sprite = CCSprite::spriteWithTexture(sheet, CGRectMake(0, 0, 8, 4));  // red, green
  sprite->setScale(2);
  sprite->setPosition(CGPointMake(16, 16));
  sprite->setFlipX(true);
  scene->addChild(sprite);

  os::PixelImage image = draw(scene);
  expectPixel(image, 9, 13, green);
  expectPixel(image, 22, 18, red);
  expectPixel(image, 4, 4, black);

  // A straight-alpha texture blends by source alpha: half opacity over black halves the colour.
  sprite->setOpacity(128);
  sprite->setColor(ccc3(255, 255, 0));
  image = draw(scene);
  expectPixel(image, 22, 18, ccc3(128, 0, 0));
}

}  // namespace
