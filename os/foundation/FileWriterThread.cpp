/*
 * Callers hand jobs through handJob, which numbers them under mutex_, records the newest content
 * per path in handed_ and queues them in jobs_. The worker's run loop, or writeHere in a forked
 * child, drains the queue through writeNext, which does the disk write without the lock and then
 * calls finished with it. finished advances lastDone_, drops the handed_ entry unless a later
 * write of that path is queued, records failures of ahead writes and writeNow answers, posts the
 * listener and wakes waiters. The single condition variable changed_ carries new jobs, hold
 * changes, the stop request and each finished write.
 */
#include "os/foundation/FileWriterThread.h"

#include <algorithm>
#include <chrono>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"

namespace os {

// held_ is cleared along with setting stopping_ so that a held thread still drains its queue;
// otherwise run would never return and the join would block for good.
FileWriterThread::~FileWriterThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    held_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

FileWriterThread::Ticket FileWriterThread::hand(const std::string& path, Content content, bool ahead) {
  return handJob(path, std::move(content), ahead, false);
}

FileWriterThread::Ticket FileWriterThread::handJob(const std::string& path, Content content, bool ahead,
                                                   bool answered) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tickets start at 1 because lastHanded_ starts at 0 and is incremented first, so a lastDone_ of
  // 0 means no write is done yet.
  const Ticket ticket = ++lastHanded_;
  // The entry exists before the job is queued, so finished always finds it to store the result.
  if (answered) answers_[ticket] = false;
  // A later hand of the same path overwrites the entry: with tickets 3 and 5 for one path,
  // finishing 3 leaves the content of 5 in place.
  handed_[path] = {ticket, content};
  jobs_.push_back({ticket, path, std::move(content), ahead});
  if (inForkedChild()) {
    writeHere(lock);
    return ticket;
  }
  // The thread starts lazily on the first job; process_ records its process so inForkedChild can
  // tell a child apart later.
  if (!thread_.joinable()) {
    process_ = ::getpid();
    thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  return ticket;
}

void FileWriterThread::writeHere(std::unique_lock<std::mutex>& lock) {
  while (!jobs_.empty()) writeNext(lock);
}

void FileWriterThread::writeNext(std::unique_lock<std::mutex>& lock) {
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  // The job is already popped, so no other caller can take it while the lock is released for the
  // disk write; the lock is taken again because finished touches shared state.
  lock.unlock();
  const bool ok = write(job);
  lock.lock();
  finished(job, ok);
}

bool FileWriterThread::writeNow(const std::string& path, Content content) {
  const Ticket ticket = handJob(path, std::move(content), false, true);
  waitFor(ticket);
  std::lock_guard<std::mutex> lock(mutex_);
  auto answer = answers_.find(ticket);
  // A missing entry is read as failure, and the entry is erased next so answers_ does not grow.
  const bool ok = answer != answers_.end() && answer->second;
  if (answer != answers_.end()) answers_.erase(answer);
  return ok;
}

std::optional<FileWriterThread::Content> FileWriterThread::handed(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handed_.find(path);
  if (found == handed_.end()) return std::nullopt;
  return found->second.second;
}

FileWriterThread::Ticket FileWriterThread::lastHanded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastHanded_;
}

FileWriterThread::Ticket FileWriterThread::lastDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastDone_;
}

bool FileWriterThread::failedAfter(Ticket after, Ticket upTo) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(failedAhead_.begin(), failedAhead_.end(),
                     [&](Ticket failed) { return failed > after && failed <= upTo; });
}

bool FileWriterThread::waitFor(Ticket ticket, double seconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // In a forked child no thread would ever advance lastDone_, so the caller drains the queue
  // itself or the wait would never end.
  if (inForkedChild()) const_cast<FileWriterThread*>(this)->writeHere(lock);
  // Jobs finish in ticket order, so lastDone_ reaching the ticket means every earlier write is
  // done too.
  auto done = [&] { return lastDone_ >= ticket; };
  if (seconds < 0) {
    changed_.wait(lock, done);
    return true;
  }
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), done);
}

void FileWriterThread::setListener(std::function<void(const Written&)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void FileWriterThread::hold(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

bool FileWriterThread::heldWithWork() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_ && !jobs_.empty();
}

bool FileWriterThread::write(const Job& job) {
  if (job.content) return writeFileAtomically(job.path, *job.content);
  // A removal of a file that is already absent counts as success.
  return !fileExists(job.path) || removeFile(job.path);
}

void FileWriterThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return (!jobs_.empty() && !held_) || (stopping_ && jobs_.empty()); });
    if (jobs_.empty()) return;  // stopping, every write done
    writeNext(lock);
  }
}

void FileWriterThread::finished(const Job& job, bool ok) {
  if (!ok) log("Cannot write %s: the write handed to the writer thread failed", job.path.c_str());
  lastDone_ = job.ticket;
  // The file holds what it held where the write failed: a read goes to it again, unless a later write is handed.
  auto last = handed_.find(job.path);
  // The entry is erased only when its ticket matches, so a content handed later for the same path
  // stays visible to readers.
  if (last != handed_.end() && last->second.first == job.ticket) handed_.erase(last);
  if (!ok && job.ahead) failedAhead_.push_back(job.ticket);
  if (auto answer = answers_.find(job.ticket); answer != answers_.end()) answer->second = ok;
  if (listener_) {
    // The listener is copied into the task, so a later setListener does not change a task already
    // posted.
    dispatchMain([listener = listener_, written = Written{job.ticket, job.path, ok, job.ahead}] {
      listener(written);
    });
  }
  changed_.notify_all();
}

}  // namespace os
