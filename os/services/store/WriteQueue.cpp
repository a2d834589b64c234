#include "os/services/store/WriteQueueState.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueueWaits.h"

namespace os {

namespace {

using write_queue::Failure;
using write_queue::Kept;
using write_queue::MadeRow;
using write_queue::Outcome;
using write_queue::Reports;
using write_waits::WaitingSteps;

// Every queue's way to wait for its file (settleFiles), as long as the queue lives.
struct Settler {
  std::weak_ptr<void> queue;
  std::function<void()> settle;
};
std::mutex settlersMutex;
std::vector<Settler>& settlers() {
  static auto* all = new std::vector<Settler>();
  return *all;
}

}  // namespace

WriteQueue::State::~State() {
  // A forked child's copy of the parent's thread is none of its own.
  if (thread.joinable()) thread.detach();
  // A forked child's copy of the parent's writer has no thread: it is left as it is.
  if (file != nullptr && file->process() == ::getpid()) delete file;
}

void WriteQueue::State::finalizeStatements() {
  for (auto& [text, statement] : statements) sqlite3_finalize(statement);
  statements.clear();
}

// The queue's connection becomes `to`. Writes kept while it had none (its database in use) are kept for it;
// writes kept for another connection (never finished) go.
void WriteQueue::State::useConnection(sqlite3* to) {
  if (db == to) return;
  finalizeStatements();
  if (db != nullptr) {
    if (!writes.empty()) log("Writes kept for a database no longer used are dropped: %zu", writes.size());
    dropAll();
    waiting = false;
    tries = 0;
  }
  db = to;
}

// Adds the write, or puts it in the place of the one kept for its key.
// A file that follows the writes is handed the write alone.
void WriteQueue::State::add(const std::string& key, const std::string& text, std::vector<WriteValue> values,
                            const Merge& merge) {
  if (!declared.empty() && undeclared.count(text) == 0 &&
      std::none_of(declared.begin(), declared.end(), [&](const KeptStatement& s) { return s.text == text; })) {
    undeclared.insert(text);
    log("%s: a write of a statement nobody declared: kept, it would not be read back (%s)", name.c_str(),
        text.c_str());
  }
  if (auto waits = std::find_if(unjudged.begin(), unjudged.end(), [&](const Kept& kept) { return kept.key == key; });
      waits != unjudged.end()) {
    // The file's write of the key, unjudged, goes on with this one (its values merged, as any write of the file).
    writes.insert(writes.begin(), std::move(*waits));
    unjudged.erase(waits);
    replayed.insert(key);
    following = false;
    fileJustUnjudged = false;
  }
  auto same = std::find_if(writes.begin(), writes.end(), [&](const Kept& kept) { return kept.key == key; });
  if (same != writes.end() && replayed.count(key) > 0) {
    if (!merge) {
      // Wholly this run's now.
      replayed.erase(key);
      ownOfRun.erase(key);
    } else if (auto own = ownOfRun.find(key); own != ownOfRun.end()) {
      own->second = {key, text, merge(own->second.values, values)};
    } else {
      ownOfRun.emplace(key, Kept{key, text, values});
    }
  }
  if (same != writes.end()) {
    same->text = text;
    same->values = merge ? merge(same->values, std::move(values)) : std::move(values);
  } else {
    writes.push_back({key, text, std::move(values)});
    same = writes.end() - 1;
  }
  if (followingNow()) {
    // Past the file's bound, the writes of another make way (the file is then handed the writes whole).
    const bool full = unjudged.size() + writes.size() > kMaxKeptWrites;
    if (!(full && makeRoom())) file->put(*same);
  }
}

// No write is kept any more.
void WriteQueue::State::dropAll() {
  writes.clear();
  replayed.clear();
  ownOfRun.clear();
  unjudged.clear();
  fileJustUnjudged = false;
}

void WriteQueue::State::tell(const Reports& reports) const {
  for (const MadeRow& row : reports.made) row.finder.moved(row.values, row.rowid);
  for (const Failure& failure : reports.failures) {
    if (handlers.failed) handlers.failed(failure.result, failure.message, failure.what);
  }
  if (reports.madeAfterWaiting && handlers.madeAfterWaiting) handlers.madeAfterWaiting();
  if (reports.waiting && handlers.waiting) handlers.waiting();
  if (reports.unkept && handlers.unkept) handlers.unkept();
}

WriteQueue::WriteQueue(std::string name, Handlers handlers) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->handlers = std::move(handlers);
  std::weak_ptr<State> self = state_;
  std::lock_guard<std::mutex> lock(settlersMutex);
  std::erase_if(settlers(), [](const Settler& settler) { return settler.queue.expired(); });
  settlers().push_back({state_, [self] {
                          std::shared_ptr<State> queue = self.lock();
                          if (!queue) return;
                          KeptWritesFile* file = nullptr;
                          {
                            std::lock_guard<std::mutex> lock(queue->mutex);
                            if (queue->file != nullptr && queue->file->process() == ::getpid()) file = queue->file;
                          }
                          if (file == nullptr) return;
                          file->settle();
                          queue->fileReported();
                        }});
}

