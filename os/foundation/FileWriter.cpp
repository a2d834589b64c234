#include "os/foundation/FileWriter.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"

namespace os {

struct FileWriter::Shared {
  std::mutex mutex;
  // Every change: a hand-over, a write done, a hold let go.
  std::condition_variable changed;
  Queue match{false};
  Queue saves{true};
  bool started = false;
  bool writing = false;  // a job taken off its queue is being written, the lock let go
  pid_t process = 0;  // the process the thread runs in
  std::thread::id threadId;
  Write write;

  bool inForkedChild() const { return started && process != ::getpid(); }
  bool onWriterThread() const { return started && threadId == std::this_thread::get_id(); }
  // The queue whose next write may go now: the match's files first.
  Queue* next(bool heldToo) {
    for (Queue* queue : {&match, &saves}) {
      if (!queue->jobs_.empty() && (heldToo || !queue->held_)) return queue;
    }
    return nullptr;
  }
  // Takes the next job of `queue`, writes it with the lock let go, tells it, and finishes it (the lock held again).
  void writeNext(Queue& queue, std::unique_lock<std::mutex>& lock);
  // A forked child's: everything waiting, in order, on the caller's thread.
  void writeHere(std::unique_lock<std::mutex>& lock) {
    while (Queue* queue = next(true)) writeNext(*queue, lock);
  }
  void run();
  // A fork waits until no job is being written and holds the lock across it, so that the child finds every job
  // either done or waiting in its queue, and the lock free.
  static void prepareFork();
  static void afterFork();
};

namespace {

bool writeJob(const std::string& path, const FileWriter::Content& content, const FileWriter::Write& hook) {
  if (content) return hook ? hook(path, *content) : writeFileAtomically(path, *content);
  if (fileExists(path)) removeFile(path);
  return !fileExists(path);
}

}  // namespace

FileWriter::Shared& FileWriter::shared() {
  static auto* writer = new Shared();  // never destroyed: its thread may run while the process ends
  return *writer;
}

void FileWriter::Shared::writeNext(Queue& queue, std::unique_lock<std::mutex>& lock) {
  Queue::Job job = std::move(queue.jobs_.front());
  queue.jobs_.pop_front();
  const Write hook = write;
  writing = true;
  lock.unlock();
  const bool ok = writeJob(job.path, job.content, hook);
  // Told before the write counts as done: a wait answers once every hand-over before it has heard its result.
  for (const Done& done : job.done) done(ok);
  lock.lock();
  writing = false;
  queue.finished(job, ok);
  // A forked child's copy of the variable may count the parent's waiting thread, which is none of the child's.
  if (!inForkedChild()) changed.notify_all();
}

void FileWriter::Shared::prepareFork() {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  // A fork from a `done` (the job it tells of being written) cannot wait for that job: none of the writer's own.
  if (s.started && s.process == ::getpid() && !s.onWriterThread()) s.changed.wait(lock, [&] { return !s.writing; });
  lock.release();
}

void FileWriter::Shared::afterFork() { shared().mutex.unlock(); }

void FileWriter::Shared::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    Queue* queue = nullptr;
    changed.wait(lock, [&] { return (queue = next(false)) != nullptr; });
    writeNext(*queue, lock);
  }
}

FileWriter::Ticket FileWriter::Queue::handJob(const std::string& path, Content content, bool ahead, Done done,
                                              bool answered) {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  Job job{++lastHanded_, lastHanded_, path, std::move(content), ahead, {}};
  if (replacesWaiting_) {
    // Earlier bytes of the file that wait go: the file is written once, in this hand-over's place, and their
    // tickets are done with it.
    auto earlier = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& waiting) { return waiting.path == path; });
    if (earlier != jobs_.end()) {
      job.done = std::move(earlier->done);
      job.first = earlier->first;
      jobs_.erase(earlier);
    }
  }
  if (done) job.done.push_back(std::move(done));
  if (answered) answers_[job.ticket] = false;
  handed_[path] = {job.ticket, job.content};
  const Ticket ticket = job.ticket;
  jobs_.push_back(std::move(job));
  if (s.inForkedChild()) {
    s.writeHere(lock);
    return ticket;
  }
  if (!s.started) {
    s.started = true;
    s.process = ::getpid();
    pthread_atfork(&Shared::prepareFork, &Shared::afterFork, &Shared::afterFork);
    std::thread thread([&s] { s.run(); });
    s.threadId = thread.get_id();
    thread.detach();
  }
  s.changed.notify_all();
  return ticket;
}

FileWriter::Ticket FileWriter::Queue::hand(const std::string& path, Content content, bool ahead, Done done) {
  return handJob(path, std::move(content), ahead, std::move(done), false);
}

bool FileWriter::Queue::writeNow(const std::string& path, Content content) {
  const Ticket ticket = handJob(path, std::move(content), false, {}, true);
  waitFor(ticket);
  std::lock_guard<std::mutex> lock(shared().mutex);
  auto answer = answers_.find(ticket);
  const bool ok = answer != answers_.end() && answer->second;
  if (answer != answers_.end()) answers_.erase(answer);
  return ok;
}

std::optional<FileWriter::Content> FileWriter::Queue::handed(const std::string& path) const {
  std::lock_guard<std::mutex> lock(shared().mutex);
  auto found = handed_.find(path);
  if (found == handed_.end()) return std::nullopt;
  return found->second.second;
}

