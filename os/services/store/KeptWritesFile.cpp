/*
 * Keeps one queue's writes in a file from a thread of its own. The owner's calls queue Changes
 * under mutex_, and the first one starts the writer. run() takes the whole queue, applies it to
 * its own writes_ without the lock, and writes the file unless it already holds those bytes. Back
 * under the lock it records the result, stops on a failure, wakes settle() through idle_, and
 * calls reported_ with no lock held. cleared_ and removeAfter_ let clear() mark a write in flight
 * as stale and have the writer remove the file once that write ends.
 */
#include "os/services/store/KeptWritesFile.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

std::mutex writeHookMutex;
// Allocated and never deleted, so no destructor runs on it at exit.
KeptWritesFile::Write& writeHook() {
  static auto* hook = new KeptWritesFile::Write();
  return *hook;
}

bool writeKeptFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  KeptWritesFile::Write hook;
  {
    std::lock_guard<std::mutex> lock(writeHookMutex);
    // Copied under the lock and called outside it, so a slow write never holds writeHookMutex.
    hook = writeHook();
  }
  return hook ? hook(path, bytes) : writeFileAtomically(path, bytes);
}

// Whether the file holds these bytes already (what a start read back and left as it was): a write of them would cost
// a flush and a rename for nothing.
bool holdsAlready(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> held;
  return readFile(path, held, kMaxKeptWritesBytes) == ReadStatus::Read && held == bytes;
}

}  // namespace

void KeptWritesFile::setWrite(Write write) {
  std::lock_guard<std::mutex> lock(writeHookMutex);
  writeHook() = std::move(write);
}

KeptWritesFile::KeptWritesFile(std::function<void()> reported)
    : reported_(std::move(reported)), process_(::getpid()) {}

KeptWritesFile::~KeptWritesFile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void KeptWritesFile::hand(Change change) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back(std::move(change));
    // The writer starts with the first change; forget() and settle() tell from joinable() whether
    // one exists.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void KeptWritesFile::setPath(const std::string& path) {
  settle();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
  }
  forget();
}

void KeptWritesFile::forget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no writer, nothing else touches writes_, so it is cleared here directly. Otherwise
    // Forget is queued behind the earlier changes.
    if (!thread_.joinable()) {
      // No writer yet: nothing of the writes is its.
      writes_.clear();
      dirty_ = false;
      unwritten_ = false;
      return;
    }
  }
  hand({Change::Kind::Forget, {}});
}

void KeptWritesFile::replace(std::vector<KeptWrite> writes) { hand({Change::Kind::Replace, std::move(writes)}); }

void KeptWritesFile::put(KeptWrite write) {
  std::vector<KeptWrite> one;
  one.push_back(std::move(write));
  hand({Change::Kind::Put, std::move(one)});
}

void KeptWritesFile::clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
    // A write that run() began before this sees a different count and drops its result.
    ++cleared_;
    stopped_ = false;
    if (busy_) {
      removeAfter_ = true;
    } else if (!path_.empty() && !removeFile(path_) && fileExists(path_)) {
      log("The file of the writes that waited cannot be removed (%s)", path_.c_str());
    }
  }
  forget();
}

void KeptWritesFile::resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_) return;
    stopped_ = false;
  }
  wake_.notify_one();
}

bool KeptWritesFile::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return !unwritten_;
  // A stopped writer ends the wait too: settle() then answers false while changes wait.
  idle_.wait(lock, [&] { return (changes_.empty() && !busy_ && !unwritten_) || stopped_; });
  return !unwritten_ && changes_.empty();
}

std::optional<bool> KeptWritesFile::takeResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(result_, std::nullopt);
}

bool KeptWritesFile::apply(Change& change) {
  switch (change.kind) {
    case Change::Kind::Replace:
      writes_ = std::move(change.writes);
      return true;
    case Change::Kind::Put: {
      KeptWrite& write = change.writes.front();
      // A Put keeps the order of the writes. With [a, b], a put of a new b gives [a, b'], and a
      // put of c gives [a, b', c].
      auto same = std::find_if(writes_.begin(), writes_.end(), [&](const KeptWrite& w) { return w.key == write.key; });
      if (same != writes_.end()) {
        *same = std::move(write);
      } else {
        writes_.push_back(std::move(write));
      }
      return true;
    }
    case Change::Kind::Forget:
      writes_.clear();
      dirty_ = false;
      // Forget clears dirty_ and answers false. [Put, Forget] leaves nothing to write, while
      // [Forget, Put] writes the one put.
      return false;
  }
  return false;
}

void KeptWritesFile::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // dirty_ wakes the writer too, so after resume() a failed write is tried again without a new
    // change.
    wake_.wait(lock, [&] { return stopping_ || (!stopped_ && (!changes_.empty() || dirty_)); });
    if (stopping_) return;
    std::deque<Change> taken;
    taken.swap(changes_);
    const uint64_t cleared = cleared_;
    const std::string path = path_;
    busy_ = true;
    lock.unlock();

    for (Change& change : taken) dirty_ = apply(change) || dirty_;
    bool wrote = false;
    bool written = false;
    // An empty list writes nothing and leaves the file as it is; only clear() removes it.
    if (dirty_ && !writes_.empty() && !path.empty()) {
      wrote = true;
      std::optional<std::vector<uint8_t>> bytes = encodeKeptWrites(writes_);
      if (!bytes) {
        log("%s: %zu write(s) that wait are more than their file keeps: the file holds the earlier ones",
            lastPathComponent(path).c_str(), writes_.size());
      } else {
        written = holdsAlready(path, *bytes) || writeKeptFile(path, *bytes);
      }
    } else {
      dirty_ = false;
    }

    lock.lock();
    busy_ = false;
    if (cleared != cleared_) {
      // Cleared while it was written: what was written is stale, and goes.
      if (removeAfter_ && !path.empty()) removeFile(path);
      removeAfter_ = false;
      // A stale write neither stops the writer nor sets result_, and is not reported.
      wrote = false;
    } else if (wrote) {
      if (written) {
        dirty_ = false;
      } else {
        // The writer waits here, keeping dirty_, until resume() or clear().
        stopped_ = true;
      }
      result_ = written;
    }
    unwritten_ = dirty_;
    idle_.notify_all();
    if (wrote && reported_) {
      // Called unlocked, so reported_ may call takeResult() or hand changes without a deadlock.
      lock.unlock();
      reported_();
      lock.lock();
    }
  }
}

}  // namespace os
