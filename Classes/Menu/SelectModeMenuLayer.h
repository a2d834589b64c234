#pragma once
// What the play menu and the puzzle mode menu share: the "Select Mode" bar whose back leads to the main menu, the
// mode list as the page's menu (its rows take no presses while the page slides), and the checks before a
// multiplayer choice. The page starts off-screen to the right.

#include "Classes/Menu/NavigationMenuLayer.h"
#include "Classes/Menu/VardleModeMenu.h"

class CCScene;

class SelectModeMenuLayer : public NavigationMenuLayer, public VardleModeMenuDelegate {
 public:
  bool init() override;
  void initMenus() override;
  std::string getTitleLocalizeTextId() const override { return "menu_select_mode"; }
  void menuWillMove() override;
  void menuDidMove() override;
  // Feature state 13: the multiplayer tutorial is due.
  bool isNewMultiplayer() const;
  bool isFirstInstalled() const { return isFirstInstalled_; }

  void switchToMainMenu() { switchToPage(kMainMenu); }
  void switchToMutiplayerTutorial() { switchToPage(kTutorialMatchMenu); }

  // Replaces the running scene by the scene through a 1.0 s fade.
  static void replaceSceneWithFade(CCScene* scene);

 protected:
  // The match records loaded (the match manager's message shown when not) and the game service available.
  static bool multiplayerIsReady();
  // Records the modes (profile 0's current mode and the selected puzzle mode).
  static void setModes(uint32_t mode);
  // True while a first-install relax or challenge choice is redirected to the tutorial.
  bool goesToTutorial() const;
  // Whether the game is on its first installation, as `initMenus` takes it.
  void readMenuState() override;

  bool isFirstInstalled_ = false;
};
