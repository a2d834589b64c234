#pragma once
// What the puzzle list and the daily puzzle list share: rows of custom-drawn puzzle cells 46 points high, the
// thumbnails rendered for the rows that need them, the footer with a page indicator (pages of 50 rows), the slide
// to the best playable puzzle when the list opens, the back button sliding in and out on the right, and the pick:
// the table drops and the bar rises over 0.5 s, then the profile records the puzzle, the director resumes and the
// play scene fades in.

#include <cstdint>

#include "os/ui/UIPageControl.h"
#include "os/ui/UIViewController.h"

class PuzzleListController : public UITableViewController {
 public:
  static constexpr int64_t kRowsPerPage = 50;
  // The walk's mark for "none found".
  static constexpr int64_t kNone = 99999;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  UIView* viewForFooterInSection(UITableView* tableView, int64_t section) override;
  double heightForFooterInSection(UITableView*, int64_t) override { return 44; }

  // The page indicator shows the row's page (row / 50).
  void updatePageController(int64_t row);
  // The indicator's value changed: its page's first row goes to the top.
  void pageAction(UIPageControl* control);
  // Scrolls the best playable row to the top (nothing for an empty list).
  void slideToBestPlayablePuzzle();
  // The row to open at, among n puzzles from `start` of the pack in the mode: the row before the first unsolved
  // puzzle (0 when it is the first); when all are solved, outside relax the first ranked two stars or less, else
  // the last row. -1 when n is 0.
  static int64_t bestPlayableRow(uint32_t start, int64_t n, uint32_t pack, uint32_t mode);

  virtual void backButtonPressed() = 0;

  UIPageControl* pageControl() const { return pageControl_; }
  int32_t puzzleNumber() const { return puzzleNumber_; }
  void setPuzzleNumber(int32_t puzzle) { puzzleNumber_ = puzzle; }

 protected:
  // The pack the rows belong to (0 for the daily list), whether they are daily puzzles, and row 0's puzzle.
  virtual int32_t listPack() const = 0;
  virtual bool isDaily() const = 0;
  virtual int64_t firstPuzzle() const = 0;
  // The number of rows (the data source's answer).
  int64_t rowCount() { return numberOfRowsInSection(tableView(), 0); }
  // A new cell for the pool, and filling it for the puzzle.
  virtual UITableViewCell* makeCell() = 0;
  virtual void fillCell(UITableViewCell* cell, uint32_t puzzle, uint32_t moves, uint32_t rank, uint32_t mode,
                        bool recorded) = 0;
  // The pick's animation has ended (and the stack left the window).
  virtual void pickEnded() = 0;
  // Records the picked puzzle of the pack as the current profile's, in the selected mode; the browser gives up its
  // pause of the director and the play scene fades in.
  void startPlay(int32_t pack);

  os::Ref<UIPageControl> pageControl_;
  int32_t puzzleNumber_ = 0;
};
