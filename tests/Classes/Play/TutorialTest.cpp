// The first-run tutorial: its two fixed boards, the tutorial layer's button row, switches and layout tables, the
// guides and arrows of the lessons, both lessons played through on a fake clock with drags, the pause board's
// wait, the restart from the hint lesson, and the three ways out.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Play/FinaleDialog.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/IntroduceDialog.h"
#include "Classes/Play/TutorialMenuDialog.h"
#include "Classes/Play/TutorialPuzzle.h"
#include "Classes/Puzzle/TutorialBlock.h"
#include "engine/CCTransition.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "os/foundation/UserDefaults.h"
#include "tests/Classes/Puzzle/PuzzleFixture.h"

namespace puzzle_test {
namespace {

// --- The boards, on the occupancy grid alone ---

struct Piece {
  // A block as a plain record of its grid fields. The cell loop below reads orientation 1 as cells
  // running along x (horizontal) and 0 as cells running along y. The accessors give these fields
  // to the board under the member names its calls use.
  int64_t x, y, orientation, key, len;
  int64_t orient() const { return orientation; }
  int64_t goal() const { return key; }
  int64_t length() const { return len; }
  GridCell gridPos() const { return {x, y}; }
  void setGridPosX(int64_t v) { x = v; }
  void setGridPosY(int64_t v) { y = v; }
};

// Unpacks a board word: bits 8–11 are the column, 4–7 the row, bit 3 the orientation, bit 2 the
// key flag and bits 0–1 the length, so lengths run 0 to 3. For example, 0x32A gives column 3, row
// 2, horizontal, not the key block, two cells long.
Piece pieceOf(uint32_t word) {
  return Piece{(word >> 8) & 15, (word >> 4) & 15, (word >> 3) & 1, (word >> 2) & 1, word & 3};
}

// Plays the guided moves on the grid: each must find its block and have the room for its distance; the last one
// takes the key block to the exit.
void expectSolvedByItsMoves(const uint32_t* words, size_t count, const std::array<uint64_t, 5>& moves) {
  std::vector<Piece> pieces;
  std::set<std::pair<int64_t, int64_t>> cells;
  // First checks the layout on its own: every cell of every piece must be on the 6×6 grid and
  // claimed only once. Only the upper bound is tested because the masked fields can never be
  // negative.
  for (size_t i = 0; i < count; ++i) {
    Piece p = pieceOf(words[i]);
    for (int64_t k = 0; k < p.len; ++k) {
      auto cell = p.orientation ? std::make_pair(p.x + k, p.y) : std::make_pair(p.x, p.y + k);
      EXPECT_TRUE(cell.first < 6 && cell.second < 6) << std::hex << words[i];
      // The set's insert reports false for a cell already taken, which is how an overlap between
      // two words shows up.
      EXPECT_TRUE(cells.insert(cell).second) << "overlap at word " << std::hex << words[i];
    }
    pieces.push_back(p);
  }
  // Builds a real 6×6 board and puts every piece on it, so that the room each move needs is
  // measured by the board's own playGridSpace rather than recomputed here.
  Board* board = os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); });
  board->setContentSize(CGSizeMake(300, 300));
  for (Piece& p : pieces) board->putBlock(&p);
  for (uint64_t move : moves) {
    // Decodes a move: bits 12–15 are the column, 8–11 the row, 4–7 the direction and 0–3 the
    // distance in cells. For example, 0x3513 is column 3, row 5, direction 1, distance 3.
    int64_t column = (move >> 12) & 15, row = (move >> 8) & 15, direction = (move >> 4) & 15, distance = move & 15;
    Piece* moved = nullptr;
    // The move names the block by its first cell. The piece's own x and y are compared, so they
    // must already hold the cell left by earlier moves.
    for (Piece& p : pieces) {
      if (p.x == column && p.y == row) moved = &p;
    }
    ASSERT_NE(moved, nullptr) << std::hex << move;
    CGPoint room = board->playGridSpace(moved);
    bool towardsStart = direction == Block::kDirectionLeft || direction == Block::kDirectionUp;
    // The board answers the free room as a point: x is the room towards the start of the block's
    // line (left or up) and y towards its end.
    double free = towardsStart ? room.x : room.y;
    // For the key block, the room towards the end must reach the board's edge, 6 − x − length
    // cells, and the move must use exactly 4. A two-cell key block at column 0 has 6 − 0 − 2 = 4,
    // so the exit is clear.
    if (moved->key) {
      EXPECT_EQ(free, 6 - moved->x - moved->len) << "the exit is clear";
      EXPECT_EQ(distance, 4);
    } else {
      EXPECT_GE(free, distance) << std::hex << move;
    }
    int64_t delta = towardsStart ? -distance : distance;
    // The signed distance moves the block along its own axis only. A horizontal block changes
    // column and a vertical one changes row.
    board->moveBlockGrid(moved, static_cast<int32_t>(moved->x + (moved->orientation ? delta : 0)),
                         static_cast<int32_t>(moved->y + (moved->orientation ? 0 : delta)));
  }
  board->release();
}

