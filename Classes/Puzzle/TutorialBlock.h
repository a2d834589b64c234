#pragma once
// The block of the scripted tutorial boards. In the basic tutorial its hint guide is a finger sprite on the puzzle
// (tag 4096, at most one) that shows the drag; the first drag step takes the guide away, a drop short of the
// target shows it again, and a drop on the target locks the block and advances the script. In the hint tutorial
// it behaves as a block does. Its key block slides out and completes the tutorial instead of reporting a solve.

#include <cstdint>

#include "Classes/Puzzle/Block.h"

// What a tutorial block asks of a tutorial board's puzzle.
class TutorialPuzzleProtocol {
 public:
  virtual ~TutorialPuzzleProtocol() = default;
  // The hint tutorial (true) or the basic one.
  virtual bool isHintTutorialMode() const = 0;
  // The hinted block has reached its target.
  virtual void nextTutorialStep() = 0;
  // The key block has left the board.
  virtual void completeTutorial() = 0;
};

class TutorialBlock : public Block {
 public:
  static constexpr int64_t kFingerTag = 4096;

  static TutorialBlock* tutorialBlockWithGame(GameBase* game, uint32_t data, int32_t theme);

  CCSprite* getHintGuide(int32_t direction) override;
  CGPoint getGuide(CCSprite* guide, int32_t direction) override;
  // Basic tutorial: removes the block's guides and the puzzle's target markers (true); hint tutorial: false.
  bool removeTutorGuide();
  void onMove() override;
  void onTouchEnded() override;
  // The finger goes with the block's children.
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void puzzleDidSolved(Puzzle* puzzle) override;

  bool guideRemoved() const { return bGuideRemoved; }

 protected:
  TutorialPuzzleProtocol* tutorialPuzzle() const;
  bool isHintTutorial() const;
  void completeTutorialOfPuzzle();

  bool bGuideRemoved = false;
};
