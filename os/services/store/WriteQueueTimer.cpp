// When a write queue (WriteQueue.h) tries its kept writes again: a timer of the main queue, a look soon at a time
// drawn afresh, later each time only after a look refused once it had the whole file; and, for writes kept while
// the queue has no connection, the owner's connection asked for.

#include "os/services/store/WriteQueueState.h"

#include <algorithm>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/services/store/WriteQueueWaits.h"

namespace os {

namespace {

using write_queue::Failure;
using write_queue::Kept;
using write_queue::MadeRow;
using write_queue::Outcome;
using write_queue::Reports;

using write_waits::Peeking;

// A look refused after it had the whole file (which no lock of another program's refuses, bar a journal other than
// the game's): the next waits longer each time, from a quarter of a second doubled up to two seconds, each drawn
// from half to one and a half of that.
constexpr double kFirstRetrySeconds = 0.25;
constexpr double kLongestRetrySeconds = 2;
// Any other refused try (a look refused at once, as another program still read or wrote the file; a write refused,
// which waits for no lock either): the next is a look, soon, at a time drawn afresh each time, never later than a gap
// of kLongestPeekSeconds in another program's lock lasts.
constexpr double kShortestPeekSeconds = 0.03;
constexpr double kLongestPeekSeconds = 0.09;

}  // namespace

void WriteQueue::State::postTimer(double seconds) {
  if (timerPosted) return;
  timerPosted = true;
  std::weak_ptr<State> self = weak_from_this();
  dispatchMainAfter(seconds, [self] {
    if (std::shared_ptr<State> state = self.lock()) state->onThread([state] { state->timerFired(); });
  });
}

// When the next try comes: a look soon, at a time drawn afresh so that no lock that comes and goes on a beat of
// its own (writing or reading) meets every look; later each time only after a look refused once it had the whole
// file, as such a look costs its statements.
void WriteQueue::State::scheduleTry(bool lookSoon) {
  double delay = 0;
  if (lookSoon) {
    delay = drawn(kShortestPeekSeconds, kLongestPeekSeconds);
  } else {
    double base = std::min(kLongestRetrySeconds, kFirstRetrySeconds * static_cast<double>(1 << std::min(tries, 8)));
    ++tries;
    delay = drawn(base / 2, base * 3 / 2);
  }
  nextTry = mainClock().now() + delay;
  postTimer(delay);
}

// The owner's connection, for writes kept while the queue had none; false when it cannot be had yet (the next
// try is then scheduled). No lock of the queue's is held: the owner's opening makes the kept writes.
bool WriteQueue::State::connect(bool peek) {
  sqlite3* to = nullptr;
  if (handlers.connect) {
    Peeking look(peek);
    to = handlers.connect();
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (to != nullptr || db != nullptr || writes.empty()) return true;
  scheduleTry(true);
  return false;
}

void WriteQueue::State::timerFired() {
  Reports reports;
  {
    std::unique_lock<std::mutex> lock(mutex);
    timerPosted = false;
    if (writes.empty()) return;
    if (db == nullptr) {
      if (!handlers.connect) return;
      lock.unlock();
      connect(true);
      return;
    }
    if (batches > 0 || !due()) {
      postTimer(std::max(0.0, nextTry - mainClock().now()));
      return;
    }
    flush(reports, true);
    syncFile();
  }
  deliver(reports);
}

}  // namespace os