TEST(TutorialBoards, LieOnTheBoardWithoutOverlapAndFiveGuidedMovesSolveThem) {
  expectSolvedByItsMoves(TutorialPuzzle::kBasicBoard.data(), TutorialPuzzle::kBasicBoard.size(),
                         TutorialPuzzle::kBasicMoves);
  expectSolvedByItsMoves(TutorialPuzzle::kHintBoard.data(), TutorialPuzzle::kHintBoard.size(),
                         TutorialPuzzle::kHintMoves);
}

TEST(TutorialSteps, TheDelayBeforeTheNextStepByModeAndFinishedStep) {
  struct Row {
    int32_t mode, finished;
    float delay;
  } rows[] = {{0, 0, 1.0f}, {0, 4, 1.0f}, {0, 5, 0.4f}, {0, 9, 0.4f}, {0, 10, 1.0f},
              {1, 0, 1.0f}, {1, 1, 0.4f}, {1, 5, 0.4f}, {1, 6, 1.0f}, {2, 5, 1.0f}};
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(TutorialPuzzle::stepDelay(r.mode, r.finished), r.delay) << r.mode << "/" << r.finished;
  }
}

// --- The tutorial scene ---

class TutorialTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    // Without a GL context the art is not linked. The base fixture decides what such a run does.
    if (!gl) return;
    linkArt();
  }

  // The game state on a device with the profile's and the selected mode, the theme and where the player was
  // heading; then a running tutorial scene, one frame on.
  void openTutorial(const char* device, uint32_t mode, int32_t theme = 0, uint64_t heading = 0) {
    setDevice(device);
    AppGlobals* g = AppGlobals::sharedAppGlobals();
    // The first scene of a run has no config yet, so the game state is started once here and
    // reused by later rows.
    if (!g->config()) g = start();
    g->config()->setPuzzle_preview(0);
    g->config()->setTheme(0);  // the theme's sheets again for this device
    g->config()->setTheme(theme);
    // The profile's mode and the selected mode are both set, so either one that the tutorial reads
    // agrees.
    g->currentProfile()->setCurrentMode(mode);
    g->setSelectedPuzzleMode(static_cast<int32_t>(mode));
    // Where the player was heading decides the exit taken at the end (see the exit test): 0, 1 or
    // 2 in these tests.
    g->setPlaySelected(heading);
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-1.plist");
    CCScene* next = IngameTutorial::scene();
    tutorial = nullptr;
    // The tutorial layer is found by its type among the new scene's children. If more than one
    // matched, the last one would be kept.
    for (os::Object* child : *next->children()) {
      if (auto* layer = dynamic_cast<IngameTutorial*>(child)) tutorial = layer;
    }
    ASSERT_NE(tutorial, nullptr);
    // A second call within one test replaces the running scene instead of starting the director
    // again.
    if (director()->runningScene()) {
      director()->replaceScene(next);
    } else {
      director()->runWithScene(next);
    }
    scene = next;
    // One frame runs the scene's entry before any check.
    frame();
  }

  // Time passing, two frames more: a timer starts counting on the frame after the one that set it.
  void wait(double seconds) { frame(static_cast<int>(std::lround(seconds * 60)) + 2); }

  // The lesson node holds the blocks and is positioned on the layer. The board is the tutorial's
  // grid model.
  TutorialPuzzle* lesson() const { return tutorial->puzzleTutorial(); }
  CCNode* child(int64_t tag) const { return tutorial->getChildByTag(tag); }
  CCMenu* menu(int64_t tag) const { return dynamic_cast<CCMenu*>(child(tag)); }
  CCMenuItemToggle* hintToggle() const {
    // The hint toggle sits inside the hint menu under its own tag, not directly on the layer.
    return dynamic_cast<CCMenuItemToggle*>(child(IngameTutorial::kHintMenuTag)->getChildByTag(Game::kHintToggleTag));
  }
  // The tutorial block standing on a cell, or nullptr.
  TutorialBlock* blockAt(int64_t column, int64_t row) const {
    // Only TutorialBlock children are considered, matched on the grid cell they stand on now.
    for (os::Object* object : *lesson()->children()) {
      auto* block = dynamic_cast<TutorialBlock*>(object);
      if (block && block->gridPos() == GridCell{column, row}) return block;
    }
    return nullptr;
  }
  // The blocks that take touches now.
  std::vector<Block*> touchable() const {
    // Counts every Block child that takesTouches accepts. The guided steps expect exactly one.
    std::vector<Block*> list;
    for (os::Object* object : *lesson()->children()) {
      auto* block = dynamic_cast<Block*>(object);
      if (block && takesTouches(block)) list.push_back(block);
    }
    return list;
  }
  CGPoint centre(Block* b) const {
    // Block positions are relative to the lesson node, so the lesson's offset is added to get a
    // point on the screen.
    return CGPointMake(lesson()->position().x + b->position().x, lesson()->position().y + b->position().y);
  }
  // A drag of the block standing on a cell, by whole cells along its axis, then the snap.
  void dragCells(int64_t column, int64_t row, double cellsX, double cellsY) {
    TutorialBlock* b = blockAt(column, row);
    ASSERT_NE(b, nullptr) << column << "," << row;
    // The drag moves in four quarter-cell steps. For cellsX −3 with 50-point cells, the touch goes
    // −37.5, −75, −112.5 and −150 from the centre. Screen y is subtracted because a positive
    // cellsY means rows further down.
    double cell = board()->cellWidth();
    CGPoint from = centre(b);
    touchDown(from);
    for (int i = 1; i <= 4; ++i) {
      touchMove(CGPointMake(from.x + cellsX * cell * i / 4, from.y - cellsY * cell * i / 4));
    }
    touchUp();
    // Ten frames let the released block snap to its cell before the next check.
    frame(10);
  }
  // Follows a guided move code.
  void follow(uint64_t move) {
    int64_t column = (move >> 12) & 15, row = (move >> 8) & 15, direction = (move >> 4) & 15;
    double d = static_cast<double>(move & 15);
    // Directions 1 and 2 give a negative or positive column shift, and 4 and 8 a negative or
    // positive row shift. So 0x3513 becomes dragCells(3, 5, −3, 0).
    double dx = direction == 1 ? -d : direction == 2 ? d : 0;
    double dy = direction == 4 ? -d : direction == 8 ? d : 0;
    dragCells(column, row, dx, dy);
  }
  Board* board() const { return tutorial->board(); }

  // --- The dialogs ---
  template <class T>
  T* dialog(int64_t tag) const {
    return dynamic_cast<T*>(child(tag));
  }
  // Frames until the condition holds, at most `seconds` long; answers whether it held.
  bool until(const std::function<bool()>& condition, double seconds = 3) {
    // Tests the condition before each frame and once more after the last. The default three
    // seconds is 180 frames.
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      if (condition()) return true;
      frame();
    }
    return condition();
  }
  // A finger's tap on the middle of the window (over the board: its blocks are locked while a dialog shows).
  void tapScreen() {
    // The middle of the window lies over the board. Since a dialog locks the blocks, this tap
    // reaches only the dialog.
    CGSize win = director()->winSize();
    touchDown(CGPointMake(win.width / 2, win.height / 2));
    touchUp();
  }
  bool gone(int64_t tag) const { return child(tag) == nullptr; }

  // Start on the introduction, then its slide out.
  void pressStart() {
    auto* intro = dialog<IntroduceDialog>(TutorialPuzzle::kIntroductionTag);
    ASSERT_NE(intro, nullptr);
    // Calls the start handler directly, as a press of the button would, then waits for the
    // introduction to leave.
    intro->startTutorialButtonDidPress(nullptr);
    ASSERT_TRUE(until([&] { return gone(TutorialPuzzle::kIntroductionTag); }));
  }
  // A tap once the instruction's tap line shows.
  void turnPage() {
    ASSERT_TRUE(until([&] {
      auto* instruction = dialog<IngameTutorialDialog>(TutorialPuzzle::kInstructionTag);
      return instruction && instruction->isTapEnabled();
    })) << "step " << lesson()->tutorialStep();
    tapScreen();
  }
  // The instruction of the current step shows up, is tapped through its pages and leaves.
  void closeInstruction() {
    ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
    auto* instruction = dialog<IngameTutorialDialog>(TutorialPuzzle::kInstructionTag);
    // Taps once for each page from the current one through maxPages inclusive. Starting on page 1
    // of 2 gives two taps, each waiting until the dialog accepts taps again.
    for (uint64_t page = instruction->page(); page <= instruction->maxPages(); ++page) turnPage();
    ASSERT_TRUE(until([&] { return gone(TutorialPuzzle::kInstructionTag); }));
  }
  // The congratulation settles and a tap closes it.
  void closeCongratulation() {
    ASSERT_TRUE(until([&] {
      auto* well = dialog<BaseDialog>(TutorialPuzzle::kCongratulationTag);
      // The congratulation must be settled enough to take taps. A tap earlier than that would be
      // lost and the wait for it to go would fail.
      return well && well->tapHandlerEnabled();
    }));
    tapScreen();
    ASSERT_TRUE(until([&] { return gone(TutorialPuzzle::kCongratulationTag); }));
  }
  // The guided step of the move: its block alone takes touches.
  void awaitGuide(uint64_t move) {
    int64_t column = (move >> 12) & 15, row = (move >> 8) & 15;
    ASSERT_TRUE(until([&] {
      std::vector<Block*> free = touchable();
      // A guided step is reached when exactly one block takes touches and it is the block on the
      // move's cell.
      return free.size() == 1 && free[0] == blockAt(column, row);
    })) << std::hex << move;
  }

  // The welcome and the lesson up to the guided moves.
  void throughInstructions(bool challenge) {
    // Four instructions follow the welcome in relax mode and five in challenge mode, where the
    // counters get their own step.
    ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kIntroductionTag); }));
    pressStart();
    closeInstruction();  // the goal
    closeInstruction();  // horizontal blocks
    closeInstruction();  // vertical blocks
    if (challenge) closeInstruction();  // the counters
    closeInstruction();  // solve it
  }
  // Both lessons' guided moves, each followed as shown.
  void followAll(const std::array<uint64_t, 5>& moves) {
    for (uint64_t move : moves) {
      awaitGuide(move);
      follow(move);
    }
  }

  // The layer found by the last openTutorial, cleared before each search.
  IngameTutorial* tutorial = nullptr;
};

