// Exercises the render texture against a live GL ES context. It checks how the target is sized
// under a content scale factor, and the framebuffer, viewport and matrix it sets between begin and
// end and puts back afterwards. It also covers which formats it refuses, the row order of
// read-back data, drawing the texture as a premultiplied sprite, and saving files into the
// documents folder. Each test starts from the fixture's frame cleared to opaque black. drawInto
// wraps a colour layer's visit in begin and end so its pixels land in the target, and pixelOf
// picks one pixel out of the raw RGBA read-back.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/graphics/CCRenderTexture.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::kSurfaceSize;
using Bytes = std::vector<uint8_t>;

class RenderTextureTest : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    // When the base fixture has skipped the test, no GL frame is started.
    if (IsSkipped()) return;
    vardle::test::beginGLFrame(0, 0, 0, 1);
  }
  void TearDown() override {
    // The saving test points the documents folder into a temporary directory that no longer exists
    // once it ends, so the folder is replaced before the base teardown.
    os::setDocumentsDirectory("");
    TextureGLTest::TearDown();
  }

  // Draws a solid colour layer of the rectangle (pixels at scale 1) into the target.
  static void drawInto(CCRenderTexture* target, CGRect rect, ccColor4B colour) {
    CCLayerColor* layer =
        CCLayerColor::layerWithColor(colour, static_cast<float>(rect.size.width), static_cast<float>(rect.size.height));
    layer->setPosition(rect.origin);
    target->begin();
    layer->visit();
    target->end();
  }
  static Bytes pixelOf(const Bytes& raw, int width, int x, int y) {
    // Four bytes per pixel, row after row: for width 16, pixel (7, 8) starts at byte (8 * 16 + 7)
    // * 4 = 540.
    return Bytes(raw.begin() + (y * width + x) * 4, raw.begin() + (y * width + x) * 4 + 4);
  }
};

TEST_F(RenderTextureTest, TargetSizesFollowTheContentScaleFactor) {
  CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(320, 480));
  setScale(2);
  CCDirector::sharedDirector()->setProjection(kCCDirectorProjection2D);
  // At scale 2, 320 x 480 points are 640 x 960 pixels of content, and the texture rounds each side
  // up to the power of two 1024.
  CCRenderTexture* target = CCRenderTexture::renderTextureWithWidth(320, 480);
  ASSERT_NE(target, nullptr);
  CCTexture2D* texture = target->texture();
  EXPECT_EQ(texture->contentSizeInPixels().width, 640);
  EXPECT_EQ(texture->contentSizeInPixels().height, 960);
  EXPECT_EQ(texture->pixelsWide(), 1024u);
  EXPECT_EQ(texture->pixelsHigh(), 1024u);
  EXPECT_EQ(texture->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
  ASSERT_NE(target->sprite(), nullptr);
  EXPECT_EQ(target->sprite()->parent(), target);
  // The sprite's scaleY of -1 shows the framebuffer image upright.
  EXPECT_EQ(target->sprite()->scaleY(), -1.0f);

  // With the display as large as the target, drawing maps -1..1 on both axes onto the whole target.
  GLint before = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &before);
  target->begin();
  GLfloat matrix[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  // Between begin and end, only the z axis is negated (matrix[10] is -1), and end brings it back
  // to 1.
  EXPECT_EQ(std::vector<GLfloat>(matrix, matrix + 16),
            (std::vector<GLfloat>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 640, 960}));
  GLint during = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &during);
  // begin binds the target's own framebuffer, and end must rebind whichever framebuffer was bound
  // before it.
  EXPECT_NE(during, before);
  target->end();
  GLint after = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &after);
  EXPECT_EQ(after, before);
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  EXPECT_EQ(matrix[10], 1.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTextureTest, FormatsThatCannotBeUsedOrReadBack) {
  // A8 is refused when the target is created, while RGB565 is created and only refused when it is
  // read back.
  expectAssertion([] { CCRenderTexture::renderTextureWithWidth(4, 4, kCCTexture2DPixelFormat_A8); },
                  "only RGB and RGBA formats are valid for a render texture");
  CCRenderTexture* rgb565 = CCRenderTexture::renderTextureWithWidth(4, 4, kCCTexture2DPixelFormat_RGB565);
  ASSERT_NE(rgb565, nullptr);
  expectAssertion([&] { rgb565->getUIImageAsDataFromBuffer(kCCImageFormatRawData); },
                  "only RGBA8888 can be saved as image");
}

