#pragma once
// The daily puzzle list, the root of the daily browser's stack: a row per daily puzzle open so far
// (AppGlobals::getCurrentDailyPuzzleCount: the player's daily-login day count plus 100, and every puzzle up to the
// last one the daily records hold, at most the daily pack's size). A row starts the play scene on that daily
// puzzle; back slides the stack out and hands over to the page.

#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Lists/PuzzleListController.h"


class DailyPuzzleViewController : public PuzzleListController {
 public:
  static DailyPuzzleViewController* controller();
  void viewDidLoad() override;

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  int64_t getNumberOfPuzzlesDailyCollected() const;
  void backButtonPressed() override;

  ListBrowserMenu* parentMenu() const { return parentMenu_; }
  void setParentMenu(ListBrowserMenu* menu) { parentMenu_ = menu; }

 protected:
  int32_t listPack() const override { return 0; }
  bool isDaily() const override { return true; }
  int64_t firstPuzzle() const override { return 0; }
  UITableViewCell* makeCell() override;
  void fillCell(UITableViewCell* cell, uint32_t puzzle, uint32_t moves, uint32_t rank, uint32_t mode,
                bool recorded) override;
  void pickEnded() override { startPlay(0); }

 private:
  os::Ref<ListBrowserMenu> parentMenu_;
};
