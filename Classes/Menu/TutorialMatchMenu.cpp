/*
 * Tutorial match page layer; its back page is chosen at call time from the global playSelected
 * value.
 */
#include "Classes/Menu/TutorialMatchMenu.h"

#include "Classes/AppGlobals/AppGlobals.h"

TutorialMatchMenu* TutorialMatchMenu::node() { return os::create<TutorialMatchMenu>(); }

// Values 1 and 2 pick the play and puzzle mode menus; any other value falls to the tutorial menu.
uint32_t TutorialMatchMenu::backPage() const {
  switch (AppGlobals::sharedAppGlobals()->playSelected()) {
    case 1: return kPlayMenu;
    case 2: return kPuzzleModeMenu;
    default: return kTutorialModeMenu;
  }
}
