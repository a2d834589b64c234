/*
 * Sets up and tears down a headless test bed for menu widgets and dialogs on top of the game-data
 * fixture. SetUp installs the recording services, purges the engine, sprite-frame, texture and
 * sprite caches, points the main clock at the fake clock, and appends dialog texts to the bundle's
 * string files. A test picks a device and whether art is linked, then calls startScene: it links
 * the art, makes a GL surface sized in pixels, configures the shared director and runs a scene
 * holding a RecordingParent. frame moves the fake clock 1/60 s per drawn frame, and the touch
 * helpers feed one UITouch through the shared dispatcher.
 */
#include "tests/Classes/Menu/MenuFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenuItem.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "tests/engine/EngineFixture.h"

namespace menu_test {

namespace fs = std::filesystem;

RecordingParent* RecordingParent::make() {
  return os::create<RecordingParent>([](RecordingParent* p) { return p->init(); });
}

// The message is stored before onMessage runs, so a callback that removes the dialog or the parent
// already finds it in calls.
void RecordingParent::note(const std::string& message) {
  calls.push_back(message);
  if (onMessage) onMessage(this, message);
}

// The base fixture is set up first; only then are services, caches and clock reset and the texts
// appended, so nothing cached by an earlier test reaches this one.
void MenuTest::SetUp() {
  GameDataTest::SetUp();
  AppGlobals::setServices(&services);
  vardle::test::purgeEngine();
  CCSpriteFrameCache::purgeSharedSpriteFrameCache();
  CCTextureCache::purgeSharedTextureCache();
  SpriteManager::purgeSharedSpriteManager();
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  addTexts();
}

// The main queue is cleared first so no queued block runs against the scene being torn down. The
// director is ended only when startScene got as far as making a scene. Draining the pool after the
// pointers are dropped releases what the test autoreleased before caches are purged and the GL
// context goes. The device profile returns to the default for the next test.
void MenuTest::TearDown() {
  os::MainQueue::shared().clear();
  if (scene) CCDirector::sharedDirector()->end();
  scene = nullptr;
  parent = nullptr;
  pool.drain();
  CCSpriteFrameCache::purgeSharedSpriteFrameCache();
  CCTextureCache::purgeSharedTextureCache();
  SpriteManager::purgeSharedSpriteManager();
  vardle::test::purgeEngine();
  os::setMainClock(nullptr);
  gl.reset();
  os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  GameDataTest::TearDown();
}

// The dialogs' and buttons' art of the game's bundle, linked into the fixture bundle.
os::PixelImage MenuTest::shoot(const std::string& device, const std::string& name) {
  // One more frame is drawn so the read pixels show the current state; a failed write only fails
  // an expectation, and the shot is still returned.
  frame();
  os::PixelImage shot = gl->readPixels();
  const char* dir = std::getenv("VARDLE_SHOT_DIR");
  // TempDir is used as the prefix as it stands, while the variable gets a "/" added: device "ipad"
  // and name "dialog" give ".../vardle-ipad-dialog.png".
  std::string path =
      (dir ? std::string(dir) + "/" : ::testing::TempDir()) + "vardle-" + device + "-" + name + ".png";
  EXPECT_TRUE(os::writePNG(path, shot));
  std::printf("screenshot: %s\n", path.c_str());
  return shot;
}

void MenuTest::linkArt() {
  static const char* const prefixes[] = {"dialog_", "btn_", "msgbox", "table_", "theme_", "topbar", "icon_",
                                         "common-", "mask", "fx_ray", "share_icon", "new_puzzle_pack"};
  // Each bundle file whose name starts with one of the prefixes is linked under the same name into
  // the fixture bundle. rfind(prefix, 0) == 0 is a starts-with test, and the break links a name
  // once even if two prefixes match.
  for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
    std::string name = entry.path().filename().string();
    for (const char* prefix : prefixes) {
      if (name.rfind(prefix, 0) == 0) {
        fs::create_symlink(entry.path(), bundleFile(name));
        break;
      }
    }
  }
}

