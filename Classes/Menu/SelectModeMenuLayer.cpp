/*
 * Shared base of the mode pages. It places the page one window width to the right so it can slide
 * in, and builds the "Select Mode" bar and the mode list only once, while readMenuStateForItems
 * runs on every initMenus. The list's buttons are switched off while the page moves and back on
 * when it stops. Static helpers record a chosen mode and check multiplayer readiness.
 * goesToTutorial decides the first-install redirect from isFirstInstalled_, which readMenuState
 * refreshes.
 */
#include "Classes/Menu/SelectModeMenuLayer.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"

bool SelectModeMenuLayer::init() {
  if (!NavigationMenuLayer::init()) return false;
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void SelectModeMenuLayer::initMenus() {
  if (!isInit_) {
    addNavigationBar(AppGlobals::sharedAppGlobals()->getMainBundleString("Select Mode"), getTitleLocalizeTextId());
    VardleModeMenu* list = VardleModeMenu::initWithDelegate(this);
    setMenu(list);
    // The list goes in at z order 1.
    addChild(list, 1);
  }
  readMenuStateForItems();
  MenuLayer::initMenus();
}

void SelectModeMenuLayer::readMenuState() { isFirstInstalled_ = AppGlobals::sharedAppGlobals()->isFirstInstalled(); }

void SelectModeMenuLayer::menuWillMove() {
  NavigationMenuLayer::menuWillMove();
  // Only a menu that is really a VardleModeMenu has its buttons toggled; any other menu is left
  // alone.
  if (auto* list = dynamic_cast<VardleModeMenu*>(menu_)) list->setEnableAllButtons(false);
}

void SelectModeMenuLayer::menuDidMove() {
  NavigationMenuLayer::menuDidMove();
  if (auto* list = dynamic_cast<VardleModeMenu*>(menu_)) list->setEnableAllButtons(true);
}

bool SelectModeMenuLayer::isNewMultiplayer() const {
  Config* config = AppGlobals::sharedAppGlobals()->config();
  // Without a config the answer is false.
  return config && config->getState(13) == 1;
}

void SelectModeMenuLayer::replaceSceneWithFade(CCScene* scene) {
  // A null scene is ignored and the running scene stays.
  if (!scene) return;
  CCDirector::sharedDirector()->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, scene));
}

bool SelectModeMenuLayer::multiplayerIsReady() {
  // The match records load first; when that fails the game service is never asked.
  if (!MatchManager::sharedManager()->loadDataFromStorageWithShowMessage(true)) return false;
  return GameServiceClient::sharedClient()->isAvailable();
}

void SelectModeMenuLayer::setModes(uint32_t mode) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Only profile 0 gets the mode; with no profiles, only the selected puzzle mode is set.
  if (!globals->playerProfiles().empty()) globals->playerProfiles()[0]->setCurrentMode(mode);
  globals->setSelectedPuzzleMode(static_cast<int32_t>(mode));
}

bool SelectModeMenuLayer::goesToTutorial() const {
  const auto& profiles = AppGlobals::sharedAppGlobals()->playerProfiles();
  uint32_t mode = profiles.empty() ? 0 : profiles[0]->currentMode();
  // Mode 2, or mode 0 when there are no profiles, decides the redirect; for example, profile 0 at
  // mode 1 on a first install gives true, while mode 2 never redirects.
  return mode != 2 && isFirstInstalled_;
}
