// Theme changes load and unload the built theme sheets in the engine's sprite-frame cache.

#include <memory>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/ThemeSheetCache.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/display/GLContext.h"
#include "os/foundation/Paths.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

class ThemeSheets : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    gl = os::GLContext::createHeadless(32, 32);
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    purgeCaches();
  }
  void TearDown() override {
    pool_.drain();  // the sheets' textures go while their GL context is current
    purgeCaches();
    gl.reset();
    GameDataTest::TearDown();
  }
  static void purgeCaches() {
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
  }
  // Whether the cache holds the frame, with a texture loaded into GL.
  static bool loaded(const char* frame) {
    CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
    if (!cache->checKspriteFrameByName(frame)) return false;
    CCSpriteFrame* spriteFrame = cache->spriteFrameByName(frame);
    return spriteFrame && spriteFrame->texture() && spriteFrame->texture()->name() != 0;
  }

  std::unique_ptr<os::GLContext> gl;
};

TEST_F(ThemeSheets, ThemeChangesSwapBothSheetsOfTheThemeInTheFrameCache) {
  Config* config = start()->config();
  os::setBundleDirectory(VARDLE_BUNDLE_DIR);

  config->setTheme(7);
  // A vertical block from the first sheet, a key block from the second.
  EXPECT_TRUE(loaded("b72000.png"));
  EXPECT_TRUE(loaded("b72110.png"));

  config->setTheme(13);
  EXPECT_FALSE(loaded("b72000.png"));
  EXPECT_FALSE(loaded("b72110.png"));
  EXPECT_TRUE(loaded("b132000.png"));
  EXPECT_TRUE(loaded("b132110.png"));

  // Themes without sheets of their own load nothing and leave no theme sheet behind.
  config->setTheme(5);
  EXPECT_FALSE(loaded("b132000.png"));
  EXPECT_FALSE(loaded("b132110.png"));
  EXPECT_FALSE(loaded("b52000.png"));
}

}  // namespace
}  // namespace gamedata_test
