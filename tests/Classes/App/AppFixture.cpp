/*
 * Gives each test a fresh copy of the whole application, run headless on the chosen device. SetUp
 * links the game's bundle entries into the fixture's bundle folder, saves the current device
 * profile, switches to "iphone" and clears every shared singleton. launch() opens an off-screen
 * window at the device's pixel size, builds the runner and the controller, and installs the
 * fixture's services. TearDown undoes this in reverse: it stops the app, lets background work
 * finish, drops the runner, drains the pool and clears the singletons again. Only then does it
 * free the window and controller and restore the saved profile.
 */
#include "tests/Classes/App/AppFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Widgets/SpriteManager.h"
#include "audio/CDAudioManager.h"
#include "audio/SimpleAudioEngine.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "tests/engine/EngineFixture.h"

namespace app_test {

// Called both before and after each test, so a test starts clean even when an earlier one failed
// mid-run.
void AppTest::endEverything() {
  os::App::shared().reset();
  os::MainQueue::shared().clear();
  os::RunLoop::main().reset();
  vardle::test::purgeEngine();
  CCSpriteFrameCache::purgeSharedSpriteFrameCache();
  CCAnimationCache::purgeSharedAnimationCache();
  CCTextureCache::purgeSharedTextureCache();
  SpriteManager::purgeSharedSpriteManager();
  SimpleAudioEngine::end();
  CDAudioManager::_resetClassState();
}

void AppTest::SetUp() {
  ServicesTest::SetUp();
  // The game's own art, sounds and sheets beside the fixture's data.
  std::error_code error;
  // The error_code overloads mean a missing bundle folder or a failed link is skipped instead of
  // throwing. A target that already exists is kept, so fixture data wins over a game file of the
  // same name.
  for (const auto& entry : std::filesystem::directory_iterator(VARDLE_BUNDLE_DIR, error)) {
    std::filesystem::path target = std::filesystem::path(bundleFile("")) / entry.path().filename();
    if (!std::filesystem::exists(target)) std::filesystem::create_symlink(entry.path(), target, error);
  }
  savedProfile_ = os::currentDeviceProfile();
  os::setCurrentDeviceProfile("iphone");
  endEverything();
}

void AppTest::TearDown() {
  // The work queue is drained before the runner and singletons go, so queued background jobs
  // finish while what they use still exists.
  if (app().state() != os::App::State::NotRunning) app().terminate();
  os::WorkQueue::global().waitUntilIdle();
  runner_.reset();
  pool_.drain();
  endEverything();
  // The main-window pointer is cleared before the window it names is destroyed.
  os::GLWindow::setMain(nullptr);
  window_.reset();
  // The controller was made with new in launch() and is ended by release, not delete.
  if (controller_) controller_->release();
  controller_ = nullptr;
  os::setCurrentDeviceProfile(savedProfile_);
  ServicesTest::TearDown();
}

void AppTest::prepareSecondStart(const std::function<void(AppGlobals*)>& before) {
  AppGlobals* globals = start();
  globals->updateSavedGameVersion();
  if (before) before(globals);
  // Purging makes the next launch build AppGlobals again from the stored documents, as a real
  // second start would.
  AppGlobals::purgeSharedAppGlobals();
  os::UserDefaults::standardUserDefaults()->setBool(true, "did_first_started");
  os::UserDefaults::standardUserDefaults()->synchronize();
}

void AppTest::useDevice(const std::string& name) { ASSERT_TRUE(os::setCurrentDeviceProfile(name)); }

void AppTest::launch(const os::Value& options) {
  os::DeviceProfile device = os::currentDeviceProfile();
  // std::lround rounds each pixel size to the nearest integer, e.g. 1125.4 becomes 1125.
  window_ = os::GLWindow::openHeadless(static_cast<int32_t>(std::lround(device.pixelWidth())),
                                       static_cast<int32_t>(std::lround(device.pixelHeight())));
  ASSERT_NE(window_, nullptr);
  os::GLWindow::setMain(window_.get());
  runner_ = std::make_unique<os::HeadlessRunner>(app());
  controller_ = new AppController();
  // Installed before the runner launches, so the controller's launch already sees these services.
  AppGlobals::setServices(&services_);
  runner_->launch(controller_, options);
}

bool AppTest::runScript(const std::string& script) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  EXPECT_TRUE(os::HeadlessRunner::parseScript(script, commands, error)) << error;
  bool ok = true;
  // execute comes first in the expression so every command still runs after one fails; ok stays
  // false from then on.
  for (const os::ScriptCommand& c : commands) ok = runner().execute(c) && ok;
  return ok;
}

std::string AppTest::screenshotPath(const std::string& name) {
  const char* dir = std::getenv("VARDLE_SCREENSHOT_DIR");
  // An empty variable counts as unset.
  std::string folder = dir && *dir ? dir : ::testing::TempDir() + "app-screens";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + "-" + os::currentDeviceProfile().name + ".png";
}

bool AppTest::runUntilMenu() {
  // The scene is checked before each step and once more after the 180th, so at most 180 steps run.
  for (int i = 0; i < 180; ++i) {
    if (dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene())) return true;
    steps(1);
  }
  return dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene()) != nullptr;
}

}  // namespace app_test
