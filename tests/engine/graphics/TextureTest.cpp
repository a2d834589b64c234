/*
 * Tests CCTexture2D's conversion of images, encoded image bytes, raw data and text into texture
 * pixels and GL textures. The first group calls the static pixelsForImage and pixelsForImageData
 * under a device override from setMaxTextureSize and a chosen default alpha pixel format, checking
 * formats, premultiplication, exact converted bytes, power-of-two padding and size limits without
 * GL. The TextureGLTest group builds textures through os::create with an init lambda and checks
 * sizes, texture coordinates, drawn pixels, parameter assertions, text rendering and refused PVRTC
 * data. setDefaultAlphaPixelFormat is global state, so each case sets it before converting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTexture2DConfiguration.h"
#include "os/foundation/Assert.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::TextureGLTest;
using vardle::test::TextureTest;
using Bytes = std::vector<uint8_t>;

// 8-bit RGB with straight (not premultiplied) alpha in the fourth byte.
constexpr os::ImageFormat kStraightAlpha{8, os::ImageAlphaInfo::Last, os::ImageColorModel::RGB};
// 8-bit RGB whose fourth byte is skipped, so the image is opaque.
constexpr os::ImageFormat kOpaque{8, os::ImageAlphaInfo::NoneSkipLast, os::ImageColorModel::RGB};

// `rgba` is moved into the image, so callers pass it by value.
os::Image* imageOf(int32_t width, int32_t height, Bytes rgba, os::ImageFormat format = kStraightAlpha) {
  return os::Image::imageWithPixels(width, height, std::move(rgba), format);
}

Bytes bytesOf(const CCTexturePixelBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// memcpy avoids an unaligned 16-bit read; the value comes out in host byte order.
uint16_t pixel16(const CCTexturePixelBytes& bytes, size_t index) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + index * 2, 2);
  return value;
}

// NPOT support is turned on so padding is not forced by the device; other fields keep their
// defaults.
void setMaxTextureSize(int32_t size) {
  ccTextureDeviceConfiguration device;
  device.maxTextureSize = size;
  device.supportsNPOT = true;
  ccSetTextureDeviceOverride(&device);
}

CCTexture2D* textureOfImage(os::Image* image) {
  return os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image); });
}

// ---- Pixel formats and conversions (no GL needed)

TEST_F(TextureTest, ImagesTakeTheFormatTheirKindAndTheDefaultChoose) {
  setMaxTextureSize(1024);
  struct Case {
    const char* what;
    os::ImageFormat format;
    CCTexture2DPixelFormat defaultFormat;
    CCTexture2DPixelFormat expected;
    bool premultiplied;
  };
  // Opaque 8-bit images take the default; 5-bit opaque images always become RGB565; masks become
  // A8; images with alpha take the default, and are premultiplied unless the default is RGB565 or
  // A8.
  const Case cases[] = {
      {"opaque, RGBA8888 default", kOpaque, kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_RGBA8888, false},
      {"opaque, RGBA4444 default", kOpaque, kCCTexture2DPixelFormat_RGBA4444, kCCTexture2DPixelFormat_RGBA4444, false},
      {"opaque, 5 bits", {5, os::ImageAlphaInfo::NoneSkipFirst, os::ImageColorModel::RGB},
       kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_RGB565, false},
      {"5 bits with alpha", {5, os::ImageAlphaInfo::First, os::ImageColorModel::RGB},
       kCCTexture2DPixelFormat_RGBA4444, kCCTexture2DPixelFormat_RGBA4444, true},
      {"mask", {8, os::ImageAlphaInfo::Only, os::ImageColorModel::None}, kCCTexture2DPixelFormat_RGBA8888,
       kCCTexture2DPixelFormat_A8, false},
      {"alpha, RGBA8888", kStraightAlpha, kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_RGBA8888, true},
      {"alpha, RGB5A1", kStraightAlpha, kCCTexture2DPixelFormat_RGB5A1, kCCTexture2DPixelFormat_RGB5A1, true},
      {"alpha, RGB565 default", kStraightAlpha, kCCTexture2DPixelFormat_RGB565, kCCTexture2DPixelFormat_RGB565, false},
      {"alpha, A8 default", kStraightAlpha, kCCTexture2DPixelFormat_A8, kCCTexture2DPixelFormat_A8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCTexture2D::setDefaultAlphaPixelFormat(c.defaultFormat);
    CCTexture2DImagePixels pixels;
    ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(1, 1, {10, 20, 30, 40}, c.format), pixels));
    EXPECT_EQ(pixels.format, c.expected);
    EXPECT_EQ(pixels.premultiplied, c.premultiplied);
  }

  // Defaults that pixelsForImage does not convert to assert with this message.
  for (CCTexture2DPixelFormat other : {kCCTexture2DPixelFormat_AI88, kCCTexture2DPixelFormat_RGB888,
                                       kCCTexture2DPixelFormat_PVRTC4, kCCTexture2DPixelFormat_Automatic}) {
    CCTexture2D::setDefaultAlphaPixelFormat(other);
    CCTexture2DImagePixels pixels;
    expectAssertion([&] { CCTexture2D::pixelsForImage(imageOf(1, 1, {1, 2, 3, 4}), pixels); },
                    "Invalid pixel format");
  }
}

TEST_F(TextureTest, EachFormatConvertsToItsExactBytes) {
  setMaxTextureSize(1024);
  // An opaque pixel and a half-transparent one (straight colours, premultiplied on the canvas to 100, 50, 25).
  const Bytes rgba = {255, 128, 64, 255, 200, 100, 50, 128};
  struct Case {
    CCTexture2DPixelFormat format;
    std::vector<uint16_t> expected;  // 16-bit formats
  };
  // RGB565 of (255, 128, 64): 31 << 11 | 32 << 5 | 8 = 0xFC08. The second pixel is premultiplied
  // first, 200 x 128 / 255 = 100, then 12 << 11 | 12 << 5 | 3 = 0x6183. RGBA4444 keeps the top
  // four bits of each channel: 15, 8, 4, 15 gives 0xF84F. RGB5A1 puts five-bit R, G, B above one
  // alpha bit: 31, 16, 8, 1 gives 0xFC11, and alpha 128 still sets the bit.
  const Case cases[] = {
      {kCCTexture2DPixelFormat_RGB565, {0xFC08, 0x6183}},
      {kCCTexture2DPixelFormat_RGBA4444, {0xF84F, 0x6318}},
      {kCCTexture2DPixelFormat_RGB5A1, {0xFC11, 0x6187}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CCTexture2D::setDefaultAlphaPixelFormat(c.format);
    CCTexture2DImagePixels pixels;
    ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(2, 1, rgba), pixels));
    // Two pixels of two bytes each.
    ASSERT_EQ(pixels.bytes.size(), 4u);
    EXPECT_EQ(pixel16(pixels.bytes, 0), c.expected[0]);
    EXPECT_EQ(pixel16(pixels.bytes, 1), c.expected[1]);
  }

  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
  CCTexture2DImagePixels rgba8888;
  ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(2, 1, rgba), rgba8888));
  // RGBA8888 keeps the opaque pixel and stores the premultiplied colours of the second.
  EXPECT_EQ(bytesOf(rgba8888.bytes), (Bytes{255, 128, 64, 255, 100, 50, 25, 128}));

  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_A8);
  CCTexture2DImagePixels a8;
  ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(2, 1, rgba), a8));
  // A8 keeps only the alpha bytes.
  EXPECT_EQ(bytesOf(a8.bytes), (Bytes{255, 128}));

  // An opaque image keeps its colours and gets a full alpha byte; a mask gives its alpha bytes.
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
  CCTexture2DImagePixels opaque;
  ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(1, 1, {9, 8, 7, 0}, kOpaque), opaque));
  EXPECT_EQ(bytesOf(opaque.bytes), (Bytes{9, 8, 7, 255}));
  CCTexture2DImagePixels mask;
  ASSERT_TRUE(CCTexture2D::pixelsForImage(os::Image::imageWithAlphaMask(2, 1, {0, 77}), mask));
  EXPECT_EQ(bytesOf(mask.bytes), (Bytes{0, 77}));
}

TEST_F(TextureTest, ImagesArePaddedToPowersOfTwoFromTheTopLeft) {
  setMaxTextureSize(1024);
  // 3 x 3: the top-left pixel red, the bottom-right one blue, the rest white.
  Bytes rgba(3 * 3 * 4, 255);
  // Pixel index 8 is row 2, column 2 of the 3 x 3 image, the bottom right.
  rgba[0] = 255, rgba[1] = 0, rgba[2] = 0;
  rgba[8 * 4 + 0] = 0, rgba[8 * 4 + 1] = 0, rgba[8 * 4 + 2] = 255;
  CCTexture2DImagePixels pixels;
  ASSERT_TRUE(CCTexture2D::pixelsForImage(imageOf(3, 3, rgba), pixels));
  EXPECT_EQ(pixels.pixelsWide, 4u);
  EXPECT_EQ(pixels.pixelsHigh, 4u);
  EXPECT_EQ(pixels.contentSize.width, 3);
  EXPECT_EQ(pixels.contentSize.height, 3);
  // Indexes by the padded width of 4 pixels, not the image's 3.
  auto at = [&](int x, int y) { return Bytes(pixels.bytes.begin() + (y * 4 + x) * 4, pixels.bytes.begin() + (y * 4 + x) * 4 + 4); };
  // The red pixel is opaque, so premultiplication leaves it unchanged.
  EXPECT_EQ(at(0, 0), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(at(2, 2), (Bytes{0, 0, 255, 255}));
  EXPECT_EQ(at(1, 1), (Bytes{255, 255, 255, 255}));
  // The padding column and row must be fully zero, alpha included.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(at(3, i), (Bytes{0, 0, 0, 0})) << "column 3, row " << i;
    EXPECT_EQ(at(i, 3), (Bytes{0, 0, 0, 0})) << "row 3, column " << i;
  }
}

TEST_F(TextureTest, FileBytesDecodeStraightIntoTheSamePixelsAsAnImage) {
  setMaxTextureSize(1024);
  // Straight colours with every kind of alpha, on sides that need padding (5 x 3), that need none (4 x 4) and 1 x 1.
  auto pattern = [](int w, int h) {
    Bytes rgba(static_cast<size_t>(w) * h * 4);
    // Mixes the index into every byte and adds more to each fourth (alpha) byte, so alpha values
    // vary across pixels.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + (i % 4 == 3 ? i * 11 : 0));
    return rgba;
  };
  struct Source {
    const char* what;
    Bytes file;
  };
  std::vector<Source> sources;
  for (auto [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 1}}) {
    sources.push_back({"PNG with alpha", os::encodePNG(*imageOf(w, h, pattern(w, h)))});
    sources.push_back({"opaque PNG", os::encodePNG(*imageOf(w, h, pattern(w, h), kOpaque))});
    // JPEG is lossy, so the reference is os::Image decoding the same bytes, not the pattern.
    sources.push_back({"JPEG", os::encodeJPEG(*imageOf(w, h, pattern(w, h), kOpaque), 0.9)});
  }
  // Each of the four formats must give identical results from both paths.
  for (CCTexture2DPixelFormat format : {kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_RGBA4444,
                                        kCCTexture2DPixelFormat_RGB5A1, kCCTexture2DPixelFormat_RGB565}) {
    CCTexture2D::setDefaultAlphaPixelFormat(format);
    for (const Source& source : sources) {
      SCOPED_TRACE(std::string(source.what) + ", format " + std::to_string(format));
      ASSERT_FALSE(source.file.empty());
      CCTexture2DImagePixels viaImage;
      ASSERT_TRUE(CCTexture2D::pixelsForImage(os::Image::imageWithData(source.file), viaImage));
      CCTexture2DImagePixels direct;
      // Whatever the buffer held before, the padding comes out zero.
      direct.bytes.assign(4096, 0xAB);
      direct.bytes.clear();
      ASSERT_EQ(CCTexture2D::pixelsForImageData(source.file.data(), source.file.size(), "x", 1024, direct),
                os::ImageDecodeResult::Decoded);
      EXPECT_EQ(bytesOf(direct.bytes), bytesOf(viaImage.bytes));
      EXPECT_EQ(direct.format, viaImage.format);
      EXPECT_EQ(direct.pixelsWide, viaImage.pixelsWide);
      EXPECT_EQ(direct.pixelsHigh, viaImage.pixelsHigh);
      EXPECT_EQ(direct.contentSize.width, viaImage.contentSize.width);
      EXPECT_EQ(direct.contentSize.height, viaImage.contentSize.height);
      EXPECT_EQ(direct.premultiplied, viaImage.premultiplied);
    }
  }

  // What it does not take goes the general way (refused, nothing logged); bad bytes fail as os::Image fails.
  const Bytes png = os::encodePNG(*imageOf(5, 3, pattern(5, 3)));
  CCTexture2DImagePixels pixels;
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_A8);
  // An A8 default is not handled by this path, so it reports Refused rather than Failed.
  EXPECT_EQ(CCTexture2D::pixelsForImageData(png.data(), png.size(), "x", 1024, pixels), os::ImageDecodeResult::Refused);
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
  // A maximum size of 4 is below the 5-pixel width, so this is refused too.
  EXPECT_EQ(CCTexture2D::pixelsForImageData(png.data(), png.size(), "x", 4, pixels), os::ImageDecodeResult::Refused);
  // Half a PNG fails to decode.
  EXPECT_EQ(CCTexture2D::pixelsForImageData(png.data(), png.size() / 2, "x", 1024, pixels),
            os::ImageDecodeResult::Failed);
  const Bytes notAnImage = {1, 2, 3};
  EXPECT_EQ(CCTexture2D::pixelsForImageData(notAnImage.data(), notAnImage.size(), "x", 1024, pixels),
            os::ImageDecodeResult::Failed);
}

TEST_F(TextureTest, ImagesBeyondTheMaximumTextureSizeAreRefused) {
  setMaxTextureSize(1024);
  CCTexture2DImagePixels pixels;
  // The limit is inclusive: 1024 passes, 1025 on either side fails.
  EXPECT_TRUE(CCTexture2D::pixelsForImage(imageOf(1024, 1, Bytes(1024 * 4, 255)), pixels));
  EXPECT_FALSE(CCTexture2D::pixelsForImage(imageOf(1025, 1, Bytes(1025 * 4, 255)), pixels));
  EXPECT_FALSE(CCTexture2D::pixelsForImage(imageOf(1, 1025, Bytes(1025 * 4, 255)), pixels));
  // A null image is refused rather than dereferenced.
  EXPECT_FALSE(CCTexture2D::pixelsForImage(nullptr, pixels));
}

// ---- Textures in GL

TEST_F(TextureGLTest, ImageTextureRecordsItsSizesAndPremultiplication) {
  CCTexture2D* texture = textureOfImage(imageOf(100, 60, Bytes(100 * 60 * 4, 200)));
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->name(), 0u);
  // 100 x 60 pads to 128 x 64.
  EXPECT_EQ(texture->pixelsWide(), 128u);
  EXPECT_EQ(texture->pixelsHigh(), 64u);
  // maxS = 100 / 128 = 0.78125 and maxT = 60 / 64 = 0.9375.
  EXPECT_FLOAT_EQ(texture->maxS(), 0.78125f);
  EXPECT_FLOAT_EQ(texture->maxT(), 0.9375f);
  EXPECT_EQ(texture->contentSizeInPixels().width, 100);
  EXPECT_EQ(texture->contentSizeInPixels().height, 60);
  EXPECT_EQ(texture->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
  // Every byte is 200, alpha included, so the image has alpha and RGBA8888 premultiplies it.
  EXPECT_TRUE(texture->hasPremultipliedAlpha());
  EXPECT_EQ(texture->resolutionType(), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // With an RGB565 default the same image carries no alpha, so it is not premultiplied.
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGB565);
  CCTexture2D* opaque = textureOfImage(imageOf(100, 60, Bytes(100 * 60 * 4, 200)));
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->pixelFormat(), kCCTexture2DPixelFormat_RGB565);
  EXPECT_FALSE(opaque->hasPremultipliedAlpha());

  EXPECT_EQ(textureOfImage(nullptr), nullptr);
}

TEST_F(TextureGLTest, DrawnTextureShowsTheImageTopRowAtTheTop) {
  // 2 x 2: red, green over blue, white.
  CCTexture2D* texture =
      textureOfImage(imageOf(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  ASSERT_NE(texture, nullptr);
  // Nearest filtering keeps each of the four texels a flat colour on screen.
  texture->setAliasTexParameters();
  vardle::test::beginGLFrame(0, 0, 0, 1);
  glColor4f(1, 1, 1, 1);
  texture->drawInRect(CGRectMake(0, 0, 32, 32));
  vardle::test::GLPixels screen = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  auto expectColour = [&](int x, int y, Bytes rgb) {
    const uint8_t* p = screen.at(x, y);
    EXPECT_EQ(Bytes(p, p + 3), rgb) << "at " << x << "," << y;
  };
  // Read-back rows count from the bottom, so y = 28 is near the top of the 32-pixel square.
  expectColour(4, 28, {255, 0, 0});    // top left
  expectColour(28, 28, {0, 255, 0});   // top right
  expectColour(4, 4, {0, 0, 255});     // bottom left
  expectColour(28, 4, {255, 255, 255});
  // The colour array is enabled again afterwards.
  EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
}

TEST_F(TextureGLTest, RawDataTextures) {
  const Bytes data(4 * 2 * 4, 0);
  CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 4, 2, CGSizeMake(3, 2));
  });
  ASSERT_NE(texture, nullptr);
  // Content 3 of 4 pixels wide gives maxS 0.75; full height gives maxT 1.
  EXPECT_FLOAT_EQ(texture->maxS(), 0.75f);
  EXPECT_FLOAT_EQ(texture->maxT(), 1.0f);
  EXPECT_FALSE(texture->hasPremultipliedAlpha());
  EXPECT_EQ(texture->bitsPerPixelForFormat(), 32);
  // The pointer is printed as its low 32 bits in eight hex digits, and coordinates with two
  // decimals.
  EXPECT_EQ(texture->description(),
            os::format("<CCTexture2D = %08X | Name = %i | Dimensions = 4x2 | Coordinates = (0.75, 1.00)>",
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture)), static_cast<int>(texture->name())));

  // Each of these formats, including the bare value 11, must assert in initWithData.
  for (CCTexture2DPixelFormat refused : {kCCTexture2DPixelFormat_Automatic, kCCTexture2DPixelFormat_RGB888,
                                         kCCTexture2DPixelFormat_I8, kCCTexture2DPixelFormat_PVRTC2, 11}) {
    SCOPED_TRACE(refused);
    expectAssertion([&] {
      os::create<CCTexture2D>([&](CCTexture2D* t) {
        return t->initWithData(data.data(), refused, 4, 2, CGSizeMake(4, 2));
      });
    }, "");
  }
}

TEST_F(TextureGLTest, ContentSizeInPointsAndParameterChecks) {
  const Bytes data(256 * 128 * 4, 0);
  CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 256, 128, CGSizeMake(200, 100));
  });
  // At scale 2 the point size is half the pixel content size: 200 x 100 becomes 100 x 50.
  setScale(2);
  EXPECT_EQ(texture->contentSize().width, 100);
  EXPECT_EQ(texture->contentSize().height, 50);
  // 256 x 128 is a power of two on both sides, so mipmaps and GL_REPEAT are allowed.
  texture->generateMipmap();
  texture->setTexParameters({GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  CCTexture2D* npot = os::create<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 100, 64, CGSizeMake(100, 64));
  });
  // Width 100 is not a power of two, so mipmapping asserts.
  expectAssertion([&] { npot->generateMipmap(); }, "Mimpap texture only works in POT textures");
  expectAssertion([&] { npot->setTexParameters({GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT}); },
                  "GL_CLAMP_TO_EDGE should be used in NPOT textures");
  // Alias parameters are accepted on an NPOT texture.
  npot->setAliasTexParameters();
}

TEST_F(TextureGLTest, TextTexturesAreSingleByteAlphaOfTheBoxSize) {
  os::Font* font = os::Font::fontWithName("Helvetica", 16);
  ASSERT_NE(font, nullptr);
  CCTexture2D* text = os::create<CCTexture2D>([&](CCTexture2D* t) {
    // A box 100.7 x 20 pads to 128 x 32, while the content size keeps the fractional width.
    return t->initWithString("Vardle", CGSizeMake(100.7, 20), os::TextAlignmentLeft, os::LineBreakModeWordWrap,
                             font);
  });
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->pixelFormat(), kCCTexture2DPixelFormat_A8);
  EXPECT_EQ(text->pixelsWide(), 128u);
  EXPECT_EQ(text->pixelsHigh(), 32u);
  EXPECT_DOUBLE_EQ(text->contentSizeInPixels().width, 100.7);
  EXPECT_DOUBLE_EQ(text->contentSizeInPixels().height, 20);
  EXPECT_FALSE(text->hasPremultipliedAlpha());

  // Sized to the string as the font measures it.
  CCTexture2D* sized = os::create<CCTexture2D>(
      [&](CCTexture2D* t) { return t->initWithString("Vardle", std::string("Helvetica"), 16.0f); });
  ASSERT_NE(sized, nullptr);
  CGSize measured = font->sizeWithString("Vardle");
  EXPECT_EQ(sized->contentSizeInPixels().width, measured.width);
  EXPECT_EQ(sized->contentSizeInPixels().height, measured.height);

  // The glyphs' coverage is the alpha: drawn white over black with straight blending, the glyphs light up and
  // the space between them stays dark.
  sized->setAliasTexParameters();
  vardle::test::beginGLFrame(0, 0, 0, 1);
  // Straight-alpha blending for this draw, so the A8 coverage controls brightness; the next call
  // restores premultiplied blending for later tests.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 1);
  sized->drawInRect(CGRectMake(0, 0, 32, 32));
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  vardle::test::GLPixels screen = vardle::test::readGLPixels(0, 0, 32, 32);
  int lit = 0, dark = 0;
  for (int i = 0; i < 32 * 32; ++i) {
    // Only the red channel is sampled; drawing white over black makes every channel equal.
    lit += screen.rgba[i * 4] > 192;
    dark += screen.rgba[i * 4] < 64;
  }
  EXPECT_GT(lit, 0);
  EXPECT_GT(dark, 0);

  // An unknown font name gives null rather than asserting.
  EXPECT_EQ(os::create<CCTexture2D>(
                [&](CCTexture2D* t) { return t->initWithString("x", std::string("No Such Font"), 12.0f); }),
            nullptr);
  expectAssertion([&] {
    os::create<CCTexture2D>([&](CCTexture2D* t) {
      // A null font object asserts instead.
      return t->initWithString("x", CGSizeMake(10, 10), 0, 0, static_cast<os::Font*>(nullptr));
    });
  }, "Invalid font");
}

TEST_F(TextureGLTest, PVRTCDataIsRefusedWhereTheDeviceCannotTakeIt) {
  // The GL test device is expected to lack PVRTC, which is the case being checked.
  ASSERT_FALSE(ccTextureDevice().supportsPVRTC);
  const Bytes data(2048, 0);
  // PVRTC data on such a device yields no texture.
  EXPECT_EQ(os::create<CCTexture2D>([&](CCTexture2D* t) {
              return t->initWithPVRTCData(data.data(), 0, 4, true, 64, kCCTexture2DPixelFormat_PVRTC4);
            }),
            nullptr);
}

}  // namespace
