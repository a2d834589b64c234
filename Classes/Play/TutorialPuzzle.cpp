/*
 * Runs the in-game tutorial as a scripted puzzle on an IngameTutorial screen: first a basic board
 * (mode 0) with timed instruction dialogs, then a hint board (mode 1). Each step is started by
 * tutorialInStep, which dispatches on mTutorialStep. Closed dialogs and turned pages report back
 * through dialogDidClose and nextPage, and nextTutorialStep advances the counter and schedules the
 * next step. Guides, arrows and dialogs are added as tagged children of the tutorial screen, so
 * they are removed by tag, and ArrowCount tracks how many step-arrow tags are in use. Scripted
 * moves are packed words, which decode splits into column, row, direction and distance.
 */
#include "Classes/Play/TutorialPuzzle.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Play/FinaleDialog.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Play/IntroduceDialog.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GuideActions.h"
#include "Classes/Widgets/BaseDialog.h"
#include "Classes/Widgets/DeviceClass.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"

const std::array<uint32_t, 6> TutorialPuzzle::kBasicBoard = {0x2E, 0x10A, 0x35B, 0x222, 0x513, 0x2};
const std::array<uint32_t, 10> TutorialPuzzle::kHintBoard = {0x1A,  0x212, 0x30B, 0x312, 0x2E,
                                                             0x33,  0x33A, 0x34A, 0x533, 0x25B};
const std::array<uint64_t, 5> TutorialPuzzle::kBasicMoves = {0x3513, 0x1023, 0x2242, 0x5182, 0x224};
const std::array<uint64_t, 5> TutorialPuzzle::kHintMoves = {0x3312, 0x3412, 0x2141, 0x3182, 0x224};

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// Without app globals the id itself is shown.
std::string text(const std::string& id) { return globals() ? globals()->getLocalizeString(id) : id; }

bool isPad() { return deviceClass() == DeviceClass::Tablet; }

bool anniversaryTheme() {
  AppGlobals* g = globals();
  Config* config = g ? g->config() : nullptr;
  PlayerProfile* profile = g ? g->currentProfile() : nullptr;
  // True only when the config theme is 8 and the profile is not in mode 2. A missing config gives
  // false; a missing profile does not block it.
  return config && config->theme() == 8 && !(profile && profile->currentMode() == 2);
}

struct StepMove {
  uint32_t column, row, direction;
  int32_t distance;
};

// Reads four 4-bit fields of the low 16 bits, from high to low: a step 0x1234 gives column 1, row
// 2, direction 3 and distance 4.
StepMove decode(uint64_t step) {
  return StepMove{static_cast<uint32_t>((step >> 12) & 15), static_cast<uint32_t>((step >> 8) & 15),
                  static_cast<uint32_t>((step >> 4) & 15), static_cast<int32_t>(step & 15)};
}

