#pragma once
// Fixtures for the sprite, sheet and animation tests: a clean engine with empty texture, frame and animation
// caches, a temporary bundle to write images and property lists into, textures of plain colours, and checks of
// quad corners.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ccTypes.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Device.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

class SpriteTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gl = sharedGL();
    ASSERT_NE(gl, nullptr);
    purgeCaches();
    bundle = std::make_unique<TempDir>();
    os::setBundleDirectory(bundle->str());
  }
  void TearDown() override {
    purgeCaches();
    EngineTest::TearDown();
    os::setBundleDirectory("");
    os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  }
  static void purgeCaches() {
    CCAnimationCache::purgeSharedAnimationCache();
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
  }

  // A texture of w x h pixels (straight alpha, so not premultiplied), each pixel from `colour(x, y)` with y
  // counted from the top; white when no function is given.
  static CCTexture2D* texture(int w, int h, const std::function<ccColor4B(int, int)>& colour = nullptr) {
    std::vector<uint8_t> rgba = pixels(w, h, colour);
    return os::create<CCTexture2D>([&](CCTexture2D* t) {
      return t->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, static_cast<uint64_t>(w),
                             static_cast<uint64_t>(h), CGSizeMake(w, h));
    });
  }

  static std::vector<uint8_t> pixels(int w, int h, const std::function<ccColor4B(int, int)>& colour) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
    if (colour) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          ccColor4B c = colour(x, y);
          uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
      }
    }
    return rgba;
  }

  // Writes a PNG image into the bundle (the texture cache makes premultiplied textures of such files).
  void writeImage(const std::string& name, int w, int h,
                  const std::function<ccColor4B(int, int)>& colour = nullptr) const {
    os::PixelImage image;
    image.width = w;
    image.height = h;
    image.rgba = pixels(w, h, colour);
    std::filesystem::create_directories((bundle->path() / name).parent_path());
    ASSERT_TRUE(os::writePNG(bundle->str() + "/" + name, image));
  }

  void writeList(const std::string& name, const os::Value& root) const {
    std::filesystem::create_directories((bundle->path() / name).parent_path());
    ASSERT_TRUE(os::writePropertyList(root, bundle->str() + "/" + name));
  }

  os::GLContext* gl = nullptr;
  std::unique_ptr<TempDir> bundle;
};

inline void expectCorner(const ccV3F_C4B_T2F& corner, float x, float y, const char* name, float tolerance = 0) {
  EXPECT_NEAR(corner.vertices.x, x, tolerance) << name << ".x";
  EXPECT_NEAR(corner.vertices.y, y, tolerance) << name << ".y";
}

inline void expectTex(const ccV3F_C4B_T2F& corner, float u, float v, const char* name) {
  EXPECT_FLOAT_EQ(corner.texCoords.u, u) << name << ".u";
  EXPECT_FLOAT_EQ(corner.texCoords.v, v) << name << ".v";
}

inline void expectColour(const ccV3F_C4B_T2F_Quad& quad, ccColor4B c) {
  for (const ccV3F_C4B_T2F* corner : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
    EXPECT_EQ(corner->colors.r, c.r);
    EXPECT_EQ(corner->colors.g, c.g);
    EXPECT_EQ(corner->colors.b, c.b);
    EXPECT_EQ(corner->colors.a, c.a);
  }
}

}  // namespace vardle::test
