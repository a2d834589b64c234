// The file in which a write queue (WriteQueue.h) keeps its writes while they wait: handed to its writer
// (KeptWritesFile) as they change, told to the owner once it holds them or cannot be written, and read back by the
// next connection, a damaged file kept aside.

#include "os/services/store/WriteQueueState.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

using write_queue::Failure;
using write_queue::Kept;
using write_queue::MadeRow;
using write_queue::Outcome;
using write_queue::Reports;

// The file of the writes that wait, after a write of it failed (a full disk): tried again after half a second,
// doubled each time up to eight seconds, until a write succeeds.
constexpr double kFirstFileRetrySeconds = 0.5;
constexpr double kLongestFileRetrySeconds = 8;

}  // namespace

// The writer of the file; a new one in a forked child (whose parent's writer has no thread in it), handed the
// writes whole.
KeptWritesFile& WriteQueue::State::keptFile() {
  if (file == nullptr || file->process() != ::getpid()) {
    std::weak_ptr<State> self = weak_from_this();
    file = new KeptWritesFile([self] {
      dispatchMain([self] {
        if (std::shared_ptr<State> state = self.lock()) state->onThread([state] { state->fileReported(); });
      });
    });
    if (!keptPath.empty()) file->setPath(keptPath);
    following = false;
  }
  return *file;
}

bool WriteQueue::State::followingNow() {
  if (following && (file == nullptr || file->process() != ::getpid())) following = false;
  return following;
}

// A refusal, told at once where no file keeps the writes, else once the file holds them (fileReported).
void WriteQueue::State::refused(Reports& reports) {
  if (keptPath.empty()) {
    reports.waiting = true;
  } else {
    tellWhenKept = true;
  }
}

// The kept writes into their file, by its writer: handed whole when they begin to wait (or wait for a
// connection), and from then on each change (add); the file removed at once when none is kept. A batch's writes,
// about to be made, are not written to it.
void WriteQueue::State::syncFile() {
  if (keptPath.empty()) return;
  makeRoom();
  if (writes.empty()) {
    if (!unjudged.empty()) {
      // The file holds the writes it read back that could not be judged, and nothing more.
      if (!fileJustUnjudged) keptFile().replace(unjudged);
      fileJustUnjudged = true;
      fileHolds = true;
      following = false;
      return;
    }
    if (fileHolds || following) keptFile().clear();
    fileHolds = false;
    following = false;
    return;
  }
  if (followingNow() || (!waiting && db != nullptr)) return;
  std::vector<Kept> all = unjudged;
  all.insert(all.end(), writes.begin(), writes.end());
  keptFile().replace(std::move(all));
  following = true;
  fileHolds = true;
  fileJustUnjudged = false;
}

bool WriteQueue::State::anothers(const Kept& write) const {
  if (replayed.count(write.key) == 0 || ownOfRun.count(write.key) > 0) return false;
  for (const KeptStatement& statement : declared) {
    if (statement.text == write.text) return statement.another != nullptr && statement.another(write.values);
  }
  return false;
}

bool WriteQueue::State::makeRoom() {
  const size_t places = kMaxKeptWrites;
  size_t unjudgedOut = unjudged.size() > kMaxUnjudgedKeptWrites ? unjudged.size() - kMaxUnjudgedKeptWrites : 0;
  const size_t all = unjudged.size() + writes.size();
  if (all - unjudgedOut > places) unjudgedOut = std::min(unjudged.size(), all - places);
  unjudged.erase(unjudged.begin(), unjudged.begin() + static_cast<std::ptrdiff_t>(unjudgedOut));
  size_t over = unjudged.size() + writes.size() > places ? unjudged.size() + writes.size() - places : 0;
  size_t othersOut = 0;
  for (auto write = writes.begin(); over > 0 && write != writes.end();) {
    if (!anothers(*write)) {
      ++write;
      continue;
    }
    replayed.erase(write->key);
    write = writes.erase(write);
    --over;
    ++othersOut;
  }
  if (unjudgedOut > 0) {
    log("%s: %zu write(s) read back from %s that wait for a later start to judge them are let go, the oldest: the "
        "file keeps at most %zu such writes, and never in the place of those that wait for the database.",
        name.c_str(), unjudgedOut, lastPathComponent(keptPath).c_str(), kMaxUnjudgedKeptWrites);
  }
  if (othersOut > 0) {
    log("%s: %zu write(s) of another read back from %s are let go, the oldest: the file cannot hold them with the "
        "writes of this run.",
        name.c_str(), othersOut, lastPathComponent(keptPath).c_str());
  }
  if (unjudgedOut + othersOut == 0) return false;
  following = false;  // the file is handed the writes whole again
  fileJustUnjudged = false;
  return true;
}

