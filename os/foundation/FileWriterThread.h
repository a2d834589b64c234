#pragma once
// Whole files written on a thread of their own, so that no frame waits for the disk (its fsync above all).
//
// A caller hands the whole new content of a file (or its removal); the thread writes each as writeFileAtomically does
// (a temporary, fsync, rename, the folder's fsync), one after the other, in the order handed. Each write has a ticket,
// counted up from 1 in that order, so that what must wait for a write (a record sent once its note is on disk) waits
// for its ticket: lastDone() reaching it says that write and every one handed before it are done. What a read of the
// file should see meanwhile is the content last handed (handed()): a caller that reads, changes and writes a file
// again before the last write is done builds on what it handed, never on the disk's older content.
//
// A write that fails is logged and reported (its listener, on the main queue, in ticket order); the file keeps what it
// held, and a read sees that again (unless a later write of it is handed). A write handed as `ahead` is one whose
// caller did not wait for its answer: its failure is remembered (failedAfter) so that what waited for it is dropped
// rather than sent. writeNow() hands a write and waits for it, for callers that need the answer at once (and must
// keep their order with the writes handed before).
//
// Any thread may hand, read or wait. The thread starts with the first write and ends with the object, after every
// write handed is done. A child forked meanwhile has no such thread: there the writes are made as they are handed. hold() stops it before its next write (tests: a disk that stalls).
//
// Self-contained on purpose: whatever else writes whole files off the main thread may share this one (one thread
// for every file of the data folder would keep their order too).

#include <sys/types.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace os {

class FileWriterThread {
 public:
  using Ticket = uint64_t;
  // The content of a whole file, or nothing: the file removed.
  using Content = std::optional<std::vector<uint8_t>>;
  struct Written {
    Ticket ticket = 0;
    std::string path;
    bool ok = false;
    bool ahead = false;  // handed without waiting for the answer
  };

  FileWriterThread() = default;
  // Writes what was handed, then ends the thread.
  ~FileWriterThread();
  FileWriterThread(const FileWriterThread&) = delete;
  FileWriterThread& operator=(const FileWriterThread&) = delete;

  // Hands the whole new content of `path` (nothing: remove it) to the thread; answers its ticket. `ahead`: the caller
  // goes on without the answer (a failure is remembered for failedAfter).
  Ticket hand(const std::string& path, Content content, bool ahead = true);
  // Hands the write and waits for it (and every write before it); answers whether it was done.
  bool writeNow(const std::string& path, Content content);
  // The content last handed for `path` whose write is not done yet (an inner nothing: its removal); nothing where
  // every write of it handed is done, and a read should go to the disk.
  std::optional<Content> handed(const std::string& path) const;

  // The last ticket handed, and the last whose write (and every earlier one) is done.
  Ticket lastHanded() const;
  Ticket lastDone() const;
  // Whether a write handed ahead with a ticket in (after, upTo] failed.
  bool failedAfter(Ticket after, Ticket upTo) const;
  // Waits until the writes up to `ticket` are done, at most `seconds` (negative: without a bound); answers whether
  // they are. Not to be called while holding the thread (hold) on the same thread that would release it.
  bool waitFor(Ticket ticket, double seconds = -1) const;

  // Called on the main queue after each write, in ticket order. Set before the first write.
  void setListener(std::function<void(const Written&)> listener);
  // Holds the thread before its next write until released (tests).
  void hold(bool held);
  // Whether the thread waits, held, with a write to do (tests).
  bool heldWithWork() const;

 private:
  struct Job {
    Ticket ticket = 0;
    std::string path;
    Content content;
    bool ahead = true;
  };
  Ticket handJob(const std::string& path, Content content, bool ahead, bool answered);
  void run();
  bool write(const Job& job);
  // What follows a job's write, the lock held: its ticket done, its failure remembered, its listener told.
  void finished(const Job& job, bool ok);
  // In a child forked while the thread ran, there is no thread: the jobs are written on the caller's, in order.
  bool inForkedChild() const { return thread_.joinable() && process_ != ::getpid(); }
  void writeHere(std::unique_lock<std::mutex>& lock);
  // Takes the first job, writes it with the lock let go, and finishes it (the lock held again).
  void writeNext(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Job> jobs_;
  // Per path: the ticket and content last handed, until its write is done.
  std::map<std::string, std::pair<Ticket, Content>> handed_;
  std::vector<Ticket> failedAhead_;
  std::map<Ticket, bool> answers_;  // the results writeNow waits for
  Ticket lastHanded_ = 0;
  Ticket lastDone_ = 0;
  bool held_ = false;
  bool stopping_ = false;
  std::function<void(const Written&)> listener_;
  pid_t process_ = 0;  // the process the thread runs in
  std::thread thread_;
};

}  // namespace os