// Places the head and line of an arrow that points `direction` from a block (centre `centre`, size `block`) to
// where the block arrives (`arrival`, its centre there), `cells` cells of `cell` points away. The line is stretched
// over the cells before the last one and hidden for a one-cell arrow. `lineBelowUpHead`: an upward arrow's line
// hangs below its head, stretched like the others (the target arrow); else it sits closer and keeps its length.
void placeArrow(CCSprite* head, CCSprite* line, uint32_t direction, CGPoint centre, CGPoint arrival, CGSize block,
                int32_t cells, double cell, bool lineBelowUpHead) {
  double hh = head->contentSize().height;
  double lh = line->contentSize().height;
  // The scale stretches the line over every cell but the last. With 3 cells of 40 pt and a 20 pt
  // line, s = 2 * 40 / 20 = 4, so the line spans 80 pt. A zero-height line picture gives scale 0.
  double s = lh > 0 ? (cells - 1) * cell / lh : 0;
  double along = lh * s;
  // A one-cell arrow has nothing to stretch over (s is 0), so its line is hidden.
  if (cells == 1) line->setVisible(false);
  switch (direction) {
    case Block::kDirectionLeft:
      head->setRotation(270);
      line->setRotation(270);
      head->setPosition(CGPointMake(1.1 * (arrival.x - block.width / 2 + hh / 2), centre.y));
      // The line is centred half its stretched length behind the head, on the side away from the
      // arrival.
      line->setPosition(CGPointMake(head->position().x + hh / 2 + along / 2, centre.y + 0.5));
      line->setScaleY(static_cast<float>(s));
      break;
    case Block::kDirectionRight:
      head->setRotation(90);
      line->setRotation(90);
      head->setPosition(CGPointMake(arrival.x + block.width / 2 - hh / 2, centre.y));
      line->setPosition(CGPointMake(head->position().x - hh / 2 - along / 2, centre.y - 0.5));
      line->setScaleY(static_cast<float>(s));
      break;
    case Block::kDirectionUp:
      head->setPosition(CGPointMake(centre.x, arrival.y + block.height / 2 - hh / 2));
      if (lineBelowUpHead) {
        line->setPosition(CGPointMake(head->position().x + 0.5, head->position().y - hh / 2 - along / 2));
        line->setScaleY(static_cast<float>(s));
      } else {
        // Unstretched: the line sits a fixed 1.37 head heights below the head's centre.
        line->setPosition(CGPointMake(head->position().x, head->position().y - 1.37 * hh));
      }
      break;
    case Block::kDirectionDown:
      // Down reuses the upward art by flipping it; left and right rotate it instead.
      head->setFlipY(true);
      head->setPosition(CGPointMake(centre.x, arrival.y - block.height / 2 + hh / 2));
      line->setPosition(CGPointMake(head->position().x + 0.5, head->position().y + hh / 2 + along / 2));
      line->setScaleY(static_cast<float>(s));
      break;
    default:
      break;
  }
}

// The head and line sprites of an arrow, nullptr for both when either picture is missing.
bool arrowSprites(CCSprite** head, CCSprite** line) {
  bool pad = isPad();
  *head = Block::spriteWithName(pad ? "Arrow-hd.png" : "Arrow.png");
  *line = Block::spriteWithName(pad ? "ArrowLine-hd.png" : "ArrowLine.png");
  return *head && *line;
}

}  // namespace

// --- Creation ---

TutorialPuzzle* TutorialPuzzle::puzzleWithTutorial(IngameTutorial* tutorial) {
  // The screen passed in becomes both game_ and mTutorial.
  return os::create<TutorialPuzzle>([&](TutorialPuzzle* puzzle) { return puzzle->initWithTutorial(tutorial); });
}

bool TutorialPuzzle::initWithTutorial(IngameTutorial* tutorial) {
  if (!CCNode::init()) return false;
  game_ = tutorial;
  mTutorial = tutorial;
  // The counter guides are made once here, hidden. Later calls only show or hide them by tag.
  addMoveNoGuide();
  return true;
}

TutorialPuzzle::~TutorialPuzzle() = default;

void TutorialPuzzle::addMoveNoGuide() {
  if (!mTutorial) return;
  bool theme8 = anniversaryTheme();
  struct Offsets {
    double dx, dy, dyRecord;
  };
  // The tall phone takes the other phones' row.
  Offsets o = theme8 ? byDevice<Offsets>({7, 61, -7}, {-3, 36, -5}, {-3, 36, -10}, {-3, 36, -5})
                     : byDevice<Offsets>({7, 57, -5}, {0, 40, -5}, {0, 40, -18}, {0, 40, -5});
  bool pad = isPad();
  const struct {
    int64_t tag;
    CGPoint at;
    double dy;
    bool mirrored;
  } guides[] = {{kMovesGuideTag, mTutorial->getMovesLabelPos(), o.dy, false},
                {kRecordGuideTag, mTutorial->getRecordsLabelPos(), o.dyRecord, true}};
  for (const auto& g : guides) {
    CCSprite* guide = Block::spriteWithName(pad ? "challenge_guide-hd.png" : "challenge_guide.png");
    // A missing picture skips that guide; showGuideTags then finds nothing under its tag and does
    // nothing.
    if (!guide) continue;
    guide->setFlipY(g.mirrored);
    guide->setPosition(CGPointMake(g.at.x + o.dx, g.at.y + g.dy));
    guide->setScaleX(pad ? 1.25f : 1.0f);
    guide->setVisible(false);
    mTutorial->addChild(guide, 20, g.tag);
  }
}

