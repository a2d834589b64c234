/*
 * Runs the play state of one puzzle on screen. loadPuzzle reads a block list from the puzzle
 * database, turns each record into a Block child tagged in load order and writes it into the
 * layer's board. Drops push entries onto undoArray_, which undoMove pops and plays back through
 * the block; an undo or a restart asked while a finger holds a block waits for blockDropped. Hints
 * go through the solver: solvePuzzle locks the blocks and starts a search, puzzleDidSolve accepts
 * only the latest search's answer, and the move list is walked from its end, one step per hinted
 * move. The "playing" report waits until touches are on, the entering transition has finished and
 * blocks exist.
 */
#include "Classes/Puzzle/Puzzle.h"

#include "Classes/GameData/GameStateReport.h"

#include <cfloat>
#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/BoardText.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/GuideActions.h"
#include "Classes/Puzzle/GuideBlock.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "engine/CCAction.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace {

constexpr const char* kPuzzleQuery = "SELECT minmove,board FROM puzzles WHERE pack=? AND puzzle=?";
constexpr const char* kDailyPuzzleQuery =
    "SELECT minmove,board,puzzletype FROM daily_puzzles WHERE pack=? AND puzzle=?";

// The statement of puzzle loads, shared by every puzzle; main thread only.
sql::StatementSlot& puzzleStatement() {
  // One slot for every Puzzle; it is released only by finalizeStatements.
  static sql::StatementSlot slot;
  return slot;
}

// The hint dialog and busy-panel callbacks are set once for the whole app, and an unset callback
// is skipped.
Puzzle::HintViews& hintViews() {
  static Puzzle::HintViews views;
  return views;
}

uint32_t currentMode() {
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  // Without a profile the mode reads 0.
  return profile ? profile->currentMode() : 0;
}

int32_t configuredTheme() {
  Config* config = AppGlobals::sharedAppGlobals()->config();
  return config ? config->theme() : 0;
}

bool screenIsTall(double height) { return std::fabs(os::currentDeviceProfile().screenHeight - height) < DBL_EPSILON; }

}  // namespace

void Puzzle::setHintViews(HintViews views) { hintViews() = std::move(views); }

// --- Creation ---

Puzzle* Puzzle::puzzleWithGame(GameBase* game) {
  return os::create<Puzzle>([&](Puzzle* puzzle) { return puzzle->initWithGame(game); });
}

bool Puzzle::initWithGame(GameBase* game) {
  if (!CCNode::init()) return false;
  game_ = game;
  database_ = AppGlobals::sharedAppGlobals()->puzzlesDB();
  puzzleStatement().prepareOnce(database_, kPuzzleQuery);
  // The puzzle owns its solver and is its delegate, so search answers arrive in puzzleDidSolve.
  basicSolver_.adopt(os::createOwned<BasicSolver>([](BasicSolver* solver) { return solver->init(); }));
  basicSolver_->setDelegate(this);
  isTouchEnabled_ = false;
  return true;
}

Puzzle::~Puzzle() {
  // A search still running must not call back into a puzzle that is gone.
  if (basicSolver_) basicSolver_->setDelegate(nullptr);
}

void Puzzle::finalizeStatements() { puzzleStatement().finalize(); }

// A guide flag picks GuideBlock, the block with the wrong-drag count.
Block* Puzzle::newBlock(bool guide, uint32_t data, int32_t theme) {
  if (guide) return GuideBlock::guideBlockWithGame(game_, data, theme);
  return Block::blockWithGame(game_, data, theme);
}

// --- Loading ---

