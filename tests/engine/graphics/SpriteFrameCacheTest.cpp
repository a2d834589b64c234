/*
 * Checks the shared sprite-frame cache end to end. The fixture writes property-list sheets and PNG
 * images into a temporary bundle, and the cache reads them into named frames. Each test then looks
 * frames up by name, by alias or by a device-resolved path, and removes them by name, by use, by
 * texture or by list. The cache is one process-wide instance, so the table test purges it before
 * every case. Geometry is compared in pixels, so the tests that call setScale also show how
 * rectangles convert between points and pixels.
 */
#include <gtest/gtest.h>

#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/support/CCFileUtils.h"
#include "tests/engine/graphics/SpriteTestSupport.h"

namespace {

using os::Value;
using vardle::test::expectAssertion;

class SpriteFrameCacheTest : public vardle::test::SpriteTest {
 protected:
  // Looked up on every call rather than stored, so calls made after purgeSharedSpriteFrameCache
  // use whatever instance the accessor returns at that time.
  CCSpriteFrameCache* cache() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }

  // A sheet with one frame "f.png" in the given format (no metadata for format 0) beside a 64 x 64 image.
  void writeSheet(const std::string& name, int format, const Value& frame) {
    Value root = Value::dictionary({{"frames", Value::dictionary({{"f.png", frame}})}});
    if (format != 0) root.dict().set("metadata", Value::dictionary({{"format", format}}));
    writeList(name + ".plist", root);
    writeImage(name + ".png", 64, 64);
  }
};

