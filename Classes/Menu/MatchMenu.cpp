#include "Classes/Menu/MatchMenu.h"

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/Config/Config.h"

MatchMenu* MatchMenu::node() { return os::create<MatchMenu>(); }

uint32_t MatchMenu::backPage() const {
  uint32_t back = AppGlobals::sharedAppGlobals()->backFromMatchMenu();
  return back == kPuzzleModeMenu ? kPuzzleModeMenu : kPlayMenu;
}

void MatchMenu::onEnter() {
  NavigationMenuLayer::onEnter();
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) {
    config->setState(13, 0);
    config->updateDatabase();
  }
}

void MatchMenu::switchBack() {
  NavigationMenuLayer::switchBack();
  AppGlobals::sharedAppGlobals()->setBackFromMatchMenu(0);
}
