#pragma once
// The tutorial menu (page 9, from the options): replays the relax or challenge tutorial, or opens the two-player
// tutorial's page. Back leads to the options.

#include "Classes/Menu/NavigationMenuLayer.h"

class TutorialModeMenu : public NavigationMenuLayer {
 public:
  static TutorialModeMenu* node();
  void initMenus() override;
  std::string getTitleLocalizeTextId() const override { return "menu_tutorial"; }
  uint32_t backPage() const override { return kOptionsMenu; }

  void relaxButtonDidPress(os::Object* sender);
  void challengeButtonDidPress(os::Object* sender);
  void multiplayerButtonDidPress(os::Object* sender);

  void switchToOption() { switchToPage(kOptionsMenu); }
  void switchToMainMenu() { switchToPage(kMainMenu); }
  void switchToMutiplayerTutorial() { switchToPage(kTutorialMatchMenu); }

 private:
  static void playTutorial(uint32_t mode);
};
