#include "os/foundation/FileWriter.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "os/foundation/FileIO.h"

namespace os {

namespace {

struct Job {
  std::string path;
  bool remove = false;
  std::vector<uint8_t> bytes;
  std::vector<FileWriter::Done> done;  // this hand-over's, and those of the ones it replaced
  uint64_t number = 0;                 // the order in which it was handed
};

struct Writer {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable written;
  std::deque<Job> jobs;              // waiting, in the order handed
  std::optional<Job> inFlight;       // taken by the thread, not yet written
  uint64_t handed = 0;               // hand-overs so far
  uint64_t finished = 0;             // every hand-over up to this one is written (or failed, or replaced)
  bool failedSinceSettle = false;
  bool held = false;
  pid_t process = 0;
  std::thread::id threadId;
  bool started = false;
  FileWriter::Write write;
};

Writer& writer() {
  static auto* shared = new Writer();  // never destroyed: its thread may run while the process ends
  return *shared;
}

bool writeNow(const Job& job, const FileWriter::Write& hook) {
  if (job.remove) {
    removeFile(job.path);
    return !fileExists(job.path);
  }
  return hook ? hook(job.path, job.bytes) : writeFileAtomically(job.path, job.bytes);
}

void run() {
  Writer& w = writer();
  for (;;) {
    Job job;
    FileWriter::Write hook;
    {
      std::unique_lock<std::mutex> lock(w.mutex);
      w.wake.wait(lock, [&] { return !w.jobs.empty() && !w.held; });
      w.inFlight = std::move(w.jobs.front());
      w.jobs.pop_front();
      job = *w.inFlight;
      hook = w.write;
    }
    const bool ok = writeNow(job, hook);
    // Told before the write counts as done: a settle answers once every hand-over before it has heard its result.
    for (const FileWriter::Done& done : job.done) {
      if (done) done(ok);
    }
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.inFlight.reset();
      // Everything handed before the next one waiting is done: those that later bytes replaced went with them.
      w.finished = w.jobs.empty() ? w.handed : w.jobs.front().number - 1;
      if (!ok) w.failedSinceSettle = true;
    }
    w.written.notify_all();
  }
}

void hand(Job job, FileWriter::Done done) {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (!w.started) {
    w.process = ::getpid();
    w.started = true;
    std::thread thread(run);
    w.threadId = thread.get_id();
    thread.detach();
  }
  if (w.process != ::getpid()) {
    // A forked child: no writer thread here.
    FileWriter::Write hook = w.write;
    lock.unlock();
    const bool ok = writeNow(job, hook);
    if (done) done(ok);
    return;
  }
  // Earlier bytes of the file that wait go: the file is written once, in this hand-over's place.
  for (auto it = w.jobs.begin(); it != w.jobs.end(); ++it) {
    if (it->path == job.path) {
      job.done = std::move(it->done);
      w.jobs.erase(it);
      break;
    }
  }
  job.done.push_back(std::move(done));
  job.number = ++w.handed;
  w.jobs.push_back(std::move(job));
  lock.unlock();
  w.wake.notify_one();
}

}  // namespace

void FileWriter::write(const std::string& path, std::vector<uint8_t> bytes, Done done) {
  Job job;
  job.path = path;
  job.bytes = std::move(bytes);
  hand(std::move(job), std::move(done));
}

void FileWriter::remove(const std::string& path, Done done) {
  Job job;
  job.path = path;
  job.remove = true;
  hand(std::move(job), std::move(done));
}

bool FileWriter::settle() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (!w.started || w.threadId == std::this_thread::get_id() || w.process != ::getpid()) return true;
  const uint64_t until = w.handed;
  // A held writer is let go: nothing handed may be lost to a wait that never ends.
  if (w.held && w.finished < until) {
    w.held = false;
    w.wake.notify_one();
  }
  w.written.wait(lock, [&] { return w.finished >= until; });
  const bool ok = !w.failedSinceSettle;
  w.failedSinceSettle = false;
  return ok;
}

bool FileWriter::pending(const std::string& path) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.inFlight && w.inFlight->path == path) return true;
  for (const Job& job : w.jobs) {
    if (job.path == path) return true;
  }
  return false;
}

std::optional<std::vector<uint8_t>> FileWriter::waitingBytes(const std::string& path) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  // The latest hand-over of the path: one waiting is later than the one in flight.
  for (auto it = w.jobs.rbegin(); it != w.jobs.rend(); ++it) {
    if (it->path == path) return it->remove ? std::nullopt : std::optional(it->bytes);
  }
  if (w.inFlight && w.inFlight->path == path && !w.inFlight->remove) return w.inFlight->bytes;
  return std::nullopt;
}

void FileWriter::hold(bool held) {
  Writer& w = writer();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.held = held;
  }
  w.wake.notify_one();
}

void FileWriter::setWrite(Write write) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.write = std::move(write);
}

}  // namespace os
