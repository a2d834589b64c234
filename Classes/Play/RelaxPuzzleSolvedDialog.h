#pragma once
// The banner of a solve in relax mode: a dimmed window, the result panel with "solved" texts and a stamp that
// drops onto it. Two seconds after it entered the stage, the panel rises out of the window for a second while the
// black fades, and the play layer is told at once to bring in the next puzzle; then the banner removes itself.
// It has no buttons.
//
// Tags: black layer 10003, panel 10001 (both on the banner), stamp 10002 (on the panel, z 10).

#include "engine/CCLayer.h"

class RelaxPuzzleSolvedDialog : public CCLayer {
 public:
  static constexpr int64_t kBackdropTag = 10003;
  static constexpr int64_t kPanelTag = 10001;
  static constexpr int64_t kStampTag = 10002;

  static RelaxPuzzleSolvedDialog* node();
  bool init() override;
  // Drops the stamp and schedules the exit (neither without the panel).
  void onEnter() override;
  // The exit (runs once; the elapsed time is ignored).
  void endDialogAnimate(float dt);
  // Removes the banner from its parent.
  void endDialog();
};