TEST_F(RenderTextureTest, ClearAndDrawLandInTheTextureTopRowFirst) {
  CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(2, 2));
  CCDirector::sharedDirector()->setProjection(kCCDirectorProjection2D);
  glClearColor(0.25f, 0.5f, 0.75f, 1);

  CCRenderTexture* target = CCRenderTexture::renderTextureWithWidth(2, 2);
  ASSERT_NE(target, nullptr);
  // clear fills the target with its own colour but leaves the GL clear colour set above untouched.
  target->clear(1, 0, 0, 1);
  GLfloat clearColour[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  EXPECT_EQ(std::vector<GLfloat>(clearColour, clearColour + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1}));

  // The rectangle at y 1 is the top row in GL's bottom-up space, and the raw data lists rows top
  // first, so its first 8 bytes are blue and its last 8 are the red clear.
  drawInto(target, CGRectMake(0, 1, 2, 1), ccc4(0, 0, 255, 255));
  Bytes raw = target->getUIImageAsDataFromBuffer(kCCImageFormatRawData);
  ASSERT_EQ(raw.size(), 16u);
  EXPECT_EQ(raw, (Bytes{0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255}));

  os::Image* image = target->getUIImageFromBuffer();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide(), 2);
  // The image's straight RGBA equals the raw bytes, since every pixel here is opaque.
  EXPECT_EQ(image->straightRGBA(), raw);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTextureTest, ScreenPixelsMapOneToOneOntoASmallerTarget) {
  CCRenderTexture* target = CCRenderTexture::renderTextureWithWidth(16, 16);
  ASSERT_NE(target, nullptr);
  target->clear(0, 0, 0, 0);
  // The 8 x 8 square sits at the origin of a 16 x 16 target. In the top-first data, y 15 is the
  // bottom row and y 8 is the square's highest row, so (8, 8) lies just right of it and (7, 7)
  // just above it.
  drawInto(target, CGRectMake(0, 0, 8, 8), ccc4(255, 0, 0, 255));
  Bytes raw = target->getUIImageAsDataFromBuffer(kCCImageFormatRawData);
  ASSERT_EQ(raw.size(), 16u * 16 * 4);
  // Rows top first: the red square is at the bottom left, 8 pixels each way.
  EXPECT_EQ(pixelOf(raw, 16, 0, 15), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(pixelOf(raw, 16, 7, 8), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(pixelOf(raw, 16, 8, 8), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(pixelOf(raw, 16, 7, 7), (Bytes{0, 0, 0, 0}));
  // The screen's viewport is back.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // end restores the surface's viewport, not the 16 x 16 one used inside.
  EXPECT_EQ(viewport[2], kSurfaceSize);
  EXPECT_EQ(viewport[3], kSurfaceSize);
}

// The content is shown upright through a sprite of the texture, blended as premultiplied colour: a half
// transparent dark red over blue keeps all of its red.
TEST_F(RenderTextureTest, ShownAsANodeTheContentIsUprightAndPremultiplied) {
  CCRenderTexture* target = CCRenderTexture::renderTextureWithWidth(kSurfaceSize, kSurfaceSize);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(dynamic_cast<CCSprite*>(target->sprite()), nullptr);
  EXPECT_EQ(target->sprite()->texture(), target->texture());
  // The clear is a premultiplied half-alpha red, and the lower half is then overdrawn with opaque
  // red.
  target->clear(0.5f, 0, 0, 0.5f);
  drawInto(target, CGRectMake(0, 0, kSurfaceSize, kSurfaceSize / 2), ccc4(255, 0, 0, 255));

  vardle::test::beginGLFrame(0, 0, 1, 1);
  // Placed at the surface's centre, the full-size sprite covers the whole surface.
  target->setPosition(CGPointMake(kSurfaceSize / 2, kSurfaceSize / 2));
  target->visit();
  vardle::test::GLPixels screen = vardle::test::readGLPixels(0, 0, kSurfaceSize, kSurfaceSize);
  const uint8_t* bottom = screen.at(4, 4);
  const uint8_t* top = screen.at(4, 28);
  EXPECT_EQ(Bytes(bottom, bottom + 3), (Bytes{255, 0, 0}));
  // With (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), the upper half gives 0.5 * 255 red plus 0.5 * 255 of
  // the blue clear, about (128, 0, 128).
  EXPECT_NEAR(top[0], 128, 2);
  EXPECT_EQ(top[1], 0);
  EXPECT_NEAR(top[2], 128, 2);
}

TEST_F(RenderTextureTest, SavedAsPNGOrJPEGIntoTheDocumentsFolder) {
  vardle::test::TempDir home;
  const std::string documents = home.str() + "/Documents";
  ASSERT_TRUE(os::createDirectories(documents));
  os::setDocumentsDirectory(documents);

  CCRenderTexture* target = CCRenderTexture::renderTextureWithWidth(8, 4);
  ASSERT_NE(target, nullptr);
  // The target is a green clear with a red 4 x 4 square on its left half, so in the file the first
  // row starts red and ends green at pixel 7.
  target->clear(0, 1, 0, 1);
  drawInto(target, CGRectMake(0, 0, 4, 4), ccc4(255, 0, 0, 255));

  ASSERT_TRUE(target->saveBuffer("shot.png", kCCImageFormatPNG));
  os::Image* png = os::Image::imageWithContentsOfFile(documents + "/shot.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->pixelsWide(), 8);
  EXPECT_EQ(png->pixelsHigh(), 4);
  EXPECT_EQ(Bytes(png->pixels().begin(), png->pixels().begin() + 4), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(Bytes(png->pixels().begin() + 7 * 4, png->pixels().begin() + 8 * 4), (Bytes{0, 255, 0, 255}));

  // This call passes no format, and the file is read back as shot.jpg. JPEG is lossy, so its
  // colours are checked against bounds instead of exact values.
  ASSERT_TRUE(target->saveBuffer("shot.jpg"));
  os::Image* jpeg = os::Image::imageWithContentsOfFile(documents + "/shot.jpg");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->pixelsWide(), 8);
  const uint8_t* right = jpeg->pixels().data() + 7 * 4;
  EXPECT_LT(right[0], 40);
  EXPECT_GT(right[1], 215);

  // Names that would leave the folder, or are no file names, write nothing.
  for (const char* name : {"../escape.png", "/tmp/vardle-escape.png", "sub/shot.png", "..", ".", ""}) {
    SCOPED_TRACE(name);
    vardle::test::LogCapture log;
    EXPECT_FALSE(target->saveBuffer(name, kCCImageFormatPNG));
    EXPECT_FALSE(log.lines().empty());
  }
  // "../escape.png" would have landed in the temporary home, one level above Documents.
  EXPECT_FALSE(os::fileExists(home.str() + "/escape.png"));
  EXPECT_FALSE(os::fileExists("/tmp/vardle-escape.png"));
}

}  // namespace