TEST_F(TutorialTest, ButtonRowStartsWithTheMenuUntouchableAndTheHintDisabledWithUndoAndResetOffForGood) {
  struct Row {
    const char* device;
    double A, B, Y;
  } rows[] = {{"ipad", 260, 175, 44}, {"iphonex", 120, 80, 154}, {"iphone5", 120, 80, 54}, {"iphone", 120, 80, 26}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    openTutorial(r.device, 1);
    CCMenu* buttons = menu(Game::kMenuTag);
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->children()->count(), 3u);
    // The button row starts out ignoring touches, and the hint toggle shows its third state and is
    // disabled. The clock stays at zero even after two seconds of frames.
    EXPECT_FALSE(buttons->isTouchEnabled());
    CCMenuItemToggle* hint = hintToggle();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(menu(IngameTutorial::kHintMenuTag)->children()->count(), 1u);
    // Index 2 is the state the hint lesson later leaves for index 0, once it enables the button.
    EXPECT_EQ(hint->selectedIndex(), 2u);
    EXPECT_FALSE(hint->isEnabled());
    EXPECT_FALSE(tutorial->undoButton()->isEnabled());
    EXPECT_FALSE(tutorial->resetButton()->isEnabled());
    EXPECT_DOUBLE_EQ(hint->position().x, r.B - r.A);
    EXPECT_DOUBLE_EQ(hint->position().y, r.Y);
    EXPECT_DOUBLE_EQ(tutorial->undoButton()->position().x, r.A - r.B);
    EXPECT_DOUBLE_EQ(tutorial->resetButton()->position().x, r.A);
    auto* pause = static_cast<CCMenuItem*>(buttons->children()->objectAtIndex(0));
    EXPECT_DOUBLE_EQ(pause->position().x, -r.A);
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(dynamic_cast<CCLabelTTF*>(child(Game::kPuzzleNumberTag))->string(), "\u221e");
    EXPECT_EQ(dynamic_cast<CCLabelTTF*>(child(Game::kPackNameTag))->string(),
              AppGlobals::sharedAppGlobals()->getLocalizeString("menu_tutorial"));
    EXPECT_EQ(tutorial->timeCount(), 0u);
    wait(2.0);
    EXPECT_EQ(tutorial->timeCount(), 0u) << "no clock";
  }
}

