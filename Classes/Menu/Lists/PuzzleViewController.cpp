/*
 * Lists the puzzles of one sub-pack. The pack and sub-pack numbers must be set before the view
 * loads, because viewDidLoad resolves the sub-pack from them and then scrolls to the best playable
 * puzzle. The row count and the first puzzle both come from that sub-pack, and each row is filled
 * as a PuzzleViewCell.
 */
#include "Classes/Menu/Lists/PuzzleViewController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/SubPack.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Menu/Lists/PuzzleViewCell.h"

PuzzleViewController* PuzzleViewController::controller() {
  return os::create<PuzzleViewController>(
      [](PuzzleViewController* c) { return c->initWithStyle(UITableViewStyle::Plain); });
}

void PuzzleViewController::viewDidLoad() {
  PuzzleListController::viewDidLoad();
  // An unknown pack or an out-of-range sub-pack index leaves m_subPack null, which gives an empty
  // list and a first puzzle of 0.
  m_subPack = nullptr;
  if (Pack* pack = AppGlobals::sharedAppGlobals()->packFromId(static_cast<uint32_t>(packNumber_))) {
    if (subPackNumber_ >= 0 && subPackNumber_ < static_cast<int32_t>(pack->subPacks().size()))
      m_subPack = pack->subPacks()[static_cast<size_t>(subPackNumber_)];
  }
  // The flag is written again on every opening of pack 5.
  if (packNumber_ == 5) Config::setConfigValue("config_open_starter_pack", 1);
  slideToBestPlayablePuzzle();
}

int64_t PuzzleViewController::getNumberOfPuzzlesInPack() const {
  return m_subPack ? m_subPack->numberOfPuzzlesInPack() : 0;
}

int64_t PuzzleViewController::numberOfRowsInSection(UITableView*, int64_t) { return getNumberOfPuzzlesInPack(); }

int64_t PuzzleViewController::firstPuzzle() const { return m_subPack ? m_subPack->startPuzzle() : 0; }

UITableViewCell* PuzzleViewController::makeCell() { return PuzzleViewCell::cell(); }

void PuzzleViewController::fillCell(UITableViewCell* cell, uint32_t puzzle, uint32_t moves, uint32_t rank,
                                    uint32_t mode, bool recorded) {
  // Cells of any other type are returned unfilled.
  if (auto* puzzleCell = dynamic_cast<PuzzleViewCell*>(cell))
    puzzleCell->setPuzzle(puzzle, static_cast<uint64_t>(packNumber_), moves, rank, mode, recorded);
}

void PuzzleViewController::backButtonPressed() { list_screens::popList(this); }