void TutorialPuzzle::addBlockFromData(const uint32_t* words, uint32_t count, bool show) {
  Config* config = globals() ? globals()->config() : nullptr;
  int32_t theme = config ? config->theme() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    TutorialBlock* block = TutorialBlock::tutorialBlockWithGame(mTutorial, words[i], theme);
    if (!block) continue;
    // The block's data word doubles as its node tag.
    block->setTag(words[i]);
    addBlock(block);
    block->setVisible(show);
    // numBlocks_ counts only the blocks actually created; a word that fails to build is skipped.
    ++numBlocks_;
  }
}

std::vector<TutorialBlock*> TutorialPuzzle::tutorialBlocks() const {
  std::vector<TutorialBlock*> list;
  // Only TutorialBlock instances are kept; any other block in the puzzle is passed over.
  for (Block* block : blocks()) {
    if (auto* tutorialBlock = dynamic_cast<TutorialBlock*>(block)) list.push_back(tutorialBlock);
  }
  return list;
}

CGPoint TutorialPuzzle::boardPosition() const {
  Board* board = mTutorial ? mTutorial->board() : nullptr;
  // Without a tutorial or board the origin is zero, so screen positions are used unchanged.
  return board ? board->getBoardPosition() : CGPointZero;
}

// --- Boards ---

void TutorialPuzzle::buildBoard(const uint32_t* words, uint32_t count, bool show, int32_t mode) {
  // The previous board is torn down first: the puzzle's children, the screen board's contents and
  // the block count, then the new blocks go in.
  removeAllChildrenWithCleanup(true);
  if (mTutorial) mTutorial->menuTouchenable(false);
  numBlocks_ = 0;
  if (mTutorial && mTutorial->board()) mTutorial->board()->clear();
  addBlockFromData(words, count, show);
  mTutorialMode = mode;
  mTutorialStep = 0;
  solved_ = false;
  // Only the basic board resets the arrow counter; the hint board leaves ArrowCount as it was.
  if (mode == 0) ArrowCount = 0;
  setLockBlokcs(true);
  // Blocks stay locked, and the first step runs after 1.3 s.
  scheduleOnce(OS_SELECTOR(TutorialPuzzle, tutorialInStep), 1.3f);
}

void TutorialPuzzle::modeTutorial() {
  // The basic blocks start hidden; later steps reveal them a few at a time with showBlock.
  buildBoard(kBasicBoard.data(), static_cast<uint32_t>(kBasicBoard.size()), false, 0);
}

void TutorialPuzzle::modeHintTutorial() {
  buildBoard(kHintBoard.data(), static_cast<uint32_t>(kHintBoard.size()), true, 1);
}

void TutorialPuzzle::showBlock(bool show, uint32_t column, uint32_t row) {
  GridCell cell{column, row};
  for (TutorialBlock* block : tutorialBlocks()) {
    // Every block at that cell is shown or hidden, not just the first.
    if (!(block->gridPos() == cell)) continue;
    block->setVisible(show);
    if (show) {
      block->setOpacity(0);
      block->runAction(CCFadeIn::actionWithDuration(0.3f));
    }
  }
}

void TutorialPuzzle::setLockBlokcs(bool lock) {
  for (TutorialBlock* block : tutorialBlocks()) {
    block->setLock(lock);
    // Locking also removes each block's own children.
    if (lock) block->removeAllChildrenWithCleanup(true);
  }
}

// --- Guides ---

