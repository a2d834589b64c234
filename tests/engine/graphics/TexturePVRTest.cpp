/*
 * Tests that version-2 PVR files are split into mipmap levels, refused when malformed or beyond
 * what the configured device takes, and loaded into GL textures whether plain, gzipped or
 * CCZ-wrapped. PVRFixture describes a file, and makePVR lays it out as little-endian 32-bit header
 * fields followed by the data; gzipped and ccz wrap those bytes in the two compressed containers.
 * setDevice installs a device override before parsing, because acceptance depends on NPOT and BGRA
 * support. levelsOf drives CCTexturePVR::unpackPVRData without GL, while the TextureGLTest cases
 * load real textures and inspect them through GL.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTexture2DConfiguration.h"
#include "engine/graphics/CCTexturePVR.h"
#include "os/foundation/FileIO.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::TextureGLTest;
using vardle::test::TextureTest;
using Bytes = std::vector<uint8_t>;

// A version-2 PVR file: the 52-byte header and `data` (the stated data length defaults to its size).
struct PVRFixture {
  uint32_t width = 2;
  uint32_t height = 2;
  // Only the low byte is the pixel type; makePVR adds a flag bit above it.
  uint32_t pixelType = 0x12;
  uint32_t alphaMask = 0xFF;
  uint32_t tag = 0x21525650;
  Bytes data = Bytes(2 * 2 * 4, 0x80);
  // Negative means "use data.size()"; any other value is written as given, so a file can claim
  // more or fewer bytes than it holds.
  int64_t statedLength = -1;
};

// Little-endian write of `value` at `offset`; there is no bounds check, so `offset + 4` must not
// exceed out.size().
void put32(Bytes& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header layout: 0 header length 52, 4 height, 8 width (height comes first), 16 flags and pixel
// type, 20 data length, 40 alpha mask, 44 tag, 48 the value 1; every other header byte stays zero.
Bytes makePVR(const PVRFixture& f) {
  Bytes out(52 + f.data.size(), 0);
  std::copy(f.data.begin(), f.data.end(), out.begin() + 52);
  put32(out, 0, 52);
  put32(out, 4, f.height);
  put32(out, 8, f.width);
  put32(out, 16, 0x8000 | f.pixelType);  // a flag bit above the type byte
  put32(out, 20, f.statedLength >= 0 ? static_cast<uint32_t>(f.statedLength) : static_cast<uint32_t>(f.data.size()));
  put32(out, 40, f.alphaMask);
  put32(out, 44, f.tag);
  put32(out, 48, 1);
  return out;
}

// Writes the gzip file at `path` through zlib's file API and reads it back, so the caller gets the
// compressed bytes and the file is left in place for loading by path.
Bytes gzipped(const Bytes& bytes, const std::string& path) {
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(file);
  Bytes out;
  os::readFile(path, out);
  return out;
}

// CCZ layout: the four bytes 'C','C','Z','!', eight more header bytes exactly as written here, the
// uncompressed size as four big-endian bytes, then the zlib stream.
Bytes ccz(const Bytes& bytes) {
  // compressBound gives the worst case; compress lowers `length` to the bytes it actually wrote,
  // which is why only that many bytes of `body` are appended.
  uLongf length = compressBound(bytes.size());
  Bytes body(length);
  compress(body.data(), &length, bytes.data(), bytes.size());
  Bytes out = {'C', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // Most significant byte first, so the size is big-endian, unlike the little-endian PVR header
  // fields.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.begin() + static_cast<long>(length));
  return out;
}

// Fields not set here keep their defaults; 4096 is far above every fixture size in this file.
void setDevice(bool npot, bool bgra) {
  ccTextureDeviceConfiguration device;
  device.maxTextureSize = 4096;
  device.supportsNPOT = npot;
  device.supportsBGRA8888 = bgra;
  ccSetTextureDeviceOverride(&device);
}

// The levels unpackPVRData finds, or nothing when it refuses the file.
std::vector<uint32_t> levelsOf(Bytes file, bool* accepted = nullptr) {
  // The init lambda always succeeds, so the object exists before parsing; the release at the end
  // balances this creation whether or not the data was accepted.
  CCTexturePVR* pvr = os::createOwned<CCTexturePVR>([](CCTexturePVR*) { return true; });
  bool ok = pvr->unpackPVRData(file.data(), static_cast<uint32_t>(file.size()));
  if (accepted) *accepted = ok;
  std::vector<uint32_t> levels;
  if (ok) {
    // Each level starts where the previous one ended.
    uint32_t offset = 0;
    for (int32_t i = 0; i < pvr->numberOfMipmaps(); ++i) {
      // Level addresses point into the caller's buffer, 52 bytes past its start, so `file` is
      // taken by value and stays alive for these checks.
      EXPECT_EQ(pvr->mipmap(i).address, file.data() + 52 + offset);
      levels.push_back(pvr->mipmap(i).len);
      offset += pvr->mipmap(i).len;
    }
  }
  pvr->release();
  return levels;
}

TEST_F(TextureTest, PVRDataSplitsIntoMipmapLevels) {
  setDevice(true, true);
  struct Case {
    const char* what;
    PVRFixture file;
    std::vector<uint32_t> levels;
  };
  // Worked sizes: PVRTC 4 bpp 256 x 256 is 256 x 256 x 4 / 8 = 32768 bytes, and each halving
  // quarters that down to 8 x 8 = 32 bytes; 4 x 4, 2 x 2 and 1 x 1 also take 32 bytes, giving 9
  // levels. PVRTC 2 bpp 512 x 256 is 512 x 256 x 2 / 8 = 32768. RGBA8888 64 x 64 is 16384. A
  // 1000-byte body gives one level of 1000. RGB565 4 x 2 is 16 bytes, and 2 x 1 and 1 x 1 each
  // count as 2 x 2 x 2 = 8. With no data the file is accepted with no levels.
  const Case cases[] = {
      {"PVRTC 4 bpp 256 x 256, full chain (blocks never below 2 x 2)",
       {256, 256, 0x19, 0xFF, 0x21525650, Bytes(32768 + 8192 + 2048 + 512 + 128 + 4 * 32, 0)},
       {32768, 8192, 2048, 512, 128, 32, 32, 32, 32}},
      {"PVRTC 2 bpp 512 x 256, level 0", {512, 256, 0x18, 0, 0x21525650, Bytes(32768, 0)}, {32768}},
      {"RGBA8888 64 x 64, level 0", {64, 64, 0x12, 0xFF, 0x21525650, Bytes(16384, 0)}, {16384}},
      {"data shorter than a level", {64, 64, 0x12, 0xFF, 0x21525650, Bytes(1000, 0)}, {1000}},
      {"RGB565 4 x 2 with a 1 x 1 level (counted as 2 x 2)", {4, 2, 0x13, 0, 0x21525650, Bytes(16 + 8 + 8, 0)},
       {16, 8, 8}},
      {"no data", {4, 4, 0x12, 0xFF, 0x21525650, Bytes()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool accepted = false;
    EXPECT_EQ(levelsOf(makePVR(c.file), &accepted), c.levels);
    // Every case here must be accepted, including the empty-data one.
    EXPECT_TRUE(accepted);
  }
}

TEST_F(TextureTest, MalformedPVRDataIsRefused) {
  vardle::test::LogCapture log;
  // No NPOT and no BGRA support, so the npot and bgra files are refused for the device rather than
  // for their bytes.
  setDevice(false, false);
  PVRFixture good;
  struct Case {
    const char* what;
    Bytes file;
  };
  PVRFixture wrongTag = good, unknownType = good, npot = good, bgra = good, overstated = good, manyLevels = good;
  wrongTag.tag = 0x21525651;
  unknownType.pixelType = 0x14;
  npot.width = 100, npot.height = 64, npot.data = Bytes(100 * 64 * 4, 0);
  bgra.pixelType = 0x1A;
  // The good fixture holds 2 x 2 x 4 = 16 data bytes.
  overstated.statedLength = 17;  // one byte more than the file holds
  // A 1 x 1 RGBA8888 level counts as 2 x 2 x 4 = 16 bytes and halving never shrinks it, so 272
  // bytes split into 17 levels.
  manyLevels.width = manyLevels.height = 1, manyLevels.data = Bytes(17 * 16, 0);  // 17 levels of 16 bytes
  Bytes header = makePVR(good);
  const Case cases[] = {
      {"wrong tag", makePVR(wrongTag)},
      {"pixel type 0x14", makePVR(unknownType)},
      {"not a power of two on a device that needs it", makePVR(npot)},
      {"BGRA on a device without it", makePVR(bgra)},
      {"stated data beyond the end", makePVR(overstated)},
      {"truncated header", Bytes(header.begin(), header.begin() + 51)},
      {"empty", Bytes()},
      {"more levels than the records hold", makePVR(manyLevels)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool accepted = true;
    levelsOf(c.file, &accepted);
    // `accepted` starts true, so only a real refusal makes this pass.
    EXPECT_FALSE(accepted);
  }
  // At least one refusal wrote to the log.
  EXPECT_FALSE(log.lines().empty());

  setDevice(true, true);
  bool accepted = false;
  // With NPOT support the same 100 x 64 file is accepted as a single level of 100 x 64 x 4 = 25600
  // bytes.
  EXPECT_EQ(levelsOf(makePVR(npot), &accepted), (std::vector<uint32_t>{100 * 64 * 4}));
  EXPECT_TRUE(accepted);
}

TEST_F(TextureGLTest, PVRFilesLoadPlainGzippedAndCCZ) {
  vardle::test::TempDir dir;
  PVRFixture fixture;
  // 4 x 2 RGB565 with no alpha mask: 16 bytes of data, both sides already powers of two.
  fixture.width = 4, fixture.height = 2, fixture.pixelType = 0x13, fixture.alphaMask = 0;
  fixture.data = Bytes(4 * 2 * 2, 0x5A);
  const Bytes file = makePVR(fixture);
  const std::string plain = dir.str() + "/a.pvr";
  // The upper-case suffix still has to load as gzip.
  const std::string gz = dir.str() + "/b.PVR.GZ";
  const std::string compressed = dir.str() + "/c.pvr.ccz";
  ASSERT_TRUE(os::writeFileAtomically(plain, file));
  gzipped(file, gz);
  ASSERT_TRUE(os::writeFileAtomically(compressed, ccz(file)));

  // All three encodings must give the same texture.
  for (const std::string& path : {plain, gz, compressed}) {
    SCOPED_TRACE(path);
    CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(path); });
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->name(), 0u);
    EXPECT_TRUE(glIsTexture(texture->name()));
    EXPECT_EQ(texture->pixelsWide(), 4u);
    EXPECT_EQ(texture->pixelsHigh(), 2u);
    EXPECT_EQ(texture->contentSizeInPixels().width, 4);
    EXPECT_EQ(texture->pixelFormat(), kCCTexture2DPixelFormat_RGB565);
    // 4 is a power of two, so no padding and the texture coordinate reaches 1.
    EXPECT_EQ(texture->maxS(), 1.0f);
    EXPECT_FALSE(texture->hasPremultipliedAlpha());
    EXPECT_EQ(texture->resolutionType(), kCCResolutionStandard);
  }
  // A class-wide setting that applies to PVR files loaded after it, so the same plain file now
  // reports premultiplied alpha.
  CCTexture2D::PVRImagesHavePremultipliedAlpha(true);
  CCTexture2D* premultiplied = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(plain); });
  ASSERT_NE(premultiplied, nullptr);
  EXPECT_TRUE(premultiplied->hasPremultipliedAlpha());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, LoaderKeepsOrDeletesItsGLTexture) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/a.pvr";
  ASSERT_TRUE(os::writeFileAtomically(path, makePVR(PVRFixture())));

  // Default fixture: 2 x 2 RGBA8888 with a nonzero alpha mask.
  CCTexturePVR* kept = os::createOwned<CCTexturePVR>([&](CCTexturePVR* p) { return p->initWithContentsOfFile(path); });
  ASSERT_NE(kept, nullptr);
  GLuint name = kept->name();
  EXPECT_EQ(kept->format(), kCCTexture2DPixelFormat_RGBA8888);
  EXPECT_TRUE(kept->hasAlpha());
  // With the name retained, release leaves the GL texture alive, so the test deletes it itself.
  kept->setRetainName(true);
  kept->release();
  EXPECT_TRUE(glIsTexture(name));
  glDeleteTextures(1, &name);

  CCTexturePVR* dropped =
      os::createOwned<CCTexturePVR>([&](CCTexturePVR* p) { return p->initWithContentsOfURL("file://" + path); });
  ASSERT_NE(dropped, nullptr);
  name = dropped->name();
  // Without setRetainName, releasing the loader deletes its texture.
  dropped->release();
  EXPECT_FALSE(glIsTexture(name));

  // Only file URLs are loaded; any other scheme gives null.
  EXPECT_EQ(CCTexturePVR::pvrTextureWithContentsOfURL("http://example.com/a.pvr"), nullptr);
}

TEST_F(TextureGLTest, UnloadablePVRFilesGiveNilAndALogLine) {
  vardle::test::TempDir dir;
  PVRFixture pvrtc;
  // An 8 x 8 level at 4 bits is exactly 32 bytes, so the stated length matches the data.
  pvrtc.width = pvrtc.height = 8, pvrtc.pixelType = 0x19, pvrtc.data = Bytes(32, 0);
  PVRFixture shortLevel;  // a level of fewer bytes than GL would read
  // 10 bytes against the 2 x 2 x 4 = 16 that a level of this size needs.
  shortLevel.statedLength = 10;
  PVRFixture bgra;
  bgra.pixelType = 0x1A;
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"pvrtc.pvr", makePVR(pvrtc)},
      {"short.pvr", makePVR(shortLevel)},
      {"garbage.pvr.ccz", Bytes{'C', 'C', 'Z', '!', 1, 2, 3}},
      {"garbage.pvr.gz", Bytes{1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.str() + "/" + c.name;
    ASSERT_TRUE(os::writeFileAtomically(path, c.file));
    // A fresh capture per case, so each failure must log on its own.
    vardle::test::LogCapture log;
    EXPECT_EQ(os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(path); }), nullptr);
    EXPECT_FALSE(log.lines().empty());
  }
  vardle::test::LogCapture log;
  EXPECT_EQ(os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(dir.str() + "/missing.pvr"); }),
            nullptr);
  EXPECT_FALSE(log.lines().empty());

  // BGRA data where the driver takes it (Mesa does, under the EXT extension's name).
  ccTextureDeviceConfiguration device = ccTextureDevice();
  device.supportsBGRA8888 = true;
  ccSetTextureDeviceOverride(&device);
  const std::string bgraPath = dir.str() + "/bgra.pvr";
  ASSERT_TRUE(os::writeFileAtomically(bgraPath, makePVR(bgra)));
  CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(bgraPath); });
  ASSERT_NE(texture, nullptr);
  // The BGRA file is reported with the RGBA8888 pixel format.
  EXPECT_EQ(texture->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
}

}  // namespace
