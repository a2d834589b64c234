#pragma once
// Background work queues. A serial queue runs its tasks one at a time, first in first out, on a thread of its
// own; the global queue is a small shared pool that runs tasks side by side. Threads start with the first task.
// Every task runs inside an autorelease pool of its own.
// Completion is handed back with os::dispatchMain (os/foundation/MainQueue.h).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace os {

class WorkQueue {
 public:
  using Task = std::function<void()>;

  // A queue whose tasks run on `threads` worker threads; 1 makes a serial queue.
  explicit WorkQueue(std::string label, size_t threads = 1);
  // Finishes every task already posted, then stops its threads.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // The process-wide concurrent queue (at most 4 threads).
  static WorkQueue& global();

  void post(Task task);
  // Blocks until every task posted so far, and any they post here, has finished (tests).
  void waitUntilIdle();

  const std::string& label() const { return label_; }
  size_t threadLimit() const { return threadLimit_; }

 private:
  void work();

  std::string label_;
  size_t threadLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  std::vector<std::thread> threads_;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace os