// The file's writer wrote it, or failed to (on the main queue): a refusal is told once the file holds the writes;
// a failure is told, in place of that, and the file tried again after a while, longer each time.
void WriteQueue::State::fileReported() {
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (file == nullptr || file->process() != ::getpid()) return;
    std::optional<bool> written = file->takeResult();
    if (!written) return;
    if (*written) {
      if (unkeptTold) {
        log("%s: the writes that wait are kept in %s again.", name.c_str(), lastPathComponent(keptPath).c_str());
      }
      fileFailures = 0;
      unkeptTold = false;
      reports.waiting = tellWhenKept;
      tellWhenKept = false;
    } else {
      if (!unkeptTold) {
        log("%s: the writes that wait cannot be kept in %s: they are made when the lock ends, but lost if the game "
            "ends first.",
            name.c_str(), lastPathComponent(keptPath).c_str());
        reports.unkept = true;
      }
      unkeptTold = true;
      const double delay = std::min(kLongestFileRetrySeconds,
                                    kFirstFileRetrySeconds * static_cast<double>(1 << std::min(fileFailures, 8)));
      ++fileFailures;
      std::weak_ptr<State> self = weak_from_this();
      dispatchMainAfter(delay, [self] {
        if (std::shared_ptr<State> state = self.lock()) {
          state->onThread([state] {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->file != nullptr && state->file->process() == ::getpid()) state->file->resume();
          });
        }
      });
    }
  }
  deliver(reports);
}

// The file is damaged: kept for whoever wants to look (the player is told), and nothing of it is made.
void WriteQueue::State::keepFileAside(const std::string& why) {
  std::string aside = keepAside(keptPath);
  log("%s: the writes kept in %s are damaged (%s): %s", name.c_str(), keptPath.c_str(), why.c_str(),
      aside.empty() ? "it cannot be moved aside" : ("kept as " + lastPathComponent(aside)).c_str());
}

// Reads back the writes kept in the file, ahead of those kept in memory (a write of a key in memory is the later
// one). A damaged file is kept aside (the player is told), and nothing of it kept; a damaged write of a sound file
// is kept aside on its own (told as the file would be), the file's other writes kept. Answers how many were read.
size_t WriteQueue::State::readKeptFile() {
  if (keptPath.empty()) return 0;
  std::vector<uint8_t> bytes;
  ReadStatus status = readOrKeepAside(keptPath, bytes, kMaxKeptWritesBytes);
  std::optional<DecodedKeptWrites> kept;
  std::string why = "not a file";
  if (status == ReadStatus::Read) kept = decodeEachKeptWrite(bytes, keptSchema, declared, &why);
  if (kept && kept->damagedCount > 0 && (kept->writes.empty() || kept->damaged.empty())) {
    // Nothing of it is a write the game makes (or what is not cannot be kept on its own): damaged whole.
    why = kept->why;
    kept.reset();
  }
  if (status == ReadStatus::NotAFile || (status == ReadStatus::Read && !kept)) keepFileAside(why);
  if (!kept) return 0;
  if (kept->damagedCount > 0) {
    // Told as a damaged file is: its notice owed before it is kept aside, and one that cannot be kept (a full disk)
    // told as not kept.
    std::string aside = keepBytesAside(keptPath, kept->damaged, true);
    const std::string where = aside.empty() ? "they cannot be kept aside, and are dropped (told)"
                                            : "kept aside as " + lastPathComponent(aside);
    log("%s: %zu write(s) kept in %s are damaged (%s): %s, the file's %zu other write(s) kept", name.c_str(),
        kept->damagedCount, keptPath.c_str(), kept->why.c_str(), where.c_str(), kept->writes.size());
  }
  std::vector<Kept> merged;
  for (KeptWrite& write : kept->writes) {
    bool later = std::any_of(writes.begin(), writes.end(), [&](const Kept& k) { return k.key == write.key; });
    if (later) continue;
    replayed.insert(write.key);
    merged.push_back(std::move(write));
  }
  size_t read = merged.size();
  for (Kept& write : writes) merged.push_back(std::move(write));
  writes = std::move(merged);
  fileHolds = true;
  following = false;
  if (read > 0) {
    log("%s: %zu write(s) that waited for another program are read back from %s.", name.c_str(), read,
        lastPathComponent(keptPath).c_str());
    waiting = true;  // they waited: once made, that is told as such
  }
  return read;
}

}  // namespace os