bool Puzzle::loadPuzzle(int32_t puzzle, int32_t pack, int32_t theme, bool guide, bool dailyPuzzle) {
  // A search started for the previous position is dropped and its hint guide ended, so its answer
  // is ignored if it comes later.
  if (dropPendingSearch()) deactivateHintGuide();

  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::string thumbnail = PuzzleThumbnail::path(pack, puzzle, dailyPuzzle);
  os::createDirectories(os::deletingLastPathComponent(thumbnail));
  Config* config = globals->config();
  // One handed to the file writer and not yet written is there as well.
  bool drawThumbnail = config && config->puzzle_preview() == 1 && !os::fileExists(thumbnail) &&
                       !os::FileWriter::pending(thumbnail);

  // Undo records of the previous puzzle are dropped before anything can fail.
  undoArray_.clear();

  std::string text;
  int32_t type = 0;
  {
    // Daily puzzles come from their own table with the symmetry type as a third column; both
    // queries bind the pack first, then the puzzle.
    sqlite3_stmt* statement = puzzleStatement().prepare(database_, dailyPuzzle ? kDailyPuzzleQuery : kPuzzleQuery);
    sqlite3_bind_int(statement, 1, pack);
    sqlite3_bind_int(statement, 2, puzzle);
    // With no row, the statement is reset so it can be used again, then the assertion fails with
    // the database's message.
    if (sqlite3_step(statement) != SQLITE_ROW) {
      std::string message = sql::message(database_);
      sqlite3_reset(statement);
      os::assertionFailed(os::format("Error: failed to load a puzzle #%d from pack #%d with message '%s'.", puzzle,
                                     pack, message.c_str()),
                          __FILE__, __LINE__);
      return false;
    }
    minMoves_ = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
    text = sql::columnText(statement, 1);
    if (dailyPuzzle) type = static_cast<int32_t>(sqlite3_column_int64(statement, 2));
    sqlite3_reset(statement);
  }
  // A daily puzzle's text goes through the solver's conversion before readBlockList reads it.
  if (dailyPuzzle) text = BasicSolver::convertStateToBlock(text);
  puzzleType_ = type;

  Board* board = game_ ? game_->board() : nullptr;
  // The board is cleared first because each addBlock writes its cells into it, and numBlocks_
  // restarts so that tags begin at kFirstBlockTag again.
  if (board) board->clear();
  numBlocks_ = 0;

  std::vector<BlockRecord> records;
  // A refused text leaves the board cleared and adds no block.
  if (!readBlockList(text, &records)) {
    os::log("Puzzle #%d of pack #%d is not loaded: its board text is refused", puzzle, pack);
    return false;
  }
  for (const BlockRecord& record : records) {
    Block* block = newBlock(guide, record.dataWord(), theme);
    // A block that fails to build uses no tag, so tags stay consecutive; e.g. the third block
    // built gets kFirstBlockTag + 2.
    if (!block) continue;
    block->setTag(kFirstBlockTag + numBlocks_);
    addBlock(block);
    ++numBlocks_;
  }

  if (drawThumbnail) PuzzleThumbnail::render(pack, puzzle, dailyPuzzle, AppGlobals::services()->contentScaleFactor());

  solved_ = false;
  puzzleNo_ = puzzle;
  packNo_ = pack;
  // The report is armed here and sent at once only if every condition already holds; otherwise
  // setIsTouchEnabled or onEnterTransitionDidFinish sends it later.
  playingUnreported_ = true;
  reportPlayingWhenReady();
  return true;
}

void Puzzle::reportPlayingWhenReady() {
  // Any unmet condition leaves the report armed, and once sent it stays off until the next load.
  if (!playingUnreported_ || !isTouchEnabled_ || !transitionFinished_ || !game_ || numBlocks_ == 0) return;
  playingUnreported_ = false;
  reportGameState("playing");
}

void Puzzle::addBlock(Block* block) {
  addChild(block);
  // The block becomes a child before its cells are written, and without a board it is only shown.
  if (game_ && game_->board()) game_->board()->putBlock(block);
}

// Only the node goes; the block's cells in the board are not cleared here.
void Puzzle::removeBlock(Block* block) { removeChild(block, true); }

