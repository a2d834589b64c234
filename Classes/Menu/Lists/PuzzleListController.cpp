/*
 * Implements what the puzzle lists share: a back button that slides in from the right and out to
 * the right, and a footer bar whose page control groups rows by kRowsPerPage. It also chooses the
 * row to scroll to, draws the cells with their thumbnails and handles the exit after a pick.
 * cellForRowAtIndexPath keeps the page control in step with each row it draws, and pageAction
 * scrolls to the first row of the chosen page. didSelectRowAtIndexPath records the puzzle and
 * starts the drop, whose end runs pickEnded. startPlay writes the choice into the current profile
 * and replaces the scene with the game.
 */
#include "Classes/Menu/Lists/PuzzleListController.h"

#include <algorithm>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Play/Game.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"

void PuzzleListController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  list_screens::addBackButton(this, [this] { backButtonPressed(); });
  UITableView* table = tableView();
  // A top inset of -2 pulls the first row 2 points up on the tall phone.
  if (menu_art::isTallPhone()) table->setContentInset(UIEdgeInsets{-2, 0, 0, 0});
  table->setRowHeight(46);
  table->setBackgroundColor(UIColor::clearColor());
  table->setSeparatorColor(UIColor::lightGrayColor());
  table->setBackgroundView(UIView::viewWithFrame(table->bounds()));
}

void PuzzleListController::viewWillAppear(bool animated) {
  if (UIView* back = list_screens::backButton(this)) {
    // Back to where the bar shows it.
    CGRect home = UINavigationBar::leftCustomViewFrame(back->frame().size);
    list_screens::slide(back, list_screens::offRight(home), 0, home, 1, 0.35);
  }
  UITableViewController::viewWillAppear(animated);
}

void PuzzleListController::viewWillDisappear(bool animated) {
  if (UIView* back = list_screens::backButton(this)) {
    UIView::animateWithDuration(0.35, [back] {
      // Unlike the pack list, which sends its button to the left, this list sends its button off
      // to the right.
      back->setFrame(list_screens::offRight(back->frame()));
      back->setAlpha(0);
    });
  }
  UITableViewController::viewWillDisappear(animated);
}

void PuzzleListController::updatePageController(int64_t row) {
  // The page is row / kRowsPerPage by integer division, so row 2 * kRowsPerPage + 1 means page 2;
  // the page is set only when it changes.
  if (pageControl_ && pageControl_->currentPage() != row / kRowsPerPage)
    pageControl_->setCurrentPage(row / kRowsPerPage);
}

void PuzzleListController::pageAction(UIPageControl* control) {
  if (!control) return;
  // Page p scrolls, without animation, to put row p * kRowsPerPage at the top.
  tableView()->scrollToRowAtIndexPath(NSIndexPath{0, control->currentPage() * kRowsPerPage},
                                      UITableViewScrollPosition::Top, false);
}

UIView* PuzzleListController::viewForFooterInSection(UITableView* table, int64_t) {
  bool tall = menu_art::isTallPhone();
  const char* name = menu_art::isPad() ? "topbar-ipad.png" : tall ? "topbar-iphonex@2x.png" : "topbar.png";
  UIImage* bar = UIImage::imageNamed(name);
  // When the image is missing, the footer takes the table's width instead.
  double barWidth = bar ? bar->size().width : table->bounds().size.width;
  double height = tall ? 90 : 46;
  // On the tall phone the footer is 90 points high and starts at y = -22; elsewhere it is 46
  // points high at y = 0.
  UIView* footer = UIView::viewWithFrame(CGRectMake(0, tall ? -22 : 0, barWidth, height));
  UIImageView* image = UIImageView::imageViewWithFrame(CGRectMake(0, 0, table->bounds().size.width, height));
  image->setImage(bar);
  footer->addSubview(image);
  CGRect f = footer->frame();
  UIPageControl* control = UIPageControl::pageControlWithFrame(
      CGRectMake(f.origin.x + 10, f.origin.y, f.size.width - 20, f.size.height));
  control->addAction([this](UIPageControl* c) { pageAction(c); });
  control->setNumberOfPages(UIPageControl::pagesForRows(rowCount(), kRowsPerPage));
  control->setCurrentPage(0);
  control->setBackgroundColor(UIColor::clearColor());
  control->setPageIndicatorTintColor(UIColor::whiteColor());
  footer->addSubview(control);
  // A new control is built each time the table asks for the footer, and pageControl_ keeps the
  // latest one.
  pageControl_ = control;
  return footer;
}

