/*
 * Builds TGA files byte by byte, writes each to a temporary file, loads it with ccLoadTGAFile and
 * checks the status and decoded pixels. The fixture keeps every loaded image and frees them all
 * when the test ends, so a test may load several files through the same overwritten path. The
 * cases cover uncompressed true-colour and grey images, row order, skipping the ID field and
 * colour map, run-length packets, and malformed headers or truncated data, which must leave pixels
 * null.
 */
#include "engine/support/TGAlib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Defaults describe a valid uncompressed 24-bit 2 by 2 true-colour image, so each case changes
// only the fields it tests.
struct Header {
  uint8_t type = 2;
  uint8_t depth = 24;
  uint16_t width = 2;
  uint16_t height = 2;
  uint8_t descriptor = 0;
  Bytes id;              // image-ID field
  uint8_t colorMapType = 0;
  uint16_t colorMapLength = 0;
  uint8_t colorMapBits = 0;
};

Bytes tga(const Header& h, const Bytes& payload) {
  // The 18-byte header stores 16-bit fields low byte first: ID length, colour-map type, image
  // type, colour-map start and length, entry bits, origin, width, height, depth and descriptor.
  Bytes out = {static_cast<unsigned char>(h.id.size()), h.colorMapType, h.type, 0, 0,
               static_cast<unsigned char>(h.colorMapLength), static_cast<unsigned char>(h.colorMapLength >> 8),
               h.colorMapBits, 0, 0, 0, 0,
               static_cast<unsigned char>(h.width), static_cast<unsigned char>(h.width >> 8),
               static_cast<unsigned char>(h.height), static_cast<unsigned char>(h.height >> 8), h.depth, h.descriptor};
  out.insert(out.end(), h.id.begin(), h.id.end());
  // Each colour-map entry takes whole bytes, so 15 bits round up to 2; three entries add 6 filler
  // bytes the loader must skip.
  out.insert(out.end(), size_t{h.colorMapLength} * ((h.colorMapBits + 7) / 8), 0xEE);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

class TGA : public ::testing::Test {
 protected:
  vardle::test::TempDir dir;
  std::vector<ccTGAImage*> loaded;
  // Failed loads still return an image object, so those are freed too.
  ~TGA() override {
    for (ccTGAImage* image : loaded) ccFreeTGAImage(image);
  }
  ccTGAImage* load(const Bytes& file) {
    std::string path = dir.str() + "/image.tga";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    loaded.push_back(ccLoadTGAFile(path.c_str()));
    return loaded.back();
  }
  static Bytes pixels(const ccTGAImage* image) {
    // Byte count is depth / 8 per pixel times width times height, so an 8-bit grey 2 by 2 image
    // gives 4 bytes.
    return Bytes(image->pixels, image->pixels + image->pixelDepth / 8 * image->width * image->height);
  }
};

TEST_F(TGA, UncompressedPixelsComeBackRedGreenBlue) {
  ccTGAImage* rgb = load(tga({}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(rgb->status, TGA_OK);
  EXPECT_EQ(rgb->type, 2);
  EXPECT_EQ(rgb->pixelDepth, 24);
  EXPECT_EQ(rgb->width, 2);
  EXPECT_EQ(rgb->height, 2);
  EXPECT_EQ(rgb->flipped, 0);
  // Each stored blue-green-red triple comes back red-green-blue: 1, 2, 3 becomes 3, 2, 1.
  EXPECT_EQ(pixels(rgb), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  Header h32;
  h32.depth = 32;
  h32.width = 1;
  ccTGAImage* rgba = load(tga(h32, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(rgba->status, TGA_OK);
  // With 32 bits the first and third bytes swap and the fourth, alpha, stays in place.
  EXPECT_EQ(pixels(rgba), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

  Header grey;
  grey.type = 3;
  grey.depth = 8;
  ccTGAImage* g = load(tga(grey, {1, 2, 3, 4}));
  ASSERT_EQ(g->status, TGA_OK);
  EXPECT_EQ(pixels(g), (Bytes{1, 2, 3, 4}));
}

TEST_F(TGA, TopFirstRowsAreMirrored) {
  Header h;
  h.width = 1;
  h.height = 3;
  // Descriptor bit 0x20 marks rows stored top first; the loader reverses them, so rows 1, 2, 3
  // come out 3, 2, 1 and flipped stays 0.
  h.descriptor = 0x20;
  ccTGAImage* image = load(tga(h, {1, 1, 1, 2, 2, 2, 3, 3, 3}));
  ASSERT_EQ(image->status, TGA_OK);
  EXPECT_EQ(image->flipped, 0);
  EXPECT_EQ(pixels(image), (Bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
}

TEST_F(TGA, IdFieldAndColorMapAreSkipped) {
  Header h;
  h.id = {'h', 'e', 'l', 'l', 'o'};
  h.colorMapType = 1;
  h.colorMapLength = 3;
  h.colorMapBits = 15;  // two bytes an entry
  ccTGAImage* image = load(tga(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(image->status, TGA_OK);
  EXPECT_EQ(pixels(image), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST_F(TGA, RunLengthPackets) {
  Header h;
  h.type = 10;
  h.width = 7;
  h.height = 1;
  // Four copies of one pixel, then three literal pixels.
  ccTGAImage* rgb = load(tga(h, {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(rgb->status, TGA_OK);
  EXPECT_EQ(pixels(rgb), (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  h.depth = 32;
  h.width = 3;
  // In 32 bits, 0x01 brings two literal pixels and 0x80 a run of one.
  ccTGAImage* rgba = load(tga(h, {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 9, 10, 11, 12}));
  ASSERT_EQ(rgba->status, TGA_OK);
  EXPECT_EQ(pixels(rgba), (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));

  // A packet that runs past the last pixel stops there.
  h.depth = 24;
  h.width = 2;
  // 0xFF claims a run of 128 and 0x7F 128 literals, yet only width * height = 2 pixels are decoded
  // and the load still succeeds.
  ccTGAImage* overlong = load(tga(h, {0xFF, 1, 2, 3}));
  ASSERT_EQ(overlong->status, TGA_OK);
  EXPECT_EQ(pixels(overlong), (Bytes{3, 2, 1, 3, 2, 1}));
  ccTGAImage* overlongRaw = load(tga(h, {0x7F, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(overlongRaw->status, TGA_OK);
  EXPECT_EQ(pixels(overlongRaw), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(TGA, BadFilesReportTheirStatus) {
  // Returns a default header with one change applied, so each bad file differs from a valid one in
  // a single way.
  auto with = [](auto change) {
    Header h;
    change(h);
    return h;
  };
  Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // With no payload this is exactly the 18-byte header; its first 17 bytes form the short-header
  // case.
  Bytes header = tga({}, {});
  // A run of two plus a literal packet promising two pixels but holding one leaves the 2 by 2
  // image short; 32767 on a side passes the size limit that rejects 40000 and 0xFFFF, but 32767 *
  // 32767 * 4 = 4,294,705,156 bytes far exceed the file.
  struct Case {
    const char* what;
    Bytes file;
    int32_t status;
  } cases[] = {
      {"empty", {}, TGA_ERROR_READING_FILE},
      {"short header", Bytes(header.begin(), header.begin() + 17), TGA_ERROR_READING_FILE},
      {"short pixels", tga({}, Bytes(twelve.begin(), twelve.begin() + 11)), TGA_ERROR_READING_FILE},
      {"short run-length data", tga(with([](Header& h) { h.type = 10; }), {0x81, 1, 2, 3, 0x01, 4, 5, 6}),
       TGA_ERROR_READING_FILE},
      {"run-length data cut in a pixel", tga(with([](Header& h) { h.type = 10; }), {0x83, 1, 2}),
       TGA_ERROR_READING_FILE},
      {"ID field past the end", tga(with([](Header& h) { h.id = Bytes(200, 0); }), {}), TGA_ERROR_READING_FILE},
      {"colour-mapped", tga(with([](Header& h) { h.type = 1; h.depth = 8; }), twelve), TGA_ERROR_INDEXED_COLOR},
      {"run-length colour-mapped", tga(with([](Header& h) { h.type = 9; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"run-length grey", tga(with([](Header& h) { h.type = 11; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"no image", tga(with([](Header& h) { h.type = 0; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"8-bit true colour", tga(with([](Header& h) { h.depth = 8; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"12-bit true colour", tga(with([](Header& h) { h.depth = 12; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"24-bit grey", tga(with([](Header& h) { h.type = 3; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"no depth", tga(with([](Header& h) { h.depth = 0; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"too wide", tga(with([](Header& h) { h.width = 40000; }), twelve), TGA_ERROR_UNSUPPORTED},
      {"too tall", tga(with([](Header& h) { h.height = 0xFFFF; }), twelve), TGA_ERROR_UNSUPPORTED},
      // Headers that claim far more pixels than the file holds are refused before anything is allocated.
      {"18 bytes claiming 4 GiB", tga(with([](Header& h) { h.depth = 32; h.width = h.height = 32767; }), {}),
       TGA_ERROR_READING_FILE},
      {"run-length claiming more than its packets give",
       tga(with([](Header& h) { h.type = 10; h.width = h.height = 32767; }), {0xFF, 1, 2, 3}),
       TGA_ERROR_READING_FILE},
  };
  for (const Case& c : cases) {
    ccTGAImage* image = load(c.file);
    // Even a failed load must return an image that carries its status.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->status, c.status) << c.what;
    EXPECT_EQ(image->pixels, nullptr) << c.what;
  }

  // This load bypasses the fixture's list, so it is freed here; freeing null is also expected to
  // return quietly.
  ccTGAImage* missing = ccLoadTGAFile((dir.str() + "/missing.tga").c_str());
  EXPECT_EQ(missing->status, TGA_ERROR_FILE_OPEN);
  ccFreeTGAImage(missing);
  ccFreeTGAImage(nullptr);
}

}  // namespace
