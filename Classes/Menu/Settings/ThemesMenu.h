#pragma once
// The themes page (page 7). While it is shown its platform screen (ThemeSelectViewController) lies over the GL
// view; the engine page shows nothing. Opened from the main menu's new-theme notice it shows theme 13 and back
// leads to the main menu; otherwise back leads to the options.

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"

class ThemeSelectViewController;

class ThemesMenu : public MenuLayer, public NavigationBarDelegate {
 public:
  static ThemesMenu* node();
  ~ThemesMenu() override;
  bool init() override;
  void onEnter() override;
  void onExit() override;
  void moveInFromRight() override;
  void backButtonPressed(NavigationBar* bar) override;
  // Reads and clears the notice flag: the main menu when it was set, else the options.
  void switchToOption();

  ThemeSelectViewController* themeSelectViewController() const { return themeSelectViewController_; }
  void setThemeSelectViewController(ThemeSelectViewController* controller);

 private:
  os::Ref<ThemeSelectViewController> themeSelectViewController_;
};
