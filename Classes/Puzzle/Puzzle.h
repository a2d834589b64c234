#pragma once
// The node of a play layer that holds the block sprites of one puzzle: loading a puzzle from the puzzle database
// into blocks on the board (with its thumbnail drawn on the way when previews are on and none exists yet), the
// exit marker, the solver text of the position on the board, and the play state: undo, restart, the blocks'
// touches and the hint guide, which runs the hint solver on the current position and then leads the player through
// its answer one move at a time (only the block to move unlocked, an arrow on it, two markers framing its target).
//
// The blocks are the node's children, tagged 2000 plus their index in the board text.
//
// Undo record: tag << 8 | old column << 4 | old row, pushed by the block after each move, newest last.
// Hint entry (undoHints): one per move made while the hint guide is active: the moved block's tag when it was
// the hinted block, else -1.
//
// A hint search belongs to the puzzle position it was started on: an answer that arrives after the puzzle was
// restarted, reloaded, its hint switched off or its scene left is dropped, and an answer with no move (no
// solution from the position) ends the hint with every block unlocked.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes/Puzzle/BasicSolver.h"
#include "Classes/Puzzle/Block.h"
#include "engine/CCNode.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class GameBase;

class Puzzle : public CCNode, public BasicSolverDelegate {
 public:
  static constexpr int64_t kFirstBlockTag = 2000;
  static constexpr int64_t kExitMarkerTag = 20481;
  static constexpr int64_t kHintTargetTag = 8192;  // and 8193
  static constexpr int64_t kBusyPanelTag = 1001;

  // What the hint flow shows through screens of their own: the busy panel while the solver runs, and the dialog
  // that explains the first hint (added to the play layer; it shows the first step with displayHintGuide when
  // closed). Without them no panel is shown, and the first hint goes straight to its first step.
  struct HintViews {
    std::function<void(int64_t tag, const std::string& message)> showBusyPanel;
    std::function<void(int64_t tag)> hideBusyPanel;
    std::function<CCNode*(Puzzle* puzzle)> hintTutorialDialog;
  };
  static void setHintViews(HintViews views);

  // A new autoreleased puzzle of the play layer.
  static Puzzle* puzzleWithGame(GameBase* game);
  // Keeps the layer (not retained: the layer owns the puzzle), takes the puzzle database from the game state and
  // prepares the process-wide statement, makes the solver with this puzzle as its delegate.
  virtual bool initWithGame(GameBase* game);
  // Finalizes the process-wide statement (at termination).
  static void finalizeStatements();

  // Loads one puzzle from the puzzle database (the daily tables for a daily puzzle) into blocks on the layer's
  // board; GuideBlocks when `guide`. The caller has removed the previous blocks. A pack and puzzle with no row
  // fails the assertion of the database; a board text that is not a valid block list is refused with a log line
  // and loads no block. Answers whether the puzzle was loaded.
  bool loadPuzzle(int32_t puzzle, int32_t pack, int32_t theme, bool guide, bool dailyPuzzle);
  bool loadPuzzle(int32_t puzzle, int32_t pack, int32_t theme, bool guide) {
    return loadPuzzle(puzzle, pack, theme, guide, false);
  }
  // Adds the block as a child and puts it into the board; removeBlock takes it away with cleanup.
  void addBlock(Block* block);
  void removeBlock(Block* block);
  // The exit marker beside the key block's start row (sent by the key block when it is made).
  void setGoalPosioton(GridCell cell);
  // The solver text of the blocks as they stand; also stores the exit cell for the solver.
  std::string puzzleString();

