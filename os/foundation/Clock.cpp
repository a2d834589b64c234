/*
 * Chooses which clock answers. An installed clock is held as an atomic pointer; where none is
 * installed, function-local static system or boot clocks answer instead. The main and elapsed
 * clocks share one installed pointer, while dates read a separate wall pointer.
 */
#include "os/foundation/Clock.h"

#include <time.h>

#include <chrono>

namespace os {

namespace {
SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}
BootClock& bootClock() {
  static BootClock clock;
  return clock;
}
std::atomic<Clock*> installedMain{nullptr};
std::atomic<Clock*> installedWall{nullptr};
}  // namespace

double SystemClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double BootClock::now() const {
  timespec at{};
  // When CLOCK_BOOTTIME cannot be read, the steady system clock answers instead.
  if (clock_gettime(CLOCK_BOOTTIME, &at) != 0) return systemClock().now();
  // Seconds and nanoseconds are joined: tv_sec 12 with tv_nsec 500000000 gives 12.5.
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
}

Clock& mainClock() {
  Clock* clock = installedMain.load();
  return clock ? *clock : systemClock();
}

void setMainClock(Clock* clock) { installedMain.store(clock); }

Clock& elapsedClock() {
  // This reads the main clock's pointer, not one of its own, so a FakeClock installed with
  // setMainClock also drives elapsed time.
  Clock* clock = installedMain.load();
  return clock ? *clock : bootClock();
}

Date currentDate() {
  if (Clock* clock = installedWall.load()) return Date{clock->now()};
  using namespace std::chrono;
  // The system clock's epoch is taken as seconds since 1970.
  return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

void setWallClock(Clock* clock) { installedWall.store(clock); }

}  // namespace os
