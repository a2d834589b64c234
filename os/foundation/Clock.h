#pragma once
// Time sources. The main clock measures frame times and delayed main-queue work: monotonic seconds from an
// arbitrary start. Tests and the headless runner install a FakeClock and move it by hand. The wall clock gives
// dates (seconds since 1970) and can be replaced the same way.

#include <atomic>

#include "os/foundation/Value.h"

namespace os {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

// Monotonic time of the machine.
class SystemClock final : public Clock {
 public:
  double now() const override;
};

// Monotonic time of the machine that goes on while the machine sleeps (suspended, then resumed): the time that
// passed for everyone else meanwhile. Like SystemClock, it never jumps when the date is set.
class BootClock final : public Clock {
 public:
  double now() const override;
};

// Time that moves only when told; safe to read from any thread.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start = 0) : now_(start) {}
  double now() const override { return now_.load(); }
  void advance(double seconds) {
    double old = now_.load();
    while (!now_.compare_exchange_weak(old, old + seconds)) {
    }
  }
  void set(double seconds) { now_.store(seconds); }

 private:
  std::atomic<double> now_;
};

// The clock of the frame loop and the main queue. setMainClock(nullptr) returns to the system clock; the caller
// keeps the clock it installs alive while it is installed.
Clock& mainClock();
void setMainClock(Clock* clock);

// The clock on which time that passed for others is measured (how long a peer has had): the installed main clock
// where one is installed (tests, headless runs), else the machine's BootClock. Never the date.
Clock& elapsedClock();

// The current date: the system's real time, or the installed wall clock's now() read as seconds since 1970.
Date currentDate();
void setWallClock(Clock* clock);

}  // namespace os
