#include "os/foundation/MainQueue.h"

#include <limits>
#include <thread>

#include "os/foundation/Clock.h"

namespace os {

namespace {
// Static initialisation runs on the main thread before main().
const std::thread::id kMainThread = std::this_thread::get_id();
}  // namespace

MainQueue& MainQueue::shared() {
  static MainQueue* queue = new MainQueue();  // never destroyed: other threads may still post at exit
  return *queue;
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == kMainThread; }

void MainQueue::post(Task task) { postAfter(0, std::move(task)); }

void MainQueue::postAfter(double seconds, Task task) {
  if (!task) return;
  if (!(seconds > 0)) seconds = 0;
  double due = mainClock().now() + seconds;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.emplace(Key{due, nextSequence_++}, std::move(task));
}

size_t MainQueue::runPending() {
  double now = mainClock().now();
  uint64_t limit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limit = nextSequence_;
  }
  size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Tasks posted during this pass sort after every task that was already due (their due time is at least
      // `now` and their sequence is higher), so the first such task ends the pass.
      auto it = tasks_.begin();
      if (it == tasks_.end() || it->first.first > now || it->first.second >= limit) break;
      task = std::move(it->second);
      tasks_.erase(it);
    }
    task();
    ++ran;
  }
  return ran;
}

size_t MainQueue::drain(size_t maxRounds) {
  size_t total = 0;
  for (size_t round = 0; round < maxRounds; ++round) {
    size_t ran = runPending();
    if (ran == 0) break;
    total += ran;
  }
  return total;
}

size_t MainQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

double MainQueue::nextDueTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty() ? std::numeric_limits<double>::infinity() : tasks_.begin()->first.first;
}

void MainQueue::clear() {
  std::map<Key, Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
  // Destroyed outside the lock: a task's captures may post in their destructors.
}

}  // namespace os
