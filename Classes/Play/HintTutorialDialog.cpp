/*
 * Fills a TutorialDialog with three localised pages. On dismissal it asks the parent game's puzzle
 * to show its hint guide before the base closes the dialog.
 */
#include "Classes/Play/HintTutorialDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/Puzzle.h"

HintTutorialDialog* HintTutorialDialog::node() { return os::create<HintTutorialDialog>(); }

bool HintTutorialDialog::init() {
  if (!TutorialDialog::init()) return false;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  setMessages({globals->getLocalizeString("game_hint_tutorial1"), globals->getLocalizeString("game_hint_tutorial2"),
               globals->getLocalizeString("game_hint_tutorial3")});
  initDialog();
  return true;
}

void HintTutorialDialog::dismissDialog() {
  // Holds the dialog until this method returns, since the base's dismissal can take it out of the
  // tree.
  os::Ref<HintTutorialDialog> self(this);
  auto* game = dynamic_cast<GameBase*>(parent());
  // If the parent is not a GameBase or has no puzzle, no guide is shown, but the dialog still
  // closes.
  if (Puzzle* puzzle = game ? game->puzzle() : nullptr) puzzle->displayHintGuide();
  TutorialDialog::dismissDialog();
}
