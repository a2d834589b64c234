/*
 * Checks the quad a sprite builds for drawing: its corner positions in pixels, its texture
 * coordinates and its per-corner colour. The cases cover whole textures, trimmed and rotated
 * frames, content scale 2, flips and opacity, along with the factory and assertion paths. The
 * fixture's textures are white with straight alpha, and only PNG files loaded through the texture
 * cache are premultiplied. Texture coordinates sit half a texel inside the chosen rectangle, so
 * for a 64-texel texture they are written over 128.
 */
#include <gtest/gtest.h>

#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::expectColour;
using vardle::test::expectCorner;
using vardle::test::expectTex;

class SpriteQuadTest : public vardle::test::SpriteTest {};

TEST_F(SpriteQuadTest, WholeTextureAndItsMirrorImages) {
  CCSprite* sprite = CCSprite::spriteWithTexture(texture(64, 32));
  EXPECT_EQ(sprite->textureRect(), CGRectMake(0, 0, 64, 32));
  EXPECT_TRUE(CGSizeEqualToSize(sprite->contentSize(), CGSizeMake(64, 32)));
  EXPECT_TRUE(CGPointEqualToPoint(sprite->anchorPoint(), CGPointMake(0.5, 0.5)));

  // The texture coordinates sample the centres of the outer texels: half a texel in from each edge.
  const float left = 0.0078125f, right = 0.9921875f, top = 0.015625f, bottom = 0.984375f;
  struct Case {
    bool flipX, flipY;
    float blU, blV, trU, trV;
  };
  // For 64 x 32 the values are left 0.5/64, right 63.5/64, top 0.5/32 and bottom 31.5/32. Flipping
  // in x swaps the two u values, and flipping in y swaps the two v values.
  const Case cases[] = {
      {false, false, left, bottom, right, top},
      {true, false, right, bottom, left, top},
      {false, true, left, top, right, bottom},
      {true, true, right, top, left, bottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
    sprite->setFlipX(c.flipX);
    sprite->setFlipY(c.flipY);
    ccV3F_C4B_T2F_Quad q = sprite->quad();
    // Mirroring moves no corner.
    expectCorner(q.bl, 0, 0, "bl");
    expectCorner(q.br, 64, 0, "br");
    expectCorner(q.tl, 0, 32, "tl");
    expectCorner(q.tr, 64, 32, "tr");
    expectTex(q.bl, c.blU, c.blV, "bl");
    expectTex(q.tr, c.trU, c.trV, "tr");
    // br takes its u from the tr column and its v from the bl row, and tl the other way round.
    // That is why two corners per case are enough to fix all four.
    expectTex(q.br, c.trU, c.blV, "br");
    expectTex(q.tl, c.blU, c.trV, "tl");
    expectColour(q, ccc4(255, 255, 255, 255));
  }
}

TEST_F(SpriteQuadTest, TrimmedFrameSitsAtItsOffsetInsideTheUntrimmedSize) {
  CCSpriteFrame* frame = CCSpriteFrame::frameWithTexture(texture(64, 64), CGRectMake(10, 20, 30, 40), false,
                                                         CGPointMake(2, -3), CGSizeMake(40, 50));
  CCSprite* sprite = CCSprite::spriteWithSpriteFrame(frame);
  EXPECT_TRUE(CGSizeEqualToSize(sprite->contentSizeInPixels(), CGSizeMake(40, 50)));
  // The offset position is ((40 − 30)/2 + 2, (50 − 40)/2 − 3) = (7, 2), and the corners span the
  // 30 x 40 rectangle from there.
  EXPECT_TRUE(CGPointEqualToPoint(sprite->offsetPositionInPixels(), CGPointMake(7, 2)));
  ccV3F_C4B_T2F_Quad q = sprite->quad();
  expectCorner(q.bl, 7, 2, "bl");
  expectCorner(q.br, 37, 2, "br");
  expectCorner(q.tl, 7, 42, "tl");
  expectCorner(q.tr, 37, 42, "tr");
  // Across, the start is (10 + 0.5)/64 = 21/128, and down it is (20 + 0.5)/64 = 41/128. The far
  // corner adds (30 − 1)/64 = 58/128 across and (40 − 1)/64 = 78/128 down.
  expectTex(q.tl, 21.0f / 128, 41.0f / 128, "tl");
  expectTex(q.br, static_cast<float>(21.0 / 128 + 58.0 / 128), static_cast<float>(41.0 / 128 + 78.0 / 128), "br");
  EXPECT_TRUE(sprite->isFrameDisplayed(frame));

  // Mirroring mirrors the trim offset too.
  sprite->setFlipX(true);
  // Flipped in x, the offset x becomes 5 − 2 = 3; flipping in y next makes the y 5 + 3 = 8.
  EXPECT_TRUE(CGPointEqualToPoint(sprite->offsetPositionInPixels(), CGPointMake(3, 2)));
  expectCorner(sprite->quad().bl, 3, 2, "flipped bl");
  sprite->setFlipY(true);
  EXPECT_TRUE(CGPointEqualToPoint(sprite->offsetPositionInPixels(), CGPointMake(3, 8)));

  // What the sprite shows comes back as a frame of the same rectangle, rotation, offset and untrimmed size.
  CCSpriteFrame* shown = sprite->displayedFrame();
  EXPECT_EQ(shown->rectInPixels(), frame->rectInPixels());
  EXPECT_TRUE(CGPointEqualToPoint(shown->offsetInPixels(), CGPointMake(2, -3)));
  EXPECT_TRUE(CGSizeEqualToSize(shown->originalSizeInPixels(), CGSizeMake(40, 50)));
  EXPECT_EQ(shown->texture(), frame->texture());
}

TEST_F(SpriteQuadTest, RotatedFrameTradesWidthAndHeightInTheTexture) {
  // A 30 x 40 image stored turned a quarter turn: 40 texels wide, 30 high, at (0, 0) of a 64 x 64 texture.
  const float left = 1.0f / 128, top = 1.0f / 128;
  // The stored image is 40 texels wide and 30 high, so right is (40 − 0.5)/64 and bottom is (30 −
  // 0.5)/64.
  const float right = static_cast<float>(left + 78.0 / 128), bottom = static_cast<float>(top + 58.0 / 128);
  struct Case {
    bool flipX, flipY;
    float blU, blV, brU, brV, tlU, tlV, trU, trV;
  };
  // The quarter turn makes bl sample (left, top) and tl sample (right, top). A flip in x swaps bl
  // with br and tl with tr, while a flip in y swaps bl with tl and br with tr.
  const Case cases[] = {
      {false, false, left, top, left, bottom, right, top, right, bottom},
      {true, false, left, bottom, left, top, right, bottom, right, top},
      {false, true, right, top, right, bottom, left, top, left, bottom},
  };
  CCSpriteFrame* frame =
      CCSpriteFrame::frameWithTexture(texture(64, 64), CGRectMake(0, 0, 30, 40), true, CGPointZero, CGSizeMake(30, 40));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
    // A new sprite is made per case, so flip state set in an earlier case cannot carry over.
    CCSprite* sprite = CCSprite::spriteWithSpriteFrame(frame);
    sprite->setFlipX(c.flipX);
    sprite->setFlipY(c.flipY);
    EXPECT_TRUE(sprite->textureRectRotated());
    ccV3F_C4B_T2F_Quad q = sprite->quad();
    expectCorner(q.tr, 30, 40, "tr");
    expectTex(q.bl, c.blU, c.blV, "bl");
    expectTex(q.br, c.brU, c.brV, "br");
    expectTex(q.tl, c.tlU, c.tlV, "tl");
    expectTex(q.tr, c.trU, c.trV, "tr");
  }
}