void Puzzle::setGoalPosioton(GridCell cell) {
  uint32_t mode = currentMode();
  // Mode 3 gets no exit marker, and outside mode 2 neither do themes above 5.
  if (mode == 3) return;
  if (mode != 2 && configuredTheme() > 5) return;
  if (!game_ || !game_->board()) return;

  Board* board = game_->board();
  int64_t cw = static_cast<int64_t>(board->cellWidth());
  int64_t ch = static_cast<int64_t>(board->cellHeight());
  int64_t H = static_cast<int64_t>(board->contentSize().height);
  double W = CCDirector::sharedDirector()->winSize().width;
  // Any earlier marker is removed first, so at most one stays on the layer, even when the type
  // turns out to have no exit.
  game_->removeChildByTag(kExitMarkerTag, true);

  bool right = puzzleType_ == 0 || puzzleType_ == 1;
  bool left = puzzleType_ == 4 || puzzleType_ == 5;
  if (!right && !left) return;  // the other symmetry types have no exit
  CCSprite* marker = Block::spriteWithName("exit.png");
  if (!marker) return;
  // The y is counted from the bottom: the board origin plus the content height, minus the row's
  // top and half a cell; e.g. height 300, 50-point cells and row 2 give the origin's y + 175.
  double y = board->getBoardPosition().y + static_cast<double>(H - (cell.y * ch + cw / 2));
  if (right) {
    marker->setAnchorPoint(CGPointMake(1, 0.5));
    // A right exit hangs from the window's right edge, one point past it; a left exit starts at x
    // 0, mirrored.
    marker->setPosition(CGPointMake(W + 1, y));
  } else {
    marker->setAnchorPoint(CGPointMake(0, 0.5));
    marker->setPosition(CGPointMake(0, y));
    marker->setFlipX(true);
  }
  marker->setOpacity(0);
  game_->addChild(marker, 0, kExitMarkerTag);
  marker->runAction(CCFadeIn::actionWithDuration(0.2f));
}

std::string Puzzle::puzzleString() {
  // Without a board the constant board size is used.
  int32_t columns = kBoardColumns, rows = kBoardRows;
  if (game_ && game_->board()) {
    columns = game_->board()->column();
    rows = game_->board()->row();
  }
  std::vector<BlockRecord> records;
  for (Block* block : blocks()) {
    BlockRecord record{static_cast<int32_t>(block->gridPos().x), static_cast<int32_t>(block->gridPos().y),
                       block->orient(), block->goal(), block->length()};
    records.push_back(record);
    CGPoint exit;
    // When exitCellOfKeyBlock finds an exit for a record, that cell becomes the goal handed to the
    // solver; otherwise _goalPosition keeps its earlier value.
    if (exitCellOfKeyBlock(record, puzzleType_, &exit, columns)) _goalPosition = exit;
  }
  return writeSolverText(records, columns, rows);
}

// --- Blocks ---

std::vector<Block*> Puzzle::blocks() const {
  std::vector<Block*> list;
  if (!children()) return list;
  // Children that are not blocks are skipped, and the list keeps the child order.
  for (os::Object* child : *children()) {
    if (auto* block = dynamic_cast<Block*>(child)) list.push_back(block);
  }
  return list;
}

Block* Puzzle::blockWithTag(int64_t tag) const {
  for (Block* block : blocks()) {
    if (block->tag() == tag) return block;
  }
  return nullptr;
}

bool Puzzle::isBlockHeld() const {
  for (Block* block : blocks()) {
    if (block->grabbed()) return true;
  }
  return false;
}

void Puzzle::blockDropped() {
  // A restart asked during the drag wins over the undos asked then: their count is dropped and the
  // restart runs.
  if (restartAfterDrop_) {
    restartAfterDrop_ = false;
    undosAfterDrop_ = 0;
    restartPuzzle();
    return;
  }
  // Deferred undos run one at a time, and a new grab stops the loop so the rest wait for the next
  // drop.
  for (; undosAfterDrop_ > 0 && !isBlockHeld(); --undosAfterDrop_) undoMove();
}

void Puzzle::restartPuzzle() {
  // During a drag the restart waits for blockDropped.
  if (isBlockHeld()) {
    restartAfterDrop_ = true;
    return;
  }
  if (dropPendingSearch()) deactivateHintGuide();
  if (game_ && game_->board()) game_->board()->clear();
  undoArray_.clear();
  // The board was cleared first because resetPosition writes each block back into it at its start
  // cell.
  for (Block* block : blocks()) block->resetPosition();
}

