#pragma once
// The page that explains undo, shown once in place of the first undo of normal play (while the configuration's
// tutorial_undo is set). Closing it readies the play layer and then undoes one move there.

#include "Classes/Play/TutorialDialog.h"

class UndoTutorialDialog : public TutorialDialog {
 public:
  static UndoTutorialDialog* node();
  // The page "game_undo_tutorial", localised.
  bool init() override;
  // The base's dismissal, then the former parent (a Game) undoes a move.
  void dismissDialog() override;
};
