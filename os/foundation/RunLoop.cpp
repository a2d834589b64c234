/*
 * Keeps timers and display links in one mutex-guarded list of entries. displayRefresh and
 * fireDueTimers each collect the due id/callback pairs under the lock and call them after
 * releasing it, through fire, which checks each id again so that a callback can add or invalidate
 * entries without deadlock. runOnce tries the input source, then the due timers, then the main
 * queue, and stops at the first that handled anything. Quit state is one process-wide atomic flag,
 * plus an optional watch function polled on the main thread. sleep hands off to a replaceable
 * sleeper, copied out under the lock.
 */
#include "os/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"

namespace os {

namespace {
// Clock readings that build up from repeated fractional steps may land a hair before a due time computed by
// multiplication; such a timer still counts as due.
constexpr double kDueTolerance = 1e-7;
// Keeps every interval positive, so the grid step in fireDueTimers always moves a due time
// forward.
constexpr double kMinimumInterval = 1e-6;
// A process-wide flag rather than a member, so requestQuit needs no RunLoop and touches only this
// atomic.
std::atomic<bool> quitAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

void requestQuit() { quitAsked.store(true); }
bool quitRequested() { return quitAsked.load(); }
void clearQuitRequest() { quitAsked.store(false); }

namespace {
std::atomic<bool (*)()> quitWatch{nullptr};
}  // namespace

void setQuitWatch(bool (*watch)()) { quitWatch.store(watch); }

bool quitHeard() {
  if (quitRequested()) return true;
  bool (*watch)() = quitWatch.load();
  // Off the main thread, or with no watch set, only the flag counts.
  if (watch == nullptr || !MainQueue::isMainThread()) return false;
  // Looking costs a round of the window system's events: not at every call of a tight loop.
  static double lastLook = -1;
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (lastLook >= 0 && now - lastLook < kQuitWatchSeconds) return false;
  lastLook = now;
  if (!watch()) return false;
  // Sets the flag, so later calls answer through quitRequested without asking the watch again.
  requestQuit();
  return true;
}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // never destroyed: other threads may still sleep through it at exit
  return *loop;
}

RunLoop::Id RunLoop::addTimer(double interval, Callback fire) {
  // Written as a negated comparison so that NaN, which compares false, is also raised: 0, -1 and
  // NaN all become 1e-6.
  if (!(interval >= kMinimumInterval)) interval = kMinimumInterval;
  Entry entry;
  entry.interval = interval;
  entry.due = mainClock().now() + interval;
  entry.fire = std::make_shared<Callback>(std::move(fire));
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids come from nextId_ under the lock, starting at 1 and never reset, even by reset(), so no id
  // is handed out twice by one loop.
  entry.id = nextId_++;
  entries_.push_back(std::move(entry));
  return entries_.back().id;
}

RunLoop::Id RunLoop::addDisplayLink(int64_t frameInterval, Callback fire) {
  return addLink(frameInterval, std::move(fire), false);
}

RunLoop::Id RunLoop::addLateDisplayLink(int64_t frameInterval, Callback fire) {
  return addLink(frameInterval, std::move(fire), true);
}

RunLoop::Id RunLoop::addLink(int64_t frameInterval, Callback fire, bool late) {
  Entry entry;
  entry.late = late;
  entry.isLink = true;
  entry.frameInterval = std::max<int64_t>(frameInterval, 1);
  entry.fire = std::make_shared<Callback>(std::move(fire));
  std::lock_guard<std::mutex> lock(mutex_);
  entry.id = nextId_++;
  entries_.push_back(std::move(entry));
  return entries_.back().id;
}

void RunLoop::invalidate(Id id) {
  std::shared_ptr<Callback> dropped;  // destroyed outside the lock: it may hold the last reference to its target
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    dropped = std::move(it->fire);
    entries_.erase(it);
  }
}

bool RunLoop::isValid(Id id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

size_t RunLoop::fire(std::vector<std::pair<Id, std::shared_ptr<Callback>>>& due) {
  size_t fired = 0;
  for (auto& [id, callback] : due) {
    // An earlier callback of this pass may have invalidated it.
    if (!isValid(id)) continue;
    // An empty callback is skipped but still counted as fired.
    if (*callback) (*callback)();
    ++fired;
  }
  return fired;
}

size_t RunLoop::displayRefresh() {
  // Counted before any link fires, so during this refresh's callbacks refreshCount is this
  // refresh's number.
  refreshCount_.fetch_add(1);
  std::vector<std::pair<Id, std::shared_ptr<Callback>>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Non-late links go in the first pass and late ones in the second, so within a refresh every
    // late link runs after every other link; within a pass they run in order of addition.
    for (bool late : {false, true}) {
      for (Entry& e : entries_) {
        if (!e.isLink || e.late != late) continue;
        // With frameInterval 3, a link added before refresh 1 reaches 3 on refresh 3, fires and
        // starts again from 0. A link added by a callback joins only at the next refresh, because
        // this list was taken before any callback ran.
        if (++e.refreshes >= e.frameInterval) {
          e.refreshes = 0;
          due.emplace_back(e.id, e.fire);
        }
      }
    }
  }
  return fire(due);
}

size_t RunLoop::fireDueTimers() {
  double now = mainClock().now();
  std::vector<std::pair<Id, std::shared_ptr<Callback>>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_) {
      // Links have no due time; a timer whose due time is at most kDueTolerance past now counts as
      // due.
      if (e.isLink || e.due > now + kDueTolerance) continue;
      due.emplace_back(e.id, e.fire);
      // The next due time after now, on the timer's own grid.
      double missed = std::floor((now + kDueTolerance - e.due) / e.interval);
      // Interval 0.5, due 10.0, now 11.2: missed = floor(1.2 / 0.5) = 2, so due becomes 11.5 and
      // the timer fires once. With now exactly 10.0, missed is 0 and due becomes 10.5.
      e.due += (missed + 1) * e.interval;
    }
  }
  return fire(due);
}

bool RunLoop::hasDisplayLinks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.isLink; });
}

// Links do not count: with only links this stays infinity.
double RunLoop::nextTimerDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  double next = std::numeric_limits<double>::infinity();
  for (const Entry& e : entries_)
    if (!e.isLink) next = std::min(next, e.due);
  return next;
}

void RunLoop::setInputSource(std::function<bool()> pollOneEvent) { input_ = std::move(pollOneEvent); }

bool RunLoop::runOnce() {
  // A pending input event holds back the timers and main-queue tasks until a pass finds no event.
  if (input_ && input_()) return true;
  if (fireDueTimers() > 0) return true;
  return MainQueue::shared().runPending() > 0;
}

void RunLoop::sleep(double seconds) {
  std::shared_ptr<std::function<void(double)>> sleeper;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The shared_ptr is copied under the lock, so a setSleeper during the sleep cannot destroy the
    // function that is still running.
    sleeper = sleeper_;
  }
  if (sleeper) {
    (*sleeper)(seconds);
  } else if (seconds > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

void RunLoop::setSleeper(std::function<void(double seconds)> sleeper) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function stores null, which restores the real sleep.
  sleeper_ = sleeper ? std::make_shared<std::function<void(double)>>(std::move(sleeper)) : nullptr;
}

void RunLoop::reset() {
  std::vector<Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out so that the entries and their callbacks are destroyed after the lock is
    // released, as in invalidate.
    dropped.swap(entries_);
    sleeper_.reset();
  }
  input_ = nullptr;
}

}  // namespace os
