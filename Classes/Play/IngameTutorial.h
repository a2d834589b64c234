#pragma once
// The play layer of the first-run tutorial. It is the solo play layer with that layer's background, board
// placement, labels and stage entry, but its own button row and puzzle: a TutorialPuzzle builds two fixed boards
// and runs their lessons. No puzzle is loaded, no clock runs and no statistics are read. The layer gives the
// lessons the switches they need (which buttons take touches, the hint button and its blinking guide, a dimming
// layer, the star animation, the slide between the two lessons) and leaves the tutorial towards where the player
// was heading (the game state's playSelected).
//
// Node tree, tags on the layer: the button menu 4097 (pause, undo, reset; undo and reset stay disabled) and the
// hint toggle alone in menu 4121, both z 2; the dimming layer 4120 at z 10; the pause board 4098 and every tutorial
// dialog (1001-1004) and guide marker (2000, 2001, 2100, 2101) at z 20; step and target arrows at z 0.

#include <cstdint>

#include "Classes/Play/Game.h"
#include "Classes/Play/TutorialHosts.h"

class TutorialPuzzle;

class IngameTutorial : public Game, public IngameTutorialHost {
 public:
  static constexpr int64_t kHintMenuTag = 4121;
  static constexpr int64_t kDimTag = 4120;
  // The two blinking markers of the hint-button guide, on the hint toggle.
  static constexpr int64_t kHintGuideLeftTag = 4096;
  static constexpr int64_t kHintGuideRightTag = 4097;

  // A new scene holding one new tutorial layer (untagged).
  static CCScene* scene();
  static IngameTutorial* node();
  // How many tutorial scenes this process has made.
  static uint64_t scenesMade();

  bool init() override;
  Puzzle* initPuzzle(CGSize size, CGPoint position) override;
  void initLabels() override;
  void initButtons() override;
  // The play layer's entry, then the anniversary theme's places of the moves title and the record.
  void onEnter() override;

  // --- Switches of the lessons ---
  // The button menu, then the tutorial board.
  void puzzleReady(bool ready) override;
  // puzzleReady(true): the end of the slide between the lessons.
  void puzzleReady();
  // Touches of the button menu; switching them on also lets go of an item left pressed.
  void menuTouchenable(bool enable) override;
  // Touches of the hint menu.
  void hintTouchenable(bool enable);
  // true: the hint toggle shows its normal image. The toggle is enabled exactly in the hint lesson; the hint
  // menu's touches go off either way.
  void hintButtonActive(bool active);
  // The toggle on its disabled image, and disabled.
  void disableHintButton();
  // The count labels of the toggle's shown item: "||" on the pressed image, the count on the normal one.
  void setHintCount(uint32_t count);
  void showHintButtonGuide(bool show);
  bool dimScreen() const { return dimScreen_; }
  void setDimScreen(bool dim) override;
  // Whether the pause board (tag 4098) is shown.
  bool isDialogMenuInvoked();
  void updateMoveCount() override;
  void updateBestMoveCount();
  // The position of the layer's child with that tag, (0, 0) without one.
  CGPoint getChildPositionByTags(int64_t tag);
  CGPoint getMovesLabelPos();
  CGPoint getRecordsLabelPos();

  // --- Flow ---
  void startTutorial();
  // The board slides out to the left, then the hint lesson's board in from the right.
  void previousPuzzleMoveOut() override;
  void nextPuzzleMoveIn();
  void startNextTutorial();
  // Challenge mode only: the star of the result grows in (three stars below 6 moves, two at 6, one above).
  void starsAnimate();
  void resetStars();
  // Leaves towards the play scene, the pack browser or the tutorial page, then takes the layer away.
  void exitTutorial() override;

  // --- Buttons ---
  void pauseButtonDidPress(os::Object* sender);
  void hintButtonDidPress(os::Object* sender) override;
  void resetButtonDidPress(os::Object* sender) override;

  TutorialPuzzle* puzzleTutorial() const { return puzzleTutorial_; }

 protected:
  ~IngameTutorial() override;
  bool buildsItself() const override { return true; }

  TutorialPuzzle* puzzleTutorial_ = nullptr;  // the inherited puzzle, which holds it
  bool dimScreen_ = false;
};
