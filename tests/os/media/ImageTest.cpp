/*
 * Checks the Image and Canvas media layer end to end. PNG fixtures are built byte for byte with
 * libpng and decoded by Image::imageWithData, and the reported format and RGBA bytes are compared
 * with values worked out by hand. Raw canvases, PNG and JPEG round trips and files on disk check
 * the conversions between straight and premultiplied alpha. Each damaged or hostile input must
 * return null with exactly one log line, and crafted chunk lengths must not raise peak mapped
 * memory. The last tests drive os::Canvas through scaling, fills, transforms, snapshots and reuse
 * of memory between canvases.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/media/Canvas.h"
#include "os/media/Image.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Memory.h"

namespace {

using os::Image;
using os::ImageAlphaInfo;
using os::ImageCanvas;
using os::ImageColorModel;
using Bytes = std::vector<uint8_t>;

// A PNG written straight with libpng, in whatever colour type and depth the case needs. `rows` are packed as
// the file stores them.
struct PngFixture {
  int width = 0;
  int height = 0;
  // colorType and bitDepth go to png_set_IHDR unchanged, so they must be a pair libpng accepts;
  // otherwise libpng raises an error, makePNG takes its setjmp branch and returns an empty buffer.
  int colorType = 0;
  int bitDepth = 8;
  // Packing follows PNG: below 8 bits several pixels share a byte, high bits first, so 0x40 at 1
  // bit is pixel 0 = 0 (black) and pixel 1 = 1 (white).
  std::vector<Bytes> rows = {};
  // Written as PLTE only when non-empty; the PALETTE colour type needs it.
  std::vector<png_color> palette = {};
  // Written only when non-empty; PNG treats palette indices past the end of this list as opaque.
  Bytes paletteAlpha = {};  // tRNS for palettes
  // Stays -1 when there is no tRNS chunk; otherwise it is the raw grey sample that reads as fully
  // transparent.
  int transparentGray = -1;  // tRNS for grey
  bool interlaced = false;
};

// libpng write callback: the io pointer is the Bytes given to png_set_write_fn, and blocks arrive
// in file order, so appending builds the whole file.
void appendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes makePNG(const PngFixture& f) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp to this point; the test is marked failed and an empty buffer
  // is returned, which callers then decode as an empty input.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "fixture PNG could not be written";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colorType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.paletteAlpha.empty()) {
    png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
  }
  // A grey key is passed as a png_color_16 with only its gray field set.
  if (f.transparentGray >= 0) {
    png_color_16 gray{};
    gray.gray = static_cast<png_uint_16>(f.transparentGray);
    png_set_tRNS(png, info, nullptr, 0, &gray);
  }
  // The header chunks must be written before any row. png_write_image runs every Adam7 pass
  // itself, so interlaced fixtures need nothing extra here.
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // libpng takes non-const row pointers, hence the cast.
  for (auto& r : f.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Reads pixels() as 4 bytes per pixel with rows packed at pixelsWide * 4; for example, (1, 0) in a
// 2-wide image starts at byte 4.
Bytes rgbaOf(const Image* image, int x, int y) {
  const Bytes& p = image->pixels();
  size_t i = (static_cast<size_t>(y) * image->pixelsWide() + x) * 4;
  return Bytes(p.begin() + i, p.begin() + i + 4);
}

// Four pixels with a spread of colours and alpha values, straight.
Bytes samplePixels() { return {255, 128, 64, 128, 200, 100, 50, 51, 1, 2, 3, 0, 10, 20, 30, 255}; }

// 8 bits per component, alpha last, RGB; the expected values in the drawing test show these bytes
// are taken as straight colour.
Image* straightImage(int w, int h, Bytes rgba) {
  return Image::imageWithPixels(w, h, std::move(rgba), {8, ImageAlphaInfo::Last, ImageColorModel::RGB});
}

// Each test runs with this pool alive for its whole run; the tests never delete the Image pointers
// they receive.
class ImageTest : public ::testing::Test {
 protected:
  os::AutoreleasePool pool;
};

TEST_F(ImageTest, PngFixturesDecodeToTheirFormatsAndRGBA) {
  struct Case {
    const char* name;
    PngFixture fixture;
    int32_t bitsPerComponent;
    ImageAlphaInfo alpha;
    ImageColorModel model;
    std::vector<Bytes> firstPixels;  // RGBA of the first pixels of row 0, straight
  };
  const std::vector<png_color> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
  // Worked values: 0x5F at 4 bits holds 5 and 15, scaled by 17 to 0x55 and 255; 0x1B at 2 bits is
  // 00 01 10 11, giving palette indices 0, 1 and 2; a 16-bit sample keeps its high byte (0x1234
  // gives 0x12); palette index 3 has no tRNS entry, so it is opaque.
  const Case cases[] = {
      {"grey 1-bit", {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1, .rows = {{0x40}}}, 1,
       ImageAlphaInfo::None, ImageColorModel::Gray, {{0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"grey 4-bit", {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 4, .rows = {{0x5F}}}, 4,
       ImageAlphaInfo::None, ImageColorModel::Gray, {{0x55, 0x55, 0x55, 255}, {255, 255, 255, 255}}},
      {"grey 8-bit with a transparent grey",
       {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 8, .rows = {{7, 200}},
        .transparentGray = 7},
       8, ImageAlphaInfo::Last, ImageColorModel::Gray, {{7, 7, 7, 0}, {200, 200, 200, 255}}},
      {"grey and alpha",
       {.width = 1, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .bitDepth = 8, .rows = {{100, 128}}}, 8,
       ImageAlphaInfo::Last, ImageColorModel::Gray, {{100, 100, 100, 128}}},
      {"palette 2-bit",
       {.width = 3, .height = 1, .colorType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 2, .rows = {{0x1B}},
        .palette = palette},
       2, ImageAlphaInfo::None, ImageColorModel::Indexed, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}},
      {"palette 8-bit with alpha",
       {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 8, .rows = {{3, 1}},
        .palette = palette, .paletteAlpha = {255, 64}},
       8, ImageAlphaInfo::Last, ImageColorModel::Indexed, {{9, 8, 7, 255}, {0, 255, 0, 64}}},
      {"RGB 16-bit",
       {.width = 1, .height = 1, .colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 16,
        .rows = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}}},
       16, ImageAlphaInfo::None, ImageColorModel::RGB, {{0x12, 0xAB, 0xFF, 255}}},
      {"RGBA interlaced",
       {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_RGBA, .bitDepth = 8,
        .rows = {{1, 2, 3, 4, 250, 251, 252, 253}}, .interlaced = true},
       8, ImageAlphaInfo::Last, ImageColorModel::RGB, {{1, 2, 3, 4}, {250, 251, 252, 253}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image* image = Image::imageWithData(makePNG(c.fixture));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide(), c.fixture.width);
    EXPECT_EQ(image->pixelsHigh(), c.fixture.height);
    EXPECT_EQ(image->bitsPerComponent(), c.bitsPerComponent);
    EXPECT_EQ(image->alphaInfo(), c.alpha);
    EXPECT_EQ(image->colorModel(), c.model);
    // hasAlpha must be true exactly when the format is Last, and decoding never hands back
    // premultiplied pixels.
    EXPECT_EQ(image->hasAlpha(), c.alpha == ImageAlphaInfo::Last);
    EXPECT_FALSE(image->pixelsArePremultiplied());
    for (size_t x = 0; x < c.firstPixels.size(); ++x) EXPECT_EQ(rgbaOf(image, static_cast<int>(x), 0), c.firstPixels[x]);
  }
}

// Worked premultiply: 255, 128, 64 at alpha 128 gives 128, 64, 32 (128 * 128 / 255 = 64.25); 200,
// 100, 50 at alpha 51 gives 40, 20, 10; alpha 0 zeroes the colour.
TEST_F(ImageTest, DrawingIntoCanvasesPremultipliesExactly) {
  Image* image = straightImage(2, 2, samplePixels());
  ASSERT_NE(image, nullptr);

  // A 4 x 3 canvas: the image lands in the first rows and columns, the rest stays as it was.
  Bytes canvas(4 * 4 * 3, 0xEE);
  // Rows are 16 bytes, so the canvas is 4 pixels wide; the 2-wide image fills bytes 0..7 of rows 0
  // and 1 only.
  image->drawInto(canvas.data(), 16, ImageCanvas::PremultipliedRGBA);
  EXPECT_EQ(Bytes(canvas.begin(), canvas.begin() + 8), (Bytes{128, 64, 32, 128, 40, 20, 10, 51}));
  EXPECT_EQ(Bytes(canvas.begin() + 8, canvas.begin() + 16), Bytes(8, 0xEE));
  EXPECT_EQ(Bytes(canvas.begin() + 16, canvas.begin() + 24), (Bytes{0, 0, 0, 0, 10, 20, 30, 255}));
  EXPECT_EQ(Bytes(canvas.begin() + 32, canvas.end()), Bytes(16, 0xEE));

  Bytes opaque(16, 0);
  // OpaqueRGBA keeps the premultiplied colour and forces alpha to 255, as if drawn over black; the
  // transparent pixel becomes 0, 0, 0, 255.
  image->drawInto(opaque.data(), 8, ImageCanvas::OpaqueRGBA);
  EXPECT_EQ(opaque, (Bytes{128, 64, 32, 255, 40, 20, 10, 255, 0, 0, 0, 255, 10, 20, 30, 255}));

  Bytes alpha(2 * 3, 0xEE);
  // Alpha8 writes one byte per pixel; with a stride of 3 the third byte of each row is left at
  // 0xEE.
  image->drawInto(alpha.data(), 3, ImageCanvas::Alpha8);
  EXPECT_EQ(alpha, (Bytes{128, 51, 0xEE, 0, 255, 0xEE}));

  // A picture made without alpha is opaque whatever its fourth bytes held.
  Image* rgb = Image::imageWithPixels(1, 1, {10, 20, 30, 0}, {8, ImageAlphaInfo::NoneSkipLast, ImageColorModel::RGB});
  ASSERT_NE(rgb, nullptr);
  EXPECT_FALSE(rgb->hasAlpha());
  EXPECT_EQ(rgb->premultipliedRGBA(), (Bytes{10, 20, 30, 255}));

  // The mask's bytes come out unchanged through Alpha8, yet hasAlpha is false for a mask.
  Image* mask = Image::imageWithAlphaMask(2, 1, {0, 200});
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->isMask());
  EXPECT_FALSE(mask->hasAlpha());
  Bytes maskAlpha(2, 1);
  mask->drawInto(maskAlpha.data(), 2, ImageCanvas::Alpha8);
  EXPECT_EQ(maskAlpha, (Bytes{0, 200}));

  // A 2 x 2 image needs 16 bytes, so 15 is refused, and so is a zero width.
  EXPECT_EQ(Image::imageWithPixels(2, 2, Bytes(15, 0)), nullptr) << "wrong buffer length";
  EXPECT_EQ(Image::imageWithPixels(0, 1, Bytes()), nullptr);
}

TEST_F(ImageTest, PngRoundTripsAreExact) {
  // Straight colours with alpha.
  Image* straight = straightImage(2, 2, samplePixels());
  // Encoding then decoding must give the straight bytes back exactly, alpha format included.
  Image* back = Image::imageWithData(os::encodePNG(*straight));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixels(), straight->pixels());
  EXPECT_EQ(back->alphaInfo(), ImageAlphaInfo::Last);

  // Premultiplied pixels (a read-back of the screen) come back to the same premultiplied values.
  Bytes premultiplied{128, 64, 32, 128, 40, 20, 10, 51, 0, 0, 0, 0, 10, 20, 30, 255};
  // No format is given here; the bytes must survive un-premultiplying into the PNG and
  // premultiplying again without a single off-by-one.
  Image* drawn = Image::imageWithPixels(2, 2, premultiplied);
  ASSERT_NE(drawn, nullptr);
  back = Image::imageWithData(os::encodePNG(*drawn));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->premultipliedRGBA(), premultiplied);

  // Opaque pictures are written without alpha.
  Image* opaque = Image::imageWithPixels(2, 1, {1, 2, 3, 9, 4, 5, 6, 9}, {8, ImageAlphaInfo::None});
  back = Image::imageWithData(os::encodePNG(*opaque));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->alphaInfo(), ImageAlphaInfo::None);
  EXPECT_EQ(back->pixels(), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));

  // Through a file, written atomically.
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/picture.png";
  ASSERT_TRUE(os::writePNG(*straight, path));
  back = Image::imageWithContentsOfFile(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixels(), straight->pixels());
  // The capture keeps the failed write's log line out of the test output; the missing folders are
  // not created, so the write returns false.
  vardle::test::LogCapture capture;
  EXPECT_FALSE(os::writePNG(*straight, dir.str() + "/missing/folder/picture.png"));
}

TEST_F(ImageTest, JpegRoundTripKeepsColoursWithinTolerance) {
  const int w = 32, h = 16;
  Bytes rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {uint8_t(x * 8), uint8_t(y * 16), 128, 255});
  Image* image = Image::imageWithPixels(w, h, rgba, {8, ImageAlphaInfo::NoneSkipLast});
  ASSERT_NE(image, nullptr);

  Bytes best = os::encodeJPEG(*image, 1.0);
  Bytes small = os::encodeJPEG(*image, 0.1);
  ASSERT_FALSE(best.empty());
  ASSERT_FALSE(small.empty());
  // Quality 0.1 must give a smaller file than quality 1.0.
  EXPECT_LT(small.size(), best.size());

  Image* back = Image::imageWithData(best);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixelsWide(), w);
  EXPECT_EQ(back->pixelsHigh(), h);
  EXPECT_EQ(back->bitsPerComponent(), 8);
  EXPECT_EQ(back->colorModel(), ImageColorModel::RGB);
  EXPECT_FALSE(back->hasAlpha());
  int worst = 0;
  // Alpha bytes are compared too: the decoded JPEG is opaque, like the NoneSkipLast source.
  for (size_t i = 0; i < rgba.size(); ++i) worst = std::max(worst, std::abs(int(back->pixels()[i]) - int(rgba[i])));
  EXPECT_LE(worst, 8);

  // A file that lacks only its end marker still holds every row.
  Image* unterminated = Image::imageWithData(Bytes(best.begin(), best.end() - 2));
  ASSERT_NE(unterminated, nullptr);
  EXPECT_EQ(unterminated->pixels(), back->pixels());

  // JPEG has no alpha: a translucent picture is kept as drawn over black.
  Image* translucent = straightImage(8, 8, [] {
    Bytes p;
    for (int i = 0; i < 64; ++i) p.insert(p.end(), {200, 100, 40, 128});
    return p;
  }());
  back = Image::imageWithData(os::encodeJPEG(*translucent, 1.0));
  ASSERT_NE(back, nullptr);
  EXPECT_NEAR(back->pixels()[0], 100, 3);
  EXPECT_NEAR(back->pixels()[1], 50, 3);
  EXPECT_EQ(back->pixels()[3], 255);
}

// Sets a PNG's IHDR size and recomputes the chunk's CRC, as a hostile file would.
void claimSize(Bytes& png, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
}

TEST_F(ImageTest, BadInputAnswersNullWithOneLogLine) {
  Bytes rows(3 * 16);
  // i * 37 gives every byte of a row a different value across the 48 bytes.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37);
  PngFixture fixture{.width = 16, .height = 16, .colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 8};
  for (int y = 0; y < 16; ++y) fixture.rows.push_back(rows);
  const Bytes png = makePNG(fixture);
  Image* good = Image::imageWithData(png);
  ASSERT_NE(good, nullptr);
  Bytes jpeg = os::encodeJPEG(*good, 0.9);
  // With more than 200 bytes, each cut below lands well inside the file rather than at its ends.
  ASSERT_GT(jpeg.size(), 200u);

  Bytes corruptCrc = png;
  corruptCrc[png.size() - 20] ^= 0xFF;  // inside the image data chunk
  Bytes huge = png;
  // 100000 squared is 10^10 pixels; the 20000 x 1 case checks a too-wide image on its own.
  claimSize(huge, 100000, 100000);
  Bytes wide = png;
  claimSize(wide, 20000, 1);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"garbage", Bytes(64, 0x5A)},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
      {"PNG cut in the header", Bytes(png.begin(), png.begin() + 20)},
      {"PNG cut in the image data", Bytes(png.begin(), png.end() - 30)},
      {"PNG with a damaged data chunk", corruptCrc},
      {"PNG claiming 100000 x 100000", huge},
      {"PNG claiming 20000 wide", wide},
      {"JPEG markers only", Bytes(jpeg.begin(), jpeg.begin() + 4)},
      {"JPEG cut in its tables", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"JPEG cut in the image data", Bytes(jpeg.begin(), jpeg.end() - 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the count of 1 belongs to that case alone.
    vardle::test::LogCapture capture;
    EXPECT_EQ(Image::imageWithData(c.bytes), nullptr);
    EXPECT_EQ(capture.lines().size(), 1u);
  }

  vardle::test::TempDir dir;
  vardle::test::LogCapture capture;
  // A missing file gives one log line, and that line names the file.
  EXPECT_EQ(Image::imageWithContentsOfFile(dir.str() + "/missing.png"), nullptr);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains("missing.png"));

  std::string truncated = dir.str() + "/truncated.png";
  // Half a valid PNG written to disk; this shares the capture above, so the count becomes 2.
  ASSERT_TRUE(os::writeFileAtomically(truncated, Bytes(png.begin(), png.begin() + png.size() / 2)));
  EXPECT_EQ(Image::imageWithContentsOfFile(truncated), nullptr);
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_TRUE(capture.contains("truncated.png"));
}

// The declared length is written apart from the data, so a chunk can claim more than it holds. The
// CRC covers type and data, as in PNG.
void appendChunk(Bytes& png, uint32_t declaredLength, const char* type, const Bytes& data) {
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(declaredLength >> shift));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(crc >> shift));
}

TEST_F(ImageTest, PngChunksLongerThanTheFileAreRefusedBeforeMemoryIsTaken) {
  PngFixture fixture{.width = 16, .height = 16, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 8};
  for (int y = 0; y < 16; ++y) fixture.rows.push_back(Bytes(16, static_cast<uint8_t>(y * 16)));
  const Bytes png = makePNG(fixture);
  // 33 bytes: the 8-byte signature and the 25-byte IHDR chunk.
  const Bytes header(png.begin(), png.begin() + 33);  // signature and IHDR

  // A text chunk in bounds, as many writers add, still reads.
  Bytes withText = header;
  // The explicit length 15 keeps the embedded NUL that separates the keyword from the text.
  const std::string comment("Comment\0a photo", 15);
  appendChunk(withText, static_cast<uint32_t>(comment.size()), "tEXt", Bytes(comment.begin(), comment.end()));
  withText.insert(withText.end(), png.begin() + 33, png.end());
  Image* read = Image::imageWithData(withText);
  ASSERT_NE(read, nullptr);
  // Row 15 was filled with 15 * 16 = 240.
  EXPECT_EQ(rgbaOf(read, 0, 15), (Bytes{240, 240, 240, 255}));

  // The mapped-memory high-water mark before the crafted files, for comparison at the end.
  long before = vardle::test::peakMappedKiB();
  ASSERT_GT(before, 0);
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "iCCP", "abCd", "IDAT"}) {
    SCOPED_TRACE(type);
    // 63 bytes that declare a chunk of 1.5 GiB.
    Bytes crafted = header;
    // 0x60000000 is 1,610,612,736 bytes. Header 33 + length 4 + type 4 + data 18 + CRC 4 is 63, so
    // the resize keeps every byte.
    appendChunk(crafted, 0x60000000, type, Bytes(18, 'x'));
    crafted.resize(63);
    vardle::test::LogCapture capture;
    EXPECT_EQ(Image::imageWithData(crafted), nullptr);
    // On failure, the first logged line is printed to show which refusal was used.
    EXPECT_TRUE(capture.contains("bytes left")) << (capture.lines().empty() ? "" : capture.lines()[0]);
  }
  // 64 * 1024 KiB is 64 MiB: across all eight chunk types, no decoder may have allocated anything
  // near the declared length.
  EXPECT_LT(vardle::test::peakMappedKiB() - before, 64 * 1024);
}

TEST_F(ImageTest, CanvasDrawsScaledImagesAndRectanglesTopDown) {
  // A 2 x 2 base image: red, green / blue, half-transparent white.
  Image* base = straightImage(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
  ASSERT_NE(base, nullptr);

  // 4 x 4 points at scale 2: an 8 x 8 pixel bitmap.
  os::Canvas canvas(CGSizeMake(4, 4), 2.0);
  ASSERT_TRUE(canvas.isValid());
  EXPECT_EQ(canvas.pixelsWide(), 8);
  EXPECT_EQ(canvas.pixelsHigh(), 8);
  canvas.drawImage(base, CGRectMake(0, 0, 4, 4));
  // Copies the whole bitmap on each call, so it always sees the latest drawing.
  auto pixel = [&](int x, int y) {
    Bytes p = canvas.rgbaPixels();
    size_t i = (static_cast<size_t>(y) * 8 + x) * 4;
    return Bytes(p.begin() + i, p.begin() + i + 4);
  };
  // Each source pixel covers a 4 x 4 pixel block; its middle keeps the colour, origin at the top left.
  EXPECT_EQ(pixel(0, 0), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(pixel(7, 0), (Bytes{0, 255, 0, 255}));
  EXPECT_EQ(pixel(0, 7), (Bytes{0, 0, 255, 255}));
  // White at alpha 128 reads back as 128s: canvas pixels are premultiplied.
  EXPECT_EQ(pixel(7, 7), (Bytes{128, 128, 128, 128}));

  // A grey block at (1, 0.5) points, 1 x 1.5, painted over: exactly the pixels 2..3 x 1..3 change.
  Bytes before = canvas.rgbaPixels();
  canvas.setFillColor(0.6, 0.6, 0.6);
  // Points 1..2 by 0.5..2 at scale 2 are pixels 2..4 by 1..4, ends exclusive, so columns 2-3 and
  // rows 1-3 change; 0.6 * 255 = 153.
  canvas.fillRect(CGRectMake(1, 0.5, 1, 1.5));
  Bytes after = canvas.rgbaPixels();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      size_t i = (static_cast<size_t>(y) * 8 + x) * 4;
      bool inside = x >= 2 && x <= 3 && y >= 1 && y <= 3;
      Bytes expected = inside ? Bytes{153, 153, 153, 255} : Bytes(before.begin() + i, before.begin() + i + 4);
      EXPECT_EQ(Bytes(after.begin() + i, after.begin() + i + 4), expected) << x << "," << y;
    }

  // Transformations apply to what follows: a flip top to bottom about a 4-point square.
  canvas.saveState();
  canvas.translate(0, 4);
  canvas.scaleBy(1, -1);
  canvas.setFillColor(1, 1, 0);
  canvas.fillRect(CGRectMake(3, 0, 1, 1));  // lands at the bottom right
  canvas.restoreState();
  EXPECT_EQ(pixel(7, 7), (Bytes{255, 255, 0, 255}));
  // After restoreState, the green top-right pixel is unchanged, so the flip really moved the fill
  // to the bottom.
  EXPECT_EQ(pixel(7, 0), (Bytes{0, 255, 0, 255}));

  // Clears the whole 4 x 4 point area to transparent zeros.
  canvas.clearRect(CGRectMake(0, 0, 4, 4));
  EXPECT_EQ(pixel(3, 3), (Bytes{0, 0, 0, 0}));

  // A rounded rectangle leaves its corners empty and fills its middle.
  canvas.setFillColor(0, 0, 1);
  // A radius of 2 on a side of 4 rounds each corner fully, so pixel (0, 0) lies outside the arc.
  canvas.fillRoundedRect(CGRectMake(0, 0, 4, 4), 2);
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(4, 4), (Bytes{0, 0, 255, 255}));

  // The snapshot keeps the scale; a PNG of it decodes to the same pixels.
  Image* snapshot = canvas.makeImage();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->scale(), 2.0);
  EXPECT_EQ(snapshot->size(), CGSizeMake(4, 4));
  EXPECT_TRUE(snapshot->hasAlpha());
  vardle::test::TempDir dir;
  ASSERT_TRUE(canvas.writePNG(dir.str() + "/thumb.png"));
  // Read back at scale 2, so its size in points is again 4 x 4.
  Image* back = Image::imageWithContentsOfFile(dir.str() + "/thumb.png", 2.0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->premultipliedRGBA(), canvas.rgbaPixels());

  // A high-resolution base image drawn at the origin of a canvas of its size in points, as thumbnails start,
  // lands pixel for pixel.
  EXPECT_EQ(back->size(), CGSizeMake(4, 4));
  os::Canvas copy(back->size(), back->scale());
  // Drawn at a point, the image keeps its own size in points and lands pixel for pixel.
  copy.drawImage(back, CGPointZero);
  EXPECT_EQ(copy.rgbaPixels(), back->premultipliedRGBA());

  EXPECT_FALSE(os::Canvas(CGSizeMake(0, 10)).isValid());
  // Zero width and 10^6-point sides both give invalid canvases.
  EXPECT_FALSE(os::Canvas(CGSizeMake(1e6, 1e6)).isValid());
}

// Canvases take their memory from what their thread kept of earlier ones: a canvas still starts transparent, two
// canvases alive at once never share memory, and pictures drawn one after another each land whole.
TEST_F(ImageTest, CanvasesReusingMemoryStartTransparentAndNeverShareIt) {
  auto filled = [](os::Canvas& c, double r, double g, double b) {
    c.setFillColor(r, g, b);
    c.fillRect(CGRectMake(0, 0, c.size().width, c.size().height));
  };
  // Each red canvas is destroyed at the end of its round, leaving memory that later canvases on
  // this thread may take.
  for (int round = 0; round < 3; ++round) {
    os::Canvas red(CGSizeMake(16, 8), 2.0);
    filled(red, 1, 0, 0);
  }
  {
    os::Canvas fresh(CGSizeMake(16, 8), 2.0);
    os::Canvas smaller(CGSizeMake(8, 8), 1.0);
    // An empty buffer counts as a failure, so a canvas with no pixels cannot pass.
    auto all = [](const Bytes& pixels, Bytes colour) {
      for (size_t i = 0; i < pixels.size(); i += 4)
        if (!std::equal(colour.begin(), colour.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i))) return false;
      return !pixels.empty();
    };
    EXPECT_TRUE(all(fresh.rgbaPixels(), {0, 0, 0, 0})) << "transparent";
    EXPECT_TRUE(all(smaller.rgbaPixels(), {0, 0, 0, 0}));
    filled(fresh, 0, 1, 0);
    filled(smaller, 0, 0, 1);
    EXPECT_TRUE(all(fresh.rgbaPixels(), {0, 255, 0, 255})) << "the other canvas painted elsewhere";
    EXPECT_TRUE(all(smaller.rgbaPixels(), {0, 0, 255, 255}));
  }

  // Two pictures of one size, straight and premultiplied, drawn one after the other beside each other; the
  // pixels taken out into a buffer that held a larger picture come out at the canvas's size.
  Image* straight = straightImage(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
  ASSERT_NE(straight, nullptr);
  const uint8_t premultiplied[] = {0, 255, 0, 255, 64, 64, 64, 128};
  os::Canvas canvas(CGSizeMake(4, 1), 1.0);
  canvas.drawImage(straight, CGPointZero);
  // The true flag marks these bytes as premultiplied already; they are copied as given, while the
  // straight pixel 0, 0, 255, 128 from the image becomes 0, 0, 128, 128.
  canvas.drawPixels(premultiplied, 2, 1, true, 1.0, CGPointMake(2, 0));
  Bytes out(1000, 7);
  // The 1000-byte buffer is resized to the canvas's 16 bytes.
  ASSERT_TRUE(canvas.rgbaPixels(out));
  EXPECT_EQ(out, (Bytes{255, 0, 0, 255, 0, 0, 128, 128, 0, 255, 0, 255, 64, 64, 64, 128}));
  os::Canvas invalid(CGSizeMake(0, 1));
  // An invalid canvas returns false and leaves the buffer empty.
  EXPECT_FALSE(invalid.rgbaPixels(out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