void MenuTest::addTexts() {
  // Both files are opened in append mode, so the entries follow whatever the fixture bundle's
  // strings already hold; French gets only a handful of keys.
  std::ofstream en(bundleFile("en.lproj/Localizable.strings"), std::ios::app);
  en << "\"game_menu\" = \"Menu\";\n\"menu_tutorial\" = \"Tutorial\";\n\"game_menu_resume\" = \"Resume\";\n"
        "\"game_menu_restart\" = \"Restart\";\n\"menu_puzzles\" = \"Puzzles\";\n\"game_menu_exit\" = \"Exit\";\n"
        "\"menu_back\" = \"Back\";\n\"game_tap_continue\" = \"Tap to continue\";\n"
        "\"Social Share!\" = \"Social Share!\";\n\"Resume\" = \"Resume\";\n\"Update\" = \"Update\";\n"
        "\"dlg_yes\" = \"Yes\";\n\"dlg_no\" = \"No\";\n\"dlg_notification\" = \"Daily Reminder\";\n"
        "\"menu_daily_reward\" = \"Daily Reward\";\n\"menu_daily_reward_claim_hint\" = \"Claim\";\n"
        "\"menu_daily_reward_des\" = \"Days left to the full reward: %d\";\n"
        "\"menu_daily_reward_des_complete\" = \"You collected every reward. Come back tomorrow to start again!\";\n";
  std::ofstream fr(bundleFile("fr.lproj/Localizable.strings"), std::ios::app);
  fr << "\"game_menu\" = \"Pause\";\n\"menu_back\" = \"Retour\";\n\"game_menu_resume\" = \"Reprendre\";\n"
        "\"Resume\" = \"Reprendre\";\n";
}

// The art is linked before anything reads the bundle. The window is in points and the GL surface
// in pixels: a 320 by 480 point screen at scale 2 gives a 640 by 960 pixel surface.
void MenuTest::startScene() {
  if (art_) linkArt();
  // ASSERT_TRUE returns from startScene on an unknown device, so no GL context or scene is made.
  ASSERT_TRUE(os::setCurrentDeviceProfile(device_));
  const os::DeviceProfile& device = os::currentDeviceProfile();
  win = CGSizeMake(device.screenWidth, device.screenHeight);
  gl = os::GLContext::createHeadless(static_cast<int32_t>(device.screenWidth * device.screenScale),
                                     static_cast<int32_t>(device.screenHeight * device.screenScale));
  // A skip returns here with scene still null, so TearDown does not end the director.
  if (!gl) GTEST_SKIP() << "no headless GL";
  CCDirector* director = CCDirector::sharedDirector();
  director->reshapeProjection(win);
  director->setContentScaleFactor(device.screenScale);
  director->setProjection(kCCDirectorProjection2D);
  director->setAlphaBlending(true);
  start();
  scene = CCScene::node();
  parent = RecordingParent::make();
  scene->addChild(parent);
  director->runWithScene(scene);
  // One frame lets the director enter the scene; settle then drains the pool so the scene graph
  // alone holds the nodes.
  frame();
  settle();
}

// The name is matched with its double quotes, so "btn" does not match a line naming
// "btn_play.png".
bool MenuTest::logged(const std::string& image) const { return log.contains("\"" + image + "\""); }

// The clock advances before each draw so scheduled actions see time pass; a count of zero or less
// draws nothing.
void MenuTest::frame(int count) {
  for (int i = 0; i < count; ++i) {
    clock.advance(1.0 / 60);
    CCDirector::sharedDirector()->drawScene();
  }
}

// The engine's y is flipped into the touch's top-left origin: y 100 in a 480-high window gives
// 380. The touch and event stay in fields, so touchMove and touchUp need a touchDown first.
void MenuTest::touchDown(CGPoint at) {
  touch = os::autorelease(new UITouch());
  event = os::autorelease(new UIEvent());
  touch->setLocation(CGPointMake(at.x, win.height - at.y));
  CCTouchDispatcher::sharedDispatcher()->touchesBegan({touch}, event);
}

void MenuTest::touchMove(CGPoint at) {
  touch->moveTo(CGPointMake(at.x, win.height - at.y));
  CCTouchDispatcher::sharedDispatcher()->touchesMoved({touch}, event);
}

void MenuTest::touchUp() { CCTouchDispatcher::sharedDispatcher()->touchesEnded({touch}, event); }

CGPoint MenuTest::centreOf(CCNode* node) {
  // The centre in the node's own space is taken to world space, so the positions and scales of all
  // ancestors count.
  return node->convertToWorldSpace(CGPointMake(node->contentSize().width / 2, node->contentSize().height / 2));
}

void MenuTest::tapItem(CCMenuItem* item) { tap(centreOf(item)); }

// Scans the targeted handlers in order and answers the first whose delegate is this object.
std::optional<int32_t> MenuTest::handlerPriority(os::Object* delegate) {
  CCArray* handlers = CCTouchDispatcher::sharedDispatcher()->targetedHandlers();
  for (uint64_t i = 0; i < handlers->count(); ++i) {
    auto* handler = static_cast<CCTouchHandler*>(handlers->objectAtIndex(i));
    if (handler->delegate() == delegate) return handler->priority();
  }
  return std::nullopt;
}

}  // namespace menu_test
