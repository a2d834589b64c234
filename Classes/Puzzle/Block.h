#pragma once
// One sliding block of a puzzle: a sprite that the player drags with one finger along the block's own axis, within
// the free space the board reports. On release it snaps to the nearest cell, moves its cells in the board, records
// an undo entry in its puzzle, counts the move and plays a sound. The key block pushed against the exit snaps
// there, marks the puzzle solved and, on release, slides out of the board. A block also carries the hint arrow of
// the hint guide and knows the cell the current hint step wants it in.
//
// Blocks are children of their Puzzle node and reach the play layer through the puzzle's game.
//
// Block data word: column of the top-left cell in bits 8-11 (0 = left), row in bits 4-7 (0 = top), 1 horizontal
// in bit 3, key block in bit 2, length in bits 0-1 (1 = a fixed one-cell block).
//
// Puzzle symmetry types: a daily puzzle is stored once and shown under one of the eight symmetries of the board.
// Types 2, 3, 6 and 7 swap the image orientation (the drag axis keeps the stored one); the exit lies on the right
// edge for types 0 and 1 and on the left edge for types 4 and 5. The other types have no exit.

#include <cstdint>
#include <string>

#include "engine/graphics/CCSprite.h"
#include "engine/platform/CCTouchDelegateProtocol.h"
#include "os/foundation/Geometry.h"

class Board;
class GameBase;
class Puzzle;

// A cell of the board: x the column from the left, y the row from the top.
struct GridCell {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const GridCell&) const = default;
};

class Block : public CCSprite, public CCTargetedTouchDelegate {
 public:
  // Direction codes of hint arrows and solver moves.
  static constexpr int32_t kDirectionLeft = 1;
  static constexpr int32_t kDirectionRight = 2;
  static constexpr int32_t kDirectionUp = 4;
  static constexpr int32_t kDirectionDown = 8;

  // Tags of the block's own moves; the block is moving while one of them runs.
  static constexpr int64_t kSnapMoveTag = 0x10001;     // snap after a drop, and into the exit (0.08 s)
  static constexpr int64_t kUndoMoveTag = 0x10002;     // back to an earlier cell (0.15 s)
  static constexpr int64_t kResetMoveTag = 0x10003;    // back to the start cell (0.15 s)
  static constexpr int64_t kSlideOutMoveTag = 0x10004;  // the key block out of the board (0.1 s)

  // Tag of the hint arrow of direction d on the block: kHintGuideTag + d.
  static constexpr int64_t kHintGuideTag = 4096;

  // The sprite for an image name: the frame of that name from the loaded sprite sheets, else the image file;
  // nullptr when there is neither.
  static CCSprite* spriteWithName(const std::string& name);
  // The frame name of a block image: "b<theme><length><key><orientation>0.png", "-ipad" before ".png" on a tablet.
  static std::string frameName(int32_t theme, int32_t length, int32_t goal, int32_t imageOrient);

  // A new autoreleased block on the play layer's board.
  static Block* blockWithGame(GameBase* game, uint32_t data, int32_t theme);
  // Takes the data word, the layer's board and the puzzle type of the layer's puzzle; a daily puzzle's block is
  // placed by its symmetry type, and a key block asks the layer's puzzle for the exit marker (except in a
  // two-player match). A block image missing from the loaded sprite sheets fails the sprite's assertion.
  virtual bool initWithGame(GameBase* game, uint32_t data, int32_t theme);

  // Touches on while the block is in the running scene, unless it is locked.
  void onEnter() override;
  void onExit() override;

  bool isTouchEnabled() const { return isTouchEnabled_; }
  // Registers a block that is not fixed with the touch dispatcher (priority 0, swallowing) or removes it.
  void setIsTouchEnabled(bool enabled);
  bool isLocked() const { return isLocked_; }
  // A locked block takes no touches.
  void setLock(bool locked);
  // Applies the stored lock again.
  void updateLocked();
  bool isFixed() const { return isFixed_; }
  bool grabbed() const { return grabbed_; }

  // The frame's size centred on the anchor point.
  CGRect rect() const;
  bool containsTouchLocation(UITouch* touch);
  // The centre of the block at gridPos (or of a block at hintPos, spanning along its axis) in the puzzle node.
  CGPoint screenPosition() const;
  CGPoint screenHintPosition() const;

