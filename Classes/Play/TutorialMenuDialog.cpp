/*
 * Builds the tutorial's pause board and routes its three buttons: Resume and Restart close it, and
 * Exit first asks the parent to leave the tutorial. The parent is reached only by casting: a
 * DialogParent parent receives the restart and exit requests, and a GameBase parent readies its
 * puzzle again once the board is gone. While the board is shown, a swallowing tap handler claims
 * every touch that reaches it. That handler is switched off on removal and on leaving the stage.
 */
#include "Classes/Play/TutorialMenuDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Widgets/DialogParent.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

TutorialMenuDialog* TutorialMenuDialog::node() { return os::create<TutorialMenuDialog>(); }

std::string TutorialMenuDialog::getTitle() {
  return AppGlobals::sharedAppGlobals()->getLocalizeString("menu_tutorial");
}

void TutorialMenuDialog::initMenu(CCSprite* board) {
  CGSize win = CCDirector::sharedDirector()->winSize();
  MenuButton* buttons[] = {
      woodButton("Resume", "game_menu_resume",
                 os::Selector(&TutorialMenuDialog::resumeButtonDidPress, "resumeButtonDidPress")),
      woodButton("Restart", "game_menu_restart",
                 os::Selector(&TutorialMenuDialog::restartButtonDidPress, "restartButtonDidPress")),
      woodButton("Exit", "game_menu_exit",
                 os::Selector(&TutorialMenuDialog::exitTutorialButtonDidPress, "exitTutorialButtonDidPress")),
  };
  CCMenu* menu = CCMenu::menuWithItems({buttons[0], buttons[1], buttons[2]});
  menu->setPosition(CGPointMake(win.width / 2, win.height / 2));
  double y0 = firstButtonY(board);
  double s = layout().step;
  // Buttons are placed in the menu's space, which is centred on the window, one step apart and
  // starting half a step below y0. With y0 = 100 and a step of 60 they land at 70, 10 and -50.
  for (int i = 0; i < 3; ++i) buttons[i]->setPosition(CGPointMake(0, y0 - s / 2 - i * s));
  menu_art::addSeasonalDecorations(board, menu_art::isPad() ? 6 : 3);
  addChild(menu, 1);
  setTouchEnabled(true);
}

void TutorialMenuDialog::resumeButtonDidPress(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  removeDialog();
}

void TutorialMenuDialog::restartButtonDidPress(os::Object*) {
  os::Ref<TutorialMenuDialog> self(this);
  // The reset runs first. The board itself is removed on a later scheduler pass (delay 0), not
  // inside this handler.
  if (auto* host = dynamic_cast<DialogParent*>(parent())) host->resetButtonDidPress(nullptr);
  scheduleOnce(os::Selector(&TutorialMenuDialog::removeDialog, "removeDialog"), 0);
}

void TutorialMenuDialog::exitTutorialButtonDidPress(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  os::Ref<TutorialMenuDialog> self(this);
  os::Ref<CCNode> former(parent());
  // exitTutorial takes the whole tutorial layer away; both stay alive until this handler returns.
  if (auto* host = dynamic_cast<DialogParent*>(former.get())) host->exitTutorial();
  removeDialog();
}

void TutorialMenuDialog::removeDialog() {
  os::Ref<TutorialMenuDialog> self(this);
  setTouchEnabled(false);
  os::Ref<CCNode> former(parent());
  // Already detached: there is nothing to remove and no parent to ready.
  if (!former) return;
  removeFromParentAndCleanup(true);
  // The former parent is held by reference, so it can still be readied after the board has left
  // it.
  if (auto* game = dynamic_cast<GameBase*>(former.get())) game->puzzleReady(true);
}

void TutorialMenuDialog::setTouchEnabled(bool enabled) { menu_art::switchTapHandler(this, isTapHandlerOn_, enabled); }

bool TutorialMenuDialog::ccTouchBegan(UITouch*, UIEvent*) { return true; }

void TutorialMenuDialog::onExit() {
  setTouchEnabled(false);
  MenuDialog::onExit();
}