void TutorialPuzzle::showGoalGuide(bool show) {
  if (!mTutorial) return;
  Block* key = nullptr;
  for (Block* block : blocks()) {
    if (block->goal()) {
      key = block;
      break;
    }
  }
  // With no goal block the call returns early, even when asked to hide.
  if (!key) return;
  if (!show) {
    mTutorial->removeChildByTag(kGoalLeftTag, true);
    mTutorial->removeChildByTag(kGoalRightTag, true);
    return;
  }
  std::string name = byDevice<std::string>("hintguide_horz_red-ipad.png", "hintguide_horz_red-iphonex.png",
                                           "hintguide_horz_red-hd.png", "hintguide_horz_red.png");
  CGPoint at = key->screenPosition();
  CGPoint origin = boardPosition();
  double kx = at.x + origin.x, ky = at.y + origin.y;
  for (int side = 0; side < 2; ++side) {
    CCSprite* marker = Block::spriteWithName(name);
    // A missing picture stops here, so the left marker may stand without the right one.
    if (!marker) return;
    CGSize g = marker->contentSize();
    marker->setFlipX(side == 1);
    // The two markers sit 0.475 of a marker width on either side of the goal block's centre, and
    // the right one is mirrored.
    marker->setPosition(CGPointMake(side == 0 ? kx - 0.475 * g.width : kx + 0.475 * g.width, ky + 0.04 * g.height));
    marker->setOpacity(0);
    mTutorial->addChild(marker, 20, side == 0 ? kGoalLeftTag : kGoalRightTag);
    marker->runAction(guide_actions::blinkForever());
  }
}

void TutorialPuzzle::showMovesGuide(bool show) { showGuideTags(kMovesGuideTag, show); }

void TutorialPuzzle::showRecordsGuide(bool show) { showGuideTags(kRecordGuideTag, show); }

void TutorialPuzzle::showGuideTags(int64_t tag, bool show) {
  auto* guide = dynamic_cast<CCSprite*>(mTutorial ? mTutorial->getChildByTag(tag) : nullptr);
  if (!guide) return;
  // Each show restarts the blink from opacity 0.
  guide->stopAllActions();
  guide->setVisible(show);
  if (!show) return;
  guide->setOpacity(0);
  guide->runAction(guide_actions::blinkForever());
}

void TutorialPuzzle::displayArrowFromStep(uint64_t step) {
  StepMove move = decode(step);
  GridCell cell{move.column, move.row};
  for (Block* block : blocks()) {
    // Every block at the decoded cell gets an arrow.
    if (block->gridPos() == cell) addArrow(block, move.direction, move.distance);
  }
}

void TutorialPuzzle::addArrow(Block* block, uint32_t direction, int32_t distance) {
  if (!block || !mTutorial) return;
  uint32_t n = ArrowCount;
  // Two tags are reserved before the sprites are made, so removeArrows still covers this slot when
  // a picture is missing.
  ArrowCount += 2;
  CCSprite *head, *line;
  if (!arrowSprites(&head, &line)) return;

  CGSize size = block->contentSize();
  // One cell is the block's long side divided by its length in cells; orient 1 uses the width.
  double cell = (block->orient() == 1 ? size.width : size.height) / block->length();
  CGPoint at = block->screenPosition();
  CGPoint origin = boardPosition();
  CGPoint centre = CGPointMake(at.x + origin.x, at.y + origin.y);
  // The arrival is the centre moved that many cells in the arrow's direction: a 2-cell move left
  // with 40 pt cells lands 80 pt to the left.
  double travel = distance * cell;
  CGPoint arrival = centre;
  switch (direction) {
    case Block::kDirectionLeft: arrival.x -= travel; break;
    case Block::kDirectionRight: arrival.x += travel; break;
    case Block::kDirectionUp: arrival.y += travel; break;
    case Block::kDirectionDown: arrival.y -= travel; break;
    default: break;
  }
  placeArrow(head, line, direction, centre, arrival, size, distance, cell, false);

  // The head takes kStepArrowTag + n and the line takes the next tag.
  int64_t tag = kStepArrowTag + n;
  for (CCSprite* sprite : {head, line}) {
    sprite->setOpacity(0);
    mTutorial->addChild(sprite, 0, tag++);
    sprite->runAction(guide_actions::pulseForever(180));
  }
}

