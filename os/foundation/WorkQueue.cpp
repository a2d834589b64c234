#include "os/foundation/WorkQueue.h"

#include "os/foundation/Object.h"

#include <algorithm>

namespace os {

WorkQueue::WorkQueue(std::string label, size_t threads)
    : label_(std::move(label)), threadLimit_(std::max<size_t>(1, threads)) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

WorkQueue& WorkQueue::global() {
  static WorkQueue* queue = [] {
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return new WorkQueue("global", std::min<size_t>(4, cores));  // never destroyed: lives as long as the process
  }();
  return *queue;
}

void WorkQueue::post(Task task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // One more thread while there is queued work that no idle thread will take, up to the limit.
    size_t idleThreads = threads_.size() - running_;
    if (threads_.size() < threadLimit_ && tasks_.size() > idleThreads) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void WorkQueue::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void WorkQueue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, and nothing left to do
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    ++running_;
    lock.unlock();
    {
      // Each task runs inside its own autorelease pool, as work on a platform queue does.
      AutoreleasePool pool;
      task();
      task = nullptr;  // captures go before the queue reports idle
    }
    lock.lock();
    --running_;
    if (tasks_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace os
