#include <gtest/gtest.h>

#include <string>

#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemLabel.h"
#include "os/display/GLContext.h"
#include "os/foundation/Clock.h"
#include "os/media/Text.h"
#include "tests/engine/EngineFixture.h"

namespace {

// A phone-sized frame of a menu whose labels are in Latin, Thai and Japanese script, drawn headless through the
// director and written as a PNG to the test's temporary folder for a look by eye.
class MenuScreenshot : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gl = os::GLContext::createHeadless(320, 480);
    if (!gl) GTEST_SKIP() << "no headless GL";
    os::setMainClock(&clock);
    director()->reshapeProjection(CGSizeMake(320, 480));
    director()->setProjection(kCCDirectorProjection2D);
    director()->setAlphaBlending(true);
  }
  void TearDown() override {
    if (gl) director()->end();
    EngineTest::TearDown();
    os::setMainClock(nullptr);
    gl.reset();
  }
  static CCDirector* director() { return CCDirector::sharedDirector(); }
  void frame() {
    clock.advance(1.0 / 60);
    director()->drawScene();
  }

  std::unique_ptr<os::GLContext> gl;
  os::FakeClock clock{100};
};

TEST_F(MenuScreenshot, LabelsInThreeScriptsRender) {
  const char* const texts[] = {"Play", "เล่นอีกครั้ง", "ゲームを始める"};
  for (const char* text : texts) {
    EXPECT_EQ(os::Font::fontWithName("Helvetica", 28)->unknownGlyphCount(text), 0) << text;
  }

  CCScene* scene = CCScene::node();
  scene->addChild(CCLayerColor::layerWithColor(ccc4(30, 50, 80, 255)));
  CCMenu* menu = CCMenu::menuWithItems({nullptr});
  CCMenuItemLabel* items[3];
  for (int i = 0; i < 3; ++i) {
    CCLabelTTF* label = CCLabelTTF::labelWithString(texts[i], "Helvetica", 28);
    ASSERT_NE(label->texture(), nullptr) << texts[i];
    items[i] = CCMenuItemLabel::itemWithLabel(label);
    menu->addChild(items[i]);
  }
  static_cast<CCLabelTTF*>(items[0]->label())->createStrokeWithSize(2, ccc3(220, 40, 40));
  menu->alignItemsVerticallyWithPadding(30);
  scene->addChild(menu);

  director()->runWithScene(scene);
  frame();
  items[1]->selected();  // pressed: zooms to 1.2
  items[2]->setIsEnabled(false);  // greyed
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_FLOAT_EQ(items[1]->scale(), 1.2f);

  os::PixelImage shot = gl->readPixels();
  const std::string path = ::testing::TempDir() + "vardle-menu-three-scripts.png";
  ASSERT_TRUE(os::writePNG(path, shot));
  std::printf("menu screenshot: %s\n", path.c_str());

  // Each row of text has light pixels where its item sits (rows counted from the top of the window).
  for (CCMenuItemLabel* item : items) {
    const int row = 480 - static_cast<int>(menu->position().y + item->position().y);
    int light = 0;
    for (int x = 0; x < 320; ++x) light += shot.pixel(x, row)[0] > 110 ? 1 : 0;
    EXPECT_GT(light, 4) << "row " << row;
  }
}

}  // namespace