int64_t PuzzleListController::bestPlayableRow(uint32_t start, int64_t n, uint32_t pack, uint32_t mode) {
  // An empty or negative count gives -1, which the caller treats as nothing to scroll to.
  if (n <= 0) return -1;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  int64_t target = kNone;
  int64_t notThreeStars = kNone;
  for (int64_t i = 0; i < n; ++i) {
    uint32_t puzzle = start + static_cast<uint32_t>(i);
    if (globals->movesForPuzzle(puzzle, pack, mode) == 0) {
      // The first puzzle with no recorded moves ends the scan, and the row before it is chosen
      // (row 0 when it is the first); for example, moves 3, 4, 0 give row 1.
      target = i > 0 ? i - 1 : 0;
      break;
    }
    // Outside mode 0, the first row ranked at most 2 is remembered; it is used only when every row
    // has moves.
    if (mode != 0 && notThreeStars == kNone && globals->rankForPuzzle(puzzle, pack, mode) <= 2) notThreeStars = i;
  }
  // With no unplayed row and no such rank, the last row n - 1 is chosen; the min keeps any result
  // inside the list.
  if (target == kNone) target = notThreeStars != kNone ? notThreeStars : n - 1;
  return std::min(target, n - 1);
}

void PuzzleListController::slideToBestPlayablePuzzle() {
  int64_t n = rowCount();
  auto mode = static_cast<uint32_t>(AppGlobals::sharedAppGlobals()->selectedPuzzleMode());
  int64_t row = bestPlayableRow(static_cast<uint32_t>(firstPuzzle()), n, static_cast<uint32_t>(listPack()), mode);
  if (row < 0) return;
  UITableView* table = tableView();
  // The table reloads when its row count differs from rowCount, so the target row exists before
  // the scroll.
  if (table->numberOfRows() != n) table->reloadData();
  table->scrollToRowAtIndexPath(NSIndexPath{0, row}, UITableViewScrollPosition::Top, false);
  updatePageController(row);
}

UITableViewCell* PuzzleListController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
  // Each drawn row moves the page control to that row's page, so the control follows the
  // scrolling.
  updatePageController(indexPath.row);
  UITableViewCell* cell = table->dequeueReusableCellWithIdentifier("PuzzleCell");
  if (!cell) cell = makeCell();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Each section before this row's section adds kRowsPerPage to the puzzle number.
  auto puzzle = static_cast<uint32_t>(firstPuzzle() + indexPath.row + kRowsPerPage * indexPath.section);
  auto mode = static_cast<uint32_t>(globals->selectedPuzzleMode());
  auto pack = static_cast<uint32_t>(listPack());
  uint32_t moves = globals->movesForPuzzle(puzzle, pack, mode);
  bool recorded = moves >= 1;
  uint32_t rankMode = isDaily() ? 2 : 1;
  // A rank is looked up only for a recorded result in the rank mode (2 for the daily list, 1
  // otherwise); every other case draws rank 0.
  uint32_t rank = recorded && mode == rankMode ? static_cast<uint32_t>(globals->rankForPuzzle(puzzle, pack, moves, mode)) : 0;
  Config* config = globals->config();
  // A row past the pack's end (a sub-pack list that overshoots it) has no puzzle to draw.
  bool exists = puzzle < globals->numberOfPuzzlesInPack(pack, isDaily());
  // The row first: a preview found damaged there is kept aside, and drawn again from here.
  fillCell(cell, puzzle, moves, rank, mode, recorded);
  // A thumbnail is requested only for an existing puzzle that has been played, or for any existing
  // puzzle when the config's puzzle_preview is 1.
  if (exists && (recorded || (config && config->puzzle_preview() == 1)))
    PuzzleThumbnail::ensure(table, indexPath, static_cast<int32_t>(pack), static_cast<int32_t>(puzzle), isDaily());
  return cell;
}

void PuzzleListController::didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
  // The number is stored for startPlay, which writes it into the profile after the drop has ended.
  puzzleNumber_ = static_cast<int32_t>(firstPuzzle() + indexPath.row);
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  // The reference keeps this controller until the 0.5 s drop ends, so pickEnded can still run on
  // it.
  os::Ref<PuzzleListController> keep(this);
  list_screens::dropStackForPick(this, [keep] { keep->pickEnded(); });
}

void PuzzleListController::startPlay(int32_t pack) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Without a current profile nothing is saved, but the pick is still reported and the game still
  // starts.
  if (PlayerProfile* profile = globals->currentProfile()) {
    profile->setCurrentMode(static_cast<uint32_t>(globals->selectedPuzzleMode()));
    profile->setCurrentPack(static_cast<uint32_t>(pack));
    profile->setCurrentPuzzle(static_cast<uint32_t>(puzzleNumber_));
    profile->updateDatabase();
  }
  ListBrowserMenu::listPicked(this);
  // The browser learns of the pick first; then the scene changes to the game with a 1-second fade.
  CCDirector::sharedDirector()->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, Game::scene()));
}
