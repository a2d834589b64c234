#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "os/display/GLContext.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Fills the lower-left quarter of the surface with green over a red clear: the read-back must put it at the bottom
// of the top-down rows.
TEST(GLContext, HeadlessSurfaceReadsBackTopDown) {
  auto gl = os::GLContext::createHeadless(32, 16);
  ASSERT_NE(gl, nullptr);
  EXPECT_TRUE(gl->isCurrent());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 16, 8);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  os::PixelImage image = gl->readPixels();
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 16);
  const uint8_t red[4] = {255, 0, 0, 255};
  const uint8_t green[4] = {0, 255, 0, 255};
  EXPECT_EQ(std::memcmp(image.pixel(0, 0), red, 4), 0);      // top left
  EXPECT_EQ(std::memcmp(image.pixel(31, 15), red, 4), 0);    // bottom right
  EXPECT_EQ(std::memcmp(image.pixel(0, 15), green, 4), 0);   // bottom left
  EXPECT_EQ(std::memcmp(image.pixel(15, 8), green, 4), 0);   // inner corner of the green quarter
  EXPECT_EQ(std::memcmp(image.pixel(16, 8), red, 4), 0);
  EXPECT_EQ(std::memcmp(image.pixel(15, 7), red, 4), 0);
}

TEST(GLContext, PNGRoundTripKeepsPixelsAndRows) {
  vardle::test::TempDir dir;
  os::PixelImage image;
  image.width = 3;
  image.height = 2;
  image.rgba = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
  std::string path = dir.str() + "/shot.png";
  ASSERT_TRUE(os::writePNG(path, image));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(back, image.rgba);

  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(GLContext, RefusesWhatCannotBeMade) {
  vardle::test::LogCapture log;
  EXPECT_EQ(os::GLContext::createHeadless(0, 10), nullptr);
  os::PixelImage broken;
  broken.width = 2;
  broken.height = 2;
  EXPECT_FALSE(os::writePNG("/nonexistent-folder/x.png", broken));
  EXPECT_TRUE(log.contains("invalid"));
}

}  // namespace
