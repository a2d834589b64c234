/*
 * Checks the main RunLoop, driven by a FakeClock that starts at 50 s and is installed as the main
 * clock. Timers stay on a fixed grid, display links fire every nth refresh, and late links come
 * after the others. Callbacks may change the loop while it fires, and runOnce serves input, timers
 * and main-queue tasks in a set order. TearDown resets the process-wide loop, clears the main
 * queue and removes the fake clock so the next test starts empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"

namespace {

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override { os::setMainClock(&clock); }
  void TearDown() override {
    loop().reset();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  static os::RunLoop& loop() { return os::RunLoop::main(); }
  // Starting at 50 rather than 0 makes due times absolute, such as 50.25 for a 0.25 s timer.
  os::FakeClock clock{50};
  std::vector<std::string> log;
};

// The timer is due at 50.25. Nothing fires at 50.2, and one firing happens at 50.25. After moving
// to 51.25, four due times (50.5 to 51.25) have passed, yet the timer fires once and its next due
// time is 51.5.
TEST_F(RunLoop, TimersFireOnTheirGridAndSkipWhatTheyMissed) {
  int fired = 0;
  os::RunLoop::Id timer = loop().addTimer(0.25, [&] { ++fired; });
  EXPECT_TRUE(loop().isValid(timer));
  EXPECT_DOUBLE_EQ(loop().nextTimerDue(), 50.25);
  clock.advance(0.2);
  EXPECT_EQ(loop().fireDueTimers(), 0u);
  clock.advance(0.05);
  EXPECT_EQ(loop().fireDueTimers(), 1u);
  clock.advance(1.0);  // four due times passed: one firing, the next on the grid
  EXPECT_EQ(loop().fireDueTimers(), 1u);
  EXPECT_DOUBLE_EQ(loop().nextTimerDue(), 51.5);
  EXPECT_EQ(fired, 2);

  // Sixtieths added one by one fire a sixtieth timer every time, however the sums round.
  loop().invalidate(timer);
  EXPECT_FALSE(loop().isValid(timer));
  fired = 0;
  // Adding 1/60 six hundred times can land a hair before a due time; every one of the 600 advances
  // must still fire.
  loop().addTimer(1.0 / 60, [&] { ++fired; });
  for (int i = 0; i < 600; ++i) {
    clock.advance(1.0 / 60);
    loop().fireDueTimers();
  }
  EXPECT_EQ(fired, 600);
}

TEST_F(RunLoop, DisplayLinksFireOnEveryNthRefresh) {
  int every = 0, fifteenth = 0, zero = 0;
  loop().addDisplayLink(1, [&] { ++every; });
  os::RunLoop::Id slow = loop().addDisplayLink(15, [&] { ++fifteenth; });
  loop().addDisplayLink(0, [&] { ++zero; });  // counts as 1
  for (int i = 0; i < 30; ++i) loop().displayRefresh();
  EXPECT_EQ(every, 30);
  EXPECT_EQ(zero, 30);
  // An interval of 15 over 30 refreshes fires twice.
  EXPECT_EQ(fifteenth, 2);
  loop().invalidate(slow);
  EXPECT_TRUE(loop().hasDisplayLinks());
  // The remaining links keep hasDisplayLinks true; with no timers left, nextTimerDue is infinity.
  EXPECT_EQ(loop().nextTimerDue(), std::numeric_limits<double>::infinity());
}

TEST_F(RunLoop, LateLinksFireAfterTheOthersOfTheSameRefresh) {
  uint64_t before = loop().refreshCount();
  // Added first, the late link still logs after the ordinary one. During a refresh, refreshCount
  // already includes that refresh, so the first pass logs 1.
  loop().addLateDisplayLink(1, [&] { log.push_back("late " + std::to_string(loop().refreshCount() - before)); });
  loop().addDisplayLink(1, [&] { log.push_back("link " + std::to_string(loop().refreshCount() - before)); });
  loop().displayRefresh();
  loop().displayRefresh();
  EXPECT_EQ(log, (std::vector<std::string>{"link 1", "late 1", "link 2", "late 2"}));
}

TEST_F(RunLoop, CallbacksMayChangeTheLoopWhileItFires) {
  os::RunLoop::Id second = 0, self = 0;
  self = loop().addDisplayLink(1, [&] {
    log.push_back("first");
    loop().invalidate(self);    // itself: it finishes this call
    loop().invalidate(second);  // a later one: it does not fire in this pass
    loop().addDisplayLink(1, [&] { log.push_back("added"); });
  });
  second = loop().addDisplayLink(1, [&] { log.push_back("second"); });
  loop().displayRefresh();
  loop().displayRefresh();
  // The link added during the first refresh fires only from the second one, and by then first and
  // second are both gone.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST_F(RunLoop, OnePassHandlesOneKindOfSource) {
  int events = 2;
  loop().setInputSource([&] {
    if (events == 0) return false;
    --events;
    log.push_back("event");
    return true;
  });
  loop().addTimer(1, [&] { log.push_back("timer"); });
  os::dispatchMain([&] { log.push_back("task"); });
  clock.advance(1);
  // runOnce returns true while it did something. The log shows both input events handled first,
  // then the due timer, then the queued task.
  while (loop().runOnce()) {
  }
  EXPECT_EQ(log, (std::vector<std::string>{"event", "event", "timer", "task"}));

  std::vector<double> slept;
  // The sleeper hook receives the requested duration, 0.25 s, so no real sleep is needed.
  loop().setSleeper([&](double s) { slept.push_back(s); });
  loop().sleep(0.25);
  EXPECT_EQ(slept, (std::vector<double>{0.25}));
}

}  // namespace
