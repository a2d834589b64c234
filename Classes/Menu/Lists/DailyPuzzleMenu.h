#pragma once
// The daily puzzle browser page (page 4): the daily puzzle list over the paused engine.

#include "Classes/Menu/Lists/ListBrowserMenu.h"

class DailyPuzzleMenu : public ListBrowserMenu {
 public:
  static DailyPuzzleMenu* node();
  void onEnter() override;
  // Opens the browser on the daily puzzle list; the inherited onEnter calls it.
  void moveInFromRight() override;

 protected:
  uint32_t ownPage() const override { return kDailyPuzzleMenu; }
};
