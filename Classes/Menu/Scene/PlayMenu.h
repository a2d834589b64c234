#pragma once
// The play menu (page 1): a mode choice starts playing at once on the profile's place in that mode. On the first
// visit after installing, relax and challenge open the tutorial first (playSelected 1). Choices are ignored from
// the building of the page until it has entered, and from an accepted choice until the scene changes.

#include "Classes/Menu/SelectModeMenuLayer.h"

class PlayMenu : public SelectModeMenuLayer {
 public:
  static PlayMenu* node();
  void initMenus() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;

  void GameModeRelaxDidPress() override;
  void GameModeChallengeDidPress() override;
  void GameModeMultiplayerDidPress() override;
  void GameModeDailyPuzzleDidPress() override;

  void playRelaxMode();
  void playChallengeMode();
  void playDailyPuzzleMode();
  // The play scene, or the tutorial (with playSelected = tutorialOrigin) on a first install outside daily mode.
  void gotoGameScene(uint64_t tutorialOrigin);

  void switchToMatchMenu();
  bool isTransitioning() const { return isTransitioning_; }

 private:
  // A mode choice: the click, then the slide left that ends in `then`; ignored while transitioning.
  void choose(os::Selector then);

  bool isTransitioning_ = false;
};
