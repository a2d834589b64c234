/*
 * Turns the puzzle-mode page's buttons into actions. Each press clicks, logs an analytics event
 * and sets the mode (relax 0, challenge 1, daily 2, multiplayer 3). It then slides on to the
 * puzzle packs, the daily puzzles or the match page, or opens a tutorial with playSelected 2.
 * Unlike the play page, it keeps no transition flag.
 */
#include "Classes/Menu/Scene/PuzzleModeMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Services/AnalyticsManager.h"

PuzzleModeMenu* PuzzleModeMenu::node() { return os::create<PuzzleModeMenu>(); }

void PuzzleModeMenu::onEnter() {
  SelectModeMenuLayer::onEnter();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Puzzle Mode Menu", os::Value());
}

void PuzzleModeMenu::logChoice(const char* event, const char* mode) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(event, os::Value::dictionary({{mode, "Mode"}}));
}

void PuzzleModeMenu::GameModeRelaxDidPress() {
  logChoice("Relax Mode Menu", "Relax");
  setModes(0);
  gotoToPuzzlePack(2);
}

void PuzzleModeMenu::GameModeChallengeDidPress() {
  logChoice("Challenge Mode Menu", "Challenge");
  setModes(1);
  gotoToPuzzlePack(2);
}

void PuzzleModeMenu::GameModeDailyPuzzleDidPress() {
  logChoice("Daily Puzzle Mode Menu", "DailyPuzzle");
  setModes(2);
  moveOutToLeftAndCall(os::Selector(&PuzzleModeMenu::switchToDailyPuzzle, "switchToDailyPuzzle"));
}

void PuzzleModeMenu::GameModeMultiplayerDidPress() {
  logChoice("Multiplayer Mode Menu", "Multiplayer");
  // The click and event are logged even when multiplayer is not ready, and the mode is then left
  // unchanged.
  if (!multiplayerIsReady()) return;
  setModes(3);
  if (isNewMultiplayer()) {
    AppGlobals::sharedAppGlobals()->setPlaySelected(2);
    moveOutToLeftAndCall(os::Selector(&PuzzleModeMenu::switchToMutiplayerTutorial, "switchToMutiplayerTutorial"));
  } else {
    moveOutToLeftAndCall(os::Selector(&PuzzleModeMenu::switchToMatchMenu, "switchToMatchMenu"));
  }
}

void PuzzleModeMenu::gotoToPuzzlePack(uint64_t tutorialOrigin) {
  // The tutorial replaces the scene at once, without the slide the pack page gets.
  if (goesToTutorial()) {
    AppGlobals::sharedAppGlobals()->setPlaySelected(tutorialOrigin);
    replaceSceneWithFade(IngameTutorial::scene());
  } else {
    moveOutToLeftAndCall(os::Selector(&PuzzleModeMenu::switchToPuzzlePackMenu, "switchToPuzzlePackMenu"));
  }
}

void PuzzleModeMenu::switchToMatchMenu() {
  // The match page's way back then leads to this page.
  AppGlobals::sharedAppGlobals()->setBackFromMatchMenu(kPuzzleModeMenu);
  switchToPage(kMatchMenu);
}
