// The cloud container at start: its lock taken once when the game takes its folders, the wait behind the first
// frames for a lock another process holds, and the container left out for the run, told to the player.

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "os/foundation/LockFile.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/cloud/CloudContainerStart.h"

namespace os {

namespace {

// The wait at start for a container whose lock another process holds: it goes on behind the game's first frames.
// While it waits, the start's clean-up of cut writes is kept for it; when it gives up, the container is left out
// for this run: every operation fails at once, none runs unlocked, and the player is told.
struct StartWait {
  enum class State { Ready, Waiting, LeftOut };
  std::mutex mutex;
  State state = State::Ready;
  std::function<bool(const std::string&)> cleanUp;  // asked for while waiting
  std::thread thread;
  std::atomic<bool> stop{false};
  // Why the container is left out, until the player is told.
  std::string untold;
  bool told = false;
  void (*handler)(const std::string& reason) = nullptr;
};
StartWait& startWait() {
  static auto* wait = new StartWait();  // outlives every thread that may still look at it
  return *wait;
}

bool leftOutNow() {
  StartWait& wait = startWait();
  std::lock_guard<std::mutex> lock(wait.mutex);
  return wait.state == StartWait::State::LeftOut;
}

// Tells the player (through the handler, once one is set) that the container is not used this time.
void tellLeftOut(const std::string& reason) {
  StartWait& wait = startWait();
  void (*handler)(const std::string&) = nullptr;
  {
    std::lock_guard<std::mutex> lock(wait.mutex);
    if (wait.told) return;
    if (!wait.handler) {
      wait.untold = reason;
      return;
    }
    wait.told = true;
    handler = wait.handler;
  }
  handler(reason);
}

}  // namespace

namespace cloud_container {

bool leftOut() { return leftOutNow(); }

bool deferCleanUp(const std::function<bool(const std::string&)>& ours) {
  StartWait& wait = startWait();
  std::lock_guard<std::mutex> lock(wait.mutex);
  if (wait.state != StartWait::State::Waiting) return false;
  wait.cleanUp = ours;
  return true;
}

}  // namespace cloud_container

bool CloudContainer::prepare(std::string& reason) {
  finishStartWait();
  StartWait& wait = startWait();
  {
    std::lock_guard<std::mutex> lock(wait.mutex);
    wait.state = StartWait::State::Ready;
    wait.cleanUp = nullptr;
  }
  std::string current = root();
  if (current.empty()) return true;
  LockFile::Options options;
  options.keepAside = true;
  options.who = "Cloud container";
  // The root is held from here on: every operation reaches it through this descriptor, never by its path again.
  std::string why;
  const int rootFd = cloud_container::rootDescriptor(current, why);
  if (rootFd < 0) {
    reason = "the lock " + current + "/" + kLockName + " cannot be made (" + why + ")";
    return false;
  }
  LockFile lock;
  const LockFile::Result taken = lock.takeIn(rootFd, current, kLockName, options, reason);
  ::close(rootFd);
  switch (taken) {
    case LockFile::Result::Taken:
      return true;  // and let go at once
    case LockFile::Result::Busy:
      break;
    case LockFile::Result::Unavailable:
      reason = "the lock " + reason;
      return false;
  }
  // Held by another process: most often another game's operation of a moment, but it may be held for good. The
  // start does not wait for it: the game draws and answers meanwhile, and a thread waits.
  {
    std::lock_guard<std::mutex> guard(wait.mutex);
    wait.state = StartWait::State::Waiting;
    wait.stop = false;
  }
  wait.thread = std::thread([current] {
    StartWait& wait = startWait();
    LockFile::Options options = cloud_container::operationLock();
    options.stop = &wait.stop;
    LockFile lock;
    std::string why;
    LockFile::Result result = LockFile::Result::Unavailable;
    if (const int rootFd = cloud_container::rootDescriptor(current, why); rootFd >= 0) {
      result = lock.takeIn(rootFd, current, kLockName, options, why);
      ::close(rootFd);
    }
    lock.release();
    std::function<bool(const std::string&)> cleanUp;
    {
      std::lock_guard<std::mutex> guard(wait.mutex);
      wait.state = result == LockFile::Result::Taken ? StartWait::State::Ready : StartWait::State::LeftOut;
      cleanUp = std::move(wait.cleanUp);
      wait.cleanUp = nullptr;
    }
    if (result == LockFile::Result::Taken) {
      if (cleanUp) {
        for (const std::string& path : removeInterruptedWrites(cleanUp)) {
          log("Removed %s, left by a write that was cut off", path.c_str());
        }
      }
      return;
    }
    if (result == LockFile::Result::Unavailable) why = "the lock " + why;
    if (wait.stop.load() || quitRequested()) {
      log("Cloud container: %s", why.c_str());
      return;
    }
    log("Cloud container: %s; the cloud is not used this time", why.c_str());
    tellLeftOut(why);
  });
  return true;
}

void CloudContainer::finishStartWait() {
  StartWait& wait = startWait();
  if (!wait.thread.joinable()) return;
  wait.stop = true;
  wait.thread.join();
}

bool CloudContainer::waitingAtStart() {
  StartWait& wait = startWait();
  std::lock_guard<std::mutex> lock(wait.mutex);
  return wait.state == StartWait::State::Waiting;
}

bool CloudContainer::isLeftOut() { return leftOutNow(); }

void CloudContainer::leaveOut(const std::string& reason) {
  log("Cloud container: %s; the game goes on without the cloud: the save files stay in the data folder",
      reason.c_str());
  setRoot("");
  tellLeftOut(reason);
}

void CloudContainer::setLeftOutHandler(void (*handler)(const std::string& reason)) {
  StartWait& wait = startWait();
  std::string untold;
  {
    std::lock_guard<std::mutex> lock(wait.mutex);
    wait.handler = handler;
    untold.swap(wait.untold);
    if (!handler || untold.empty()) return;
    wait.told = true;
  }
  // Not from inside the setter's caller (which may be setting itself up under its own lock): on the main queue.
  dispatchMain([handler, untold] { handler(untold); });
}

}  // namespace os