TEST_F(TutorialTest, AnniversaryThemeMovesTheMovesTitleAndTheRecordPerDevice) {
  struct Row {
    const char* device;
    double moves, record, factor;
  } rows[] = {{"ipad", 58, 156, 1.01}, {"iphonex", 169, 229, 0.985}, {"iphone5", 79, 134, 0.985},
              {"iphone", 42, 100, 0.985}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    // The play scene's own layout of the counters, for their x.
    openTutorial(r.device, 1, 8);
    double height = director()->winSize().height;
    EXPECT_DOUBLE_EQ(child(Game::kMovesTitleTag)->position().y, height - r.moves);
    EXPECT_DOUBLE_EQ(child(Game::kRecordTag)->position().y, height - r.record);
    double countX = child(Game::kMoveCountTag)->position().x;  // moved by the play scene's entry only
    EXPECT_NEAR(child(Game::kMovesTitleTag)->position().x, countX * r.factor, 1e-9);
  }
}

TEST_F(TutorialTest, StarsByMovesInChallengeAndNoneInRelax) {
  struct Row {
    uint32_t mode, moves;
    int star;  // -1: none
  } rows[] = {{0, 5, -1}, {1, 5, 2}, {1, 6, 1}, {1, 7, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.moves);
    openTutorial("iphone", r.mode);
    tutorial->setMoveCount(r.moves);
    tutorial->starsAnimate();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tutorial->star(i)->visible(), i == r.star) << i;
    }
    if (r.star >= 0) {
      // The shown star starts at four times its size and is back to 1 after 0.6 s, which is 38
      // frames of the wait helper.
      EXPECT_FLOAT_EQ(tutorial->star(r.star)->scale(), 4.0f);
      wait(0.6);
      EXPECT_FLOAT_EQ(tutorial->star(r.star)->scale(), 1.0f);
    }
  }
}

