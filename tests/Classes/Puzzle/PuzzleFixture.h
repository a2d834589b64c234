#pragma once
// A headless play layer for the puzzle model: the game state started over the small fixture bundle of the
// game-data tests (plus the game's own block sheets and guide images), a director running a scene on a fake clock
// with a GL surface, a recording play layer with a 6 by 6 board of 50-point cells on the 320 x 480 phone, and
// fingers that drag through the touch dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Play/Game.h"
#include "Classes/Puzzle/Block.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/GuidePuzzle.h"
#include "Classes/Puzzle/Puzzle.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/display/GLContext.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/engine/EngineFixture.h"

namespace puzzle_test {

// A play layer that records what the puzzle model tells it.
struct RecordingGame : GameBase {
  using PuzzleMaker = std::function<Puzzle*(GameBase*)>;
  static RecordingGame* make(const PuzzleMaker& makePuzzle) {
    return os::create<RecordingGame>([&](RecordingGame* game) {
      if (!game->init()) return false;
      game->board_.adopt(os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); }));
      game->board_->setContentSize(CGSizeMake(300, 300));
      game->puzzle_ = makePuzzle(game);
      game->puzzle_->setPosition(game->board_->getBoardPosition());
      game->addChild(game->puzzle_.get(), 2);
      return true;
    });
  }
  void updateMoveCount() override { ++moveUpdates; }
  void stopTimer() override { ++timerStops; }
  void puzzleSolved() override { ++solves; }
  void puzzleReady(bool ready) override { readyCalls.push_back(ready); }

  int moveUpdates = 0;
  int timerStops = 0;
  int solves = 0;
  std::vector<bool> readyCalls;
};

struct AchievementServices : gamedata_test::RecordingServices {
  std::vector<std::string> achievements;
  void unlockAchievement(const std::string& identifier) override { achievements.push_back(identifier); }
};