std::vector<std::shared_ptr<WriteQueue::State>> WriteQueue::State::live() {
  std::vector<std::shared_ptr<State>> all;
  std::lock_guard<std::mutex> lock(settlersMutex);
  for (const Settler& settler : settlers()) {
    if (std::shared_ptr<void> queue = settler.queue.lock()) all.push_back(std::static_pointer_cast<State>(queue));
  }
  return all;
}

void WriteQueue::settleFiles() {
  std::vector<std::function<void()>> all;
  {
    std::lock_guard<std::mutex> lock(settlersMutex);
    for (const Settler& settler : settlers()) all.push_back(settler.settle);
  }
  for (const std::function<void()>& settle : all) settle();
}

WriteQueue::~WriteQueue() {
  state_->stopThread();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finalizeStatements();
}

bool WriteQueue::stoppedForQuit(const std::string& key) const {
  if (!QuitStops::stopNow()) return false;
  log("%s: the write of %s is neither made nor kept, the work that made it being stopped by a quit.",
      state_->name.c_str(), key.c_str());
  return true;
}

bool WriteQueue::write(sqlite3* db, const std::string& key, const std::string& text, std::vector<WriteValue> values,
                       const Merge& merge) {
  if (db == nullptr || stoppedForQuit(key)) return false;
  State& q = *state_;
  q.takeBackInChild();
  if (q.threadUsed()) {
    std::optional<bool> handed = q.hand(db, {key, text, values, merge});
    if (handed) return *handed;
  }
  Reports reports;
  Outcome outcome = Outcome::Kept;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.useConnection(db);
    q.add(key, text, std::move(values), merge);
    if (q.batches > 0) return false;
    if (!q.due()) {
      q.syncFile();
      return false;
    }
    outcome = q.flush(reports, q.waiting);
    q.syncFile();
  }
  q.deliver(reports);
  return outcome == Outcome::Made;
}

void WriteQueue::keep(const std::string& key, const std::string& text, std::vector<WriteValue> values,
                      const Merge& merge) {
  if (stoppedForQuit(key)) return;
  State& q = *state_;
  q.stopThread();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db != nullptr) {
      // A connection is at hand after all: written as any other write.
      q.add(key, text, std::move(values), merge);
      if (q.batches > 0) return;
      if (!q.due()) {
        q.syncFile();
        return;
      }
      q.flush(reports, q.waiting);
    } else {
      if (!q.waiting) log("%s %s.", q.name.c_str(), q.waitWhy.c_str());
      q.add(key, text, std::move(values), merge);
      q.waiting = true;
      if (!q.timerPosted) q.scheduleTry(true);
      q.refused(reports);
    }
    q.syncFile();
  }
  q.deliver(reports);
}

void WriteQueue::setWaitWhy(const std::string& why) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->waitWhy = why.empty() ? State::kHeldWhy : why;
}

void WriteQueue::setRowsRead(const std::string& text, RowsRead rows) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rowsRead[text] = std::move(rows);
}

void WriteQueue::setRowFinder(const std::string& text, RowFinder finder) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finders[text] = std::move(finder);
}

void WriteQueue::declare(std::span<const KeptStatement> statements) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const KeptStatement& statement : statements) {
    auto& declared = state_->declared;
    if (std::none_of(declared.begin(), declared.end(),
                     [&](const KeptStatement& s) { return s.text == statement.text; })) {
      declared.push_back(statement);
    }
  }
}

void WriteQueue::keepIn(const std::string& path, const std::string& schema) {
  state_->stopThread();
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& q = *state_;
  if (q.keptPath == path) return;
  if (!q.writes.empty() && !q.keptPath.empty()) {
    log("%s: %zu write(s) that wait stay in %s", q.name.c_str(), q.writes.size(), q.keptPath.c_str());
    q.dropAll();
    if (q.db == nullptr) q.waiting = false;
  }
  q.keptPath = path;
  q.keptSchema = schema;
  q.fileHolds = false;
  q.following = false;
  q.keptFile().setPath(path);
}

size_t WriteQueue::makeKeptWrites(sqlite3* db, int waitMilliseconds) {
  if (db == nullptr) return 0;
  State& q = *state_;
  q.stopThread();
  Reports reports;
  size_t read = 0;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.useConnection(db);
    read = q.readKeptFile();
    if (q.batches == 0 && !q.writes.empty()) {
      WaitingSteps steps(waitMilliseconds);
      q.flush(reports, false);
    }
    q.syncFile();
  }
  q.deliver(reports);
  return read;
}

size_t WriteQueue::takeKeptWrites() {
  State& q = *state_;
  q.stopThread();
  Reports reports;
  size_t read = 0;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db != nullptr) return 0;
    read = q.readKeptFile();
    if (q.writes.empty()) return read;
    q.waiting = true;
    q.scheduleTry(true);
    q.syncFile();  // without any damaged write that went aside
    reports.waiting = true;
  }
  q.deliver(reports);
  return read;
}

