/*
 * Sets where the match page's back button leads and what entering it does. On entry, feature state
 * 13 is written as 0 and saved before a pending match invitation goes on.
 */
#include "Classes/Menu/MatchMenu.h"

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/Config/Config.h"
#include "Classes/Multiplayer/MatchManager.h"

MatchMenu* MatchMenu::node() { return os::create<MatchMenu>(); }

uint32_t MatchMenu::backPage() const {
  uint32_t back = AppGlobals::sharedAppGlobals()->backFromMatchMenu();
  // A record equal to the puzzle mode menu's page leads there; any other value, 0 included, leads
  // to the play menu.
  return back == kPuzzleModeMenu ? kPuzzleModeMenu : kPlayMenu;
}

void MatchMenu::onEnter() {
  NavigationMenuLayer::onEnter();
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) {
    config->setState(13, 0);
    config->updateDatabase();
  }
  // An invitation that brought the player here goes on now.
  MatchManager* manager = MatchManager::sharedManager();
  if (manager->isReceiveMatchInvite()) manager->matchInvite();
}

void MatchMenu::switchBack() {
  NavigationMenuLayer::switchBack();
  // The record is cleared after the base has switched, because the switch reads it through
  // backPage.
  AppGlobals::sharedAppGlobals()->setBackFromMatchMenu(0);
}
