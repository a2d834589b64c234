#include "Classes/Menu/MenuScene.h"

#include <cmath>
#include <limits>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/Config/Config.h"
#include "Classes/Menu/SpriteManager.h"
#include "Classes/Services/RetentionManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"
#include "os/Device.h"
#include "os/FileIO.h"
#include "os/Paths.h"

namespace {

bool screenIsTall(double height) {
  return std::fabs(os::currentDeviceProfile().screenHeight - height) < std::numeric_limits<double>::epsilon();
}

}  // namespace

MenuScene* MenuScene::node() { return os::create<MenuScene>(); }

const char* MenuScene::titleBackgroundName() {
  if (os::currentDeviceProfile().isPad()) return "titlebg-ipad.png";
  if (screenIsTall(812)) return "titlebg-iphonex.png";
  if (screenIsTall(568)) return "titlebg-568h.png";
  return "titlebg.png";
}

bool MenuScene::init() {
  if (!CCScene::init()) return false;
  CGSize size = CCDirector::sharedDirector()->winSize();
  if (CCSprite* background = SpriteManager::sharedSpriteManager()->getSpriteFromName(titleBackgroundName())) {
    background->setPosition(CGPointMake(size.width / 2, size.height / 2));
    addChild(background, 0);
  }
  // A start after an update brings the saved version up to date and marks the options' news.
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t saved = globals->savedGameVersion();
  if (saved != 0 && saved < globals->getAppIntVersion() && globals->config()) {
    globals->config()->setState(18, 1);
    globals->config()->updateDatabase();
    globals->updateSavedGameVersion();
  }
  return true;
}

void MenuScene::onEnterTransitionDidFinish() {
  CCScene::onEnterTransitionDidFinish();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // The first start after an install records the version, unless best-move files of an old version wait to be
  // converted first.
  bool oldFiles = os::fileExists(os::documentsPath("relax.mvs")) || os::fileExists(os::documentsPath("challenge.mvs"));
  if (globals->savedGameVersion() < globals->getAppIntVersion() && !oldFiles) globals->updateSavedGameVersion();
  RetentionManager::sharedRetentionManager()->loginRetention();
}
