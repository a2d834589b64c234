#pragma once
// The two-player tutorial's lobby (page 14): the lobby itself, with scripted overlays over it. Step 0 introduces
// the mode (its skip leaves the tutorial), step 1 spotlights the profile panel, step 2 the bet stepper, and step 3
// points at the play button, the only item that then works. Play connects at once (the tutorial's matchmaking)
// and the page slides out to the tutorial preview (page 15). Entering sets the tutorial flag, which stays set
// until the real lobby is next entered; the two-player mode's "new" mark is left to the real lobby.
//
// Back and the introduction's skip lead to the menu the tutorial came from (`playSelected`: 1 play menu, 2
// puzzle-mode menu, 0 the tutorials menu); a skip from the play or puzzle-mode menu goes on to the real lobby.

#include <cstdint>
#include <string>

#include "Classes/Menu/Match/MatchMenu.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/TutorialHosts.h"

class TutorialMatchMenu : public MatchMenu, public TutorialMatchMenuHost, public IngameTutorialDialogDelegate {
 public:
  // Overlay tags.
  static constexpr int64_t kInstructionTag = 1001;
  static constexpr int64_t kIntroductionTag = 1002;
  static constexpr int64_t kSpotlightTag = 1004;
  static constexpr int64_t kFingerTag = 1005;

  static TutorialMatchMenu* node();
  std::string getTitleLocalizeTextId() const override { return "mp_tutorial"; }
  void initMenus() override;
  void onEnter() override;

  void _beginTutorial();
  void _nextTutorialStep();
  void _tutorialStep();
  void dialogDidClose(CCNode* dialog) override;

  void backButtonPressed(NavigationBar* bar) override;
  void switchBack() override;
  void exitTutorial() override;
  void switchToMatchMenu();
  void switchToMatchPreview() override;
  void _clearChilds();

  uint64_t tutorialStep() const { return tutorialStep_; }

 protected:
  bool isTutorialLobby() const override { return true; }

 private:
  void logStep(const char* value);

  uint64_t tutorialStep_ = 0;
  CGSize screen_ = CGSizeZero;
  double scaleFactor_ = 1;
  double titleBarH_ = 0;
};
