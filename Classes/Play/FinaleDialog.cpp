/*
 * Gives the closing tutorial board its two buttons and Retry's behaviour. Retry looks at the
 * dialog's parent to decide what to restart. On a solo play layer, it schedules the dialog's
 * removal for a later callback rather than removing the dialog inside its own handler.
 */
#include "Classes/Play/FinaleDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/TutorialHosts.h"
#include "Classes/Puzzle/Puzzle.h"

FinaleDialog* FinaleDialog::dialogWithTitle(const std::string& title, const std::optional<std::string>& message) {
  return os::create<FinaleDialog>([&](FinaleDialog* d) { return d->initWithTitle(title, message, std::nullopt); });
}

void FinaleDialog::initButtonMenuDialog(CCSprite* board) {
  addButtonPair(board,
                buttonItemFromImage("btn_result_retry", this, OS_SELECTOR(FinaleDialog, restartTutorialButtonDidPress)),
                buttonItemFromImage("btn_result_next", this, OS_SELECTOR(IntroduceDialog, skipTutorialButtonDidPress)));
}

void FinaleDialog::restartTutorialButtonDidPress(os::Object*) {
  // These references keep the dialog and its parent held for the rest of the handler while the
  // restart runs.
  os::Ref<FinaleDialog> self(this);
  os::Ref<CCNode> owner(parent());
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  if (auto* game = dynamic_cast<Game*>(owner.get())) {
    if (Puzzle* puzzle = game->puzzle()) puzzle->restartPuzzle();
    game->setMoveCount(0);
    game->updateMoveCount();
    game->puzzleReady(true);
    schedule(OS_SELECTOR(FinaleDialog, removeDialog));
  } else if (auto* match = dynamic_cast<TutorialMultiplayerGameHost*>(owner.get())) {
    match->restartTutorial();
  }
}

void FinaleDialog::removeDialog(float) {
  os::Ref<FinaleDialog> self(this);
  // Unscheduling first makes the removal run once; the self reference keeps the dialog held past
  // removeChild.
  unschedule(OS_SELECTOR(FinaleDialog, removeDialog));
  if (CCNode* owner = parent()) owner->removeChild(this, true);
}
