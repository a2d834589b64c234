#include <gtest/gtest.h>

#include "os/foundation/Clock.h"

namespace {

TEST(ElapsedClock, IsTheInstalledMainClockElseTheMachinesClockThatCountsSleepAndNeverTheDate) {
  os::FakeClock main{42};
  os::FakeClock date{1.8e9};
  os::setWallClock(&date);
  os::setMainClock(&main);
  EXPECT_EQ(&os::elapsedClock(), &main);
  date.advance(3600);  // a date set forward moves nothing
  EXPECT_EQ(os::elapsedClock().now(), 42);
  os::setMainClock(nullptr);
  // Without an installed clock: the machine's, which has run at least as long as the monotonic clock (it also
  // counts the time the machine slept), and is no date.
  double monotonic = os::SystemClock().now();
  double elapsed = os::elapsedClock().now();
  EXPECT_GE(elapsed, monotonic);
  EXPECT_LT(elapsed, 1e9);
  EXPECT_LE(elapsed, os::BootClock().now());
  os::setWallClock(nullptr);
}

}  // namespace
