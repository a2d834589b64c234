/*
 * Passes each posted notification name to a single observer function, which may be empty.
 */
#include "audio/CDNotificationSeam.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::function<void(const std::string&)> gObserver;
}  // namespace

void CDPostNotification(const char* name) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The observer is copied under the lock and called outside it, so it may replace itself
    // without deadlock.
    observer = gObserver;
  }
  if (observer) observer(name);
}

void CDSetNotificationObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(gMutex);
  gObserver = std::move(observer);
}
