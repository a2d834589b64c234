#pragma once
// The language page (page 6). While it is shown its platform screen (LanguageViewController) lies over the GL view;
// the engine page shows nothing. Back leads to the main menu when its flag opened the page, else to the options.

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"

class LanguageViewController;

class LanguageMenu : public MenuLayer, public NavigationBarDelegate {
 public:
  static LanguageMenu* node();
  ~LanguageMenu() override;
  bool init() override;
  void onEnter() override;
  void onExit() override;
  void moveInFromRight() override;
  void backButtonPressed(NavigationBar* bar) override;
  void switchToOptionsMenu() { switchToPage(kOptionsMenu); }
  void switchToMainMenu() { switchToPage(kMainMenu); }

  LanguageViewController* languageViewController() const { return languageViewController_; }
  void setLanguageViewController(LanguageViewController* controller);

 private:
  // The slide's end: the main menu or the options.
  void switchBack();
  os::Ref<LanguageViewController> languageViewController_;
};
