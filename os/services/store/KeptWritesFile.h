#pragma once
// The file of one queue's kept writes, written on a thread of its own so that the thread that keeps a write pays
// nothing for the file: the owner hands over each change (the writes whole, or one write of a key) and the writer
// writes the file whole and atomically (a temporary flushed to the disk, renamed over it in the data folder), every
// change handed while a write is in flight going into the next one; a file that holds those bytes already is left
// as it is (a start that reads the writes back and changes nothing writes nothing). The file follows the last change
// within one or two writes of it. A write that fails (a full disk, a folder that can no longer be written) or writes that are past
// the file's bounds leave the file as it was and stop the writer until the owner resumes it (its back-off); what
// was handed meanwhile is kept for the next write. The owner removes the file itself once no write waits (clear),
// at once, never behind a write in flight: one that was in flight is removed as soon as it is renamed.
//
// The file's form and its one reader are KeptWrites.h's (encodeKeptWrites); the queue that hands the changes is
// WriteQueue's.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/services/store/KeptWrites.h"

namespace os {

class KeptWritesFile {
 public:
  // `reported` is called on the writer's thread, no lock held, after each write of the file (takeResult tells how
  // it went).
  explicit KeptWritesFile(std::function<void()> reported);
  // Stops the writer once its write in flight ends; what was handed and not written is not written.
  ~KeptWritesFile();
  KeptWritesFile(const KeptWritesFile&) = delete;
  KeptWritesFile& operator=(const KeptWritesFile&) = delete;

  // The file written from now on; what was handed for the earlier one is written to it first (settled), and the
  // earlier file is left as it is.
  void setPath(const std::string& path);
  // The writes are these, in order.
  void replace(std::vector<KeptWrite> writes);
  // A write of its key in the place of the one kept for it, else after the others.
  void put(KeptWrite write);
  // No write waits: the file is removed now (or, a write in flight, as soon as that is renamed), and what was handed
  // is dropped. A stopped writer is resumed.
  void clear();
  // The writes are dropped without a change to the file (the connection closes: what the file holds stays for the
  // next one).
  void forget();
  // Lets a writer stopped by a failed write try again, with what was handed since.
  void resume();
  // Waits until what was handed is written, or the writer stopped on a failure; answers whether the file holds it.
  bool settle();
  // How the writes since the last call went: nullopt when none ended, else whether the last one holds what was
  // handed before it.
  std::optional<bool> takeResult();
  // The process that the writer's thread runs in (after a fork, a child has no such thread: its owner takes a new
  // writer).
  pid_t process() const { return process_; }

  // Test hook: the file's writes go through `write` (empty: writeFileAtomically), which answers whether the file was
  // written.
  using Write = std::function<bool(const std::string& path, const std::vector<uint8_t>& bytes)>;
  static void setWrite(Write write);

 private:
  struct Change {
    enum class Kind { Replace, Put, Forget } kind;
    std::vector<KeptWrite> writes;  // Replace: all of them; Put: the one
  };
  void hand(Change change);
  void run();
  bool apply(Change& change);  // on the writer's thread; answers whether the writes changed

  std::function<void()> reported_;
  const pid_t process_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Shared, under mutex_.
  std::deque<Change> changes_;
  std::string path_;
  bool stopping_ = false;
  bool stopped_ = false;    // by a failed write, until resumed
  bool busy_ = false;       // a write in flight (changes taken, not yet written)
  bool unwritten_ = false;  // the writer holds changes that the file does not
  uint64_t cleared_ = 0;    // clears so far: a write begun before one is stale
  bool removeAfter_ = false;
  std::optional<bool> result_;
  std::thread thread_;
  // The writer's own, on its thread.
  std::vector<KeptWrite> writes_;
  bool dirty_ = false;
};

}  // namespace os
