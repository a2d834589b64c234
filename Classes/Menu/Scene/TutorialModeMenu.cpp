/*
 * Builds the tutorial page's rows and turns each press into a tutorial. Relax and challenge record
 * the mode, then fade into the in-game tutorial scene. Multiplayer slides the page out to the left
 * and then switches to the two-player tutorial page. The rows are built once, guarded by isInit_,
 * while the base initMenus runs on every call.
 */
#include "Classes/Menu/Scene/TutorialModeMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Menu/SelectModeMenuLayer.h"
#include "Classes/Menu/VardleModeMenu.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Widgets/GameModeMenuItem.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"

TutorialModeMenu* TutorialModeMenu::node() { return os::create<TutorialModeMenu>(); }

void TutorialModeMenu::initMenus() {
  if (!isInit_) {
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    addNavigationBar(globals->getMainBundleString("Tutorial"), getTitleLocalizeTextId());
    double r = VardleModeMenu::rowHeight();
    double h = CCDirector::sharedDirector()->winSize().height;
    // The first row's y is half the window height, less one row height, less a margin of 126 on
    // tablets or 86 otherwise; for example a 480-high phone window with r = 60 gives 240 - 60 - 86
    // = 94.
    auto y = static_cast<int32_t>(h / 2 - r - (menu_art::isPad() ? 126 : 86));
    CCMenu* list = CCMenu::menuWithItems({});
    struct Row {
      VardleModeMenu::Mode mode;
      int32_t type;
      os::Selector selector;
    };
    // Each row pairs a mode with the type number 0, 1 or 2 handed to rowItem, and with the handler
    // its press calls on this page.
    const Row rows[] = {
        {VardleModeMenu::kRelax, 0, os::Selector(&TutorialModeMenu::relaxButtonDidPress, "relaxButtonDidPress")},
        {VardleModeMenu::kChallenge, 1,
         os::Selector(&TutorialModeMenu::challengeButtonDidPress, "challengeButtonDidPress")},
        {VardleModeMenu::kMultiplayer, 2,
         os::Selector(&TutorialModeMenu::multiplayerButtonDidPress, "multiplayerButtonDidPress")},
    };
    for (const Row& row : rows) {
      GameModeMenuItem* item = VardleModeMenu::rowItem(row.mode, row.type, this, row.selector);
      // A row the mode menu cannot build is skipped without advancing y, so the rows after it
      // close the gap.
      if (!item) continue;
      item->setPosition(CGPointMake(0, y));
      list->addChild(item);
      y = VardleModeMenu::nextRowY(y, r);
    }
    setMenu(list);
    addChild(list);
  }
  // Runs whether or not the rows were just built.
  MenuLayer::initMenus();
}

void TutorialModeMenu::playTutorial(uint32_t mode) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->playSound("click.wav");
  // The mode is 0 for relax and 1 for challenge, as the handlers pass it; it is stored both as the
  // selected puzzle mode and, when there is a current profile, as that profile's mode.
  globals->setSelectedPuzzleMode(static_cast<int32_t>(mode));
  if (PlayerProfile* profile = globals->currentProfile()) profile->setCurrentMode(mode);
  SelectModeMenuLayer::replaceSceneWithFade(IngameTutorial::scene());
}

void TutorialModeMenu::relaxButtonDidPress(os::Object*) { playTutorial(0); }

void TutorialModeMenu::challengeButtonDidPress(os::Object*) { playTutorial(1); }

void TutorialModeMenu::multiplayerButtonDidPress(os::Object*) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Play-selected is cleared to 0 before the page slides out.
  globals->setPlaySelected(0);
  globals->playSound("click.wav");
  moveOutToLeftAndCall(os::Selector(&TutorialModeMenu::switchToMutiplayerTutorial, "switchToMutiplayerTutorial"));
}
