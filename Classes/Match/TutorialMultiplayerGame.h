#pragma once
// The two-player tutorial's match scene: the match scene against the player's own echo, with the clock stopped
// and the board locked, and scripted overlays that show the opponent's side, the clock, the give-up button and
// the goal. The finale's retry starts the tutorial over on the tutorial lobby; its next (or the end of the steps)
// leaves for the tutorials menu, or for the lobby when the tutorial was started from the play or puzzle-mode
// menu. The match manager's application-stop handling leaves this scene alone.

#include <cstdint>

#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/TutorialHosts.h"

class TutorialMultiplayerGame : public MultiplayerGame,
                                public TutorialMultiplayerGameHost,
                                public IngameTutorialDialogDelegate {
 public:
  // Overlay tags.
  static constexpr int64_t kInstructionTag = 1001;
  static constexpr int64_t kFinaleTag = 1002;
  static constexpr int64_t kSpotlightTag = 1004;
  static constexpr double kTutorialDelay = 1.5;

  // A new scene holding one new tutorial match scene.
  static CCScene* scene();
  static TutorialMultiplayerGame* node();

  bool isTutorialMultiplayerGame() const override { return true; }
  void startGame() override;

  void _beginTutorial();
  void _nextTutorialStep();
  void _tutorialStep();
  void dialogDidClose(CCNode* dialog) override;

  void exitTutorial();
  void restartTutorial() override;

  uint64_t tutorialStep() const { return tutorialStep_; }

 protected:
  ~TutorialMultiplayerGame() override;

 private:
  void logStep(const char* value);
  void setTableAlpha(double alpha);
  // Leaves for a new menu scene opening on the page.
  void leaveFor(uint32_t startMenu);

  uint64_t tutorialStep_ = 0;
  CGSize screen_ = CGSizeZero;
  double scaleFactor_ = 1;
};
