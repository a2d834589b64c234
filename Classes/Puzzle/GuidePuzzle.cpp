/*
 * Builds and clears the possible-move arrows. An arrow is placed in play-layer coordinates: the
 * block's centre in the puzzle node is shifted by the board's screen origin. Tags come from a
 * count that only grows, so hidePosibleMove tries every tag handed out so far. The hint-target and
 * undo overrides run the puzzle's own step first and then clear the arrows.
 */
#include "Classes/Puzzle/GuidePuzzle.h"

#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/GuideActions.h"
#include "engine/CCAction.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "os/foundation/Device.h"

GuidePuzzle* GuidePuzzle::guidePuzzleWithGame(GameBase* game) {
  return os::create<GuidePuzzle>([&](GuidePuzzle* puzzle) { return puzzle->initWithGame(game); });
}

void GuidePuzzle::addArrow(Block* block, int32_t direction, int32_t cells) {
  if (cells < 1 || !block || !game_) return;
  // Two tags are reserved for each call; e.g. the third arrow gets 16388 for its head and 16389
  // for its line.
  uint32_t k = ArrowCount;
  ArrowCount += 2;

  bool pad = os::currentDeviceProfile().isPad();
  CCSprite* head = Block::spriteWithName(pad ? "Arrow-hd.png" : "Arrow.png");
  CCSprite* line = Block::spriteWithName(pad ? "ArrowLine-hd.png" : "ArrowLine.png");
  if (!head || !line) return;

  CGPoint centre = block->screenPosition();
  CGPoint origin = game_->board() ? game_->board()->getBoardPosition() : CGPointZero;
  CGPoint P = CGPointMake(centre.x + origin.x, centre.y + origin.y);
  CGSize b = block->contentSize();
  // One cell's length in the block's image; e.g. a 2-long horizontal block 120 wide gives 60.
  double cell = (block->orient() == 1 ? b.width : b.height) / block->length();
  double n = cells;
  double hh = head->contentSize().height;
  double lineHeight = line->contentSize().height;
  // The line covers the n - 1 cells beyond the head's own cell; e.g. 3 cells of 60 with a 20-point
  // line image scale it by 6, so it spans 120 points.
  if (lineHeight > 0) line->setScaleY(static_cast<float>((n - 1) * cell / lineHeight));
  if (cells == 1) line->setVisible(false);
  double along = lineHeight * line->scaleY();

  switch (direction) {
    case Block::kDirectionLeft:
      head->setRotation(270);
      line->setRotation(270);
      // The head's outer edge lands n cells past the block's left edge, and the line's centre sits
      // half its length inward from the head's inner edge.
      head->setPosition(CGPointMake(P.x - n * cell - b.width / 2 + hh / 2, P.y));
      line->setPosition(CGPointMake(head->position().x + hh / 2 + along / 2, head->position().y + 0.5));
      break;
    case Block::kDirectionRight:
      head->setRotation(90);
      line->setRotation(90);
      head->setPosition(CGPointMake(P.x + n * cell + b.width / 2 - hh / 2, P.y));
      line->setPosition(CGPointMake(head->position().x - hh / 2 - along / 2, P.y - 0.5));
      break;
    // Vertical arrows are not rotated: up uses the image as it is, and down flips the head
    // vertically.
    case Block::kDirectionUp:
      head->setPosition(CGPointMake(P.x, P.y + n * cell + b.height / 2 - hh / 2));
      line->setPosition(CGPointMake(head->position().x, head->position().y - hh / 2 - along / 2));
      break;
    case Block::kDirectionDown:
      head->setFlipY(true);
      head->setPosition(CGPointMake(P.x, P.y - n * cell - b.height / 2 + hh / 2));
      line->setPosition(CGPointMake(head->position().x + 0.5, head->position().y + hh / 2 + along / 2));
      break;
    default:
      break;
  }

  // Head and line take consecutive tags and start transparent, so the pulse fades them in to 180.
  int64_t tag = kArrowTag + k;
  for (CCSprite* sprite : {head, line}) {
    sprite->setOpacity(0);
    game_->addChild(sprite, 0, tag++);
    sprite->runAction(guide_actions::pulseForever(180));
  }
}

void GuidePuzzle::showPosibleMove(Block* block, CGPoint space) {
  // The free distances are cut to whole cells, and a side with no room gets no arrow, since
  // addArrow refuses counts below 1.
  int32_t before = static_cast<int32_t>(space.x);
  int32_t after = static_cast<int32_t>(space.y);
  if (block->orient() == 1) {
    addArrow(block, Block::kDirectionLeft, before);
    addArrow(block, Block::kDirectionRight, after);
  } else {
    addArrow(block, Block::kDirectionUp, before);
    addArrow(block, Block::kDirectionDown, after);
  }
}

void GuidePuzzle::hidePosibleMove() {
  if (!game_) return;
  // Every tag from 16384 up to the count is tried, whether or not its sprite is still on the
  // layer, and the count is not reset here.
  for (uint32_t i = 0; i < ArrowCount; ++i) game_->removeChildByTag(kArrowTag + i, true);
}

void GuidePuzzle::displayHintTarget(Block* block) {
  Puzzle::displayHintTarget(block);
  hidePosibleMove();
}

void GuidePuzzle::undoMove() {
  Puzzle::undoMove();
  hidePosibleMove();
}
