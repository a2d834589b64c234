#pragma once
// The pack browser page (page 3): the navigation stack of the pack list, the sub-pack lists and the puzzle lists
// over the paused engine. Entering reloads the statistics while statistics sync is on.

#include "Classes/Menu/Lists/ListBrowserMenu.h"

class PuzzlePackMenu : public ListBrowserMenu {
 public:
  static PuzzlePackMenu* node();
  void onEnter() override;
  // Opens the browser on the pack list; the inherited onEnter calls it (the page never slides).
  void moveInFromRight() override;

 protected:
  uint32_t ownPage() const override { return kPuzzlePackMenu; }
};
