/*
 * Tests the shared configuration in two ways: how a dotted system version string is packed into
 * one number, and that the singleton reads the system version, the driver's limits and its
 * extension list once, at first use. The GL fixture saves the device profile and purges the
 * configuration around each test, so the first sharedConfiguration call in a test builds it from
 * the profile set there. Changing the profile later must leave every answer as it was.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/CCConfiguration.h"
#include "os/foundation/Device.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

TEST(Configuration, PacksTheSystemVersion) {
  struct Case {
    const char* text;
    uint32_t packed;
  };
  // Each part fills one byte from the top down; "4.3.2" gives 0x04000000 + 0x00030000 + 0x00000200
  // = 0x04030200, and parts past the fourth are dropped.
  const Case cases[] = {
      {"5", 5u << 24},
      {"4.3", (4u << 24) + (3u << 16)},
      {"4.3.2", (4u << 24) + (3u << 16) + (2u << 8)},
      {"10.3.1", (10u << 24) + (3u << 16) + (1u << 8)},
      {"1.2.3.4.5", (1u << 24) + (2u << 16) + (3u << 8) + 4u},  // a fifth part adds nothing
      {"12.4b.x", (12u << 24) + (4u << 16)},                    // parts read as leading numbers
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CCConfiguration::packVersion(c.text), c.packed) << c.text;
}

class ConfigurationGL : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = os::currentDeviceProfile();
    // The configuration queries GL when it is built, so without a context the test cannot go on.
    ASSERT_NE(vardle::test::sharedGL(), nullptr);
    CCConfiguration::purgeSharedConfiguration();
  }
  void TearDown() override {
    CCConfiguration::purgeSharedConfiguration();
    os::setCurrentDeviceProfile(saved);
  }
  os::DeviceProfile saved;
};

TEST_F(ConfigurationGL, ReadsTheDriverOnce) {
  os::DeviceProfile old = saved;
  old.systemVersion = "3.2";
  // Set before the first sharedConfiguration call, because the version is read only when the
  // singleton is built.
  os::setCurrentDeviceProfile(old);
  CCConfiguration* configuration = CCConfiguration::sharedConfiguration();
  EXPECT_EQ(CCConfiguration::sharedConfiguration(), configuration);
  EXPECT_EQ(configuration->OSVersion(), (3u << 24) + (2u << 16));
  // A packed 3.2 is below 4 << 24, so no multisampling is allowed.
  EXPECT_EQ(configuration->maxSamplesAllowed(), 0) << "below system 4";

  GLint maxTexture = 0, stack = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &stack);
  EXPECT_EQ(configuration->maxTextureSize(), maxTexture);
  EXPECT_GT(maxTexture, 0);
  EXPECT_EQ(configuration->maxModelviewStackDepth(), stack);

  // Whole names only: an extension's name without its last word is not found.
  std::istringstream extensions(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  std::string first;
  extensions >> first;
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(configuration->checkForGLExtension(first));
  // Cutting at the last underscore, as GL_OES_texture_npot to GL_OES_texture, leaves the start of
  // a real name that a substring search would find.
  EXPECT_FALSE(configuration->checkForGLExtension(first.substr(0, first.rfind('_'))));
  EXPECT_FALSE(configuration->checkForGLExtension("GL_NO_such_extension"));
  EXPECT_EQ(configuration->supportsDiscardFramebuffer(),
            configuration->checkForGLExtension("GL_EXT_discard_framebuffer"));
  EXPECT_EQ(configuration->supportsPVRTC(), configuration->checkForGLExtension("GL_IMG_texture_compression_pvrtc"));
  // Mesa's names for the same abilities count too; its llvmpipe offers both.
  EXPECT_EQ(configuration->supportsNPOT(), configuration->checkForGLExtension("GL_APPLE_texture_2D_limited_npot") ||
                                               configuration->checkForGLExtension("GL_OES_texture_npot") ||
                                               configuration->checkForGLExtension("GL_IMG_texture_npot"));
  EXPECT_EQ(configuration->supportsBGRA8888(),
            configuration->checkForGLExtension("GL_IMG_texture_format_BGRA8888") ||
                configuration->checkForGLExtension("GL_APPLE_texture_format_BGRA8888") ||
                configuration->checkForGLExtension("GL_EXT_texture_format_BGRA8888"));
  // Both must hold for the driver these tests run on, not just agree with the extension checks.
  EXPECT_TRUE(configuration->supportsNPOT());
  EXPECT_TRUE(configuration->supportsBGRA8888());

  // Answers do not change afterwards.
  old.systemVersion = "9.0";
  os::setCurrentDeviceProfile(old);
  // The profile now says 9.0, but the packed 3.2 read at first use is still returned.
  EXPECT_EQ(CCConfiguration::sharedConfiguration()->OSVersion(), (3u << 24) + (2u << 16));
  // Building a second instance directly, while the shared one exists, must fail the singleton
  // assertion.
  expectAssertion([] { new CCConfiguration(); }, "Attempted to allocate a second instance of a singleton.");
}

}  // namespace