void TutorialPuzzle::removeArrows() {
  if (mTutorial) {
    for (uint32_t i = 0; i < ArrowCount; ++i) mTutorial->removeChildByTag(kStepArrowTag + i, true);
  }
  ArrowCount = 0;
}

void TutorialPuzzle::displayHintGuideFromStep(uint64_t step) {
  // Any finger left on the puzzle is cleared before the base class draws the new hint.
  removeChildByTag(TutorialBlock::kFingerTag, true);
  Puzzle::displayHintGuideFromStep(step);
  // The screen's buttons come back once the guide is up.
  if (mTutorial) mTutorial->menuTouchenable(true);
}

void TutorialPuzzle::displayHintTarget(Block* block) {
  // The hint board keeps the base target; only the basic board draws an arrow here.
  if (mTutorialMode != 0) {
    Puzzle::displayHintTarget(block);
    return;
  }
  if (!block || !mTutorial) return;
  // A target arrow already on screen fades out over 0.3 s, and removeTargetGuide runs when the
  // line's fade ends.
  if (CCNode* oldLine = mTutorial->getChildByTag(kTargetArrowTag + 1)) {
    if (CCNode* oldHead = mTutorial->getChildByTag(kTargetArrowTag)) {
      oldHead->runAction(CCFadeOut::actionWithDuration(0.3f));
    }
    oldLine->runAction(CCSequence::actions({
        CCFadeOut::actionWithDuration(0.3f),
        CCCallFunc::actionWithTarget(this, OS_SELECTOR(Puzzle, removeTargetGuide)),
    }));
  }
  CCSprite *head, *line;
  if (!arrowSprites(&head, &line)) return;

  CGSize size = block->contentSize();
  bool horizontal = block->orient() == 1;
  double cell = (horizontal ? size.width : size.height) / block->length();
  GridCell from = block->gridPos(), to = block->hintPos();
  CGPoint origin = boardPosition();
  CGPoint at = block->screenPosition(), hint = block->screenHintPosition();
  CGPoint centre = CGPointMake(at.x + origin.x, at.y + origin.y);
  CGPoint arrival = CGPointMake(hint.x + origin.x, hint.y + origin.y);
  uint32_t direction;
  int64_t cells;
  if (horizontal) {
    // An equal column counts as left, with 0 cells.
    direction = to.x <= from.x ? Block::kDirectionLeft : Block::kDirectionRight;
    cells = to.x > from.x ? to.x - from.x : from.x - to.x;
  } else {
    // A smaller row is treated as up.
    direction = to.y < from.y ? Block::kDirectionUp : Block::kDirectionDown;
    cells = to.y > from.y ? to.y - from.y : from.y - to.y;
  }
  placeArrow(head, line, direction, centre, arrival, size, static_cast<int32_t>(cells), cell, true);

  // The target arrow uses fixed tags: kTargetArrowTag for the head and the next tag for the line.
  int64_t tag = kTargetArrowTag;
  for (CCSprite* sprite : {head, line}) {
    sprite->setOpacity(0);
    mTutorial->addChild(sprite, 0, tag++);
    sprite->runAction(guide_actions::pulseForever(180));
  }
}

// --- The script ---

void TutorialPuzzle::tutorialInStep() {
  // While the screen's dialog menu is open, the step is held. A later puzzleReady(true) calls
  // resumeTutorial, which reruns it.
  isWaitState = mTutorial && mTutorial->isDialogMenuInvoked();
  if (isWaitState) return;
  if (mTutorialMode == 0) {
    basicTutorialInStep();
  } else if (mTutorialMode == 1) {
    hintTutorialInStep();
  }
}