void Puzzle::setIsTouchEnabled(bool enabled) {
  // A repeated value does nothing, so blocks are not registered twice.
  if (isTouchEnabled_ == enabled) return;
  isTouchEnabled_ = enabled;
  // Enabling keeps every lock: the hint guide's and a tutorial's.
  for (Block* block : blocks()) {
    if (enabled) {
      // Enabling goes through updateLocked so a locked block stays off, while disabling takes each
      // block off the dispatcher directly.
      block->updateLocked();
    } else {
      block->setIsTouchEnabled(enabled);
    }
  }
  reportPlayingWhenReady();
}

void Puzzle::lockAllBlock() {
  for (Block* block : blocks()) block->setLock(true);
}

void Puzzle::unlockAllBlock() {
  for (Block* block : blocks()) block->setLock(false);
}

// --- Undo ---

void Puzzle::undoMove() {
  // While a block is held, the undo is counted and replayed by blockDropped.
  if (isBlockHeld()) {
    ++undosAfterDrop_;
    return;
  }
  if (undoArray_.empty()) return;
  // A record holds the block's tag from bit 8 up, the column in bits 4-7 and the row in bits 0-3;
  // e.g. 0x1023 takes the block tagged 16 back to column 2, row 3.
  uint32_t record = undoArray_.back();
  Block* block = blockWithTag(record >> 8);
  if (!block) return;
  // A moving block refuses, and the record stays for a later undo.
  if (!block->undoMoveWithPositionX(static_cast<int32_t>((record >> 4) & 15), static_cast<int32_t>(record & 15))) {
    return;
  }
  undoArray_.pop_back();
  if (game_) {
    // The move count stops at 0.
    if (game_->moveCount() > 0) game_->setMoveCount(game_->moveCount() - 1);
    game_->updateMoveCount();
  }
  AppGlobals::sharedAppGlobals()->playSound("touched.wav");

  // An entry of -1 or the current hint block's tag leaves the guide as it is; any other tag names
  // the block whose earlier step is shown again.
  if (undoHints_.empty() || !hintActivated_) return;
  int64_t entry = undoHints_.back();
  if (entry != -1 && entry != hintOnTag_) {
    // The move taken back completed an earlier hint step: that step is shown again for its block.
    if (Block* hinted = blockWithTag(hintOnTag_)) hinted->removeAllChildrenWithCleanup(true);
    const std::vector<uint64_t>& moves = basicSolver_->moveList();
    if (!moves.empty()) {
      // The index steps back up the list, which is walked from its end, and stops at its last
      // entry.
      if (hintStepIndex_ + 1 < moves.size()) ++hintStepIndex_;
      currentHintStep_ = moves[hintStepIndex_];
      removeTargetGuide();
      displayHintGuideFromStep(currentHintStep_, entry);
    }
  }
  undoHints_.pop_back();
}

// --- Hints ---

void Puzzle::solvePuzzle() {
  lockAllBlock();
  if (hintViews().showBusyPanel) hintViews().showBusyPanel(kBusyPanelTag, "Solving puzzle...");
  std::string state = puzzleString();
  // The generation returned is kept, and only the answer carrying it is accepted in
  // puzzleDidSolve.
  pendingSearch_ = basicSolver_->solvePuzzleWithState(state, _goalPosition);
}

bool Puzzle::dropPendingSearch() {
  // 0 means no search is pending.
  if (pendingSearch_ == 0) return false;
  pendingSearch_ = 0;
  if (hintViews().hideBusyPanel) hintViews().hideBusyPanel(kBusyPanelTag);
  return true;
}

void Puzzle::puzzleDidSolve(BasicSolver* solver) {
  // An answer from another solver, one arriving after the search was dropped, or one for an older
  // search is ignored.
  if (solver != basicSolver_.get() || pendingSearch_ == 0 || solver->moveListGeneration() != pendingSearch_) {
    os::log("A hint answer for another position is dropped");
    return;
  }
  dropPendingSearch();
  // A new answer starts the undo hint history again.
  undoHints_.clear();

  const std::vector<uint64_t>& moves = solver->moveList();
  if (moves.empty()) {
    // No move leads from this position to the exit: the hint ends with nothing shown.
    os::log("The hint solver found no move from this position");
    hintStepIndex_ = 0;
    currentHintStep_ = 0;
    endHintGuide();
    if (game_) game_->puzzleReady(true);
    return;
  }
  // The last entry is the first step to show, and hintStepIndex_ moves towards 0 as the steps are
  // made.
  hintStepIndex_ = moves.size() - 1;
  currentHintStep_ = moves[hintStepIndex_];

  Config* config = AppGlobals::sharedAppGlobals()->config();
  // While the hint tutorial flag is set, the answer opens its dialog instead of the guide, keeps
  // the layer locked, and clears the flag in the stored config.
  if (config && config->tutorial_hint() >= 1 && hintViews().hintTutorialDialog && game_) {
    game_->puzzleReady(false);
    if (CCNode* dialog = hintViews().hintTutorialDialog(this)) game_->addChild(dialog, 20);
    config->setTutorial_hint(0);
    config->updateDatabase();
    return;
  }
  if (game_) game_->puzzleReady(true);
  displayHintGuide();
}

