/*
 * Loads particle systems from property lists written into the test bundle. It checks how each key
 * reaches the system, how embedded texture data is decoded and cached, and which lists are refused
 * with which log line. The fixture routes log output into log, restores the previous sink on
 * teardown, and writes spark.png for the lists to name. list() builds a valid gravity-mode
 * dictionary, and with and without edit a copy of it for each case. Embedded textures are built as
 * base64 over deflated PNG bytes, the reverse of the decoding and ungzipping the loader's log
 * lines name.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleSystemQuad.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Log.h"
#include "os/media/Image.h"
#include "tests/engine/effects/ParticleTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Standard base64: each 3-byte group becomes four characters, and a short last group is padded
// with '='. For 4 input bytes, the last group holds one byte and ends in two '='.
std::string base64(const Bytes& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint32_t(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

// Deflates with a zlib (window bits 15) or gzip (31) header.
Bytes deflated(const Bytes& in, int windowBits) {
  z_stream s{};
  // Level 9 and memory level 8. windowBits picks the header, so the same PNG can be tested behind
  // both wrappers.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case compressed size, so a single Z_FINISH call can finish the
  // stream without growing the buffer.
  Bytes out(deflateBound(&s, in.size()) + 32);
  s.next_in = const_cast<uint8_t*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A 4 x 4 orange PNG.
Bytes orangePNG() {
  std::vector<uint8_t> rgba(64);
  // Each of the 16 pixels is RGBA 255, 128, 0, 255.
  for (size_t i = 0; i < 64; i += 4) rgba[i] = 255, rgba[i + 1] = 128, rgba[i + 2] = 0, rgba[i + 3] = 255;
  os::Image* image = os::Image::imageWithPixels(4, 4, rgba);
  return os::encodePNG(*image);
}

class ParticleLoaderTest : public vardle::test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // Keeps the previous sink so TearDown can restore it after the test.
    previous = os::setLogSink([this](const std::string& line) { log += line + "\n"; });
    writeImage("spark.png", 8, 8);
  }
  void TearDown() override {
    os::setLogSink(previous);
    ParticleTest::TearDown();
  }

  // A gravity list of 250 particles living 2 s, textured with the bundled "spark.png".
  static os::Value list() {
    // Some values are text ("240", "60.5") to check that the loader parses numbers from strings;
    // the −1 values are passed through as they stand.
    return os::Value::dictionary({
        {"maxParticles", 250},
        {"angle", 90},
        {"angleVariance", 10},
        {"duration", -1},
        {"blendFuncSource", 770},
        {"blendFuncDestination", 1},
        {"startColorRed", 1},
        {"startColorGreen", 0.5},
        {"finishColorAlpha", 0.25},
        {"startParticleSize", 32},
        {"finishParticleSize", -1},
        {"sourcePositionx", 160},
        {"sourcePositiony", "240"},
        {"sourcePositionVariancex", 7},
        {"rotationEnd", 90},
        {"emitterType", 0},
        {"gravityx", 3},
        {"gravityy", -9.5},
        {"speed", "60.5"},
        {"speedVariance", 5},
        {"radialAcceleration", 11},
        {"particleLifespan", 2},
        {"particleLifespanVariance", 0.5},
        {"startScale", 2},
        {"textureFileName", "spark.png"},
    });
  }

  // Writes the dictionary into the bundle and loads it through the file entry point, so the file
  // lookup is exercised too.
  CCParticleSystemQuad* load(const os::Value& dictionary, const std::string& name = "p.plist") {
    writeList(name, dictionary);
    return CCParticleSystemQuad::particleWithFile(name);
  }

  // These take the dictionary by value, so list() and earlier values stay unchanged and the calls
  // can be nested.
  static os::Value with(os::Value dictionary, const std::string& key, const os::Value& value) {
    dictionary.dict().set(key, value);
    return dictionary;
  }
  static os::Value without(os::Value dictionary, const std::string& key) {
    dictionary.dict().remove(key);
    return dictionary;
  }

  std::string log;
  os::LogSink previous;
};

TEST_F(ParticleLoaderTest, ReadsTheKeysIntoTheirProperties) {
  CCParticleSystemQuad* s = load(list());
  ASSERT_NE(s, nullptr) << log;
  EXPECT_EQ(s->totalParticles(), 250u);
  // 125 = 250 particles / 2 s life.
  EXPECT_EQ(s->emissionRate(), 125);
  EXPECT_EQ(s->angle(), 90);
  EXPECT_EQ(s->angleVar(), 10);
  EXPECT_EQ(s->duration(), -1);
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE}));
  EXPECT_EQ(s->startColor().g, 0.5f);
  EXPECT_EQ(s->endColor().a, 0.25f);
  EXPECT_EQ(s->startSize(), 32);
  EXPECT_EQ(s->endSize(), -1);
  EXPECT_EQ(s->position().x, 160);
  EXPECT_EQ(s->position().y, 240);  // from text
  // The list's source position lands on the node's position, leaving sourcePosition at zero.
  EXPECT_EQ(s->sourcePosition().x, 0);
  EXPECT_EQ(s->posVar().x, 7);
  EXPECT_EQ(s->endSpin(), 90);
  EXPECT_EQ(s->gravity().y, -9.5);
  EXPECT_EQ(s->speed(), 60.5f);
  EXPECT_EQ(s->radialAccel(), 11);
  EXPECT_EQ(s->tangentialAccel(), 0);  // absent
  EXPECT_EQ(s->life(), 2);
  EXPECT_EQ(s->startScale(), 0) << "scale keys need version 2";
  // The same cache entry as a direct addImage of the bundled file.
  EXPECT_EQ(s->texture(), CCTextureCache::sharedTextureCache()->addImage("spark.png"));

  // Adding version 2 is what makes startScale read.
  CCParticleSystemQuad* v2 = load(with(list(), "version", 2), "v2.plist");
  EXPECT_EQ(v2->startScale(), 2);
}

TEST_F(ParticleLoaderTest, MissingBlendKeysGiveZeroAndRadiusModeIgnoresGravityKeys) {
  CCParticleSystemQuad* s = load(without(without(list(), "blendFuncSource"), "blendFuncDestination"));
  ASSERT_NE(s, nullptr) << log;
  EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_ZERO, GL_ZERO}));

  // emitterType 1 selects radius mode. maxRadius feeds the start radius and minRadius the end
  // radius, and the end variance, which no key sets, reads 0.
  os::Value radius = with(with(with(list(), "emitterType", 1), "maxRadius", 40), "minRadius", 5);
  radius = with(with(radius, "rotatePerSecond", 90), "maxRadiusVariance", 3);
  CCParticleSystemQuad* r = load(radius, "radius.plist");
  ASSERT_NE(r, nullptr) << log;
  EXPECT_EQ(r->startRadius(), 40);
  EXPECT_EQ(r->startRadiusVar(), 3);
  EXPECT_EQ(r->endRadius(), 5);
  EXPECT_EQ(r->endRadiusVar(), 0);
  EXPECT_EQ(r->rotatePerSecond(), 90);
}

TEST_F(ParticleLoaderTest, EmbeddedTexturesDecodeOnceUnderTheirName) {
  const Bytes png = orangePNG();
  struct Case {
    const char* name;
    int windowBits;
  } cases[] = {{"embedded-gzip.png", 31}, {"embedded-zlib.png", 15}};
  for (const Case& c : cases) {
    os::Value embedded = with(list(), "textureFileName", c.name);
    // The texture name is new to the cache, so the loader has to decode the data and store the
    // texture under that name.
    embedded = with(embedded, "textureImageData", base64(deflated(png, c.windowBits)));
    CCParticleSystemQuad* s = load(embedded, std::string(c.name) + ".plist");
    ASSERT_NE(s, nullptr) << c.name << "\n" << log;
    ASSERT_NE(s->texture(), nullptr);
    EXPECT_EQ(s->texture()->pixelsWide(), 4u);
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->textureForKey(c.name), s->texture());

    // A second list of the same name finds the cached texture: its data is never decoded.
    CCParticleSystemQuad* again =
        load(with(embedded, "textureImageData", "not base64 !!"), std::string(c.name) + "-again.plist");
    ASSERT_NE(again, nullptr) << log;
    EXPECT_EQ(again->texture(), s->texture());
  }
  // A bundled file wins over embedded data, which is then never read.
  EXPECT_NE(load(with(list(), "textureImageData", "%%%"), "bundled.plist"), nullptr);
}

TEST_F(ParticleLoaderTest, MalformedListsAreRefusedWithALogLine) {
  // A file that exists on disk but outside the bundle, named first by an absolute path and then by
  // a relative one.
  const std::string outside = bundle->str() + "/../outside.png";
  writeImage("../outside.png", 4, 4);
  // weakly_canonical resolves the "..", so the absolute case names the real file.
  const std::string absolute = std::filesystem::weakly_canonical(outside).string();

  // Each case must yield null and log its line. 16385 is one past the 16384 cap. The texture cases
  // fail at different stages: no file, data that does not decode, data that does not inflate,
  // inflated bytes that are no image, and names that resolve outside the bundle even though the
  // file exists.
  struct Case {
    const char* what;
    os::Value root;
    const char* line;
  } cases[] = {
      {"not a dictionary", os::Value::array({1, 2}), "Particles: file not found"},
      {"emitter type 2", with(list(), "emitterType", 2), "Invalid emitterType in config file"},
      {"no capacity", without(list(), "maxParticles"), "maxParticles"},
      {"negative capacity", with(list(), "maxParticles", -5), "maxParticles"},
      {"capacity past the cap", with(list(), "maxParticles", 16385), "maxParticles"},
      {"capacity from text past 32 bits", with(list(), "maxParticles", "99999999999"), "maxParticles"},
      {"no texture at all", with(list(), "textureFileName", "missing.png"),
       "CCParticleSystem: Couldn't load texture"},
      {"no texture name", without(list(), "textureFileName"), "CCParticleSystem: Couldn't load texture"},
      {"base64 of nothing", with(with(list(), "textureFileName", "x.png"), "textureImageData", "===="),
       "CCParticleSystem: error decoding textureImageData"},
      {"data that does not inflate",
       with(with(list(), "textureFileName", "x.png"), "textureImageData", base64(Bytes{'h', 'e', 'l', 'l', 'o'})),
       "CCParticleSystem: error ungzipping textureImageData"},
      {"an image the decoder refuses",
       with(with(list(), "textureFileName", "x.png"), "textureImageData",
            base64(deflated(Bytes(100, 'x'), 31))),
       "CCParticleSystem: error loading the texture"},
      {"absolute texture name", with(list(), "textureFileName", absolute),
       "CCParticleSystem: Couldn't load texture"},
      {"texture name leaving the bundle", with(list(), "textureFileName", "../outside.png"),
       "CCParticleSystem: Couldn't load texture"},
  };
  for (const Case& c : cases) {
    // Cleared per case, so each check sees only the lines of this load.
    log.clear();
    EXPECT_EQ(load(c.root, "bad.plist"), nullptr) << c.what;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
  }
  log.clear();
  // A file that is not there logs the same line as a root that is not a dictionary.
  EXPECT_EQ(CCParticleSystemQuad::particleWithFile("nowhere.plist"), nullptr);
  EXPECT_NE(log.find("Particles: file not found"), std::string::npos) << log;
}

TEST_F(ParticleLoaderTest, BatchNodeExtractsTheListsTexture) {
  os::Value embedded = with(with(list(), "textureFileName", "extract.png"), "textureImageData",
                            base64(deflated(orangePNG(), 31)));
  writeList("extract.plist", embedded);
  // Returns true and leaves the decoded texture in the cache under textureFileName.
  EXPECT_TRUE(CCParticleBatchNode::extractTextureFromPlist("extract.plist"));
  EXPECT_NE(CCTextureCache::sharedTextureCache()->textureForKey("extract.png"), nullptr);

  // Failures here log with their own prefix, not the loader's.
  struct Case {
    const char* what;
    os::Value root;
    const char* line;
  } cases[] = {
      {"no texture", with(list(), "textureFileName", "missing.png"), "CCuseQuad: Couldn't load texture"},
      {"bad base64", with(with(list(), "textureFileName", "y.png"), "textureImageData", "="),
       "CCuseQuad: error decoding textureImageData"},
      {"bad deflate", with(with(list(), "textureFileName", "y.png"), "textureImageData", "aGVsbG8="),
       "CCuseQuad: error ungzipping textureImageData"},
  };
  for (const Case& c : cases) {
    log.clear();
    writeList("bad.plist", c.root);
    EXPECT_FALSE(CCParticleBatchNode::extractTextureFromPlist("bad.plist")) << c.what;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
  }
  log.clear();
  EXPECT_FALSE(CCParticleBatchNode::extractTextureFromPlist("nowhere.plist"));
  EXPECT_NE(log.find("ParticleBatchNode: plist file not found"), std::string::npos) << log;
}

}  // namespace