TEST_F(SpriteFrameCacheTest, EachSheetFormatGivesRectangleRotationOffsetAndOriginalSize) {
  struct Case {
    int format;
    Value frame;
    CGRect rect;
    bool rotated;
    CGPoint offset;
    CGSize original;
  };
  const Case cases[] = {
      // Numbers, numbers given as text, negative original sizes taken as their absolute values.
      {0,
       Value::dictionary({{"x", 2},
                          {"y", "4"},
                          {"width", 30.5},
                          {"height", 40},
                          {"offsetX", 1},
                          {"offsetY", -1},
                          {"originalWidth", -40},
                          {"originalHeight", 50}}),
       CGRectMake(2, 4, 30.5, 40), false, CGPointMake(1, -1), CGSizeMake(40, 50)},
      // Format 1 ignores "rotated".
      {1,
       Value::dictionary(
           {{"frame", "{{2,4},{30,40}}"}, {"offset", "{1,-1}"}, {"sourceSize", "{34,44}"}, {"rotated", true}}),
       CGRectMake(2, 4, 30, 40), false, CGPointMake(1, -1), CGSizeMake(34, 44)},
      {2,
       Value::dictionary(
           {{"frame", "{{2,4},{30,40}}"}, {"offset", "{1,-1}"}, {"sourceSize", "{34,44}"}, {"rotated", true}}),
       CGRectMake(2, 4, 30, 40), true, CGPointMake(1, -1), CGSizeMake(34, 44)},
      // Format 3 takes only the origin of "textureRect"; the size comes from "spriteSize".
      {3,
       Value::dictionary({{"textureRect", "{{10,20},{99,99}}"},
                          {"spriteSize", "{30,40}"},
                          {"spriteOffset", "{3,4}"},
                          {"spriteSourceSize", "{36,48}"},
                          {"textureRotated", true}}),
       CGRectMake(10, 20, 30, 40), true, CGPointMake(3, 4), CGSizeMake(36, 48)},
      // Malformed entries are not rejected: unreadable texts read as zeros.
      {2, Value::dictionary({{"frame", "nonsense"}}), CGRectZero, false, CGPointZero, CGSizeZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << c.frame.debugText());
    // Each case starts from an empty cache, so the frame found under "f.png" can only come from
    // the sheet written for this case. writeSheet rewrites the same two files every time.
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    writeSheet("sheet", c.format, c.frame);
    cache()->addSpriteFramesWithFile("sheet.plist");
    CCSpriteFrame* frame = cache()->spriteFrameByName("f.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rectInPixels(), c.rect);
    EXPECT_EQ(frame->rotated(), c.rotated);
    EXPECT_TRUE(CGPointEqualToPoint(frame->offsetInPixels(), c.offset));
    EXPECT_TRUE(CGSizeEqualToSize(frame->originalSizeInPixels(), c.original));
    // The sheet's image is the list's name with the extension "png".
    EXPECT_EQ(frame->texture(), CCTextureCache::sharedTextureCache()->addImage("sheet.png"));
    // The cache holds the only reference.
    EXPECT_EQ(frame->retainCount(), 1u);
  }
}

// Format 4 is outside the formats the cache reads, so it triggers an assertion whose message is
// matched word for word. The calls after it show that missing pieces are skipped without asserting
// and leave no "f.png" behind.
TEST_F(SpriteFrameCacheTest, UnsupportedFormatAssertsAndMissingPiecesAddNothing) {
  expectAssertion(
      [&] {
        cache()->addSpriteFramesWithDictionary(
            Value::dictionary({{"metadata", Value::dictionary({{"format", 4}})}, {"frames", Value::dictionary()}}),
            texture(4, 4));
      },
      "mirabel: WARNING: format is not supported for CCSpriteFrameCache addSpriteFramesWithDictionary:texture:");

  // No "frames"; no list; a list whose image is missing; an empty image name.
  cache()->addSpriteFramesWithDictionary(Value::dictionary(), texture(4, 4));
  cache()->addSpriteFramesWithFile("missing.plist");
  // This list has a frame but no "metadata", and no "lonely.png" exists beside it. The image
  // derived from the list's name is therefore missing, and the frame is not added.
  writeList("lonely.plist", Value::dictionary({{"frames", Value::dictionary({{"f.png", Value::dictionary()}})}}));
  cache()->addSpriteFramesWithFile("lonely.plist");
  EXPECT_EQ(cache()->spriteFrameByName("f.png"), nullptr);
  // An explicitly empty texture name is treated as a caller error and asserts. The next call shows
  // that a name whose file merely does not exist is skipped quietly instead.
  expectAssertion([&] { cache()->addSpriteFramesWithFile("lonely.plist", std::string()); },
                  "Invalid texture file name");
  cache()->addSpriteFramesWithFile("lonely.plist", std::string("missing.png"));
  EXPECT_EQ(cache()->spriteFrameByName("f.png"), nullptr);
}

// "textureFileName" is joined to the folder of the list path as it was passed. So "ui/x.plist"
// with "y.png" loads "ui/y.png", and the texture cache keys the texture under that joined path.
TEST_F(SpriteFrameCacheTest, TextureFileNameIsTakenFromTheFolderOfTheListAsGiven) {
  writeList("ui/x.plist",
            Value::dictionary({{"metadata", Value::dictionary({{"format", 2}, {"textureFileName", "y.png"}})},
                               {"frames", Value::dictionary({{"f.png", Value::dictionary()}})}}));
  writeImage("ui/y.png", 8, 8);
  cache()->addSpriteFramesWithFile("ui/x.plist");
  CCSpriteFrame* frame = cache()->spriteFrameByName("f.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->texture(), CCTextureCache::sharedTextureCache()->textureForKey("ui/y.png"));
}

// Each alias points at the frame's name rather than at a copy of the frame. That is why removing
// the frame through one alias also empties the other, and why re-adding the name revives it.
TEST_F(SpriteFrameCacheTest, AliasesFindTheirFrameAndRemovalByAliasDropsOnlyThatAlias) {
  CCTexture2D* t = texture(64, 64);
  cache()->addSpriteFramesWithDictionary(
      Value::dictionary(
          {{"metadata", Value::dictionary({{"format", 3}})},
           {"frames",
            Value::dictionary({{"frame.png", Value::dictionary({{"spriteSize", "{4,4}"},
                                                                {"aliases", Value::array({"a.png", "b.png"})}})}})}}),
      t);
  CCSpriteFrame* frame = cache()->spriteFrameByName("frame.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(cache()->spriteFrameByName("a.png"), frame);
  EXPECT_EQ(cache()->spriteFrameByName("b.png"), frame);
  // checKspriteFrameByName answers true only for a frame name and false for an alias, even though
  // spriteFrameByName finds the frame under both.
  EXPECT_TRUE(cache()->checKspriteFrameByName("frame.png"));
  EXPECT_FALSE(cache()->checKspriteFrameByName("a.png"));

  // Removing through an alias drops that alias and the frame it names, while the other alias,
  // "b.png", stays registered.
  cache()->removeSpriteFrameByName("a.png");
  EXPECT_EQ(cache()->spriteFrameByName("frame.png"), nullptr);
  EXPECT_EQ(cache()->spriteFrameByName("a.png"), nullptr);
  // The alias b.png stays but stands for nothing now; a new frame of the name brings it back.
  EXPECT_EQ(cache()->spriteFrameByName("b.png"), nullptr);
  CCSpriteFrame* again = CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 2, 2));
  cache()->addSpriteFrame(again, "frame.png");
  EXPECT_EQ(cache()->spriteFrameByName("b.png"), again);
  cache()->removeSpriteFrameByName("");
}

// Four frames on two textures: "one.png" and "two.png" come from the sheet on t1, and "three.png"
// and "four.png" are added by hand on t2.
TEST_F(SpriteFrameCacheTest, RemovalsByUseByListAndByTexture) {
  os::Ref<CCTexture2D> t1 = texture(8, 8);
  os::Ref<CCTexture2D> t2 = texture(8, 8);
  const Value sheet = Value::dictionary(
      {{"frames", Value::dictionary({{"one.png", Value::dictionary()}, {"two.png", Value::dictionary()}})}});
  cache()->addSpriteFramesWithDictionary(sheet, t1);
  cache()->addSpriteFrame(CCSpriteFrame::frameWithTexture(t2, CGRectMake(0, 0, 8, 8)), "three.png");
  cache()->addSpriteFrame(CCSpriteFrame::frameWithTexture(t2, CGRectMake(0, 0, 4, 4)), "four.png");

  // Something outside the cache holds "one.png"; the others are unused.
  os::Ref<CCSpriteFrame> held = cache()->spriteFrameByName("one.png");
  // Draining the pool drops the autoreleased holds left by creation and lookup. Afterwards only
  // the cache and `held` retain frames, so removeUnusedSpriteFrames drops "two.png" and
  // "three.png" and keeps "one.png".
  pool.drain();
  cache()->removeUnusedSpriteFrames();
  EXPECT_NE(cache()->spriteFrameByName("one.png"), nullptr);
  EXPECT_EQ(cache()->spriteFrameByName("two.png"), nullptr);
  EXPECT_EQ(cache()->spriteFrameByName("three.png"), nullptr);

  cache()->addSpriteFramesWithDictionary(sheet, t1);
  cache()->addSpriteFrame(CCSpriteFrame::frameWithTexture(t2, CGRectMake(0, 0, 8, 8)), "three.png");
  // Only frames whose texture is t2 are removed; "two.png", which is on t1, stays.
  cache()->removeSpriteFramesFromTexture(t2);
  EXPECT_EQ(cache()->spriteFrameByName("three.png"), nullptr);
  EXPECT_NE(cache()->spriteFrameByName("two.png"), nullptr);

  // removeSpriteFramesFromFile reads the list to learn which frame names to drop, so the same
  // sheet is written to the bundle first.
  writeList("sheet.plist", sheet);
  cache()->removeSpriteFramesFromFile("sheet.plist");
  EXPECT_EQ(cache()->spriteFrameByName("one.png"), nullptr);
  EXPECT_EQ(cache()->spriteFrameByName("two.png"), nullptr);
  // The frame lives on where it is held.
  EXPECT_EQ(held->retainCount(), 1u);
}

// With the retina profile and scale 2, the resolver maps a name to its "-hd" variant when that
// variant is present. The cache installs the presence check, so "button.png" resolves to the
// cached "button-hd.png". "icon.png" has no such variant and keeps its plain name.
TEST_F(SpriteFrameCacheTest, FrameNamesResolveToTheDeviceVariantHeldInTheCache) {
  ASSERT_TRUE(os::setCurrentDeviceProfile("iphone-retina"));
  setScale(2);
  CCTexture2D* t = texture(8, 8);
  cache()->addSpriteFrame(CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 4, 4)), "button-hd.png");
  cache()->addSpriteFrame(CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 2, 2)), "icon.png");
  // The resolver sees the cached frame through the check the cache installed.
  EXPECT_EQ(CCFileUtils::fullPathFromRelativePath("button.png"), "button-hd.png");
  EXPECT_EQ(cache()->spriteFrameByName("button.png"), cache()->spriteFrameByName("button-hd.png"));
  EXPECT_NE(cache()->spriteFrameByName("button.png"), nullptr);
  EXPECT_NE(cache()->spriteFrameByName("icon.png"), nullptr);
  // A purged cache answers no for every name.
  CCSpriteFrameCache::purgeSharedSpriteFrameCache();
  EXPECT_EQ(CCFileUtils::fullPathFromRelativePath("button.png"), "button.png");
}

