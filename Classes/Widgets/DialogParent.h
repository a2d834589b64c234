#pragma once
// What the game's dialogs ask of the play layer they are shown on, besides PuzzleReadyHost's puzzleReady: the solo play
// layer answers the puzzle and pause-board messages, the tutorial scene exitTutorial. A layer implements the ones
// it hosts dialogs for; the rest do nothing. Dialogs reach it from their parent node:
// dynamic_cast<DialogParent*>(parent).

#include "os/foundation/Object.h"

class DialogParent {
 public:
  virtual ~DialogParent() = default;

  // The result dialog's retry: the current puzzle again from its start.
  virtual void startPuzzle() {}
  // The result dialog's next: the solved puzzle slides out and the following one in.
  virtual void previousPuzzleMoveOut() {}
  // Whether the pause board is shown (the pause button opens no second one meanwhile).
  virtual void setIsShowMenuDialog(bool shown) { (void)shown; }
  // The pause board's restart (sender nullptr): restart, or ask first.
  virtual void resetButtonDidPress(os::Object* sender) { (void)sender; }
  // The tutorial pause board's exit: leave the tutorial.
  virtual void exitTutorial() {}
};
