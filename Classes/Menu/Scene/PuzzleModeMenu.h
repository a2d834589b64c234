#pragma once
// The puzzle mode menu (page 2): relax and challenge open the pack browser, the daily puzzle the daily browser.
// On the first visit after installing, relax and challenge open the tutorial instead (playSelected 2).

#include "Classes/Menu/SelectModeMenuLayer.h"

class PuzzleModeMenu : public SelectModeMenuLayer {
 public:
  static PuzzleModeMenu* node();
  void onEnter() override;

  void GameModeRelaxDidPress() override;
  void GameModeChallengeDidPress() override;
  void GameModeMultiplayerDidPress() override;
  void GameModeDailyPuzzleDidPress() override;

  // The pack browser, or the tutorial (with playSelected = tutorialOrigin) on a first install outside daily mode.
  void gotoToPuzzlePack(uint64_t tutorialOrigin);

  void switchToMatchMenu();
  void switchToDailyPuzzle() { switchToPage(kDailyPuzzleMenu); }
  void switchToPuzzlePackMenu() { switchToPage(kPuzzlePackMenu); }

 private:
  // The click and the analytics event of a choice ({mode name: "Mode"}).
  static void logChoice(const char* event, const char* mode);
};