void Puzzle::displayHintGuide() { displayHintGuideFromStep(currentHintStep_); }

namespace {

struct Step {
  int64_t column, row;
  int32_t direction;
  int64_t distance;
};

// A step word holds the column in bits 12-15, the row in bits 8-11, the direction in bits 4-7 and
// the distance in bits 0-3; e.g. 0x2382 moves the block at column 2, row 3 two cells down, to row
// 5.
Step decodeStep(uint64_t step) {
  return Step{static_cast<int64_t>((step >> 12) & 15), static_cast<int64_t>((step >> 8) & 15),
              static_cast<int32_t>((step >> 4) & 15), static_cast<int64_t>(step & 15)};
}

GridCell targetOf(const Step& s) {
  switch (s.direction) {
    case Block::kDirectionLeft: return {s.column - s.distance, s.row};
    case Block::kDirectionRight: return {s.column + s.distance, s.row};
    case Block::kDirectionUp: return {s.column, s.row - s.distance};
    case Block::kDirectionDown: return {s.column, s.row + s.distance};
    // An unknown direction leaves the target at the start cell.
    default: return {s.column, s.row};
  }
}

}  // namespace

void Puzzle::displayHintGuideFromStep(uint64_t step) {
  Step s = decodeStep(step);
  Block* hinted = nullptr;
  for (Block* block : blocks()) {
    // The block at the step's cell is unlocked and every other one locked; with no match all stay
    // locked and nothing is shown.
    if (block->gridPos() == GridCell{s.column, s.row}) {
      block->setLock(false);
      hinted = block;
    } else {
      block->setLock(true);
    }
  }
  if (!hinted) return;
  hintOnTag_ = static_cast<int32_t>(hinted->tag());
  hinted->setHintPos(targetOf(s));
  hinted->displayHintGuide(s.direction);
}

void Puzzle::displayHintGuideFromStep(uint64_t step, int64_t tag) {
  Step s = decodeStep(step);
  // Used when an undo brings back an earlier step, so the block is found by its tag, as it no
  // longer stands at the step's cell.
  for (Block* block : blocks()) {
    os::log("Set the lock on %s", block->description().c_str());
    block->setLock(true);
  }
  Block* hinted = blockWithTag(tag);
  if (!hinted) return;
  hinted->setLock(false);
  hintOnTag_ = static_cast<int32_t>(tag);
  GridCell target = targetOf(s);
  hinted->setHintPos(target);
  GridCell at = hinted->gridPos();
  int32_t shown = s.direction;
  // The arrow points from where the block stands to the target; e.g. a step right to column 4 with
  // the block at column 5 shows left. A block already on the target keeps the step's direction.
  switch (s.direction) {
    case Block::kDirectionDown: shown = at.y > target.y ? Block::kDirectionUp : Block::kDirectionDown; break;
    case Block::kDirectionUp: shown = at.y < target.y ? Block::kDirectionDown : Block::kDirectionUp; break;
    case Block::kDirectionRight: shown = at.x <= target.x ? Block::kDirectionRight : Block::kDirectionLeft; break;
    case Block::kDirectionLeft: shown = at.x >= target.x ? Block::kDirectionLeft : Block::kDirectionRight; break;
    default: break;
  }
  hinted->displayHintGuide(shown);
}

