#pragma once
// The puzzle list of one sub-pack, at the top of the pack browser's stack: a row per puzzle, opened at the best
// playable puzzle; a row starts the play scene on that puzzle. Opening the starter pack (pack 5) hides the pack
// list's badge from then on.

#include "Classes/Menu/Lists/PuzzleListController.h"

class SubPack;

class PuzzleViewController : public PuzzleListController {
 public:
  static PuzzleViewController* controller();
  void viewDidLoad() override;

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  // The number of puzzles of the sub-pack (0 without one).
  int64_t getNumberOfPuzzlesInPack() const;
  void backButtonPressed() override;

  int32_t packNumber() const { return packNumber_; }
  void setPackNumber(int32_t pack) { packNumber_ = pack; }
  int32_t subPackNumber() const { return subPackNumber_; }
  void setSubPackNumber(int32_t subPack) { subPackNumber_ = subPack; }
  SubPack* subPack() const { return m_subPack; }

 protected:
  int32_t listPack() const override { return packNumber_; }
  bool isDaily() const override { return false; }
  int64_t firstPuzzle() const override;
  UITableViewCell* makeCell() override;
  void fillCell(UITableViewCell* cell, uint32_t puzzle, uint32_t moves, uint32_t rank, uint32_t mode,
                bool recorded) override;
  void pickEnded() override { startPlay(packNumber_); }

 private:
  int32_t packNumber_ = 0;
  int32_t subPackNumber_ = 0;
  SubPack* m_subPack = nullptr;  // owned by the game state's pack
};