void TutorialPuzzle::basicTutorialInStep() {
  if (!mTutorial) return;
  switch (mTutorialStep) {
    case 0:
      tutorialIntroduceTitle(text("menu_tutorial"), text("tutorial_welcome"));
      break;
    case 1:
      showGoalGuide(true);
      // This dialog has two pages; turning the first one goes through pageTurned.
      tutorialInstructions({text("tutorial_goal_des1"), text("tutorial_goal_des2")}, text("instructions_goal"), false);
      mTutorial->menuTouchenable(true);
      break;
    case 2:
      tutorialInstruction(text("tutorial_horizontal"), text("instructions_horizontal"));
      // Arrow tags start again from zero for the horizontal demonstration.
      ArrowCount = 0;
      for (uint64_t step : {0x1023, 0x1011, 0x3513}) displayArrowFromStep(step);
      break;
    case 3:
      tutorialInstruction(text("tutorial_vertical"), text("instructions_verticalblocks"));
      for (uint64_t step : {0x2282, 0x2241, 0x5141, 0x5181}) displayArrowFromStep(step);
      break;
    case 4:
      // Only puzzle mode 1 shows the counters page with the moves and record guides.
      if (globals() && globals()->selectedPuzzleMode() == 1) {
        tutorialInstruction(text("tutorial_challenge"), text("menu_challenge_mode"), true);
        showMovesGuide(true);
        showRecordsGuide(true);
        break;
      }
      // Relax mode has no counters to explain.
      mTutorialStep = 5;
      [[fallthrough]];
    case 5:
      tutorialInstruction(text("tutorial_solve_des"), text("tutorial_solve"));
      break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      // Steps 6 to 10 each guide one scripted move; for example, step 8 shows kBasicMoves[2].
      displayHintGuideFromStep(kBasicMoves[mTutorialStep - 6]);
      break;
    default:
      break;
  }
}

void TutorialPuzzle::hintTutorialInStep() {
  if (!mTutorial) return;
  switch (mTutorialStep) {
    case 0:
      tutorialInstruction(text("tutorial_hint_button_des"), text("tutorial_hint_button"), true);
      // On the hint-button page the button is active and guided, while the screen's menu stays off
      // until step 1.
      mTutorial->hintButtonActive(true);
      mTutorial->menuTouchenable(false);
      mTutorial->showHintButtonGuide(true);
      break;
    case 1:
      mTutorial->hintTouchenable(true);
      mTutorial->menuTouchenable(true);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      // Steps 2 to 6 map to kHintMoves[0] through kHintMoves[4].
      displayHintGuideFromStep(kHintMoves[mTutorialStep - 2]);
      break;
    default:
      break;
  }
}

float TutorialPuzzle::stepDelay(int32_t mode, int32_t finished) {
  // Steps that follow guided moves come quickly. In mode 0, finishing step 5 makes the next step
  // wait 0.4 s, while finishing step 4 makes it wait 1 s. In mode 1, finished steps 1 to 5 are
  // quick.
  bool quick = (mode == 0 && finished >= 5 && finished <= 9) || (mode == 1 && finished >= 1 && finished <= 5);
  return quick ? 0.4f : 1.0f;
}

void TutorialPuzzle::nextTutorialStep() {
  int32_t finished = mTutorialStep;
  // The counter moves before scheduling, so tutorialInStep sees the new step. The screen's menu
  // stays off until that step turns it back on.
  mTutorialStep = finished + 1;
  if (mTutorial) mTutorial->menuTouchenable(false);
  scheduleOnce(OS_SELECTOR(TutorialPuzzle, tutorialInStep), stepDelay(mTutorialMode, finished));
  removeTargetGuide();
}

void TutorialPuzzle::puzzleReady(bool ready) {
  if (auto* dialog = dynamic_cast<IngameTutorialDialog*>(mTutorial ? mTutorial->getChildByTag(kInstructionTag)
                                                                   : nullptr)) {
    // The open instruction dialog's button follows the ready state.
    dialog->menuTouchenable(ready);
  }
  if (ready) resumeTutorial();
}

void TutorialPuzzle::resumeTutorial() {
  // Only a step held by tutorialInStep is rerun, after 0.3 s; otherwise a ready call does nothing
  // more here.
  if (!isWaitState) return;
  isWaitState = false;
  scheduleOnce(OS_SELECTOR(TutorialPuzzle, tutorialInStep), 0.3f);
}

