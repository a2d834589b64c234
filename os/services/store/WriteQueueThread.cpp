// A write queue's thread (WriteQueue::useThread): the writes handed to it in order, each try of them made there on
// the queue's connection (opened serialised), so that no frame waits for the disk; the main queue's tries (the
// timer's, the file's, a retry) made there too. What a try brings is told on the main queue, in order (deliver).

#include "os/services/store/WriteQueueState.h"

#include <unistd.h>

#include <iterator>
#include <utility>

#include "os/foundation/MainQueue.h"

namespace os {

namespace {

using write_queue::Handed;
using write_queue::Reports;

bool anything(const Reports& reports) {
  return !reports.failures.empty() || !reports.made.empty() || reports.waiting || reports.unkept ||
         reports.madeAfterWaiting;
}

}  // namespace

std::optional<bool> WriteQueue::State::hand(sqlite3* db, Handed write) {
  if (!threadUsed()) return std::nullopt;
  {
    std::unique_lock<std::mutex> lock(handMutex);
    if (!threadRunning() || threadDb != db) {
      const bool another = threadRunning();
      lock.unlock();
      if (another) stopThread();  // another connection's: made inline until the thread starts on this one
      {
        std::lock_guard<std::mutex> state(mutex);
        if (batches > 0) return std::nullopt;  // a batch opened before the thread ends inline
      }
      startThread(db);
      lock.lock();
    }
    handed.push_back(std::move(write));
    if (handBatches > 0) return false;
  }
  handChanged.notify_all();
  std::lock_guard<std::mutex> lock(handMutex);
  return !shownWaiting;
}

void WriteQueue::State::startThread(sqlite3* db) {
  std::vector<Kept> now;
  bool nowWaiting = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    now = writes;
    nowWaiting = waiting;
  }
  std::lock_guard<std::mutex> lock(handMutex);
  shown = std::move(now);
  shownWaiting = nowWaiting;
  threadDb = db;
  threadProcess = ::getpid();
  stopping = false;
  thread = std::thread([this] { threadLoop(); });
}

void WriteQueue::State::threadLoop() {
  std::unique_lock<std::mutex> lock(handMutex);
  for (;;) {
    handChanged.wait(lock, [&] { return stopping || (!handed.empty() && handBatches == 0) || !chores.empty(); });
    const bool writesDue = !handed.empty() && handBatches == 0;
    if (!writesDue && chores.empty()) break;  // stopping
    if (writesDue) taking = std::exchange(handed, {});
    std::deque<std::function<void()>> work = std::exchange(chores, {});
    std::vector<Handed> taken = taking;
    busy = true;
    lock.unlock();
    if (!taken.empty()) makeTaken(taken);
    for (std::function<void()>& chore : work) chore();
    std::vector<Kept> now;
    bool nowWaiting = false;
    {
      std::lock_guard<std::mutex> state(mutex);
      now = writes;
      nowWaiting = waiting;
    }
    lock.lock();
    shown = std::move(now);
    shownWaiting = nowWaiting;
    taking.clear();
    busy = false;
    handChanged.notify_all();
  }
}

void WriteQueue::State::makeTaken(std::vector<Handed>& taken) {
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(mutex);
    useConnection(threadDb);
    for (Handed& write : taken) add(write.key, write.text, std::move(write.values), write.merge);
    if (batches == 0 && due()) flush(reports, waiting);
    syncFile();
  }
  deliver(reports);
}

void WriteQueue::State::settleThread() {
  std::unique_lock<std::mutex> lock(handMutex);
  if (!threadRunning()) return;
  handChanged.wait(lock, [&] { return !busy && chores.empty() && (handed.empty() || handBatches > 0); });
}

void WriteQueue::State::stopThread() {
  std::vector<Handed> left;
  int openBatches = 0;
  sqlite3* on = nullptr;
  {
    std::unique_lock<std::mutex> lock(handMutex);
    if (!threadRunning()) {
      // None runs here: a forked child's copy of the parent's (which has no thread in it) is taken back as it is,
      // what the parent's thread had taken for its try ahead of what waited to be taken.
      if (taking.empty() && handed.empty() && handBatches == 0) return;
      handed.insert(handed.begin(), std::make_move_iterator(taking.begin()), std::make_move_iterator(taking.end()));
      taking.clear();
    } else {
      stopping = true;
      lock.unlock();
      handChanged.notify_all();
      thread.join();
      lock.lock();
    }
    left = std::exchange(handed, {});
    openBatches = std::exchange(handBatches, 0);
    on = threadDb;
    threadDb = nullptr;
    threadProcess = 0;
    stopping = false;
    chores.clear();
    shown.clear();
    taking.clear();
  }
  if (!left.empty() || openBatches > 0) {
    std::lock_guard<std::mutex> lock(mutex);
    useConnection(on);
    for (Handed& write : left) add(write.key, write.text, std::move(write.values), write.merge);
    batches += openBatches;
    syncFile();
  }
  if (MainQueue::isMainThread()) tellUntold();
}

void WriteQueue::State::takeBackInChild() {
  if (threadWanted && owner != ::getpid()) stopThread();
}

void WriteQueue::State::onThread(std::function<void()> chore) {
  {
    std::lock_guard<std::mutex> lock(handMutex);
    if (threadRunning()) {
      chores.push_back(std::move(chore));
      handChanged.notify_all();
      return;
    }
  }
  chore();
}

void WriteQueue::State::deliver(const Reports& reports) {
  failedWrites += reports.failures.size();
  if (!anything(reports)) return;
  {
    std::lock_guard<std::mutex> lock(tellMutex);
    if (!untold.empty() || !MainQueue::isMainThread()) {
      untold.push_back(reports);
      std::weak_ptr<State> self = weak_from_this();
      dispatchMain([self] {
        if (std::shared_ptr<State> state = self.lock()) state->tellUntold();
      });
      return;
    }
  }
  tell(reports);
}

void WriteQueue::State::tellUntold() {
  for (;;) {
    Reports next;
    {
      std::lock_guard<std::mutex> lock(tellMutex);
      if (untold.empty()) return;
      next = std::move(untold.front());
      untold.pop_front();
    }
    tell(next);
  }
}

void WriteQueue::useThread() {
  State& q = *state_;
  q.threadWanted = true;
  q.owner = ::getpid();
}

void WriteQueue::settle() { state_->settleThread(); }

void WriteQueue::settleThreads() {
  for (const std::shared_ptr<State>& queue : State::live()) queue->settleThread();
}

void WriteQueue::afterWrites(std::function<void(bool noneKept)> then) {
  std::shared_ptr<State> q = state_;
  // Nothing kept, nor handed to the thread and gathered by a batch still open.
  auto noneKept = [q] {
    {
      std::lock_guard<std::mutex> lock(q->handMutex);
      if (q->handBatches > 0 && !q->handed.empty()) return false;
    }
    std::lock_guard<std::mutex> lock(q->mutex);
    return q->writes.empty();
  };
  {
    std::lock_guard<std::mutex> lock(q->handMutex);
    if (q->threadRunning()) {
      // A chore runs after the writes handed before it, in the same try or a later one.
      q->chores.push_back([noneKept, then = std::move(then)] {
        dispatchMain([then, kept = noneKept()] { then(kept); });
      });
      q->handChanged.notify_all();
      return;
    }
  }
  then(noneKept());
}

uint64_t WriteQueue::failures() const { return state_->failedWrites.load(); }

void WriteQueue::useCallerThread() {
  State& q = *state_;
  q.stopThread();
  q.threadWanted = false;
}

}  // namespace os
