#pragma once
// The puzzle of the tutorial layer. Instead of reading the puzzle database it builds one of two fixed boards and
// runs a lesson over it, one step at a time:
// - the basic lesson (mode 0): the welcome, the goal, horizontal and vertical blocks, the challenge counters (in
//   challenge mode only), then five guided moves that solve the board;
// - the hint lesson (mode 1): the hint button, then five guided moves.
// Each step shows instruction dialogs, markers and arrows and unlocks exactly one block for exactly one move. A step
// ends when its dialog closes, when the hint button is pressed, or when the guided block reaches its target cell;
// the next one runs after a short delay (tutorialInStep, scheduled once). A step that falls due while the pause
// board is open waits for the board to close and runs 0.3 s later.
//
// Blocks are TutorialBlocks tagged with their own starting data word. Nodes on the play layer: instruction dialog
// 1001, congratulation 1002, introduction 1003, finale 1004 (z 20); goal markers 2000/2001 and the counter guides
// 2100/2101 (z 20); step arrows 16384 + n (head) and 16385 + n (line) (z 0); the target arrow of the guided block
// 8192/8193 (z 0). The finger of the basic lesson is this node's child 4096.
//
// Step moves are solver move codes: column << 12 | row << 8 | direction << 4 | distance, the block meant being the
// one whose top-left cell is (column, row).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Puzzle/TutorialBlock.h"

class IngameTutorial;

class TutorialPuzzle : public Puzzle, public TutorialPuzzleProtocol, public IngameTutorialDialogDelegate {
 public:
  static constexpr int64_t kInstructionTag = 1001;
  static constexpr int64_t kCongratulationTag = 1002;
  static constexpr int64_t kIntroductionTag = 1003;
  static constexpr int64_t kFinaleTag = 1004;
  static constexpr int64_t kGoalLeftTag = 2000;
  static constexpr int64_t kGoalRightTag = 2001;
  static constexpr int64_t kMovesGuideTag = 2100;
  static constexpr int64_t kRecordGuideTag = 2101;
  static constexpr int64_t kStepArrowTag = 16384;
  static constexpr int64_t kTargetArrowTag = 8192;  // head; the line is 8193

  // The two boards, as block data words.
  static const std::array<uint32_t, 6> kBasicBoard;
  static const std::array<uint32_t, 10> kHintBoard;
  // The guided moves of the two lessons, in order; the last takes the key block out.
  static const std::array<uint64_t, 5> kBasicMoves;
  static const std::array<uint64_t, 5> kHintMoves;

  static TutorialPuzzle* puzzleWithTutorial(IngameTutorial* tutorial);
  // A plain node (no database, no solver) on the tutorial layer, with the hidden counter guides made.
  bool initWithTutorial(IngameTutorial* tutorial);
  // The moves and record guides, hidden, beside the layer's labels as they stand now.
  void addMoveNoGuide();
  // One TutorialBlock per word, tagged with the word, put on the board, shown or hidden.
  void addBlockFromData(const uint32_t* words, uint32_t count, bool show);
  void addBlockFromData(const uint32_t* words, uint32_t count) { addBlockFromData(words, count, true); }

  // Build the board of a lesson and start its first step 1.3 s later.
  void modeTutorial();
  void modeHintTutorial();
  bool isHintTutorialMode() const override { return mTutorialMode == 1; }
  int32_t tutorialMode() const { return mTutorialMode; }
  int32_t tutorialStep() const { return mTutorialStep; }
  bool waitState() const { return isWaitState; }

  // Every tutorial block standing on that cell shown (fading in over 0.3 s) or hidden.
  void showBlock(bool show, uint32_t column, uint32_t row);
  // Locks or unlocks every tutorial block; locking also takes their guides (and the finger) away.
  void setLockBlokcs(bool lock);
  void showGoalGuide(bool show);
  void showMovesGuide(bool show);
  void showRecordsGuide(bool show);
  void showGuideTags(int64_t tag, bool show);
  // A step arrow on the block standing at the code's cell, for the code's direction and distance.
  void displayArrowFromStep(uint64_t step);
  void addArrow(Block* block, uint32_t direction, int32_t distance);
  void removeArrows();
  uint32_t arrowCount() const { return ArrowCount; }

  // The finger goes, the step's block is unlocked and guided, and the button menu takes touches again.
  void displayHintGuideFromStep(uint64_t step) override;
  using Puzzle::displayHintGuideFromStep;
  // Basic lesson: an arrow from the block to its target cell; hint lesson: the puzzle's target markers.
  void displayHintTarget(Block* block) override;

  // --- The script ---
  void tutorialInStep();
  void basicTutorialInStep();
  void hintTutorialInStep();
  void nextTutorialStep() override;
  // The delay before the step after `finished` in a mode.
  static float stepDelay(int32_t mode, int32_t finished);
  void puzzleReady(bool ready);
  void resumeTutorial();
  void completeTutorial() override;
  void startNextTutorial();
  // The whole tutorial again from the basic lesson's first step.
  void restartPuzzle() override;
  void resetTutorial();

  // --- Dialogs ---
  void tutorialInstructions(const std::vector<std::string>& pages, const std::string& title, bool fromBottom);
  void tutorialInstruction(const std::string& page, const std::string& title, bool fromBottom = false);
  void tutorialIntroduceTitle(const std::string& title, const std::string& message, const std::string& icon = "");
  void nextPage(IngameTutorialDialog* dialog) override;
  void dialogDidClose(CCNode* dialog) override;
  // The handlers behind the delegate calls, by the dialog's tag.
  void pageTurned(int64_t dialogTag);
  void dialogClosed(int64_t dialogTag);

 protected:
  ~TutorialPuzzle() override;
  std::vector<TutorialBlock*> tutorialBlocks() const;
  // The play layer's board origin on this device.
  CGPoint boardPosition() const;
  void buildBoard(const uint32_t* words, uint32_t count, bool show, int32_t mode);
  // The closing action of a basic instruction (steps 1 to 4).
  void closeBasicInstruction();
  // The button menu off and every block locked while a dialog is up.
  void holdForDialog();
  void addDialog(CCNode* dialog, int64_t tag);

  IngameTutorial* mTutorial = nullptr;  // the play layer, not retained: it owns this puzzle
  int32_t mTutorialMode = 0;
  int32_t mTutorialStep = 0;
  uint32_t ArrowCount = 0;
  bool isWaitState = false;
};