  // --- Play state ---
  // Every block back to its start; the undo list emptied (not the hint entries).
  virtual void restartPuzzle();
  bool isTouchEnabled() const { return isTouchEnabled_; }
  // Passes the flag to every block; an enabling call keeps the locks (of the hint guide, of a tutorial step).
  // The first time a loaded puzzle takes touches on a scene that has finished its transition, the game reports
  // "playing".
  void setIsTouchEnabled(bool enabled);
  void lockAllBlock();
  void unlockAllBlock();
  // Takes back the last move. While a block is held, undo and restart wait for its drop.
  virtual void undoMove();
  // Whether one of the blocks is held by a touch: a second block is not taken up meanwhile.
  bool isBlockHeld() const;
  // A held block was dropped: the undo and restart asked for meanwhile happen now.
  void blockDropped();
  // Starts a hint search on the position on the board: every block locked, the busy panel shown.
  void solvePuzzle();
  void puzzleDidSolve(BasicSolver* solver) override;
  // Shows the step currentHintStep.
  void displayHintGuide();
  virtual void displayHintGuideFromStep(uint64_t step);
  void displayHintGuideFromStep(uint64_t step, int64_t tag);
  // The hinted block reached its target: the next step.
  void hintStepDidMove();
  // The two markers framing the block's hint target.
  virtual void displayHintTarget(Block* block);
  virtual void removeTargetGuide();
  // Ends the hint guide (every block unlocked, arrow and markers removed); also drops a search still running.
  void deactivateHintGuide();

  // Leaving the scene drops a hint search still running.
  void onExit() override;
  // On the stage once the scene's transition has finished: "playing" may be reported.
  void onEnterTransitionDidFinish() override;

  // --- Accessors ---
  GameBase* game() const { return game_; }
  bool solved() const { return solved_; }
  void setSolved(bool solved) { solved_ = solved; }
  int32_t puzzleNo() const { return puzzleNo_; }
  int32_t packNo() const { return packNo_; }
  int32_t puzzleType() const { return puzzleType_; }
  uint32_t minMoves() const { return minMoves_; }
  uint32_t numBlocks() const { return numBlocks_; }
  std::vector<uint32_t>& undoArray() { return undoArray_; }
  std::vector<int64_t>& undoHints() { return undoHints_; }
  BasicSolver* basicSolver() const { return basicSolver_.get(); }
  uint64_t currentHintStep() const { return currentHintStep_; }
  uint64_t hintStepIndex() const { return hintStepIndex_; }
  bool hintActivated() const { return hintActivated_; }
  void setHintActivated(bool activated) { hintActivated_ = activated; }
  int32_t hintOnTag() const { return hintOnTag_; }
  void setHintOnTag(int32_t tag) { hintOnTag_ = tag; }
  CGPoint goalPosition() const { return _goalPosition; }
  // The generation of the hint search the puzzle waits for; 0 when none.
  uint64_t pendingSearch() const { return pendingSearch_; }

 protected:
  ~Puzzle() override;
  // The block class of a loaded puzzle.
  virtual Block* newBlock(bool guide, uint32_t data, int32_t theme);
  // The child blocks, in order.
  std::vector<Block*> blocks() const;
  Block* blockWithTag(int64_t tag) const;
  // Forgets a running hint search and takes its busy panel away; answers whether there was one.
  bool dropPendingSearch();
  // Every block unlocked, the hinted block's arrow and the target markers removed, the guide off.
  void endHintGuide();
  // Reports "playing" once per loaded puzzle, when it takes touches.
  void reportPlayingWhenReady();

  bool solved_ = false;
  GameBase* game_ = nullptr;  // not retained: the layer owns the puzzle and outlives it
  bool isTouchEnabled_ = false;
  sqlite3* database_ = nullptr;
  int32_t puzzleNo_ = 0;
  int32_t packNo_ = 0;
  int32_t puzzleType_ = 0;
  CGPoint _goalPosition;
  uint32_t minMoves_ = 0;
  uint32_t numBlocks_ = 0;
  std::vector<uint32_t> undoArray_;
  std::vector<int64_t> undoHints_;
  os::Ref<BasicSolver> basicSolver_;
  uint64_t currentHintStep_ = 0;
  uint64_t hintStepIndex_ = 0;
  bool hintActivated_ = false;
  int32_t hintOnTag_ = 0;
  uint64_t pendingSearch_ = 0;
  uint32_t undosAfterDrop_ = 0;
  bool restartAfterDrop_ = false;
  bool playingUnreported_ = false;
  bool transitionFinished_ = false;
};
