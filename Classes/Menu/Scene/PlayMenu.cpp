/*
 * Turns the play page's buttons into actions. A relax, challenge or daily choice clicks, slides
 * the page left, sets the mode and then replaces the scene with the play or tutorial scene;
 * multiplayer slides to the match page or its tutorial. The isTransitioning_ flag is set when the
 * page's items are built and cleared once its entry has finished. It is set again when a scene
 * replacement starts, so presses in those spans do nothing.
 */
#include "Classes/Menu/Scene/PlayMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Services/AnalyticsManager.h"

PlayMenu* PlayMenu::node() { return os::create<PlayMenu>(); }

void PlayMenu::initMenus() {
  SelectModeMenuLayer::initMenus();
  // Cleared in onEnterTransitionDidFinish; until then mode presses are dropped.
  isTransitioning_ = true;
}

void PlayMenu::onEnter() {
  SelectModeMenuLayer::onEnter();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Play Menu", os::Value());
}

void PlayMenu::onEnterTransitionDidFinish() {
  SelectModeMenuLayer::onEnterTransitionDidFinish();
  // A received match invite sends the page straight on to the match page.
  if (MatchManager::sharedManager()->isReceiveMatchInvite())
    moveOutToLeftAndCall(os::Selector(&PlayMenu::switchToMatchMenu, "switchToMatchMenu"));
  isTransitioning_ = false;
}

void PlayMenu::choose(os::Selector then) {
  if (isTransitioning_) return;
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  moveOutToLeftAndCall(then);
}

void PlayMenu::GameModeRelaxDidPress() { choose(os::Selector(&PlayMenu::playRelaxMode, "playRelaxMode")); }

void PlayMenu::GameModeChallengeDidPress() {
  choose(os::Selector(&PlayMenu::playChallengeMode, "playChallengeMode"));
}

void PlayMenu::GameModeDailyPuzzleDidPress() {
  choose(os::Selector(&PlayMenu::playDailyPuzzleMode, "playDailyPuzzleMode"));
}

void PlayMenu::playRelaxMode() {
  setModes(0);
  const auto& profiles = AppGlobals::sharedAppGlobals()->playerProfiles();
  // Only the first profile is checked; pack 5 there sets the starter-pack config flag before
  // playing.
  if (!profiles.empty() && profiles[0]->currentPack() == 5) Config::setConfigValue("config_open_starter_pack", 1);
  gotoGameScene(1);
}

void PlayMenu::playChallengeMode() {
  setModes(1);
  gotoGameScene(1);
}

void PlayMenu::playDailyPuzzleMode() {
  setModes(2);
  gotoGameScene(1);
}

void PlayMenu::gotoGameScene(uint64_t tutorialOrigin) {
  if (isTransitioning_) return;
  // Set before the fade, so a second call during it returns at once.
  isTransitioning_ = true;
  if (goesToTutorial()) {
    AppGlobals::sharedAppGlobals()->setPlaySelected(tutorialOrigin);
    replaceSceneWithFade(IngameTutorial::scene());
  } else {
    replaceSceneWithFade(Game::scene());
  }
}

void PlayMenu::GameModeMultiplayerDidPress() {
  if (isTransitioning_) return;
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  // The click sounds even when multiplayer is not ready, and then nothing else happens.
  if (!multiplayerIsReady()) return;
  if (isNewMultiplayer()) {
    AppGlobals::sharedAppGlobals()->setPlaySelected(1);
    moveOutToLeftAndCall(os::Selector(&PlayMenu::switchToMutiplayerTutorial, "switchToMutiplayerTutorial"));
  } else {
    moveOutToLeftAndCall(os::Selector(&PlayMenu::switchToMatchMenu, "switchToMatchMenu"));
  }
}

void PlayMenu::switchToMatchMenu() {
  // Records this page so that a menu scene started on the match page lines up the way back through
  // it.
  AppGlobals::sharedAppGlobals()->setBackFromMatchMenu(kPlayMenu);
  switchToPage(kMatchMenu);
}
