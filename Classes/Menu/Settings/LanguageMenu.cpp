/*
 * The language page keeps its platform screen in languageViewController_. Moving in from the right
 * swaps any earlier screen for a new controller, whose view slides in, and leaving removes that
 * screen and drops the reference. Each entry clears config state 17 and saves the config.
 */
#include "Classes/Menu/Settings/LanguageMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/LanguageViewController.h"
#include "Classes/Services/AnalyticsManager.h"
#include "engine/CCDirector.h"

LanguageMenu* LanguageMenu::node() { return os::create<LanguageMenu>(); }

LanguageMenu::~LanguageMenu() = default;

bool LanguageMenu::init() {
  if (!MenuLayer::init()) return false;
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void LanguageMenu::setLanguageViewController(LanguageViewController* controller) {
  languageViewController_ = controller;
}

void LanguageMenu::moveInFromRight() {
  // An earlier screen is removed before a new one is made, so only one lies over the GL view.
  list_screen::removeScreen(languageViewController_);
  LanguageViewController* controller = LanguageViewController::controllerWithParent(this);
  list_screen::slideIn(controller->view());
  setLanguageViewController(controller);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Language Menu", os::Value());
}

void LanguageMenu::onEnter() {
  MenuLayer::onEnter();
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) {
    // State 17 is set to 0 and then written out by updateDatabase.
    config->setState(17, 0);
    config->updateDatabase();
  }
}

void LanguageMenu::onExit() {
  MenuLayer::onExit();
  // The screen goes with the page, and the reference is cleared so a later visit starts fresh.
  list_screen::removeScreen(languageViewController_);
  setLanguageViewController(nullptr);
}

void LanguageMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&LanguageMenu::switchBack, "switchBack"));
}

void LanguageMenu::switchBack() {
  // The quick-switch flag decides the destination: the main menu, otherwise the options.
  if (AppGlobals::sharedAppGlobals()->useQuickSwitchLang())
    switchToMainMenu();
  else
    switchToOptionsMenu();
}
