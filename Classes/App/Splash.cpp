#include "Classes/App/Splash.h"

#include <stdlib.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "Classes/App/LoadingBar.h"
#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Play/Game.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/SpriteManager.h"
#include "audio/CDAudioManager.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/CCTransition.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCSprite.h"
#include "os/app/App.h"
#include "os/foundation/Device.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"

namespace {

bool screenIsTall(double height) {
  return std::fabs(os::currentDeviceProfile().screenHeight - height) < std::numeric_limits<double>::epsilon();
}

// Finishes what the last run's match noted and did not write whole (MatchResultSettlement::recoverPending) and
// answers what it counted for the local record's player, with the hints the match moved: those the note moves the
// profile's hints by, where the profile holds them now (moved at this start, or before the game closed).
MatchResultSettlement::Told finishLastRunsMatch(MatchManager& manager, PlayerProfile* profile) {
  // The note before it is finished (finishing it leaves the record only); one that names no player is the local
  // record's player's.
  const std::optional<std::string> owner = manager.recordOwner();
  std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor(owner.value_or(""));
  if (!noted && owner) noted = MatchResultSettlement::notedFor("");
  MatchResultSettlement::Told told;
  told.why = MatchResultSettlement::Why::Saved;
  MatchResultSettlement::recoverPending(manager, profile, &told.counted);
  if (told.counted != MatchResultSettlement::Counted::Nothing && noted && profile &&
      profile->hintPoint() == noted->hintsAfter)
    told.hints = static_cast<int64_t>(noted->hintsAfter) - static_cast<int64_t>(noted->hintsBefore);
  return told;
}

}  // namespace

CCScene* Splash::scene() {
  CCScene* scene = CCScene::node();
  scene->addChild(Splash::node());
  return scene;
}

Splash* Splash::node() { return os::create<Splash>(); }

std::vector<std::string> Splash::textureNames() { return {"common-0.plist", "common-1.plist"}; }

const char* Splash::launchImageName() { return launchImageName(CC_CONTENT_SCALE_FACTOR()); }

const char* Splash::launchImageName(double contentScaleFactor) {
  if (os::currentDeviceProfile().isPad()) {
    return contentScaleFactor > 1.9f ? "LaunchImage-700-Portrait@2x~ipad.png"
                                            : "LaunchImage-700-Portrait~ipad.png";
  }
  if (screenIsTall(812)) return "Default-812h.png";
  if (screenIsTall(568)) return "LaunchImage-700-568h@2x.png";
  return "LaunchImage-700@2x.png";
}

std::vector<std::string> Splash::launchResources() {
  std::vector<std::string> names = {"LaunchImage-700-Portrait@2x~ipad.png", "LaunchImage-700-Portrait~ipad.png",
                                    "Default-812h.png", "LaunchImage-700-568h@2x.png", "LaunchImage-700@2x.png",
                                    "loading_bar.png", "loading_bar-hd.png"};
  for (const std::string& sheet : textureNames()) {
    names.push_back(sheet);
    names.push_back(os::appendingPathExtension(os::deletingPathExtension(sheet), "png"));
  }
  return names;
}

double Splash::loadingBarY() {
  if (os::currentDeviceProfile().isPad()) return 70;
  if (screenIsTall(812)) return 105;
  return 35;
}

bool Splash::init() {
  if (!CCLayer::init()) return false;
  CGSize size = CCDirector::sharedDirector()->winSize();
  if (CCSprite* image = SpriteManager::sharedSpriteManager()->getSpriteFromName(launchImageName())) {
    image->setPosition(CGPointMake(size.width / 2, size.height / 2));
    addChild(image, 0);
  }
  LoadingBar* bar = LoadingBar::node();
  bar->setPosition(CGPointMake(size.width / 2, loadingBarY()));
  addChild(bar, 1, kLoadingBarTag);
  return true;
}

void Splash::onEnter() {
  CCLayer::onEnter();
  if (auto* bar = dynamic_cast<LoadingBar*>(getChildByTag(kLoadingBarTag))) {
    bar->loadImagesWithArray(textureNames(), this, OS_SELECTOR(Splash, imagesLoaded));
  }
}

void Splash::imagesLoaded(LoadingBar*) {
  // Audio: ambient while other audio plays, else solo ambient; music stops on resignation and comes back.
  CDAudioManager::configure(2);
  CDAudioManager::sharedManager()->setResignBehavior(1, true);

  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (!globals) return;  // the launch image stays on screen
  // The game's data, the one start the tests run too; between the best-move files and the check of the counters,
  // what the start does above the game's data, up to naming the menu.
  const bool started = globals->startUp([this, globals] {
    GameServiceClient* gameService = GameServiceClient::sharedClient();
    gameService->setDelegate(MatchManager::sharedManager());
    // A match that the last run settled but did not write whole is finished before the player signs in. The last
    // run ended in a match, cut off before its result was shown: what it counted, and why, is told now, with the
    // hints it moved.
    MatchManager::tellSettledEnd(finishLastRunsMatch(*MatchManager::sharedManager(), globals->currentProfile()));
    gameService->setUp();
    srandom(static_cast<unsigned>(std::time(nullptr)));
    endSplash();
  });
  if (!started) {
    // Asked to end meanwhile: the application ends as it quits, at the loop's next turn, with nothing to tell.
    if (globals->startStoppedForQuit()) return;
    // The saved games are in use by another program: the start ends as a data folder in use ends it.
    os::App::shared().endStart(2, globals->usersDatabaseInUse(), globals->getLocalizeString("save_notice_title"),
                               globals->getLocalizeString("dlg_ok"));
    return;
  }
  // The start has read and answered what it needed: from here on each database's saves are made on a thread of its
  // own, and no save waits for the disk in a frame. (The game's data alone, as the unit tests start it, saves at once.)
  sql::saveOffMainThread();
  os::GameService::shared().reportOffMainThread();
  if (Config* config = globals->config(); config && config->getState(15) >= 1) {
    StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
}

void Splash::endSplash() {
  // Scripted runs may ask for the play scene on the profile's puzzle in place of the menus.
  CCScene* next = os::App::shared().options().startScene == "play" ? Game::scene() : MenuScene::node();
  CCDirector::sharedDirector()->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, next));
}