void TutorialPuzzle::completeTutorial() {
  // Only modes 0 and 1 have a congratulation.
  if ((mTutorialMode != 0 && mTutorialMode != 1) || !mTutorial) return;
  if (AppGlobals* g = globals()) g->playSound("solved.wav");
  mTutorial->setDimScreen(true);
  auto* dialog = os::create<BaseDialog>([&](BaseDialog* d) {
    return d->initWithTitle(text("game_well_done"),
                            text(mTutorialMode == 0 ? "tutorial_congrats1" : "tutorial_congrats2"), 20, true, false);
  });
  if (dialog) {
    dialog->setScale(0.8f);
    // The puzzle is the dialog's delegate, so its closing reaches dialogClosed with
    // kCongratulationTag.
    dialog->setDelegate(this);
  }
  mTutorial->menuTouchenable(false);
  if (dialog) mTutorial->addChild(dialog, 20, kCongratulationTag);
  mTutorial->starsAnimate();
}

void TutorialPuzzle::startNextTutorial() {
  if (!mTutorial) return;
  if (mTutorialMode == 0) {
    // Leaving the basic board builds the hint board and zeroes the move count. Leaving the hint
    // board runs only the slide.
    modeHintTutorial();
    mTutorial->setMoveCount(0);
    mTutorial->updateMoveCount();
  }
  CGPoint origin = Game::boardOrigin();
  double w = CCDirector::sharedDirector()->winSize().width;
  // The puzzle starts one window width to the right and slides to the board origin over 0.5 s,
  // then the screen readies it.
  setPosition(CGPointMake(origin.x + w, origin.y));
  runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.5f, origin),
      CCCallFunc::actionWithTarget(mTutorial, os::Selector(static_cast<void (IngameTutorial::*)()>(
                                                              &IngameTutorial::puzzleReady),
                                                          "puzzleReady")),
  }));
}

void TutorialPuzzle::restartPuzzle() { resetTutorial(); }

void TutorialPuzzle::resetTutorial() {
  if (!mTutorial) return;
  removeArrows();
  removeTargetGuide();
  removeChildByTag(TutorialBlock::kFingerTag, true);
  mTutorial->removeChildByTag(kCongratulationTag, true);
  showGoalGuide(false);
  showMovesGuide(false);
  showRecordsGuide(false);
  // The hint board's extras are reset: three hints, the button off and unguided, and the stars
  // reset.
  if (mTutorialMode == 1) {
    mTutorial->setHintCount(3);
    mTutorial->hintButtonActive(false);
    mTutorial->showHintButtonGuide(false);
    mTutorial->resetStars();
  }
  mTutorial->disableHintButton();
  // Both modes return to the basic board. From the hint board, the children are cleared first and
  // the best move count is refreshed.
  if (mTutorialMode == 1) {
    removeAllChildrenWithCleanup(true);
    modeTutorial();
    mTutorial->setMoveCount(0);
    mTutorial->updateBestMoveCount();
  } else {
    modeTutorial();
  }
  // Any open instruction dialog is removed, and the state is passed on as not ready.
  mTutorial->removeChildByTag(kInstructionTag, true);
  puzzleReady(false);
  mTutorialStep = 0;
  // modeTutorial has already scheduled the first step: the scheduler keeps that run and adds no second one.
  scheduleOnce(OS_SELECTOR(TutorialPuzzle, tutorialInStep), 1.0f);
}

// --- Dialogs ---

void TutorialPuzzle::holdForDialog() {
  if (mTutorial) mTutorial->menuTouchenable(false);
  // Blocks stay locked while a dialog is up.
  setLockBlokcs(true);
}

void TutorialPuzzle::addDialog(CCNode* dialog, int64_t tag) {
  // Dialogs go on the tutorial screen at z 20 under their tag, which dialogClosed later switches
  // on.
  if (dialog && mTutorial) mTutorial->addChild(dialog, 20, tag);
}

void TutorialPuzzle::tutorialInstructions(const std::vector<std::string>& pages, const std::string& title,
                                          bool fromBottom) {
  holdForDialog();
  IngameTutorialDialog* dialog = IngameTutorialDialog::dialogWithTitle(title, pages);
  if (!dialog) return;
  dialog->setFromBottom(fromBottom);
  dialog->setDelegate(this);
  addDialog(dialog, kInstructionTag);
}

