#pragma once
// The three pages that explain the hint, shown once before the first hint's guide in normal play: the puzzle adds
// it to the play layer when the solver's answer arrives while the configuration's tutorial_hint is set. Closing it
// shows the hint guide's first step and readies the play layer.

#include "Classes/Play/TutorialDialog.h"

class HintTutorialDialog : public TutorialDialog {
 public:
  static HintTutorialDialog* node();
  // The pages "game_hint_tutorial1" to "game_hint_tutorial3", localised.
  bool init() override;
  // The parent's puzzle shows its hint guide, then the base's dismissal.
  void dismissDialog() override;
};
