#pragma once

// How long a statement of a write queue's connection waits for another program's lock: the busy handler that
// WriteQueue::useShortBusyWait installs, and the marks a queue sets on its thread while it tries its writes (no
// wait, bar the start's replay) or looks whether a lock has ended (no wait at all). A quit heard by work that a quit
// stops ends any wait at once. Within the write queue only.

#include <cstdint>

namespace os::write_waits {

// While it lives, this thread tries a queue's writes: a lock is waited for only as far as WaitingSteps allows.
struct TryingWrites {
  TryingWrites();
  ~TryingWrites();
};

// A try that waits for a lock (the start's, before anything is played), for at most `milliseconds`.
struct WaitingSteps {
  explicit WaitingSteps(int milliseconds);
  ~WaitingSteps();
  int was;
};

// While it lives with `on`, this thread only looks whether another program's lock has ended: nothing waits.
struct Peeking {
  explicit Peeking(bool on);
  ~Peeking();
  bool was;
};

// The connection's busy handler; `others` is the longest wait of a statement that is no queued write, in ms.
int busyWait(void* others, int count);

// The milliseconds every connection has waited so far.
int64_t waitedMilliseconds();

// The bound on the work of a replay of kept writes (WriteQueue::setMaxReplaySteps).
int64_t maxReplaySteps();
void setMaxReplaySteps(int64_t steps);

}  // namespace os::write_waits
