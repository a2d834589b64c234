#pragma once
// What a dialog or message box shown over a play layer tells it: the board and the layer's controls become usable
// (true) or are locked (false). The play layers (GameBase) implement it; dialogs reach it from their parent node:
// dynamic_cast<PuzzleReadyHost*>(parent).

class PuzzleReadyHost {
 public:
  virtual ~PuzzleReadyHost() = default;

  virtual void puzzleReady(bool ready) { (void)ready; }
};