TEST_F(TutorialTest, StepArrowsByDirection) {
  openTutorial("iphone", 0);
  // 1.3 s is 80 frames, enough for the welcome to appear, while the blocks are already placed for
  // the arrows to be measured against.
  wait(1.3);
  // The welcome is up; arrows are drawn on the blocks where they stand (50-point cells, board at (10, 58)).
  double cell = 50;
  CGPoint origin = board()->getBoardPosition();
  struct Row {
    uint64_t move;
    double headX, headY, lineDX, lineDY, rotation, scale;
    bool lineShown;
  };
  CCSprite* probeHead = Block::spriteWithName("Arrow.png");
  CCSprite* probeLine = Block::spriteWithName("ArrowLine.png");
  ASSERT_TRUE(probeHead && probeLine);
  double hh = probeHead->contentSize().height, lh = probeLine->contentSize().height;
  // Block (3, 5): horizontal, three cells, centre (225, 25); block (2, 2): vertical, two cells, centre (125, 150).
  double s3 = 2 * cell / lh, s2 = cell / lh;
  // Each row gives the head's expected point, built from the block's centre, the slide in points
  // and half the block's length. It also gives the line's offset from the head, the head's
  // rotation, the line's y scale and whether the line shows. The one-cell move 0x3521 keeps its
  // line hidden with a scale of 0.
  Row rows[] = {
      {0x3513, 1.1 * (origin.x + 225 - 150 - 75 + hh / 2), origin.y + 25, hh / 2 + lh * s3 / 2, 0.5, 270, s3, true},
      {0x3521, origin.x + 225 + 50 + 75 - hh / 2, origin.y + 25, -hh / 2, -0.5, 90, 0, false},
      {0x2242, origin.x + 125, origin.y + 150 + 100 + 50 - hh / 2, 0, -1.37 * hh, 0, 1, true},
      {0x2282, origin.x + 125, origin.y + 150 - 100 - 50 + hh / 2, 0.5, hh / 2 + lh * s2 / 2, 0, s2, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.move);
    uint32_t n = lesson()->arrowCount();
    lesson()->displayArrowFromStep(r.move);
    // Each displayed arrow adds two sprites, the head and then the line, tagged kStepArrowTag plus
    // the running count. The sixth and eighth counts seen later therefore mean three and four
    // arrows.
    ASSERT_EQ(lesson()->arrowCount(), n + 2);
    auto* head = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kStepArrowTag + n));
    auto* line = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kStepArrowTag + n + 1));
    ASSERT_TRUE(head && line);
    EXPECT_NEAR(head->position().x, r.headX, 1e-9);
    EXPECT_NEAR(head->position().y, r.headY, 1e-9);
    EXPECT_NEAR(line->position().x - head->position().x, r.lineDX, 1e-9);
    EXPECT_NEAR(line->position().y - head->position().y, r.lineDY, 1e-9);
    EXPECT_FLOAT_EQ(head->rotation(), static_cast<float>(r.rotation));
    EXPECT_FLOAT_EQ(line->scaleY(), static_cast<float>(r.scale));
    EXPECT_EQ(line->visible(), r.lineShown);
    EXPECT_EQ(head->opacity(), 0) << "arrows start transparent";
  }
  lesson()->removeArrows();
  EXPECT_EQ(lesson()->arrowCount(), 0u);
  EXPECT_EQ(child(TutorialPuzzle::kStepArrowTag), nullptr);
}

TEST_F(TutorialTest, GoalMarkersAndCounterGuidesPerDeviceClass) {
  struct Row {
    const char* device;
    const char* marker;
    double dx, dy, dyRecord, scaleX;
  } rows[] = {
      {"ipad", "hintguide_horz_red-ipad.png", 7, 57, -5, 1.25},
      {"iphonex", "hintguide_horz_red-iphonex.png", 0, 40, -5, 1.0},
      {"iphone5", "hintguide_horz_red-hd.png", 0, 40, -18, 1.0},
      {"iphone", "hintguide_horz_red.png", 0, 40, -5, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    openTutorial(r.device, 1);
    // The counter guides sit by the labels as they stood when the puzzle was made, before the stage entry.
    auto* moves = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kMovesGuideTag));
    auto* record = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kRecordGuideTag));
    ASSERT_TRUE(moves && record);
    EXPECT_FALSE(moves->visible());
    EXPECT_TRUE(record->flipY());
    EXPECT_FLOAT_EQ(moves->scaleX(), static_cast<float>(r.scaleX));
    CGPoint count = tutorial->getMovesLabelPos(), best = tutorial->getRecordsLabelPos();
    EXPECT_DOUBLE_EQ(moves->position().x, count.x + r.dx);
    EXPECT_DOUBLE_EQ(moves->position().y, count.y + r.dy);
    EXPECT_DOUBLE_EQ(record->position().y, best.y + r.dyRecord);

    lesson()->showGoalGuide(true);
    auto* left = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kGoalLeftTag));
    auto* right = dynamic_cast<CCSprite*>(child(TutorialPuzzle::kGoalRightTag));
    ASSERT_TRUE(left && right);
    CCSprite* probe = Block::spriteWithName(r.marker);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(left->contentSize().width, probe->contentSize().width);
    // The key block stands on column 0, row 2. The two goal markers sit on either side of its
    // screen x at 0.475 of a marker's width, so a 40-point marker puts them 19 points out on each
    // side.
    TutorialBlock* key = blockAt(0, 2);
    CGPoint origin = board()->getBoardPosition();
    double kx = key->screenPosition().x + origin.x;
    EXPECT_NEAR(left->position().x, kx - 0.475 * probe->contentSize().width, 1e-9);
    EXPECT_NEAR(right->position().x, kx + 0.475 * probe->contentSize().width, 1e-9);
    EXPECT_TRUE(right->flipX());
    // Hiding the goal guide removes both marker sprites rather than only making them invisible.
    lesson()->showGoalGuide(false);
    EXPECT_EQ(child(TutorialPuzzle::kGoalLeftTag), nullptr);
  }
}