// textureRect stays in points, but in pixels the rectangle is (8,16,20,10), which sets the
// corners. tl samples (8 + 0.5)/64 = 17/128 across and (16 + 0.5)/64 = 33/128 down.
TEST_F(SpriteQuadTest, RectanglesInPointsBecomePixelsAtTheContentScale) {
  setScale(2);
  CCSprite* sprite = CCSprite::spriteWithTexture(texture(64, 64), CGRectMake(4, 8, 10, 5));
  EXPECT_EQ(sprite->textureRect(), CGRectMake(4, 8, 10, 5));
  EXPECT_TRUE(CGSizeEqualToSize(sprite->contentSizeInPixels(), CGSizeMake(20, 10)));
  expectCorner(sprite->quad().tr, 20, 10, "tr");
  expectTex(sprite->quad().tl, 17.0f / 128, 33.0f / 128, "tl");
}

TEST_F(SpriteQuadTest, OpacityIsMultipliedIntoTheColourOfPremultipliedTextures) {
  writeImage("white.png", 8, 8);
  CCSprite* premultiplied = CCSprite::spriteWithFile("white.png");
  ASSERT_NE(premultiplied, nullptr);
  // This texture comes through the texture cache, which premultiplies PNG images, unlike the
  // fixture's texture().
  ASSERT_TRUE(premultiplied->texture()->hasPremultipliedAlpha());
  CCSprite* straight = CCSprite::spriteWithTexture(texture(8, 8));

  // The sprite's opacity-modifies-RGB flag and blend function follow its texture. A premultiplied
  // texture gets the flag and ONE / ONE_MINUS_SRC_ALPHA, while a straight one gets neither and
  // blends by source alpha.
  EXPECT_TRUE(premultiplied->doesOpacityModifyRGB());
  EXPECT_EQ(premultiplied->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
  EXPECT_FALSE(straight->doesOpacityModifyRGB());
  EXPECT_EQ(straight->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));

  premultiplied->setOpacity(128);
  // 255 × 128 / 255 = 128 on every channel, while color() still returns the unscaled white.
  expectColour(premultiplied->quad(), ccc4(128, 128, 128, 128));
  EXPECT_EQ(premultiplied->color(), ccWHITE);

  // 100 * 128 / 255 = 50.2, truncated.
  premultiplied->setColor(ccc3(255, 100, 0));
  expectColour(premultiplied->quad(), ccc4(128, 50, 0, 128));
  EXPECT_EQ(premultiplied->color(), ccc3(255, 100, 0));

  straight->setOpacity(128);
  straight->setColor(ccc3(255, 100, 0));
  // Without the flag the colour passes through unchanged, and only alpha carries the opacity.
  expectColour(straight->quad(), ccc4(255, 100, 0, 128));

  // Switching the flag re-applies the colour as last set.
  straight->setOpacityModifyRGB(true);
  expectColour(straight->quad(), ccc4(128, 50, 0, 128));
  premultiplied->setOpacityModifyRGB(false);
  expectColour(premultiplied->quad(), ccc4(255, 100, 0, 128));
}