void TutorialPuzzle::tutorialInstruction(const std::string& page, const std::string& title, bool fromBottom) {
  tutorialInstructions({page}, title, fromBottom);
}

void TutorialPuzzle::tutorialIntroduceTitle(const std::string& title, const std::string& message,
                                            const std::string& icon) {
  holdForDialog();
  IntroduceDialog* dialog =
      IntroduceDialog::dialogWithTitle(title, message, icon.empty() ? std::nullopt : std::optional<std::string>(icon));
  if (!dialog) return;
  dialog->setDelegate(this);
  // When the screen is already dimmed, the dialog's own backdrop is dropped, so the dimming is not
  // doubled.
  if (mTutorial && mTutorial->dimScreen()) dialog->removeChildByTag(kDialogBackdropTag, true);
  addDialog(dialog, kIntroductionTag);
}

void TutorialPuzzle::nextPage(IngameTutorialDialog* dialog) {
  if (dialog) pageTurned(dialog->tag());
}

void TutorialPuzzle::dialogDidClose(CCNode* dialog) {
  if (dialog) dialogClosed(dialog->tag());
}

void TutorialPuzzle::pageTurned(int64_t dialogTag) {
  // Only the basic goal page (step 1) reacts to a page turn. The goal markers give way to the
  // guide for the last basic move, and the blocks stay locked.
  if (dialogTag != kInstructionTag || mTutorialMode != 0 || mTutorialStep != 1) return;
  showGoalGuide(false);
  displayHintGuideFromStep(kBasicMoves[4]);
  setLockBlokcs(true);
}

void TutorialPuzzle::closeBasicInstruction() {
  switch (mTutorialStep) {
    // Closing each basic page either reveals the blocks that the next step talks about or clears
    // the arrows and counter guides that this step showed.
    case 1:
      showGoalGuide(false);
      showBlock(true, 1, 0);
      showBlock(true, 3, 5);
      break;
    case 2:
      removeArrows();
      showBlock(true, 2, 2);
      showBlock(true, 5, 1);
      break;
    case 3:
      removeArrows();
      showBlock(true, 0, 0);
      break;
    case 4:
      showMovesGuide(false);
      showRecordsGuide(false);
      break;
    default:
      break;
  }
}

void TutorialPuzzle::dialogClosed(int64_t dialogTag) {
  if (!mTutorial) return;
  // The reference keeps the puzzle alive while the steps below may remove nodes.
  os::Ref<TutorialPuzzle> self(this);
  switch (dialogTag) {
    case kInstructionTag:
      if (mTutorialMode == 0) closeBasicInstruction();
      if (mTutorialMode == 1) mTutorial->hintButtonActive(false);
      mTutorial->menuTouchenable(true);
      nextTutorialStep();
      break;
    case kIntroductionTag:
      if (mTutorialMode != 0) break;
      // Closing the welcome reveals the first block and starts step 1. The hint introduction,
      // opened after the basic congratulation at a later step, sends the previous puzzle out
      // instead.
      if (mTutorialStep == 0) {
        showBlock(true, 0, 2);
        nextTutorialStep();
      } else {
        mTutorial->previousPuzzleMoveOut();
      }
      break;
    case kCongratulationTag:
      // After the basic board, the hint introduction follows. After the hint board, the finale
      // opens with the puzzle as its delegate.
      if (mTutorialMode == 0) {
        tutorialIntroduceTitle(text("tutorial_hint"), text("tutorial_hint_des"),
                               isPad() ? "icon_hint-hd.png" : "icon_hint.png");
      } else if (mTutorialMode == 1) {
        FinaleDialog* finale = FinaleDialog::dialogWithTitle(text("completed"), text("tutorial_completed_des"));
        if (!finale) break;
        finale->setDelegate(this);
        if (mTutorial->dimScreen()) finale->removeChildByTag(kDialogBackdropTag, true);
        addDialog(finale, kFinaleTag);
      }
      break;
    default:
      break;
  }
}