TEST_F(TutorialTest, ChallengeLessonsPlayedThroughWithTheGuidesEndInFiveMovesEachAndTheFinaleHandsOverToPlay) {
  // Challenge mode heading 1, so the finale's skip later goes to the play scene.
  openTutorial("iphone", 1, 0, 1);
  // Nothing is touchable before the first step: all six blocks are hidden and locked.
  EXPECT_TRUE(touchable().empty());
  wait(1.3);
  ASSERT_NE(dialog<IntroduceDialog>(TutorialPuzzle::kIntroductionTag), nullptr) << "the welcome, 1.3 s in";
  EXPECT_FALSE(blockAt(0, 2)->visible());
  pressStart();
  EXPECT_TRUE(blockAt(0, 2)->visible());
  // The goal: markers on the key block; the second page shows where it goes.
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
  EXPECT_NE(child(TutorialPuzzle::kGoalLeftTag), nullptr);
  turnPage();
  EXPECT_EQ(child(TutorialPuzzle::kGoalLeftTag), nullptr);
  // On the goal's second page the markers are gone and a target arrow shows where the key block
  // leaves.
  EXPECT_NE(child(TutorialPuzzle::kTargetArrowTag + 1), nullptr);
  EXPECT_TRUE(touchable().empty());
  closeInstruction();
  EXPECT_TRUE(blockAt(1, 0)->visible());
  EXPECT_TRUE(blockAt(3, 5)->visible());
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
  EXPECT_EQ(lesson()->arrowCount(), 6u) << "three arrows for the horizontal blocks";
  closeInstruction();
  EXPECT_EQ(child(TutorialPuzzle::kStepArrowTag), nullptr);
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
  EXPECT_EQ(lesson()->arrowCount(), 8u) << "four arrows for the vertical blocks";
  closeInstruction();
  EXPECT_TRUE(blockAt(0, 0)->visible());
  // Challenge: the counters are explained, from the bottom, with both guides.
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
  EXPECT_TRUE(dialog<IngameTutorialDialog>(TutorialPuzzle::kInstructionTag)->fromBottom());
  EXPECT_TRUE(child(TutorialPuzzle::kMovesGuideTag)->visible());
  EXPECT_TRUE(child(TutorialPuzzle::kRecordGuideTag)->visible());
  closeInstruction();
  EXPECT_FALSE(child(TutorialPuzzle::kMovesGuideTag)->visible());
  closeInstruction();  // solve it

  // Each guided move first narrows touches to its one block with a finger showing the drag, then
  // is dragged as coded. Five moves give five counted moves.
  for (uint64_t move : TutorialPuzzle::kBasicMoves) {
    SCOPED_TRACE(move);
    awaitGuide(move);
    EXPECT_NE(lesson()->getChildByTag(TutorialBlock::kFingerTag), nullptr) << "the finger shows the drag";
    follow(move);
  }
  EXPECT_EQ(tutorial->moveCount(), 5u);
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kCongratulationTag); }));
  EXPECT_TRUE(tutorial->dimScreen());
  // Five moves earn star index 2, matching the stars test.
  EXPECT_TRUE(tutorial->star(2)->visible()) << "three stars for five moves";

  // The hint lesson: introduced, the board slides out and the hint board in.
  closeCongratulation();
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kIntroductionTag); }));
  pressStart();
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kInstructionTag); }));
  EXPECT_TRUE(lesson()->isHintTutorialMode());
  // The hint board brings ten children into the lesson, against the basic board's six. The
  // counters, stars and dim overlay are reset for it.
  EXPECT_EQ(lesson()->children()->count(), 10u);
  EXPECT_EQ(tutorial->moveCount(), 0u);
  EXPECT_FALSE(tutorial->star(2)->visible());
  EXPECT_FALSE(tutorial->dimScreen());
  // The lesson is back at the play scene's board origin after sliding in.
  EXPECT_DOUBLE_EQ(lesson()->position().x, Game::boardOrigin().x);
  CCMenuItemToggle* hint = hintToggle();
  EXPECT_EQ(hint->selectedIndex(), 0u);
  EXPECT_TRUE(hint->isEnabled());
  EXPECT_NE(hint->getChildByTag(IngameTutorial::kHintGuideLeftTag), nullptr);
  closeInstruction();
  ASSERT_TRUE(until([&] { return menu(IngameTutorial::kHintMenuTag)->isTouchEnabled(); }));
  // The hint button, pressed as a finger does.
  CGPoint at = hint->convertToWorldSpace(CGPointMake(hint->contentSize().width / 2, hint->contentSize().height / 2));
  touchDown(at);
  touchUp();
  EXPECT_FALSE(hint->isEnabled());
  EXPECT_EQ(hint->getChildByTag(IngameTutorial::kHintGuideLeftTag), nullptr);
  // Once pressed, the hint toggle disables itself, drops its guide and shows its on label.
  EXPECT_EQ(dynamic_cast<CCLabelTTF*>(hint->selectedItem()->getChildByTag(Game::kHintOnLabelTag))->string(), "||");
  followAll(TutorialPuzzle::kHintMoves);
  EXPECT_EQ(tutorial->moveCount(), 5u);
  closeCongratulation();
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kFinaleTag); }));
  EXPECT_FALSE(tutorial->undoButton()->isEnabled());
  EXPECT_FALSE(tutorial->resetButton()->isEnabled());
  dialog<FinaleDialog>(TutorialPuzzle::kFinaleTag)->skipTutorialButtonDidPress(nullptr);
  // 1.5 s is 92 frames, enough for the scene transition to finish before the running scene is
  // read.
  wait(1.5);
  CCScene* running = director()->runningScene();
  ASSERT_NE(running, nullptr);
  EXPECT_NE(dynamic_cast<Game*>(running->getChildByTag(Game::kLayerTag)), nullptr) << "the play scene runs";
  // Leaving for play sets this config value to 1. The exit test checks that the menu exits do not.
  EXPECT_EQ(Config::getConfigValue("config_open_starter_pack"), 1);
}

