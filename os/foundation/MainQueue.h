#pragma once
// The main queue: work handed to the main thread, run by the frame loop between frames. Any thread may post;
// tasks run only on the thread that pumps the queue (runPending or drain). Delays are measured on the main clock
// (os/foundation/Clock.h), so a FakeClock moves delayed work forward in tests.
//
// Order: by due time, and in posting order among tasks due at the same time. A task posted while the queue is
// being pumped waits for the next runPending, as work handed to the main queue waits for the next turn of the
// run loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace os {

class MainQueue {
 public:
  using Task = std::function<void()>;

  static MainQueue& shared();

  void post(Task task);
  // Runs no earlier than `seconds` (negative counts as 0) after now on the main clock.
  void postAfter(double seconds, Task task);

  // Runs the tasks that are due now and were posted before this call; answers how many ran.
  size_t runPending();
  // Runs due tasks, including those they post, until none is due; answers how many ran. Stops after `maxRounds`
  // passes so that a task that keeps posting itself cannot hang the caller.
  size_t drain(size_t maxRounds = 1000);

  size_t pendingCount() const;
  // The main-clock time at which the earliest task is due; +infinity when there is none.
  double nextDueTime() const;
  // Drops every task (tests).
  void clear();

  // Whether the caller runs on the process's main thread.
  static bool isMainThread();

 private:
  using Key = std::pair<double, uint64_t>;  // due time, posting sequence
  mutable std::mutex mutex_;
  std::map<Key, Task> tasks_;
  uint64_t nextSequence_ = 0;
};

// Shorthands for MainQueue::shared().post / postAfter.
inline void dispatchMain(MainQueue::Task task) { MainQueue::shared().post(std::move(task)); }
inline void dispatchMainAfter(double seconds, MainQueue::Task task) {
  MainQueue::shared().postAfter(seconds, std::move(task));
}

}  // namespace os