FileWriter::Ticket FileWriter::Queue::lastHanded() const {
  std::lock_guard<std::mutex> lock(shared().mutex);
  return lastHanded_;
}

FileWriter::Ticket FileWriter::Queue::lastDone() const {
  std::lock_guard<std::mutex> lock(shared().mutex);
  return lastDone_;
}

bool FileWriter::Queue::failedAfter(Ticket after, Ticket upTo) const {
  std::lock_guard<std::mutex> lock(shared().mutex);
  return std::any_of(failedAhead_.begin(), failedAhead_.end(),
                     [&](Ticket failed) { return failed > after && failed <= upTo; });
}

bool FileWriter::Queue::waitFor(Ticket ticket, double seconds) const {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.inForkedChild()) s.writeHere(lock);
  auto done = [&] { return lastDone_ >= ticket; };
  if (s.onWriterThread()) return done();
  if (seconds < 0) {
    s.changed.wait(lock, done);
    return true;
  }
  return s.changed.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

void FileWriter::Queue::setListener(std::function<void(const Written&)> listener) {
  std::lock_guard<std::mutex> lock(shared().mutex);
  listener_ = std::move(listener);
}

void FileWriter::Queue::hold(bool held) {
  Shared& s = shared();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    held_ = held;
  }
  s.changed.notify_all();
}

bool FileWriter::Queue::heldWithWork() const {
  std::lock_guard<std::mutex> lock(shared().mutex);
  return held_ && !jobs_.empty();
}

void FileWriter::Queue::finished(const Job& job, bool ok) {
  if (!ok) log("Cannot write %s: the write handed to the writer thread failed", job.path.c_str());
  // Everything handed before the first ticket that a job waiting stands for is done: a ticket that later bytes
  // replaced is done only with the job that replaced it, however far back in the queue that one waits.
  Ticket firstWaiting = lastHanded_ + 1;
  for (const Job& waiting : jobs_) firstWaiting = std::min(firstWaiting, waiting.first);
  lastDone_ = firstWaiting - 1;
  // The file holds what it held where the write failed: a read goes to it again, unless a later write is handed.
  auto last = handed_.find(job.path);
  if (last != handed_.end() && last->second.first == job.ticket) handed_.erase(last);
  if (!ok) {
    failedSinceSettle_ = true;
    if (job.ahead) failedAhead_.push_back(job.ticket);
  }
  if (auto answer = answers_.find(job.ticket); answer != answers_.end()) answer->second = ok;
  settleWatches(job, ok);
  if (listener_) {
    dispatchMain([listener = listener_, written = Written{job.ticket, job.path, ok, job.ahead}] { listener(written); });
  }
}

void FileWriter::Queue::whenDone(Ticket ticket, std::function<void(bool written)> then) {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.inForkedChild()) s.writeHere(lock);
  if (lastDone_ < ticket) {
    watches_.push_back({ticket, std::move(then)});
    return;
  }
  const bool written = lastFailed_ < ticket;
  lock.unlock();
  if (MainQueue::isMainThread()) {
    then(written);
  } else {
    dispatchMain([then = std::move(then), written] { then(written); });
  }
}

void FileWriter::Queue::settleWatches(const Job& job, bool ok) {
  if (!ok) lastFailed_ = std::max(lastFailed_, job.ticket);
  std::erase_if(watches_, [&](Watch& watch) {
    if (lastDone_ < watch.ticket) return false;
    dispatchMain([then = std::move(watch.then), written = lastFailed_ < watch.ticket] { then(written); });
    return true;
  });
}

FileWriter::Queue& FileWriter::matchFiles() { return shared().match; }
FileWriter::Queue& FileWriter::saves() { return shared().saves; }

// A save's failure reaches its caller through `done`: none is kept for failedAfter, which nobody asks of this queue
// (a disk that stays full would otherwise keep one ticket for every save failed, for the life of the process).
void FileWriter::write(const std::string& path, std::vector<uint8_t> bytes, Done done) {
  saves().hand(path, std::move(bytes), false, std::move(done));
}

void FileWriter::remove(const std::string& path, Done done) {
  saves().hand(path, std::nullopt, false, std::move(done));
}

bool FileWriter::settle() {
  Shared& s = shared();
  Queue& queue = s.saves;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.started || s.onWriterThread()) return true;
  if (s.inForkedChild()) s.writeHere(lock);
  const Ticket until = queue.lastHanded_;
  // A held queue is let go: nothing handed may be lost to a wait that never ends.
  if (queue.held_ && queue.lastDone_ < until) {
    queue.held_ = false;
    s.changed.notify_all();
  }
  s.changed.wait(lock, [&] { return queue.lastDone_ >= until; });
  const bool ok = !queue.failedSinceSettle_;
  queue.failedSinceSettle_ = false;
  return ok;
}

bool FileWriter::pending(const std::string& path) { return saves().handed(path).has_value(); }

std::optional<std::vector<uint8_t>> FileWriter::waitingBytes(const std::string& path) {
  std::optional<Content> handed = saves().handed(path);
  if (!handed) return std::nullopt;
  return *handed;
}

void FileWriter::hold(bool held) { saves().hold(held); }

void FileWriter::setWrite(Write write) {
  std::lock_guard<std::mutex> lock(shared().mutex);
  shared().write = std::move(write);
}

}  // namespace os