TEST_F(TutorialTest, RelaxSkipsTheCountersAndAShortDropKeepsTheStepWithItsGuide) {
  openTutorial("iphone", 0);
  throughInstructions(false);
  awaitGuide(TutorialPuzzle::kBasicMoves[0]);
  // In relax mode the counters' step is passed over, so the first guided move is step 6.
  EXPECT_EQ(lesson()->tutorialStep(), 6) << "the counters' step was passed over";
  EXPECT_FALSE(child(TutorialPuzzle::kMovesGuideTag)->visible());
  // Block (3, 5) is to go three cells left: let go after one.
  dragCells(3, 5, -1, 0);
  wait(0.5);
  EXPECT_EQ(lesson()->tutorialStep(), 6);
  EXPECT_EQ(tutorial->moveCount(), 1u);
  EXPECT_NE(lesson()->getChildByTag(TutorialBlock::kFingerTag), nullptr) << "the finger is back";
  std::vector<Block*> free = touchable();
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0], blockAt(2, 5));
  dragCells(2, 5, -2, 0);
  awaitGuide(TutorialPuzzle::kBasicMoves[1]);
  EXPECT_EQ(lesson()->tutorialStep(), 7);
}

TEST_F(TutorialTest, AStepDueUnderThePauseBoardRunsAfterResume) {
  openTutorial("iphone", 0);
  wait(1.3);
  pressStart();  // the next step is due 1.0 s after the welcome left
  // The button row starts untouchable, so touches are turned on before the pause button is
  // pressed.
  menu(Game::kMenuTag)->setIsTouchEnabled(true);
  tutorial->pauseButtonDidPress(nullptr);
  ASSERT_TRUE(tutorial->isDialogMenuInvoked());
  // A second press while the pause board shows still leaves the board in place, as the lookup
  // below checks.
  tutorial->pauseButtonDidPress(nullptr);
  // The step due 1.0 s after the welcome left comes due under the board. The lesson holds it in
  // its wait state instead of showing the instruction.
  wait(2.0);
  EXPECT_TRUE(lesson()->waitState());
  EXPECT_TRUE(gone(TutorialPuzzle::kInstructionTag));
  auto* pause = dialog<TutorialMenuDialog>(Game::kPauseDialogTag);
  ASSERT_NE(pause, nullptr);
  pause->resumeButtonDidPress(nullptr);
  EXPECT_FALSE(tutorial->isDialogMenuInvoked());
  // After resume, 16 frames is too early. By 20 frames, 0.3 s at 60 frames a second plus the frame
  // a timer waits before counting, the held step has run.
  frame(16);
  EXPECT_TRUE(gone(TutorialPuzzle::kInstructionTag));
  frame(4);
  EXPECT_FALSE(gone(TutorialPuzzle::kInstructionTag)) << "0.3 s after resume";
  EXPECT_FALSE(lesson()->waitState());
}

