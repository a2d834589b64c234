/*
 * Checks menu items that build their own looks. An atlas-font item wraps a character-map label, a
 * font item wraps a TrueType label using a class-wide default font name and size, and an image
 * item makes sprites from named images. SetUp writes white PNGs to a temporary bundle directory so
 * the images load by name. TearDown restores the class-wide font defaults because one test changes
 * them for every item made later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/CCLabelAtlas.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenuItemAtlasFont.h"
#include "engine/graphics/CCMenuItemFont.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;

// The items that build their own looks from files and fonts.
class MenuItemFiles : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    if (IsSkipped()) return;
    os::setBundleDirectory(bundle.str());
    writeImage("digits.png", 160, 24);
    writeImage("button.png", 40, 20);
    writeImage("button-pressed.png", 44, 22);
  }
  void TearDown() override {
    TextureGLTest::TearDown();
    os::setBundleDirectory("");
    // These are the defaults the font item test expects on a fresh item, 32 and "Marker Felt".
    CCMenuItemFont::setFontSize(32);
    CCMenuItemFont::setFontName("Marker Felt");
  }
  void writeImage(const std::string& name, int32_t width, int32_t height) {
    os::Image* image =
        os::Image::imageWithPixels(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255));
    ASSERT_TRUE(os::writePNG(*image, bundle.str() + "/" + name));
  }
  vardle::test::TempDir bundle;
};

TEST_F(MenuItemFiles, AtlasFontItemShowsACharacterMapLabel) {
  int fired = 0;
  CCMenuItemAtlasFont* item =
      CCMenuItemAtlasFont::itemFromString("123", "digits.png", 16, 24, '0', [&](os::Object*) { ++fired; });
  auto* label = dynamic_cast<CCLabelAtlas*>(item->label());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->string(), "123");
  // Three 16-by-24 tiles give an item of 48 by 24, the size of its label.
  EXPECT_EQ(item->contentSize(), CGSizeMake(48, 24));
  // Activating runs the given block exactly once.
  item->activate();
  EXPECT_EQ(fired, 1);
  // An empty string is refused with an assertion.
  expectAssertion([] { CCMenuItemAtlasFont::itemFromString("", "digits.png", 16, 24, '0'); },
                  "value length must be greater than 0");
}

TEST_F(MenuItemFiles, FontItemRemakesItsLabelWhenItsFontChanges) {
  CCMenuItemFont* item = CCMenuItemFont::itemFromString("Play");
  auto* label = dynamic_cast<CCLabelTTF*>(item->label());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->fontName(), "Marker Felt");
  EXPECT_EQ(label->fontSize(), 32);
  ASSERT_NE(label->texture(), nullptr);

  // Each setter rebuilds the label from the item's string, so the label pointer changes and the
  // old label is removed, leaving one child.
  item->setFontSizeObj(16);
  item->setFontNameObj("Helvetica");
  auto* remade = dynamic_cast<CCLabelTTF*>(item->label());
  ASSERT_NE(remade, label);
  EXPECT_EQ(remade->string(), "Play");
  EXPECT_EQ(remade->fontName(), "Helvetica");
  EXPECT_EQ(remade->fontSize(), 16);
  // The item's size follows the new label.
  EXPECT_EQ(item->contentSize(), remade->contentSize());
  EXPECT_EQ(item->children()->count(), 1u);

  // The class-wide defaults apply only to items made afterwards.
  CCMenuItemFont::setFontSize(20);
  CCMenuItemFont::setFontName("Helvetica-Bold");
  auto* later = dynamic_cast<CCLabelTTF*>(CCMenuItemFont::itemFromString("Quit")->label());
  EXPECT_EQ(later->fontName(), "Helvetica-Bold");
  EXPECT_EQ(later->fontSize(), 20);
  expectAssertion([] { CCMenuItemFont::itemFromString(""); }, "Value length must be greater than 0");
}

TEST_F(MenuItemFiles, ImageItemMakesSpritesOfTheNamedImages) {
  CCMenuItemImage* item = CCMenuItemImage::itemFromNormalImage("button.png", "button-pressed.png");
  ASSERT_NE(item, nullptr);
  // The item takes its size from the normal image, 40 by 20, not from the larger pressed image.
  EXPECT_EQ(item->contentSize(), CGSizeMake(40, 20));
  ASSERT_NE(dynamic_cast<CCSprite*>(item->selectedImage()), nullptr);
  EXPECT_EQ(item->selectedImage()->contentSize(), CGSizeMake(44, 22));
  // No disabled image was named, so none is made.
  EXPECT_EQ(item->disabledImage(), nullptr);
  // Selecting the item shows the selected sprite and hides the normal one.
  item->selected();
  EXPECT_TRUE(item->selectedImage()->visible());
  EXPECT_FALSE(item->normalImage()->visible());
}

}  // namespace
