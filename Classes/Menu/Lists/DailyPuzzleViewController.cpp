/*
 * Drives the daily puzzle list. The row count comes from the globals' current daily count, and
 * each row is a DailyPuzzleViewCell filled through setPuzzle. On load the list titles itself
 * except on tall phones and scrolls to the best playable puzzle. Back slides the navigation stack
 * out and only then tells the parent page.
 */
#include "Classes/Menu/Lists/DailyPuzzleViewController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/DailyPuzzleViewCell.h"
#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Widgets/MenuArt.h"

DailyPuzzleViewController* DailyPuzzleViewController::controller() {
  return os::create<DailyPuzzleViewController>(
      [](DailyPuzzleViewController* c) { return c->initWithStyle(UITableViewStyle::Plain); });
}



void DailyPuzzleViewController::viewDidLoad() {
  PuzzleListController::viewDidLoad();
  if (!menu_art::isTallPhone()) setTitle(AppGlobals::sharedAppGlobals()->getLocalizeString("game_daily"));
  slideToBestPlayablePuzzle();
}

int64_t DailyPuzzleViewController::getNumberOfPuzzlesDailyCollected() const {
  return AppGlobals::sharedAppGlobals()->getCurrentDailyPuzzleCount();
}

int64_t DailyPuzzleViewController::numberOfRowsInSection(UITableView*, int64_t) {
  return getNumberOfPuzzlesDailyCollected();
}

UITableViewCell* DailyPuzzleViewController::makeCell() { return DailyPuzzleViewCell::cell(); }

void DailyPuzzleViewController::fillCell(UITableViewCell* cell, uint32_t puzzle, uint32_t moves, uint32_t rank,
                                         uint32_t mode, bool recorded) {
  // Cells of any other type are left unfilled.
  if (auto* dailyCell = dynamic_cast<DailyPuzzleViewCell*>(cell)) dailyCell->setPuzzle(puzzle, moves, rank, mode, recorded);
}

void DailyPuzzleViewController::backButtonPressed() {
  // Keeps the controller alive until the slide-out's completion runs, since the page may release
  // its stack before then.
  os::Ref<DailyPuzzleViewController> keep(this);
  list_screens::slideStackOut(navigationController(), [keep] {
    // The page is told only after the slide ends, and only when a parent menu has been set.
    if (ListBrowserMenu* menu = keep->parentMenu()) menu->backButtonPressed(keep.get());
  });
  // The list is the stack's root: nothing is popped.
  if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
