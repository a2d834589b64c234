#include "Classes/Play/UndoTutorialDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Play/Game.h"

UndoTutorialDialog* UndoTutorialDialog::node() { return os::create<UndoTutorialDialog>(); }

bool UndoTutorialDialog::init() {
  if (!TutorialDialog::init()) return false;
  setMessages({AppGlobals::sharedAppGlobals()->getLocalizeString("game_undo_tutorial")});
  initDialog();
  return true;
}

void UndoTutorialDialog::dismissDialog() {
  // The layer takes the dialog away, which frees it; both are held until the undo is done.
  os::Ref<UndoTutorialDialog> self(this);
  os::Ref<CCNode> former(parent());
  TutorialDialog::dismissDialog();
  if (auto* game = dynamic_cast<Game*>(former.get())) game->undoMove();
}