void Puzzle::hintStepDidMove() {
  // Index 0 is the final step, so nothing further is shown.
  if (hintStepIndex_ == 0) return;
  const std::vector<uint64_t>& moves = basicSolver_->moveList();
  // An index past the list's end leaves the guide as it is.
  if (hintStepIndex_ > moves.size()) return;
  --hintStepIndex_;
  currentHintStep_ = moves[hintStepIndex_];
  displayHintGuideFromStep(currentHintStep_);
}

void Puzzle::displayHintTarget(Block* block) {
  removeTargetGuide();
  if (!game_ || !block) return;

  os::DeviceProfile device = os::currentDeviceProfile();
  // The origins are fixed per device class, as in Board::getBoardPosition, except (14, 242) on the
  // 812-point phone; the suffix picks the image set.
  CGPoint origin = CGPointMake(10, 58);
  const char* suffix = "";
  if (device.isPad()) {
    origin = CGPointMake(24, 100);
    suffix = "-ipad";
  } else if (screenIsTall(812)) {
    origin = CGPointMake(14, 242);
    suffix = "-iphonex";
  } else if (screenIsTall(568)) {
    origin = CGPointMake(10, 102);
    suffix = "-hd";
  }
  CGPoint hint = block->screenHintPosition();
  CGPoint P = CGPointMake(origin.x + hint.x, origin.y + hint.y);

  bool horizontal = block->orient() == 1;
  int32_t theme = configuredTheme();
  // Themes 6 and 12 use the red images outside mode 2; e.g. a vertical block on a 568-point phone
  // with theme 6 in mode 0 gives "hintguide_vert_red-hd.png".
  bool red = currentMode() != 2 && (theme == 6 || theme == 12);
  std::string name =
      std::string(horizontal ? "hintguide_horz" : "hintguide_vert") + (red ? "_red" : "") + suffix + ".png";

  CCSprite* first = Block::spriteWithName(name);
  CCSprite* second = Block::spriteWithName(name);
  if (!first || !second) return;
  CGSize b = block->contentSize();
  CGSize s = first->contentSize();
  // The two markers sit at the ends of the block's image at its hint cell: the first at the left
  // or top end, the second mirrored at the other end.
  if (horizontal) {
    first->setPosition(CGPointMake(P.x - b.width / 2 + s.width / 2, P.y));
    second->setFlipX(true);
    second->setPosition(CGPointMake(first->position().x + b.width - s.width, first->position().y));
  } else {
    first->setPosition(CGPointMake(P.x, P.y + b.height / 2 - s.height / 2));
    second->setFlipY(true);
    second->setPosition(CGPointMake(first->position().x, first->position().y - (b.height - s.height)));
  }
  // The two tags kHintTargetTag and kHintTargetTag + 1 are the ones removeTargetGuide takes away.
  int64_t tag = kHintTargetTag;
  for (CCSprite* marker : {first, second}) {
    marker->setOpacity(0);
    game_->addChild(marker, 0, tag++);
    marker->runAction(guide_actions::pulseForever(180));
  }
}

void Puzzle::removeTargetGuide() {
  if (!game_) return;
  game_->removeChildByTag(kHintTargetTag, true);
  game_->removeChildByTag(kHintTargetTag + 1, true);
}

void Puzzle::deactivateHintGuide() {
  dropPendingSearch();
  // Without an active hint only the search is dropped, and blocks keep their locks.
  if (hintActivated_) endHintGuide();
}

void Puzzle::endHintGuide() {
  unlockAllBlock();
  // The hint arrow is a child of the hinted block, so removing that block's children clears it.
  if (Block* hinted = blockWithTag(hintOnTag_)) hinted->removeAllChildrenWithCleanup(true);
  removeTargetGuide();
  hintActivated_ = false;
}

void Puzzle::onExit() {
  dropPendingSearch();
  // Leaving the scene drops a running search and arms the transition wait again, so the playing
  // report waits for the next entry.
  transitionFinished_ = false;
  CCNode::onExit();
}

void Puzzle::onEnterTransitionDidFinish() {
  CCNode::onEnterTransitionDidFinish();
  transitionFinished_ = true;
  // This may be the last condition the playing report was waiting for.
  reportPlayingWhenReady();
}