void WriteQueue::beginBatch() {
  state_->takeBackInChild();
  {
    // With the thread wanted, a batch is the thread's, whether it runs yet or not (its first write starts it).
    std::lock_guard<std::mutex> lock(state_->handMutex);
    if (state_->threadUsed()) {
      ++state_->handBatches;
      return;
    }
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->batches;
}

void WriteQueue::endBatch() {
  State& q = *state_;
  q.takeBackInChild();
  {
    std::unique_lock<std::mutex> lock(q.handMutex);
    if (q.handBatches > 0) {
      if (--q.handBatches == 0) {
        lock.unlock();
        q.handChanged.notify_all();
      }
      return;
    }
  }
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (--q.batches > 0 || q.db == nullptr) return;
    if (q.due()) q.flush(reports, q.waiting);
    q.syncFile();
  }
  q.deliver(reports);
}

size_t WriteQueue::keptCount() const {
  state_->takeBackInChild();
  {
    // With the thread on: the writes as it last left them, and those handed to it since, one a key.
    std::lock_guard<std::mutex> lock(state_->handMutex);
    if (state_->threadRunning()) {
      std::set<std::string> keys;
      for (const Kept& write : state_->shown) keys.insert(write.key);
      for (const auto* list : {&state_->taking, &state_->handed}) {
        for (const write_queue::Handed& write : *list) keys.insert(write.key);
      }
      return keys.size();
    }
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->writes.size();
}

bool WriteQueue::waiting() const {
  state_->takeBackInChild();
  {
    std::lock_guard<std::mutex> lock(state_->handMutex);
    if (state_->threadRunning()) return state_->shownWaiting;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiting;
}

std::optional<std::vector<WriteValue>> WriteQueue::keptValues(const std::string& key) const {
  state_->takeBackInChild();
  {
    // With the thread on: the values the write of the key would have, were nothing of what it holds made yet.
    std::lock_guard<std::mutex> lock(state_->handMutex);
    if (state_->threadRunning()) {
      std::optional<std::vector<WriteValue>> values;
      for (const Kept& write : state_->shown) {
        if (write.key == key) values = write.values;
      }
      for (const auto* list : {&state_->taking, &state_->handed}) {
        for (const write_queue::Handed& write : *list) {
          if (write.key != key) continue;
          values = values && write.merge ? write.merge(*values, write.values) : write.values;
        }
      }
      return values;
    }
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const Kept& write : state_->writes) {
    if (write.key == key) return write.values;
  }
  return std::nullopt;
}

void WriteQueue::retry() {
  std::shared_ptr<State> q = state_;
  q->takeBackInChild();
  q->onThread([q] { q->retryNow(); });
}

void WriteQueue::State::retryNow() {
  State& q = *this;
  Reports reports;
  {
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.db == nullptr) {
      if (q.writes.empty() || !q.handlers.connect) return;
      lock.unlock();
      q.connect(false);
      return;
    }
    if (q.batches > 0) return;
    q.flush(reports, false);
    q.syncFile();
  }
  q.deliver(reports);
}

void WriteQueue::finish(sqlite3* db) {
  State& q = *state_;
  q.stopThread();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (db == nullptr || q.db != db) return;
    if (q.batches == 0) q.flush(reports, false);
    if (!q.writes.empty()) {
      q.waiting = true;  // what is still kept waits for the next connection
      q.syncFile();
      // The file's writer is waited for (a failed write tried once more at once).
      bool kept = false;
      if (q.fileHolds) {
        q.file->resume();
        kept = q.file->settle();
      }
      if (kept) {
        log("%s is still held by another program: %zu write(s) that waited are kept in %s and made at the next start.",
            q.name.c_str(), q.writes.size(), lastPathComponent(q.keptPath).c_str());
      } else {
        log("%s is still held by another program: %zu write(s) that waited are lost.", q.name.c_str(),
            q.writes.size());
      }
    } else if (!q.unjudged.empty()) {
      // What could not be judged stays in the file, alone, for a later connection.
      q.syncFile();
      q.file->resume();
      const bool kept = q.file->settle();
      log("%s: %zu write(s) read back that could not be judged %s.", q.name.c_str(), q.unjudged.size(),
          kept ? ("stay in " + lastPathComponent(q.keptPath) + " for a later start").c_str()
               : "cannot be written to their file, which holds them as it was read");
    }
    q.finalizeStatements();
    q.dropAll();
    if (q.following) q.file->forget();  // what the file holds stays for the next connection
    q.following = false;
    q.fileHolds = false;
    q.tellWhenKept = false;
    q.db = nullptr;
    q.waiting = false;
    q.tries = 0;
    q.timerPosted = false;  // a timer still to come finds nothing to do; the next connection posts its own
  }
  // At the close nobody is left to tell: failures are logged only.
  for (const Failure& failure : reports.failures) {
    log("%s: the game could not save (%s %s).", q.name.c_str(), failure.what, failure.message.c_str());
  }
}

}  // namespace os