TEST_F(SpriteQuadTest, FactoriesAnswerNullForMissingImagesAndFrames) {
  EXPECT_EQ(CCSprite::spriteWithFile("missing.png"), nullptr);
  EXPECT_EQ(CCSprite::spriteWithFile("missing.png", CGRectMake(0, 0, 1, 1)), nullptr);
  EXPECT_EQ(CCSprite::spriteWithSpriteFrameName("missing.png"), nullptr);

  // The shared frame cache is purged by the fixture around each test, so "known.png" exists only
  // through this call.
  CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
      CCSpriteFrame::frameWithTexture(texture(8, 8), CGRectMake(0, 0, 4, 2)), "known.png");
  CCSprite* known = CCSprite::spriteWithSpriteFrameName("known.png");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->textureRect(), CGRectMake(0, 0, 4, 2));

  // Held images go through the texture cache under their key.
  CCSprite* held =
      CCSprite::spriteWithCGImage(os::Image::imageWithPixels(8, 4, std::vector<uint8_t>(8 * 4 * 4, 255)), "held");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->texture(), CCTextureCache::sharedTextureCache()->textureForKey("held"));
  EXPECT_EQ(held->textureRect(), CGRectMake(0, 0, 8, 4));

  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // Each entry must assert with its exact message. A frame name that is non-empty but absent from
  // the cache reports the spriteFrame message, not the spriteFrameName one.
  const Case cases[] = {
      {[] { CCSprite::spriteWithTexture(nullptr); }, "Invalid texture for sprite"},
      {[] { CCSprite::spriteWithFile(""); }, "Invalid filename for sprite"},
      {[] { CCSprite::spriteWithSpriteFrame(nullptr); }, "Invalid spriteFrame for sprite"},
      {[] { CCSprite::spriteWithCGImage(nullptr, "key"); }, "Invalid CGImageRef for sprite"},
      {[] { os::create<CCSprite>([](CCSprite* s) { return s->initWithSpriteFrameName(""); }); },
       "Invalid spriteFrameName for sprite"},
      {[] { os::create<CCSprite>([](CCSprite* s) { return s->initWithSpriteFrameName("missing.png"); }); },
       "Invalid spriteFrame for sprite"},
  };
  for (const Case& c : cases) expectAssertion(c.call, c.text);
}

// isFrameDisplayed compares the texture as well as the rectangle. A frame with the same rectangle
// on another texture counts as shown only after setDisplayFrame switches the sprite to that
// texture.
TEST_F(SpriteQuadTest, DisplayFramesOfAnotherTextureSwitchTheTexture) {
  os::Ref<CCTexture2D> first = texture(16, 16);
  os::Ref<CCTexture2D> second = texture(16, 16);
  CCSprite* sprite = CCSprite::spriteWithTexture(first, CGRectMake(0, 0, 4, 4));
  CCSpriteFrame* sameRectOtherTexture = CCSpriteFrame::frameWithTexture(second, CGRectMake(0, 0, 4, 4));
  EXPECT_FALSE(sprite->isFrameDisplayed(sameRectOtherTexture));
  sprite->setDisplayFrame(sameRectOtherTexture);
  EXPECT_EQ(sprite->texture(), second.get());
  EXPECT_TRUE(sprite->isFrameDisplayed(sameRectOtherTexture));
}

TEST_F(SpriteQuadTest, DescriptionShowsRectangleTagAndAtlasIndex) {
  CCSprite* sprite = CCSprite::spriteWithTexture(texture(8, 8), CGRectMake(1, 2, 3, 4));
  sprite->setTag(7);
  // A sprite never added to a batch node reports atlasIndex −1, and the rectangle prints with two
  // decimals.
  EXPECT_NE(sprite->description().find("| Rect = (1.00,2.00,3.00,4.00) | tag = 7 | atlasIndex = -1>"),
            std::string::npos);
}

}  // namespace
