/*
 * Tests the four platform director kinds (display link, timer, fast main loop and threaded main
 * loop), along with orientation conversion, content-scale changes and the choice of director type.
 * The fixture swaps in a fake clock and makes the run loop's sleeper record each requested sleep,
 * move the clock on by it and call an optional hook, so loops that sleep never really wait and a
 * test can stop one after a set number of sleeps. use<T>() purges the current director so
 * T::sharedDirector builds that kind, sized to 320 x 480 points. FrameScene counts scheduler
 * ticks, can run a callback on each one, and records the thread that drew it, which the threaded
 * test checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/CCScene.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/CCDirectorFast.h"
#include "engine/platform/CCDirectorFastThreaded.h"
#include "engine/platform/CCDirectorTimer.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;

// A scene that calls back on every frame's scheduler tick and remembers the thread that drew it.
class FrameScene : public CCScene {
 public:
  static FrameScene* make(std::function<void()> onTick = nullptr) {
    return os::create<FrameScene>([&](FrameScene* s) {
      s->onTick_ = std::move(onTick);
      return s->init();
    });
  }
  void onEnter() override {
    CCScene::onEnter();
    // Updates are scheduled on entering the running scene, so ticks count only frames drawn while
    // the scene runs.
    scheduleUpdate();
  }
  void update(float) override {
    ++ticks;
    if (onTick_) onTick_();
  }
  void visit() override {
    drawnOn = std::this_thread::get_id();
    CCScene::visit();
  }
  int ticks = 0;
  std::thread::id drawnOn;

 private:
  std::function<void()> onTick_;
};

struct CountingProjection : os::Object, CCProjectionProtocol {
  void updateProjection() override { ++count; }
  int count = 0;
};

// Each test makes the director of the kind it needs; time is a fake clock and sleeping moves it.
class PlatformDirector : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    savedProfile = os::currentDeviceProfile();
    os::setMainClock(&clock);
    // Each sleep moves the fake clock forward by the requested time, so timers and intervals see
    // that time pass at once.
    os::RunLoop::main().setSleeper([this](double s) {
      sleeps.push_back(s);
      clock.advance(s);
      if (onSleep) onSleep();
    });
    EngineTest::SetUp();
  }
  void TearDown() override {
    EngineTest::TearDown();
    os::RunLoop::main().reset();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
    os::setCurrentDeviceProfile(savedProfile);
  }
  // Replaces the fixture's director by one of type T.
  template <class T>
  T* use() {
    CCDirector::purgeSharedDirector();
    // sharedDirector returns the base type; the purge just above makes sure it is a T.
    auto* director = static_cast<T*>(T::sharedDirector());
    director->reshapeProjection(CGSizeMake(320, 480));
    return director;
  }
  CCDirectorIOS* ios() { return static_cast<CCDirectorIOS*>(CCDirector::sharedDirector()); }

  os::DeviceProfile savedProfile;
  os::FakeClock clock{10};
  std::vector<double> sleeps;
  std::function<void()> onSleep;
};

TEST_F(PlatformDirector, ConvertsBetweenUIAndGLPointsPerOrientation) {
  struct Case {
    int32_t orientation;
    CGSize winSize;
    CGPoint ui, gl;          // convertToGL(ui) == gl
    CGPoint glIn, uiOut;     // convertToUI(glIn) == uiOut
  };
  // With a 320 x 480 window, orientation 1 maps y to 480 - y (20 gives 460) and 2 maps x to 320 -
  // x (10 gives 310). Orientation 3 swaps x and y, and 4 both swaps and subtracts: (10, 20) gives
  // (480 - 20, 320 - 10) = (460, 310). Going back, 480 - 460.7 = 19.3 comes out as 19, and an
  // unknown orientation gives (0, 0).
  const Case cases[] = {
      {1, {320, 480}, {10, 20}, {10, 460}, {10, 460.7}, {10, 19}},
      {2, {320, 480}, {10, 20}, {310, 20}, {10.7, 20}, {309, 20}},
      {3, {480, 320}, {10, 20}, {20, 10}, {20, 10}, {10, 20}},
      {4, {480, 320}, {10, 20}, {460, 310}, {10, 20}, {300, 470}},
      {7, {320, 480}, {10, 20}, {0, 0}, {10, 20}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    vardle::test::LogCapture capture;
    ios()->setDeviceOrientation(c.orientation);
    EXPECT_EQ(ios()->deviceOrientation(), c.orientation);
    // Only orientations above 4 log the unknown-orientation message.
    EXPECT_EQ(capture.contains("Director: Unknown device orientation"), c.orientation > 4);
    EXPECT_EQ(ios()->convertToGL(c.ui), c.gl);
    EXPECT_EQ(ios()->convertToUI(c.glIn), c.uiOut);
    EXPECT_EQ(ios()->winSize(), c.winSize);
    setScale(2);
    EXPECT_EQ(ios()->winSizeInPixels(), CGSizeMake(c.winSize.width * 2, c.winSize.height * 2));
    // The display size is 320 x 480 points times 2 in every orientation, unlike winSizeInPixels,
    // which follows the swapped window.
    EXPECT_EQ(ios()->displaySizeInPixels(), CGSizeMake(640, 960)) << "never swapped";
    setScale(1);
  }
  // The differences are rounded to single precision on the way to GL.
  ios()->setDeviceOrientation(1);
  // Only y goes through a subtraction in single precision; x passes through unchanged, so 0.1
  // stays exact.
  EXPECT_EQ(ios()->convertToGL(CGPointMake(0.1, 0.1)).y, static_cast<double>(static_cast<float>(480 - 0.1)));
  EXPECT_EQ(ios()->convertToGL(CGPointMake(0.1, 0.1)).x, 0.1);
}

TEST_F(PlatformDirector, ContentScaleChangesReapplyTheProjectionOnlyWhenTheyChangeSomething) {
  CountingProjection* projection = os::create<CountingProjection>([](CountingProjection*) { return true; });
  ios()->setProjectionDelegate(projection);
  // Choosing the custom projection calls the delegate once.
  ios()->setProjection(kCCDirectorProjectionCustom);
  EXPECT_EQ(projection->count, 1);
  EXPECT_EQ(ios()->projection(), kCCDirectorProjectionCustom);

  // Scale 1 is already the scale, so the projection is not reapplied; moving to 2 reapplies it
  // once.
  ios()->setContentScaleFactor(1);
  EXPECT_EQ(projection->count, 1);
  ios()->setContentScaleFactor(2);
  EXPECT_EQ(projection->count, 2);
  EXPECT_EQ(ios()->winSizeInPixels(), CGSizeMake(640, 960));
  EXPECT_TRUE(ios()->enableRetinaDisplay(true)) << "already on";
  EXPECT_EQ(projection->count, 2);
  // There is no view, so turning high resolution off fails and the scale stays 2.
  EXPECT_FALSE(ios()->enableRetinaDisplay(false)) << "no view to scale";
  EXPECT_EQ(ccContentScaleFactor, 2.0);

  // Unknown kinds only record the kind.
  ios()->setProjection(7);
  EXPECT_EQ(ios()->projection(), 7);
  EXPECT_EQ(projection->count, 2);
}

TEST_F(PlatformDirector, TheFirstDirectorTypeStays) {
  os::DeviceProfile old = savedProfile;
  old.systemVersion = "3.0.1";
  os::setCurrentDeviceProfile(old);
  CCDirector::purgeSharedDirector();
  // System 3.0.1 is too old for a display link, so only the timer kind is accepted.
  EXPECT_FALSE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
  EXPECT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeNSTimer));
  EXPECT_NE(dynamic_cast<CCDirectorTimer*>(CCDirector::sharedDirector()), nullptr);

  // Packed, 3.10 is (3 << 24) + (10 << 16), which is above (3 << 24) + (1 << 16) for 3.1.
  old.systemVersion = "3.10";  // above 3.1 when compared as numbers
  os::setCurrentDeviceProfile(old);
  CCDirector::purgeSharedDirector();
  EXPECT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
  // The call reports success but keeps the director already built, which is still a display link.
  EXPECT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeNSTimer));
  EXPECT_NE(dynamic_cast<CCDirectorDisplayLink*>(CCDirector::sharedDirector()), nullptr);

  struct Kind {
    int32_t type;
    std::function<bool(CCDirector*)> is;
  };
  const Kind kinds[] = {
      {kCCDirectorTypeMainLoop, [](CCDirector* d) { return dynamic_cast<CCDirectorFast*>(d) != nullptr; }},
      {kCCDirectorTypeThreadMainLoop,
       [](CCDirector* d) { return dynamic_cast<CCDirectorFastThreaded*>(d) != nullptr; }},
  };
  for (const Kind& k : kinds) {
    CCDirector::purgeSharedDirector();
    EXPECT_TRUE(CCDirector::setDirectorType(k.type));
    EXPECT_TRUE(k.is(CCDirector::sharedDirector())) << k.type;
    EXPECT_EQ(ccContentScaleFactor, 1.0);
    // Both main-loop kinds record the thread that created them, here the test's thread.
    EXPECT_EQ(CCDirector::sharedDirector()->runningThread(), std::this_thread::get_id());
  }
}

TEST_F(PlatformDirector, DisplayLinkDrawsEveryNthRefresh) {
  auto* director = use<CCDirectorDisplayLink>();
  os::RunLoop& loop = os::RunLoop::main();
  director->runWithScene(FrameScene::make());
  EXPECT_EQ(director->frameInterval(), 1);
  // runWithScene has already started the animation, so a second start must assert.
  expectAssertion([&] { director->startAnimation(); }, "displayLink must be nil. Calling startAnimation twice?");
  for (int i = 0; i < 3; ++i) loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 3u);

  director->pause();
  // Paused, the director asks for 0.25 s, which is 15 refreshes at 60 Hz: 14 refreshes draw
  // nothing and the 15th draws one frame.
  EXPECT_EQ(director->frameInterval(), 15);
  for (int i = 0; i < 14; ++i) loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 3u);
  loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 4u);
  director->resume();
  EXPECT_EQ(director->frameInterval(), 1);
  loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 5u);

  // Stopped, a new interval is only stored; the next start uses it.
  director->stopAnimation();
  loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 5u);
  director->setAnimationInterval(1.0 / 30);
  EXPECT_FALSE(director->isAnimating());
  director->startAnimation();
  // 1/30 s is two 60 Hz refreshes, so the two refreshes below draw one frame.
  EXPECT_EQ(director->frameInterval(), 2);
  loop.displayRefresh();
  loop.displayRefresh();
  EXPECT_EQ(director->totalFrames(), 6u);
}

TEST_F(PlatformDirector, TimerDrawsAtTheIntervalOfTheClock) {
  auto* director = use<CCDirectorTimer>();
  os::RunLoop& loop = os::RunLoop::main();
  FrameScene* scene = FrameScene::make();
  director->runWithScene(scene);
  expectAssertion([&] { director->startAnimation(); }, "animationTimer must be nil. Calling startAnimation twice?");
  // No time has passed since the timer started, so nothing is due yet.
  loop.fireDueTimers();
  EXPECT_EQ(director->totalFrames(), 0u);
  for (int i = 0; i < 4; ++i) {
    clock.advance(1.0 / 60);
    loop.fireDueTimers();
  }
  EXPECT_EQ(director->totalFrames(), 4u);
  EXPECT_NEAR(director->deltaTime(), 1.0 / 60, 1e-6);

  director->setAnimationInterval(0.25);  // restarts the running timer
  // 0.2 s is short of the new 0.25 s interval; after 0.05 s more it comes due, and deltaTime shows
  // the whole 0.25 s.
  clock.advance(0.2);
  loop.fireDueTimers();
  EXPECT_EQ(director->totalFrames(), 4u);
  clock.advance(0.05);
  loop.fireDueTimers();
  EXPECT_EQ(director->totalFrames(), 5u);
  EXPECT_NEAR(director->deltaTime(), 0.25, 1e-6);
}

TEST_F(PlatformDirector, FastLoopDrawsWithoutReturningUntilStopped) {
  auto* director = use<CCDirectorFast>();
  FrameScene* scene = FrameScene::make([] {
    auto* fast = static_cast<CCDirectorFast*>(CCDirector::sharedDirector());
    // Stops the loop from inside a tick: the check sees 4 during the fifth frame, which still
    // finishes, so the run ends at 5 frames.
    if (fast->totalFrames() == 4) fast->stopAnimation();
  });
  int handled = 0;
  // The source reports an event on every other call, and handled counts every call.
  os::RunLoop::main().setInputSource([&] { return handled++ % 2 == 0; });  // an event now and then
  director->runWithScene(scene);
  expectAssertion([&] { director->startAnimation(); }, "isRunning must be NO. Calling startAnimation twice?");
  EXPECT_EQ(director->totalFrames(), 0u) << "the loop starts from the main queue";
  // Running the queued start runs the whole loop on this thread until it stops.
  os::MainQueue::shared().runPending();
  EXPECT_EQ(director->totalFrames(), 5u);
  EXPECT_FALSE(director->isRunning());
  EXPECT_GT(handled, 5) << "pending sources are drained between frames";
  // At the default interval the loop never sleeps.
  EXPECT_TRUE(sleeps.empty());

  // Paused, it asks for the 0.25 s interval it cannot keep, and sleeps instead.
  vardle::test::LogCapture capture;
  director->pause();
  EXPECT_TRUE(capture.contains("FastDirectory doesn't support setAnimationInterval, yet"));
  EXPECT_EQ(director->animationInterval(), 1.0 / 60);
  // Stopping on the third sleep allows three paused frames, one per sleep, taking the count from 5
  // to 8.
  onSleep = [&] {
    if (sleeps.size() == 3) director->stopAnimation();
  };
  director->startAnimation();
  os::MainQueue::shared().runPending();
  EXPECT_EQ(sleeps, (std::vector<double>{0.25, 0.25, 0.25}));
  EXPECT_EQ(director->totalFrames(), 8u);
  EXPECT_EQ(scene->ticks, 4) << "the scene ticks from its second frame, and not while paused";
}

TEST_F(PlatformDirector, ThreadedLoopHasTheMainThreadDrawEachFrame) {
  auto* director = use<CCDirectorFastThreaded>();
  FrameScene* scene = FrameScene::make();
  director->runWithScene(scene);
  expectAssertion([&] { director->startAnimation(); }, "isRunning must be NO. Calling startAnimation twice?");
  // A separate thread paces these frames, so the wait uses real time and is bounded so a hung loop
  // fails instead of blocking.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (director->totalFrames() < 3 && std::chrono::steady_clock::now() < deadline) {
    // Yielding when nothing is queued gives the pacing thread time to post the next frame.
    if (os::MainQueue::shared().runPending() == 0) std::this_thread::yield();
  }
  director->stopAnimation();
  EXPECT_GE(director->totalFrames(), 3u);
  EXPECT_EQ(scene->drawnOn, std::this_thread::get_id());
  EXPECT_FALSE(director->isRunning());
  // A frame asked for before the stop draws nothing now.
  uint64_t frames = director->totalFrames();
  // Frame requests posted before the stop still run from the queue but draw nothing.
  os::MainQueue::shared().runPending();
  EXPECT_EQ(director->totalFrames(), frames);

  vardle::test::LogCapture capture;
  director->setAnimationInterval(0.5);
  EXPECT_TRUE(capture.contains("FastDirector doesn't support setAnimationInterval, yet"));
  director->startAnimation();  // a new pacing thread after a stop
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  // Waits until the new pacing thread has drawn at least one more frame.
  while (director->totalFrames() == frames && std::chrono::steady_clock::now() < deadline) {
    if (os::MainQueue::shared().runPending() == 0) std::this_thread::yield();
  }
  EXPECT_GT(director->totalFrames(), frames);
}

}  // namespace