TEST_F(SpriteFrameCacheTest, SingletonAndDescription) {
  CCSpriteFrameCache* shared = cache();
  expectAssertion([] { new CCSpriteFrameCache(); }, "Attempted to allocate a second instance of a singleton.");
  EXPECT_EQ(CCSpriteFrameCache::sharedSpriteFrameCache(), shared);
  // The fixture purged the cache before this test, so the count is 0. The expected text keeps the
  // two spaces the description prints before the number.
  EXPECT_NE(shared->description().find("| num of sprite frames =  0>"), std::string::npos);
}

// At scale 2, points double into pixels and pixels halve into points. The point rectangle
// (0,0,10,10) becomes the pixel rectangle (0,0,20,20), pixel (2,4,20,20) reads back as
// (1,2,10,10), and point (1,1,3,3) is stored as (2,2,6,6).
TEST_F(SpriteFrameCacheTest, FrameRectanglesInPointsAndPixelsFollowTheContentScale) {
  setScale(2);
  CCTexture2D* t = texture(32, 32);
  CCSpriteFrame* frame = CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(frame->rectInPixels(), CGRectMake(0, 0, 20, 20));
  EXPECT_TRUE(CGSizeEqualToSize(frame->originalSizeInPixels(), CGSizeMake(20, 20)));
  frame->setRectInPixels(CGRectMake(2, 4, 20, 20));
  EXPECT_EQ(frame->rect(), CGRectMake(1, 2, 10, 10));
  frame->setRect(CGRectMake(1, 1, 3, 3));
  EXPECT_EQ(frame->rectInPixels(), CGRectMake(2, 2, 6, 6));

  frame->setRotated(true);
  frame->setOffsetInPixels(CGPointMake(1, -2));
  os::Ref<CCSpriteFrame> copy;
  // copy() hands back a reference the caller owns, and adopt takes it over without adding another.
  // The copy is a distinct object that shares the texture and carries the rectangle, rotation and
  // offset set just above.
  copy.adopt(frame->copy());
  EXPECT_NE(copy.get(), frame);
  EXPECT_EQ(copy->texture(), t);
  EXPECT_EQ(copy->rectInPixels(), frame->rectInPixels());
  EXPECT_TRUE(copy->rotated());
  EXPECT_TRUE(CGPointEqualToPoint(copy->offsetInPixels(), CGPointMake(1, -2)));
}

}  // namespace