TEST_F(TutorialTest, RestartInTheHintLessonBringsBackTheHiddenBasicBoardAndTheWelcome) {
  openTutorial("iphone", 0);
  throughInstructions(false);
  followAll(TutorialPuzzle::kBasicMoves);
  closeCongratulation();
  ASSERT_TRUE(until([&] { return !gone(TutorialPuzzle::kIntroductionTag); }));
  pressStart();
  closeInstruction();
  ASSERT_TRUE(until([&] { return menu(Game::kMenuTag)->isTouchEnabled(); }));
  ASSERT_TRUE(lesson()->isHintTutorialMode());
  // Pause, then Restart.
  tutorial->pauseButtonDidPress(nullptr);
  auto* pause = dialog<TutorialMenuDialog>(Game::kPauseDialogTag);
  ASSERT_NE(pause, nullptr);
  pause->restartButtonDidPress(nullptr);
  // Two frames let the restart take effect: the basic board comes back with six hidden blocks,
  // step 0, the hint toggle disabled and no moves.
  frame(2);
  EXPECT_FALSE(tutorial->isDialogMenuInvoked());
  EXPECT_FALSE(lesson()->isHintTutorialMode());
  EXPECT_EQ(lesson()->tutorialStep(), 0);
  ASSERT_EQ(lesson()->children()->count(), 6u);
  for (os::Object* object : *lesson()->children()) EXPECT_FALSE(static_cast<CCNode*>(object)->visible());
  EXPECT_EQ(hintToggle()->selectedIndex(), 2u);
  EXPECT_FALSE(hintToggle()->isEnabled());
  EXPECT_EQ(tutorial->moveCount(), 0u);
  // The welcome returns only after the same 1.3 s as at the first start: still gone after 62
  // frames and shown after 20 more.
  wait(1.0);
  EXPECT_TRUE(gone(TutorialPuzzle::kIntroductionTag)) << "not before the board's own delay";
  wait(0.3);
  ASSERT_FALSE(gone(TutorialPuzzle::kIntroductionTag)) << "the welcome again";
  EXPECT_EQ(lesson()->tutorialStep(), 0);
  pressStart();
  EXPECT_TRUE(blockAt(0, 2)->visible());
  EXPECT_FALSE(tutorial->undoButton()->isEnabled());
  EXPECT_FALSE(tutorial->resetButton()->isEnabled());
}

// Where the tutorial leaves to, by where the player was heading.
TEST_F(TutorialTest, ExitByWhereThePlayerWasHeading) {
  struct Row {
    uint64_t heading;
    bool playScene;
    uint32_t page;
    int32_t modeLevel;  // level of page 2, -1 unchanged
  } rows[] = {{0, false, MenuLayer::kOptionsMenu, -1}, {1, true, 0, -1}, {2, false, MenuLayer::kPuzzlePackMenu, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.heading);
    // The key is removed so that each row starts without the value a play exit sets.
    os::UserDefaults::standardUserDefaults()->removeObjectForKey("config_open_starter_pack");
    openTutorial("iphone", 1, 0, r.heading);
    wait(1.3);
    // The reference keeps the layer alive after it removes itself, so its parent and children can
    // still be checked. Dropping it lets the layer go.
    os::Ref<IngameTutorial> layer(tutorial);
    // Exit from the pause board: the board and the layer stay alive until its handler returns.
    menu(Game::kMenuTag)->setIsTouchEnabled(true);
    tutorial->pauseButtonDidPress(nullptr);
    auto* pause = dialog<TutorialMenuDialog>(Game::kPauseDialogTag);
    ASSERT_NE(pause, nullptr);
    pause->exitTutorialButtonDidPress(nullptr);
    EXPECT_EQ(layer->parent(), nullptr) << "the layer took itself away";
    // The layer leaves its scene and also gives up every child, the pause board included.
    EXPECT_EQ(layer->children() ? layer->children()->count() : 0u, 0u);
    layer = nullptr;
    wait(1.5);
    CCScene* running = director()->runningScene();
    ASSERT_NE(running, nullptr);
    if (r.playScene) {
      EXPECT_NE(dynamic_cast<Game*>(running->getChildByTag(Game::kLayerTag)), nullptr);
      EXPECT_EQ(Config::getConfigValue("config_open_starter_pack"), 1);
    } else {
      auto* menus = dynamic_cast<MenuScene*>(running);
      ASSERT_NE(menus, nullptr);
      auto* pages = dynamic_cast<MultiplexMenu*>(menus->getChildByTag(MenuScene::kMultiplexTag));
      ASSERT_NE(pages, nullptr);
      EXPECT_EQ(pages->currentMenu(), pages->menuAtIndex(r.page));
      // Every menu exit leaves the main page at level 1, whichever page is current.
      EXPECT_EQ(pages->menuAtIndex(MenuLayer::kMainMenu)->menuLevel(), 1);
      if (r.modeLevel >= 0) {
        EXPECT_EQ(pages->menuAtIndex(MenuLayer::kPuzzleModeMenu)->menuLevel(), r.modeLevel);
      }
      EXPECT_NE(Config::getConfigValue("config_open_starter_pack"), 1);
    }
  }
}

TEST_F(TutorialTest, SkipOnTheWelcomeLeavesTheTutorial) {
  openTutorial("iphone", 0, 0, 2);
  wait(1.3);
  auto* intro = dialog<IntroduceDialog>(TutorialPuzzle::kIntroductionTag);
  ASSERT_NE(intro, nullptr);
  os::Ref<IngameTutorial> layer(tutorial);
  // Skip on the welcome leaves at once, and the menu scene runs a tenth of a second later.
  intro->skipTutorialButtonDidPress(nullptr);
  EXPECT_EQ(layer->parent(), nullptr);
  layer = nullptr;
  wait(0.1);
  EXPECT_NE(dynamic_cast<MenuScene*>(director()->runningScene()), nullptr);
  // The fixture's scene is pointed at the running menu scene, as openTutorial does for the scenes
  // it starts.
  scene = director()->runningScene();
}

}  // namespace
}  // namespace puzzle_test
