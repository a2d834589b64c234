/*
 * Checks the TrueType label, which renders its string into a texture through a named font. Sizes
 * are kept in pixels for the texture and in points for the node: the label's font size and box
 * dimensions are scaled by the content scale, while contentSize is reported in points. Tests also
 * cover the texture's resolution type for each device idiom and scale, a fresh texture on every
 * setString, labels left without a texture when nothing can be drawn, and an outline drawn as a
 * render-texture child. TearDown restores the default device profile because one test replaces it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCRenderTexture.h"
#include "os/foundation/Device.h"
#include "os/media/Text.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using vardle::test::expectAssertion;

class LabelTTF : public vardle::test::TextureGLTest {
 protected:
  void TearDown() override {
    TextureGLTest::TearDown();
    // Undoes the profiles set in ResolutionTypeFollowsTheDeviceAndScale, so later tests see the
    // default device.
    os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  }
};

TEST_F(LabelTTF, TextureSizesFollowTheContentScale) {
  const std::string text = "Hello, world";
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    setScale(scale);
    // The expected pixel size is measured with the font already scaled, which is 24 at scale 2 for
    // a 12-point label.
    CGSize pixels = os::Font::fontWithName("Helvetica", 12 * scale)->sizeWithString(text);

    CCLabelTTF* fit = CCLabelTTF::labelWithString(text, "Helvetica", 12);
    ASSERT_NE(fit->texture(), nullptr);
    EXPECT_EQ(fit->fontSize(), 12 * scale);
    EXPECT_EQ(fit->texture()->contentSizeInPixels(), pixels);
    // Content size is the pixel size divided by the scale; for example, a 100-pixel-wide texture
    // at scale 2 is 50 points wide.
    EXPECT_EQ(fit->contentSize(), CGSizeMake(pixels.width / scale, pixels.height / scale));
    EXPECT_EQ(fit->contentSizeInPixels(), pixels);

    CCLabelTTF* box = CCLabelTTF::labelWithString(text, CGSizeMake(100, 50), os::TextAlignmentCenter, "Helvetica", 12);
    ASSERT_NE(box->texture(), nullptr);
    // Box dimensions are kept in pixels, so 100 by 50 points becomes 200 by 100 at scale 2, while
    // contentSize stays 100 by 50.
    EXPECT_EQ(box->dimensions(), CGSizeMake(100 * scale, 50 * scale));
    EXPECT_EQ(box->texture()->contentSizeInPixels(), CGSizeMake(100 * scale, 50 * scale));
    EXPECT_EQ(box->contentSize(), CGSizeMake(100, 50));
    EXPECT_EQ(box->lineBreakMode(), os::LineBreakModeWordWrap);
  }
  // The same text is about as large in points at both scales.
  setScale(1);
  CGSize one = CCLabelTTF::labelWithString(text, "Helvetica", 12)->contentSize();
  setScale(2);
  CGSize two = CCLabelTTF::labelWithString(text, "Helvetica", 12)->contentSize();
  // Glyph metrics need not scale exactly, so a one-point tolerance is allowed.
  EXPECT_NEAR(one.width, two.width, 1.0);
  EXPECT_NEAR(one.height, two.height, 1.0);
}

TEST_F(LabelTTF, ResolutionTypeFollowsTheDeviceAndScale) {
  struct Case {
    os::UserInterfaceIdiom idiom;
    double scale;
    ccResolutionType expected;
  };
  const Case cases[] = {{os::UserInterfaceIdiom::Phone, 1, kCCResolutionStandard},
                        {os::UserInterfaceIdiom::Phone, 2, kCCResolutioniPhoneRetina},
                        {os::UserInterfaceIdiom::Pad, 1, kCCResolutioniPad},
                        {os::UserInterfaceIdiom::Pad, 2, kCCResolutioniPadRetina}};
  for (const Case& c : cases) {
    os::setCurrentDeviceProfile(os::DeviceProfile{"test", c.idiom, 320, 480, c.scale, "12.4"});
    // The content scale is set to match the profile, so each case pairs an idiom and a scale the
    // way a device would.
    setScale(c.scale);
    EXPECT_EQ(CCLabelTTF::labelWithString("A", "Helvetica", 12)->texture()->resolutionType(), c.expected);
  }
}

TEST_F(LabelTTF, EverySetStringRendersAndUndrawableTextLeavesNoTexture) {
  CCLabelTTF* label = CCLabelTTF::labelWithString("Score", "Helvetica", 16);
  CCTexture2D* first = label->texture();
  label->setString("Score");
  // Even an unchanged string is rendered again, into a new texture.
  EXPECT_NE(label->texture(), first);
  EXPECT_EQ(label->string(), "Score");

  CCLabelTTF* unknown = CCLabelTTF::labelWithString("Score", "No Such Font", 16);
  ASSERT_NE(unknown, nullptr);
  // An unknown font still yields a label, but with no texture and zero size.
  EXPECT_EQ(unknown->texture(), nullptr);
  EXPECT_EQ(unknown->contentSize(), CGSizeZero);

  // One side 0 still takes the box path, whose empty box has no canvas.
  CCLabelTTF* thin = CCLabelTTF::labelWithString("Score", CGSizeMake(0, 50), 0, "Helvetica", 16);
  EXPECT_EQ(thin->texture(), nullptr);
  EXPECT_EQ(thin->contentSize(), CGSizeZero);

  setScale(2);
  // At scale 2, a 12-point label reports a font size of 24.
  EXPECT_NE(CCLabelTTF::labelWithString("x", "Helvetica", 12)->description().find("| FontSize = 24.0>"),
            std::string::npos);
  expectAssertion([] { os::create<CCLabelTTF>(); }, "CCLabelTTF: Init not supported. Use initWithString");
}

TEST_F(LabelTTF, OutlineIsARenderTextureBehindTheText) {
  CCLabelTTF* label = CCLabelTTF::labelWithString("Go", "Helvetica", 16);
  label->setPosition(CGPointMake(7, 9));
  label->setScale(1.5f);
  label->setColor(ccc3(1, 2, 3));
  label->createStrokeWithSize(2, ccc3(255, 0, 0));
  // Calling this twice must leave a single child.
  label->createStrokeWithSize(2, ccc3(255, 0, 0));
  ASSERT_EQ(label->children()->count(), 1u) << "the second outline replaces the first";

  auto* stroke = dynamic_cast<CCRenderTexture*>(label->getChildByTag(kCCLabelStrokeTag));
  ASSERT_NE(stroke, nullptr);
  CGSize text = label->texture()->contentSize();
  // The outline texture is 2 * size pixels wider and taller than the text, truncated; text of 30.6
  // by 18.2 gives 34 by 22.
  EXPECT_EQ(stroke->texture()->contentSizeInPixels(),
            CGSizeMake(std::trunc(text.width + 4), std::trunc(text.height + 4)));
  // A z order of -1 draws the outline behind the label's own texture, and it is centred on the
  // label.
  EXPECT_EQ(stroke->zOrder(), -1);
  EXPECT_EQ(stroke->position(), CGPointMake(label->contentSize().width / 2, label->contentSize().height / 2));
  // Making the outline leaves the label's position, scale, colour and blend function as they were.
  EXPECT_EQ(label->position(), CGPointMake(7, 9));
  EXPECT_FLOAT_EQ(label->scale(), 1.5f);
  EXPECT_EQ(label->color(), ccc3(1, 2, 3));
  EXPECT_EQ(label->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
}

}  // namespace
