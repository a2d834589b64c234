/*
 * The themes page layer owns the theme list's platform screen. init starts the layer one window
 * width to the right. moveInFromRight removes any earlier screen, makes a new controller for this
 * page, slides its view in and keeps a reference. onExit removes the screen and drops the
 * reference. Back slides the page out, and switchToOption then picks the next page from the
 * new-theme notice flag.
 */
#include "Classes/Menu/Settings/ThemesMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/ThemeSelectViewController.h"
#include "Classes/Services/AnalyticsManager.h"
#include "engine/CCDirector.h"

ThemesMenu* ThemesMenu::node() { return os::create<ThemesMenu>(); }

ThemesMenu::~ThemesMenu() = default;

bool ThemesMenu::init() {
  if (!MenuLayer::init()) return false;
  // x equals the window width, so the layer starts just off the right edge.
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void ThemesMenu::setThemeSelectViewController(ThemeSelectViewController* controller) {
  themeSelectViewController_ = controller;
}

void ThemesMenu::moveInFromRight() {
  list_screen::removeScreen(themeSelectViewController_);
  ThemeSelectViewController* controller = ThemeSelectViewController::controllerWithParent(this);
  list_screen::slideIn(controller->view());
  setThemeSelectViewController(controller);
  // 13 is the last of the 14 themes.
  if (AppGlobals::sharedAppGlobals()->bNewThemeNotificationPressed) controller->slideTableToTheme(13, false);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Theme Menu", os::Value());
}

void ThemesMenu::onEnter() {
  MenuLayer::onEnter();
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) {
    // Sets state slot 22 to 0 and saves the config each time the page is entered.
    config->setState(22, 0);
    config->updateDatabase();
  }
}

void ThemesMenu::onExit() {
  MenuLayer::onExit();
  list_screen::removeScreen(themeSelectViewController_);
  // Dropping the reference lets the controller go once nothing else holds it.
  setThemeSelectViewController(nullptr);
}

void ThemesMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&ThemesMenu::switchToOption, "switchToOption"));
}

void ThemesMenu::switchToOption() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // The flag is cleared before the page switch, so a later visit from the options leads back to
  // the options.
  bool fromNotice = globals->bNewThemeNotificationPressed;
  globals->bNewThemeNotificationPressed = false;
  switchToPage(fromNotice ? kMainMenu : kOptionsMenu);
}
