/*
 * Checks the director singleton: window and pixel sizes under a content scale factor, scene stack
 * changes that apply on the next drawn frame, transitions, ending the engine when the last scene
 * is popped, argument assertions, delta time taken from the clock, pause and resume, and the
 * frames-per-second text. The fixture installs a FakeClock as the main clock, and frame() advances
 * it before calling drawScene by hand, so each frame's delta is exactly the step given.
 * RecordingScene appends its life-cycle calls to the fixture's log and take() drains that log as
 * one space-joined string. Ticker counts scheduler firings and keeps the last delta it was given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCBlockSupport.h"
#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/CCDirectorTimer.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

using Log = std::vector<std::string>;

// A scene that writes its life-cycle calls into a log: "A.enter", "A.finish", "A.exit", "A.cleanup".
class RecordingScene : public CCScene {
 public:
  // Name, log and flag are set inside the creation callback before init runs, and the callback
  // returns init's result.
  static RecordingScene* make(const std::string& name, Log* log, bool transition = false) {
    return os::create<RecordingScene>([&](RecordingScene* s) {
      s->name_ = name;
      s->log_ = log;
      s->transition_ = transition;
      return s->init();
    });
  }
  void onEnter() override {
    log_->push_back(name_ + ".enter");
    CCScene::onEnter();
  }
  void onEnterTransitionDidFinish() override {
    log_->push_back(name_ + ".finish");
    CCScene::onEnterTransitionDidFinish();
  }
  void onExit() override {
    log_->push_back(name_ + ".exit");
    CCScene::onExit();
  }
  void cleanup() override {
    log_->push_back(name_ + ".cleanup");
    CCScene::cleanup();
  }
  // Reports the flag given to make, so the director treats the scene as a transition or not in the
  // tests below.
  bool isTransitionScene() const override { return transition_; }

 private:
  std::string name_;
  Log* log_ = nullptr;
  bool transition_ = false;
};

// Counts the firings of one timer.
struct Ticker : os::Object {
  void tick(float dt) {
    ++count;
    last = dt;
  }
  int count = 0;
  float last = -1;
};

// A director that keeps the texts the frames-per-second label would show.
class FPSDirector : public CCDirectorTimer {
 public:
  std::vector<std::string> texts;

 protected:
  // Keeps each text instead of drawing it, so a test can read what the label would have shown.
  void setFPSLabelString(const std::string& text) override { texts.push_back(text); }
};

// The frame runs on a fake clock; drawScene is called by hand.
class Director : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    // The fake clock is installed before the base fixture sets up and removed only after it tears
    // down and the main run loop is reset.
    os::setMainClock(&clock);
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    os::RunLoop::main().reset();
    os::setMainClock(nullptr);
  }
  CCDirector* director() { return CCDirector::sharedDirector(); }
  // One frame after `seconds` of clock time.
  void frame(double seconds = 1.0 / 60) {
    clock.advance(seconds);
    director()->drawScene();
  }
  // The log since the last call, joined by spaces.
  std::string take() {
    std::string text;
    // Puts a space before every entry except the first, so an empty log gives an empty string.
    for (const std::string& entry : log) text += (text.empty() ? "" : " ") + entry;
    log.clear();
    return text;
  }
  std::vector<CCScene*> stack() {
    std::vector<CCScene*> scenes;
    // The stack holds os::Object pointers; each one is cast back to CCScene so it can be compared
    // with the scenes the test made.
    for (os::Object* s : *director()->scenesStack()) scenes.push_back(static_cast<CCScene*>(s));
    return scenes;
  }

  os::FakeClock clock{100};
  Log log;
};

TEST_F(Director, WindowSizesFollowTheContentScaleFactor) {
  EXPECT_EQ(CCDirector::sharedDirector(), director());
  EXPECT_NE(dynamic_cast<CCDirectorTimer*>(director()), nullptr) << "the default director runs on a timer";
  EXPECT_EQ(CCDirector::defaultDirector(), &CCDirectorTimer::sharedDirector);
  EXPECT_EQ(CCDirector::defaultDirector()(), director());
  EXPECT_EQ(director()->winSize(), CGSizeMake(320, 480));
  EXPECT_EQ(director()->winSizeInPixels(), CGSizeMake(320, 480));
  // 480 / 1.1566 is about 415.01; the next check asks for exactly that division done in double and
  // narrowed to float.
  EXPECT_NEAR(director()->getZEye(), 415.01f, 0.01f);
  EXPECT_EQ(director()->getZEye(), static_cast<float>(480 / static_cast<double>(1.1566f)));

  // Doubling the scale factor leaves winSize at 320 x 480 points and doubles winSizeInPixels to
  // 640 x 960.
  director()->setContentScaleFactor(2);
  EXPECT_EQ(ccContentScaleFactor, 2.0);
  EXPECT_EQ(director()->winSize(), CGSizeMake(320, 480));
  EXPECT_EQ(director()->winSizeInPixels(), CGSizeMake(640, 960));
  EXPECT_FALSE(director()->isPaused());
  EXPECT_EQ(director()->runningScene(), nullptr);

  expectAssertion([] { new CCDirectorTimer(); }, "Attempted to allocate a second instance of a singleton.");
}

TEST_F(Director, SceneChangesTakeEffectInTheNextFrame) {
  RecordingScene* a = RecordingScene::make("A", &log);
  RecordingScene* b = RecordingScene::make("B", &log);
  RecordingScene* c = RecordingScene::make("C", &log);

  // Running the first scene logs nothing until a frame is drawn, which then enters the scene and
  // finishes its entry.
  director()->runWithScene(a);
  EXPECT_EQ(take(), "");
  frame();
  EXPECT_EQ(take(), "A.enter A.finish");
  EXPECT_EQ(director()->runningScene(), a);

  director()->replaceScene(b);
  EXPECT_EQ(director()->runningScene(), a);
  frame();
  EXPECT_EQ(take(), "A.exit A.cleanup B.enter B.finish");
  EXPECT_EQ(stack(), (std::vector<CCScene*>{b}));

  // Pushing exits B without cleanup and keeps it on the stack under C; popping later cleans up C
  // and enters B again.
  director()->pushScene(c);
  frame();
  EXPECT_EQ(take(), "B.exit C.enter C.finish") << "a pushed-over scene keeps its actions and timers";
  EXPECT_EQ(stack(), (std::vector<CCScene*>{b, c}));

  director()->popScene();
  frame();
  EXPECT_EQ(take(), "C.exit C.cleanup B.enter B.finish");
  EXPECT_EQ(stack(), (std::vector<CCScene*>{b}));

  // Replace then push in one frame: only the last named scene is switched to, and the push cleared the cleanup.
  RecordingScene* d = RecordingScene::make("D", &log);
  RecordingScene* e = RecordingScene::make("E", &log);
  // The push comes last, so E is switched to with B exited but not cleaned up, while D stays under
  // E without ever being entered.
  director()->replaceScene(d);
  director()->pushScene(e);
  EXPECT_FALSE(director()->sendCleanupToScene());
  frame();
  EXPECT_EQ(take(), "B.exit E.enter E.finish");
  EXPECT_EQ(stack(), (std::vector<CCScene*>{d, e}));
  EXPECT_FALSE(d->isRunning());
}

TEST_F(Director, TransitionsEnterAndExitTheScenesTheyReplace) {
  RecordingScene* a = RecordingScene::make("A", &log);
  director()->runWithScene(a);
  frame();
  take();

  // The transition is entered; the scene it replaces is left to it.
  director()->replaceScene(RecordingScene::make("T", &log, true));
  frame();
  EXPECT_EQ(take(), "T.enter T.finish");
  EXPECT_TRUE(a->isRunning());

  // A transition replacing a transition: neither is exited or entered here.
  director()->replaceScene(RecordingScene::make("U", &log, true));
  frame();
  EXPECT_EQ(take(), "");

  // The incoming scene is entered by the transition's finish, not by the switch.
  director()->replaceScene(RecordingScene::make("B", &log));
  frame();
  EXPECT_EQ(take(), "U.exit U.cleanup");
}

TEST_F(Director, PoppingTheLastSceneEndsTheEngine) {
  // Holding references keeps the old singletons alive, so the inequality checks below cannot pass
  // or fail just because a freed address was reused.
  os::Ref<CCScheduler> oldScheduler(CCScheduler::sharedScheduler());
  os::Ref<CCActionManager> oldManager(CCActionManager::sharedManager());
  os::Ref<CCAnimationCache> oldAnimations(CCAnimationCache::sharedAnimationCache());
  os::Ref<CCSpriteFrameCache> oldFrames(CCSpriteFrameCache::sharedSpriteFrameCache());
  os::Ref<CCTextureCache> oldTextures(CCTextureCache::sharedTextureCache());
  Ticker* ticker = os::create<Ticker>([](Ticker*) { return true; });
  CCTouchDispatcher::sharedDispatcher()->addStandardDelegate(CCLayer::node(), 0);

  director()->runWithScene(RecordingScene::make("A", &log));
  frame();
  take();
  auto* timer = static_cast<CCDirectorTimer*>(director());
  EXPECT_TRUE(timer->isAnimating());

  // Popping the only scene ends the engine at once: it exits and cleans up the scene, stops the
  // animation, replaces the scheduler, action manager and caches, and clears the touch handlers.
  director()->popScene();
  EXPECT_EQ(take(), "A.exit A.cleanup") << "ending does not wait for the next frame";
  EXPECT_EQ(director()->runningScene(), nullptr);
  EXPECT_TRUE(stack().empty());
  EXPECT_FALSE(timer->isAnimating());
  EXPECT_NE(CCScheduler::sharedScheduler(), oldScheduler.get());
  EXPECT_NE(CCActionManager::sharedManager(), oldManager.get());
  EXPECT_NE(CCAnimationCache::sharedAnimationCache(), oldAnimations.get());
  EXPECT_NE(CCSpriteFrameCache::sharedSpriteFrameCache(), oldFrames.get());
  EXPECT_NE(CCTextureCache::sharedTextureCache(), oldTextures.get());
  EXPECT_EQ(CCTouchDispatcher::sharedDispatcher()->standardHandlers()->count(), 0u);

  // Frames drawn by hand afterwards tick the fresh scheduler (a timer's first tick only starts it) and draw nothing.
  CCScheduler::sharedScheduler()->scheduleSelector(OS_SELECTOR(Ticker, tick), ticker, 0, false);
  frame();
  frame();
  EXPECT_EQ(ticker->count, 1);
  EXPECT_EQ(take(), "");
}

TEST_F(Director, SceneArgumentsAreChecked) {
  RecordingScene* a = RecordingScene::make("A", &log);
  expectAssertion([&] { director()->runWithScene(nullptr); }, "Argument must be non-nil");
  expectAssertion([&] { director()->pushScene(nullptr); }, "Argument must be non-nil");
  expectAssertion([&] { director()->replaceScene(nullptr); }, "Argument must be non-nil");
  expectAssertion([&] { director()->popScene(); }, "A running Scene is needed");
  // Nothing on the stack to replace.
  expectAssertion([&] { director()->replaceScene(a); }, "A scene must be running or pushed before replaceScene");
  EXPECT_TRUE(stack().empty());
  expectAssertion([&] { director()->setOpenGLView(nullptr); }, "OpenGLView must be non-nil");
  expectAssertion([&] { director()->setGLDefaultValues(); }, "openGLView_ must be initialized");

  // Once a scene is running, runWithScene asserts instead of changing it.
  director()->runWithScene(a);
  frame();
  expectAssertion([&] { director()->runWithScene(RecordingScene::make("B", &log)); },
                  "You can't run an scene if another Scene is running. Use replaceScene or pushScene instead");
  expectAssertion([] { CCDirector::setDirectorType(9); }, "Unknown director type");
}

TEST_F(Director, DeltaTimeIsTheClockStepAndNeverNegative) {
  director()->runWithScene(RecordingScene::make("A", &log));  // starts the loop: the clock is read here
  struct Step {
    double advance;
    bool zeroNext;
    float dt;
  };
  const Step steps[] = {
      {0.5, false, 0.5f},
      {0.25, false, 0.25f},
      {-3, false, 0},           // a clock stepping back
      {0.125, false, 0.125f},   // measured from the stepped-back time
      {0.25, true, 0},          // after a significant time change
      {0.0625, false, 0.0625f},
      {120, false, 120},        // a long stall is one long step
  };
  // Each step advances the clock and draws one frame: a step back gives 0, the next delta is
  // measured from the earlier time, setNextDeltaTimeZero gives 0 once and the flag is cleared
  // after that frame, and a 120-second step is reported as it is.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.advance);
    if (s.zeroNext) director()->setNextDeltaTimeZero(true);
    frame(s.advance);
    EXPECT_FLOAT_EQ(director()->deltaTime(), s.dt);
    EXPECT_FALSE(director()->nextDeltaTimeZero());
  }
}

TEST_F(Director, PauseHoldsTheSchedulerAndResumeStartsTimeAfresh) {
  Ticker* ticker = os::create<Ticker>([](Ticker*) { return true; });
  CCScheduler::sharedScheduler()->scheduleSelector(OS_SELECTOR(Ticker, tick), ticker, 0, false);
  director()->setAnimationInterval(1.0 / 30);
  director()->runWithScene(RecordingScene::make("A", &log));
  frame();  // a timer's first tick only starts it
  frame();
  EXPECT_EQ(ticker->count, 1);

  // Pausing sets the interval to 0.25 and saves 1/30; the second pause leaves the saved value
  // alone, so resume restores 1/30.
  director()->pause();
  director()->pause();  // the first saved interval stays
  EXPECT_TRUE(director()->isPaused());
  EXPECT_EQ(director()->animationInterval(), 0.25);
  uint64_t frames = director()->totalFrames();
  frame(5);
  frame(5);
  EXPECT_EQ(director()->totalFrames(), frames + 2) << "frames still draw";
  EXPECT_EQ(ticker->count, 1) << "but the scheduler stands still";

  director()->resume();
  EXPECT_EQ(director()->animationInterval(), 1.0 / 30);
  EXPECT_FALSE(director()->isPaused());
  // The first frame after resume gives the ticker a delta of 0, so the ten paused seconds are
  // never handed to the scheduler.
  frame(0);
  EXPECT_EQ(ticker->count, 2);
  EXPECT_EQ(ticker->last, 0.0f) << "the paused time does not count";
  frame(0.125);
  EXPECT_FLOAT_EQ(ticker->last, 0.125f);
  director()->resume();  // not paused: nothing
  EXPECT_EQ(director()->animationInterval(), 1.0 / 30);
}

TEST_F(Director, FramesPerSecondTextChangesAfterATenthOfASecond) {
  // The fixture's director is purged and the FPSDirector created here becomes the shared one, so
  // frame() draws through it.
  CCDirector::purgeSharedDirector();
  auto* fps = os::createOwned<FPSDirector>();  // the director now; the fixture's purge releases it
  fps->reshapeProjection(CGSizeMake(320, 480));
  fps->setDisplayFPS(true);
  fps->runWithScene(RecordingScene::make("A", &log));
  // After two 0.05 steps the elapsed 0.1 is not over 0.1, so no text is shown; the third step
  // makes 0.15 over 3 frames, which is 20.0. Three 0.04 steps then make 0.12 over 3 frames, which
  // is 25.0.
  frame(0.05);
  frame(0.05);
  EXPECT_TRUE(fps->texts.empty()) << "0.1 s is not more than 0.1 s";
  frame(0.05);
  EXPECT_EQ(fps->texts, (std::vector<std::string>{"20.0"}));
  frame(0.04);
  frame(0.04);
  frame(0.04);
  EXPECT_EQ(fps->texts.size(), 2u);
  EXPECT_EQ(fps->texts.back(), "25.0");
  EXPECT_EQ(fps->totalFrames(), 6u);
}

TEST(BlockSupport, BlocksStandInAsSelectorTargets) {
  os::AutoreleasePool pool;
  os::Object* seen = nullptr;
  int calls = 0;
  // The block records the sender it is called with and counts its calls.
  CCBlock* block = CCBlock::blockWithBlock([&](os::Object* sender) {
    seen = sender;
    ++calls;
  });
  CCBlock* sender = CCBlock::blockWithBlock(nullptr);
  // The selector with a sender passes it through to the block; the one without a sender calls the
  // block with nullptr, so seen is reset.
  OS_SELECTOR(CCBlock, ccCallbackBlockWithSender).invoke(block, sender);
  EXPECT_EQ(seen, sender);
  OS_SELECTOR(CCBlock, ccCallbackBlock).invoke(block);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(calls, 2);
  // A block made from nullptr can still be called, and the call has no effect.
  sender->ccCallbackBlock();  // an empty block does nothing
}

}  // namespace