class PuzzleTest : public gamedata_test::GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    AppGlobals::setServices(&services);
    os::setCurrentDeviceProfile("iphone");
    vardle::test::purgeEngine();
    purgeCaches();
    gl = os::GLContext::createHeadless(320, 480);
    if (!gl) GTEST_SKIP() << "no headless GL";
    os::setMainClock(&clock);
    director()->reshapeProjection(CGSizeMake(320, 480));
    os::MainQueue::shared().clear();
    copyArt();
  }

  void TearDown() override {
    Puzzle::setHintViews({});
    os::WorkQueue::global().waitUntilIdle();
    os::MainQueue::shared().clear();
    if (scene) director()->end();
    scene = nullptr;
    game = nullptr;
    pool.drain();
    purgeCaches();
    vardle::test::purgeEngine();
    Puzzle::finalizeStatements();
    os::setMainClock(nullptr);
    gl.reset();
    os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
    GameDataTest::TearDown();
  }

  static void purgeCaches() {
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
  }

  // The block sheets and guide images of the game's bundle, into the fixture bundle.
  void copyArt() {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
      std::string name = entry.path().filename().string();
      bool wanted = name == "common-0.plist" || name == "common-0.png" || name == "common-1.plist" ||
                    name == "common-1.png" || name == "exit.png" || name == "touch.png" || name == "Arrow.png" ||
                    name == "ArrowLine.png" || name == "basepreview.png" ||
                    (name.rfind("hintguide_", 0) == 0 && name.find('-') == std::string::npos);
      if (wanted) fs::copy_file(entry.path(), bundleFile(name), fs::copy_options::overwrite_existing);
    }
  }

  // Every picture and sheet of the game's bundle that the fixture bundle lacks, linked in (for the play scene).
  void linkArt() {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
      std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".png" && entry.path().extension() != ".plist") continue;
      fs::path target = bundleFile(name);
      if (!fs::exists(target)) fs::create_symlink(entry.path(), target);
    }
  }

  // Presses a button of the platform alert in front; answers its tag, or 0 when none is shown.
  static int64_t pressAlert(int64_t index) {
    UIAlertView* alert = UIWindow::shownAlert();
    if (!alert) return 0;
    int64_t tag = alert->tag();
    alert->pressButton(index);
    return tag;
  }
  static int64_t shownAlertTag() { return UIWindow::shownAlert() ? UIWindow::shownAlert()->tag() : 0; }
  static void dismissAlerts() {
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
  }

  // The device profile and a projection of its size.
  void setDevice(const char* device) {
    os::setCurrentDeviceProfile(device);
    os::DeviceProfile profile = os::currentDeviceProfile();
    director()->reshapeProjection(CGSizeMake(profile.screenWidth, profile.screenHeight));
  }

  // Starts the game state, loads the block sheets and runs a scene holding a new play layer.
  void startGame(const RecordingGame::PuzzleMaker& makePuzzle = Puzzle::puzzleWithGame) {
    AppGlobals* globals = start();
    globals->config()->setPuzzle_preview(0);
    globals->config()->setTutorial_hint(0);
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-1.plist");
    scene = CCScene::node();
    game = RecordingGame::make(makePuzzle);
    scene->addChild(game);
    director()->runWithScene(scene);
    frame();
  }

  // Removes the blocks of the last puzzle and loads another.
  // The play scene on the current profile's puzzle, replacing the running scene (or run as the first), one frame on.
  Game* openPlayScene() {
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-1.plist");
    CCScene* next = Game::scene();
    if (scene) {
      director()->replaceScene(next);
    } else {
      director()->runWithScene(next);
    }
    scene = next;
    Game* game = static_cast<Game*>(scene->getChildByTag(Game::kLayerTag));
    frame();
    return game;
  }

  bool load(int puzzle, int pack = 0, bool daily = false, bool guide = false) {
    puzzleNode()->removeAllChildrenWithCleanup(true);
    return puzzleNode()->loadPuzzle(puzzle, pack, 0, guide, daily);
  }

  // One frame of 1/60 s.
  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(1.0 / 60);
      director()->drawScene();
    }
  }
  // Lets the block animations (at most 0.15 s) finish.
  void settle() { frame(12); }

  // The answer of a hint search, handed to the main thread.
  static void finishSearch() {
    os::WorkQueue::global().waitUntilIdle();
    os::MainQueue::shared().drain();
  }

  static CCDirector* director() { return CCDirector::sharedDirector(); }
  Puzzle* puzzleNode() const { return game->puzzle(); }
  Board* board() const { return game->board(); }
  Block* block(int index) const { return static_cast<Block*>(puzzleNode()->getChildByTag(2000 + index)); }
  // Whether the block is registered with the touch dispatcher.
  static bool takesTouches(Block* b) {
    CCArray* handlers = CCTouchDispatcher::sharedDispatcher()->targetedHandlers();
    for (uint64_t i = 0; i < handlers->count(); ++i) {
      if (static_cast<CCTouchHandler*>(handlers->objectAtIndex(i))->delegate() == b) return true;
    }
    return false;
  }

  // The block's centre in engine coordinates.
  CGPoint centreOf(Block* b) const {
    return CGPointMake(puzzleNode()->position().x + b->position().x, puzzleNode()->position().y + b->position().y);
  }

  // A finger in engine coordinates (the touch carries view points, origin top left).
  void touchDown(CGPoint engine) {
    touch = os::autorelease(new UITouch());
    event = os::autorelease(new UIEvent());
    touch->setLocation(CGPointMake(engine.x, director()->winSize().height - engine.y));
    CCTouchDispatcher::sharedDispatcher()->touchesBegan({touch}, event);
  }
  void touchMove(CGPoint engine) {
    touch->moveTo(CGPointMake(engine.x, director()->winSize().height - engine.y));
    CCTouchDispatcher::sharedDispatcher()->touchesMoved({touch}, event);
  }
  void touchUp() { CCTouchDispatcher::sharedDispatcher()->touchesEnded({touch}, event); }
  // Down on the block's centre, moved by (dx, dy) points in four steps, up.
  void drag(Block* b, double dx, double dy) {
    CGPoint from = centreOf(b);
    touchDown(from);
    for (int i = 1; i <= 4; ++i) touchMove(CGPointMake(from.x + dx * i / 4, from.y + dy * i / 4));
    touchUp();
  }

  AchievementServices services;
  std::unique_ptr<os::GLContext> gl;
  os::FakeClock clock{100};
  os::AutoreleasePool pool;
  CCScene* scene = nullptr;
  RecordingGame* game = nullptr;
  UITouch* touch = nullptr;
  UIEvent* event = nullptr;
};

}  // namespace puzzle_test
