/*
 * Checks the character-map label, which draws its string as one textured quad per character, cut
 * from a grid of equal tiles. SetUp points the bundle folder at a temporary directory and writes
 * plain white PNG maps there, so each test can load them by name. TearDown clears the folder
 * setting after the base teardown. The tiles helper turns each drawn quad's top-left texture
 * coordinate back into a tile index, so tests can compare what is drawn with the characters they
 * expect. Tests cover tile sizing under content scale, texture insets, atlas growth, colour and
 * opacity, refusal of bad sizes, drawing, and the director's frames-per-second label.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/CCLabelAtlas.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorTimer.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::LogCapture;

// A director that lets the test make and feed its frames-per-second label.
class FPSLabelDirector : public CCDirectorTimer {
 public:
  using CCDirector::createFPSLabel;
  using CCDirector::setFPSLabelString;
  // Sets the director's frames-per-second label field, so that setFPSLabelString writes into the
  // label the test made.
  void adopt(CCNode* label) { FPSLabel_ = label; }
};

class LabelAtlas : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    // A skipped GL test writes no files, so the test body never sees a half-made bundle.
    if (IsSkipped()) return;
    os::setBundleDirectory(bundle.str());
    writeImage("digits.png", 160, 24);  // ten 16 x 24 tiles in one row
    writeImage("thin.png", 8, 24);      // narrower than one tile
    writeImage("fps_images.png", 192, 24);
  }
  void TearDown() override {
    TextureGLTest::TearDown();
    // Resetting after the base teardown keeps later tests from resolving names into this fixture's
    // temporary directory, which goes away with the fixture.
    os::setBundleDirectory("");
  }
  void writeImage(const std::string& name, int32_t width, int32_t height) {
    os::Image* image =
        os::Image::imageWithPixels(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255));
    ASSERT_TRUE(os::writePNG(*image, bundle.str() + "/" + name));
  }
  // The tile each drawn quad shows, from its top-left texture coordinate.
  static std::vector<int> tiles(CCLabelAtlas* label) {
    std::vector<int> out;
    CCTexture2D* t = label->texture();
    for (uint64_t i = 0; i < label->quadsToDraw(); ++i) {
      const ccV3F_C4B_T2F_Quad& q = label->textureAtlas()->quads()[i];
      // Truncation lands in the right tile because each coordinate is inset half a texel into its
      // tile; tile 2 of 16-pixel tiles starts at u = 32.5 / W, which gives column 2.
      int col = static_cast<int>(q.tl.texCoords.u * t->pixelsWide() / label->itemWidth());
      int row = static_cast<int>(q.tl.texCoords.v * t->pixelsHigh() / label->itemHeight());
      // Tiles are numbered row by row, so the index is row * itemsPerRow + col.
      out.push_back(row * static_cast<int>(label->itemsPerRow()) + col);
    }
    return out;
  }

  vardle::test::TempDir bundle;
};

TEST_F(LabelAtlas, TilesAreCutByTheItemSizeInPixels) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    setScale(scale);
    // At scale 2, a tile of 8 by 12 points is 16 by 24 pixels, the same cut as 16 by 24 points at
    // scale 1, so both passes expect the same item sizes.
    uint64_t points = scale == 1.0 ? 16 : 8;
    CCLabelAtlas* label = CCLabelAtlas::labelWithString("00.0", "digits.png", points, 3 * points / 2, '.');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->itemWidth(), 16u);
    EXPECT_EQ(label->itemHeight(), 24u);
    EXPECT_EQ(label->itemsPerRow(), 10u);
    EXPECT_EQ(label->itemsPerColumn(), 1u);
    EXPECT_EQ(label->contentSizeInPixels(), CGSizeMake(64, 24));
    // Each character's tile is its code minus the start character '.': '0' is 48 - 46 = 2 and '.'
    // is 0, which gives 2, 2, 0, 2 for "00.0".
    EXPECT_EQ(tiles(label), (std::vector<int>{2, 2, 0, 2}));
  }
}

TEST_F(LabelAtlas, QuadsSitSideBySideInsetByHalfATexel) {
  CCLabelAtlas* label = CCLabelAtlas::labelWithString("12", "digits.png", 16, 24, '0');
  ASSERT_NE(label, nullptr);
  const ccV3F_C4B_T2F_Quad& second = label->textureAtlas()->quads()[1];
  const float W = static_cast<float>(label->texture()->pixelsWide());
  const float H = static_cast<float>(label->texture()->pixelsHigh());
  // The second character '2' is tile 2, at pixel 32; its left edge is half a texel in, (2 * 32 +
  // 1) / (2W), and its right edge is 15 pixels further, one texel short of the tile's 16.
  EXPECT_FLOAT_EQ(second.tl.texCoords.u, (2 * 2 * 16 + 1) / (2 * W));
  EXPECT_FLOAT_EQ(second.br.texCoords.u, (2 * 2 * 16 + 1) / (2 * W) + 30 / (2 * W));
  // Vertically, the single row spans from half a texel down to 23.5 of its 24 pixels.
  EXPECT_FLOAT_EQ(second.tl.texCoords.v, 1 / (2 * H));
  EXPECT_FLOAT_EQ(second.br.texCoords.v, 1 / (2 * H) + 46 / (2 * H));
  // The second quad sits one item width to the right, from 16 to 32, and spans the item height
  // from 0 to 24.
  EXPECT_EQ(second.bl.vertices.x, 16);
  EXPECT_EQ(second.br.vertices.x, 32);
  EXPECT_EQ(second.tl.vertices.y, 24);
  EXPECT_EQ(second.bl.vertices.y, 0);

  CCLabelAtlas* wrapped = CCLabelAtlas::labelWithString(" ", "digits.png", 16, 24, '0');
  // A space is 32 and the start '0' is 48, so 32 - 48 wraps to 240.
  EXPECT_EQ(tiles(wrapped), (std::vector<int>{240})) << "a code below the start wraps modulo 256";
}

TEST_F(LabelAtlas, TheAtlasOnlyGrowsAndAnEmptyStringDrawsNothing) {
  CCLabelAtlas* label = CCLabelAtlas::labelWithString("12", "digits.png", 16, 24, '0');
  label->setString("123456");
  // Six characters grow the capacity to six; the empty string then leaves it at six and only drops
  // the count of quads to draw to zero.
  EXPECT_EQ(label->textureAtlas()->capacity(), 6u);
  EXPECT_EQ(label->quadsToDraw(), 6u);
  label->setString("");
  EXPECT_EQ(label->textureAtlas()->capacity(), 6u);
  EXPECT_EQ(label->quadsToDraw(), 0u);
  EXPECT_EQ(label->contentSize().width, 0);
  EXPECT_EQ(label->string(), "");
}

TEST_F(LabelAtlas, OpacityScalesTheDrawingColourOfPremultipliedMaps) {
  CCLabelAtlas* label = CCLabelAtlas::labelWithString("1", "digits.png", 16, 24, '0');
  ASSERT_TRUE(label->texture()->hasPremultipliedAlpha());
  EXPECT_TRUE(label->doesOpacityModifyRGB());
  EXPECT_EQ(label->blendFunc(), (ccBlendFunc{1, 0x303}));
  label->setOpacity(128);
  label->setColor(ccc3(255, 100, 0));
  // With premultiplied alpha, each channel is scaled by opacity: 255 * 128 / 255 is 128 and 100 *
  // 128 / 255 rounds down to 50, while color() keeps the unscaled value.
  EXPECT_EQ(label->drawingColor(), ccc3(128, 50, 0));
  EXPECT_EQ(label->color(), ccc3(255, 100, 0));
  // Once opacity no longer modifies the colour, later opacity changes leave the drawing colour
  // alone.
  label->setOpacityModifyRGB(false);
  EXPECT_EQ(label->color(), ccc3(255, 100, 0));
  EXPECT_EQ(label->drawingColor(), ccc3(255, 100, 0));
  label->setOpacity(10);
  EXPECT_EQ(label->drawingColor(), ccc3(255, 100, 0));
}

TEST_F(LabelAtlas, BadMapsAndTileSizesNeverDivideByZero) {
  LogCapture log;
  EXPECT_EQ(CCLabelAtlas::labelWithString("1", "digits.png", 0, 24, '0'), nullptr);
  EXPECT_EQ(CCLabelAtlas::labelWithString("1", "digits.png", 16, 0, '0'), nullptr);
  // A zero width or height is refused with a log line rather than used as a divisor when counting
  // tiles.
  EXPECT_TRUE(log.contains("must be at least one pixel wide and high"));
  setScale(2);
  // At scale 2, a 1 by 1 point item is 2 by 2 pixels, so it is accepted.
  EXPECT_NE(CCLabelAtlas::labelWithString("1", "digits.png", 1, 1, '0'), nullptr);
  setScale(1);
  EXPECT_EQ(CCLabelAtlas::labelWithString("1", "missing.png", 16, 24, '0'), nullptr);

  CCLabelAtlas* thin = CCLabelAtlas::labelWithString("0123", "thin.png", 16, 24, '0');
  ASSERT_NE(thin, nullptr);
  // The 8-pixel map holds no whole 16-pixel tile, yet all four quads are still made.
  EXPECT_EQ(thin->itemsPerRow(), 0u);
  EXPECT_EQ(thin->quadsToDraw(), 4u);
  EXPECT_GT(thin->textureAtlas()->quads()[3].tl.texCoords.v, 1.0f) << "unknown tiles sample outside the map";

  CCAtlasNode* plain = CCAtlasNode::atlasWithTileFile("digits.png", 16, 24, 1);
  ASSERT_NE(plain, nullptr);
  // The base atlas node has no updateAtlasValues of its own and asserts when that is called.
  expectAssertion([&] { plain->updateAtlasValues(); }, "CCAtlasNode:Abstract: updateAtlasValue not overriden");
}

TEST_F(LabelAtlas, DrawsItsQuadsInOneColour) {
  CCLabelAtlas* label = CCLabelAtlas::labelWithString("00", "digits.png", 8, 12, '0');
  label->setColor(ccc3(255, 0, 0));
  vardle::test::beginGLFrame(0, 0, 0, 1);
  label->draw();
  vardle::test::GLPixels px = vardle::test::readGLPixels(0, 0, vardle::test::kSurfaceSize, 16);
  // The white map tinted red gives pure red inside the first character at x = 4.
  EXPECT_EQ(px.at(4, 4)[0], 255);
  EXPECT_EQ(px.at(4, 4)[1], 0);
  EXPECT_EQ(px.at(20, 4)[0], 0) << "two 8-pixel characters end at x = 16";
}

TEST_F(LabelAtlas, TheDirectorsFramesPerSecondLabelIsACharacterMapLabel) {
  CCDirector::purgeSharedDirector();
  auto* director = os::createOwned<FPSLabelDirector>();  // the director now; the fixture's purge releases it
  // The default is set to a format without alpha, to show that the label's texture is made in
  // RGBA4444 anyway and that the default is put back afterwards.
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGB565);
  auto* label = dynamic_cast<CCLabelAtlas*>(director->createFPSLabel());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(CCTexture2D::defaultAlphaPixelFormat(), kCCTexture2DPixelFormat_RGB565);
  EXPECT_EQ(label->texture()->pixelFormat(), kCCTexture2DPixelFormat_RGBA4444);
  EXPECT_EQ(label->string(), "00.0");
  // Twelve tiles fit in one row of the 192-pixel-wide map written in SetUp.
  EXPECT_EQ(label->itemsPerRow(), 12u);
  EXPECT_EQ(label->mapStartChar(), '.');
  // adopt must come before setFPSLabelString, which writes to the label the director holds.
  director->adopt(label);
  director->setFPSLabelString("59.9");
  EXPECT_EQ(label->string(), "59.9");
}

}  // namespace