  GridCell gridPos() const { return gridPos_; }
  // Stores the cell and puts the sprite there at once.
  void setGridPos(GridCell cell);
  // One coordinate only, nothing moves (the board calls these).
  void setGridPosX(int64_t x) { gridPos_.x = x; }
  void setGridPosY(int64_t y) { gridPos_.y = y; }
  GridCell startPos() const { return startPos_; }
  void setStartPos(GridCell cell) { startPos_ = cell; }
  GridCell hintPos() const { return hintPos_; }
  void setHintPos(GridCell cell) { hintPos_ = cell; }

  int32_t orient() const { return orient_; }
  int32_t imageOrient() const { return imageOrient_; }
  int32_t goal() const { return goal_; }
  int32_t length() const { return length_; }
  int32_t puzzleType() const { return puzzleType_; }
  uint32_t data() const { return data_; }
  Board* board() const { return board_; }
  CGRect blockFrameRect() const { return blockFrameRect_; }
  CGPoint grabPoint() const { return grabPoint_; }
  int32_t guideDir() const { return guideDir_; }
  float hintDisplayTimeScale() const { return hintDisplayTimeScale_; }
  void setHintDisplayTimeScale(float seconds) { hintDisplayTimeScale_ = seconds; }

  // A move-to action of that duration, tagged.
  void moveBlockToPos(CGPoint position, double time, int32_t tag);
  bool isBlockMoving();
  // Back to the start cell (moving there in 0.15 s when elsewhere) and into the board; the caller clears the
  // board first.
  void resetPosition();
  void hideBlock();

  // The drag (see Block.cpp). Ended and cancelled are handled alike.
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  void ccTouchMoved(UITouch* touch, UIEvent* event) override;
  void ccTouchEnded(UITouch* touch, UIEvent* event) override;
  void ccTouchCancelled(UITouch* touch, UIEvent* event) override;
  int32_t implementedTargetedTouchMethods() const override { return 15; }

  // The whole drop: snap, board, undo record, hint bookkeeping, move count, sound, solve.
  virtual void touchEndedHandler();
  // After every accepted drag step, and at the very end of every drop; empty here.
  virtual void onMove() {}
  virtual void onTouchEnded() {}

  // Moves the block back to (x, y) for an undo; false (nothing changes) while the block is moving.
  bool undoMoveWithPositionX(int32_t x, int32_t y);

  // Shows the hint arrow of a direction, pulsing from the centre towards the edge.
  void displayHintGuide(int32_t direction);
  // The arrow sprite added for a direction (nullptr: no guide is shown).
  virtual CCSprite* getHintGuide(int32_t direction);
  // Places the guide and answers its travel vector (getGuide:MovePoint:).
  virtual CGPoint getGuide(CCSprite* guide, int32_t direction);
  // While the hint guide is active: every child transparent and back at the centre.
  void repositionHintGuide();
  // The key block's slide out of the board once the drop left the puzzle solved.
  virtual void puzzleDidSolved(Puzzle* puzzle);

  // The puzzle node the block is a child of, or nullptr.
  Puzzle* puzzle() const;
  // The play layer of that puzzle, or nullptr.
  GameBase* game() const;

 protected:
  // The cell along the block's axis nearest to its position (halves towards the larger column or row).
  int64_t dropCoordinate() const;
  // The arrow pointing from where the block stands to its hint target, or the direction itself.
  void reverseGuideTowardsTarget();
  // A touch's location in engine coordinates.
  static CGPoint touchLocation(UITouch* touch);

  Board* board_ = nullptr;  // the play layer's board, not retained: the layer outlives its blocks
  CGRect blockFrameRect_;
  uint32_t data_ = 0;
  bool isTouchEnabled_ = false;
  bool isLocked_ = false;
  bool isFixed_ = false;
  bool grabbed_ = false;
  CGPoint grabPoint_;
  CGPoint offset_;
  GridCell startPos_;
  GridCell gridPos_;
  int32_t orient_ = 0;
  int32_t imageOrient_ = 0;
  int32_t goal_ = 0;
  int32_t length_ = 0;
  int32_t puzzleType_ = 0;
  GridCell hintPos_;
  int32_t guideDir_ = 0;
  float hintDisplayTimeScale_ = 1.0f;
};
