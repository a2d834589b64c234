#pragma once
// The main thread's run loop: what drives frames between input events. It keeps repeating timers (due on the main
// clock, os/foundation/Clock.h) and display links (called on every n-th display refresh), and takes one pass over its
// sources on request: an input event, the timers that are due, the main queue.
//
// Who refreshes the display decides the pace: the desktop window after each vertical blank, the headless runner
// after each fixed step of its fake clock. Timers and links are called on the thread that runs the loop (the main
// thread). A callback may add or invalidate timers and links, itself included.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace os {

class RunLoop {
 public:
  using Callback = std::function<void()>;
  using Id = uint64_t;  // 0 is never a valid timer or link

  static RunLoop& main();

  // A repeating timer: first due `interval` seconds from now, then every `interval` after its previous due time.
  // A timer that fell behind fires once and skips the due times it missed. Intervals below a microsecond count as
  // a microsecond.
  Id addTimer(double interval, Callback fire);
  // A display link: fires on every `frameInterval`-th display refresh, counted from the one after it was added
  // (0 and negative values count as 1).
  Id addDisplayLink(int64_t frameInterval, Callback fire);
  // A link fired after the others of the same refresh (the view layer's: it draws only where no one else did).
  Id addLateDisplayLink(int64_t frameInterval, Callback fire);
  // Stops a timer or link for good; nothing for an id that is not valid.
  void invalidate(Id id);
  bool isValid(Id id) const;

  // One refresh of the display: fires the links whose turn it is. Answers how many fired.
  size_t displayRefresh();
  // How many refreshes have begun: the number of the one in progress, or of the last one.
  uint64_t refreshCount() const { return refreshCount_.load(); }
  // Fires the timers that are due now. Answers how many fired.
  size_t fireDueTimers();
  bool hasDisplayLinks() const;
  // The main-clock time at which the earliest timer is due; +infinity when there is none.
  double nextTimerDue() const;

  // The source of input events: handles at most one pending event and answers whether there was one.
  void setInputSource(std::function<bool()> pollOneEvent);
  // One pass over the sources, as the platform's run loop in its default mode with timeout 0 that handles one
  // source: one input event, else the due timers, else the due main-queue tasks. Answers whether it handled any.
  bool runOnce();

  // Sleeps the calling thread; tests and the headless runner replace the real sleep (for instance with one that
  // moves a fake clock). Safe to call from any thread.
  void sleep(double seconds);
  void setSleeper(std::function<void(double seconds)> sleeper);

  // Drops every timer, link and input source and restores the real sleep (tests).
  void reset();

 private:
  struct Entry {
    Id id = 0;
    bool isLink = false;
    bool late = false;  // links
    double interval = 0;  // timers
    double due = 0;       // timers
    int64_t frameInterval = 1;  // links
    int64_t refreshes = 0;      // links: refreshes since it last fired
    std::shared_ptr<Callback> fire;
  };
  Id addLink(int64_t frameInterval, Callback fire, bool late);
  // Copies of the entries to fire, taken under the lock, called without it.
  size_t fire(std::vector<std::pair<Id, std::shared_ptr<Callback>>>& due);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  Id nextId_ = 1;
  std::function<bool()> input_;
  std::atomic<uint64_t> refreshCount_{0};
  std::shared_ptr<std::function<void(double)>> sleeper_;
};

// A request to end the process, as SIGINT and SIGTERM make it: the application's loop ends on it, and a wait that
// could outlast it (on a lock another process holds) gives up. It stays made until cleared. Safe in a signal
// handler.
void requestQuit();
bool quitRequested();
void clearQuitRequest();
// Where a quit comes in some other way than a signal (a window's close, which waits among the window's events until
// the loop takes it): the application's look for it, asked on the main thread only. None by default.
void setQuitWatch(bool (*watch)());
// Whether the process is asked to end: quitRequested, or, on the main thread, a quit that the watch finds waiting
// (looked for at most every kQuitWatchSeconds; one found is requested, so that the loop ends on it as on a signal).
// For work that runs long on the main thread outside the loop (the start's checks of its files).
bool quitHeard();
inline constexpr double kQuitWatchSeconds = 0.05;

}  // namespace os
