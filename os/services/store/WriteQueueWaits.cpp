#include "os/services/store/WriteQueueWaits.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "os/services/store/KeptWrites.h"
#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueue.h"

namespace os::write_waits {

namespace {

constexpr int kOthersStepMilliseconds = 10;

std::atomic<int64_t> waited{0};
std::atomic<int64_t> replaySteps{ReplayBound::kMaxReplaySteps};
// Set on the thread that tries a queue's writes, while it tries them, with the steps a lock is waited for: none,
// bar the try of makeKeptWrites whose caller asks for a wait (the start's, before anything is played).
thread_local bool tryingWrites = false;
thread_local int writeSteps = 0;
// Set on the thread that looks whether another program's lock has ended (a try while writes wait): no statement
// waits for a lock at all.
thread_local bool peeking = false;

}  // namespace

TryingWrites::TryingWrites() { tryingWrites = true; }
TryingWrites::~TryingWrites() { tryingWrites = false; }

WaitingSteps::WaitingSteps(int milliseconds) : was(writeSteps) {
  writeSteps = std::max(0, milliseconds / WriteQueue::kBusyStepMilliseconds);
}
WaitingSteps::~WaitingSteps() { writeSteps = was; }

Peeking::Peeking(bool on) : was(peeking) { peeking = peeking || on; }
Peeking::~Peeking() { peeking = was; }

// A quit heard by work that a quit stops (QuitStops: the start's check, repair, replay and reading of its files) ends
// the wait at once, at every step of it: the statement fails as a lock held past its wait does, and the scope says
// that it was stopped.
int busyWait(void* others, int count) {
  if (peeking || QuitStops::stopNow()) return 0;
  if (tryingWrites) {
    if (count >= writeSteps) return 0;
    sqlite3_sleep(WriteQueue::kBusyStepMilliseconds);
    waited.fetch_add(WriteQueue::kBusyStepMilliseconds);
    return 1;
  }
  if (static_cast<int64_t>(count) * kOthersStepMilliseconds >= reinterpret_cast<intptr_t>(others)) return 0;
  sqlite3_sleep(kOthersStepMilliseconds);
  waited.fetch_add(kOthersStepMilliseconds);
  return 1;
}

int64_t waitedMilliseconds() { return waited.load(); }

int64_t maxReplaySteps() { return replaySteps.load(); }

void setMaxReplaySteps(int64_t steps) { replaySteps.store(steps); }

}  // namespace os::write_waits

namespace os {

void WriteQueue::useShortBusyWait(sqlite3* db, int othersMilliseconds) {
  if (db == nullptr) return;
  sqlite3_busy_handler(db, &write_waits::busyWait,
                       reinterpret_cast<void*>(static_cast<intptr_t>(std::max(0, othersMilliseconds))));
}

int64_t WriteQueue::busyWaitMilliseconds() { return write_waits::waitedMilliseconds(); }

void WriteQueue::setMaxReplaySteps(int64_t steps) { write_waits::setMaxReplaySteps(steps); }

}  // namespace os
