#include "os/services/BackgroundCheck.h"

#include <pthread.h>
#include <signal.h>

#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"

namespace os {

BackgroundCheck::~BackgroundCheck() {
  if (!started()) return;
  stop();
  sqlite3_close(take().first);
}

bool BackgroundCheck::start(std::function<sqlite3*()> open, std::vector<DatabaseTable> tables,
                            std::function<void()> done) {
  if (started() || !open) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    db_ = nullptr;
    running_ = true;
    verdict_ = {};
  }
  stopped_ = false;
  // The thread is made with the quit signals blocked, and keeps them so: a signal taken by a thread held in the
  // disk would not be heard until the read returns.
  sigset_t quitSignals, before;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, &before);
  thread_ = std::thread([this, open = std::move(open), tables = std::move(tables), done = std::move(done)] {
    sqlite3* db = stopped_ ? nullptr : open();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      db_ = db;
    }
    DatabaseCheck verdict = db ? checkOutsideDatabase(db, tables)
                               : DatabaseCheck{DatabaseCheck::State::Damaged, "it cannot be opened"};
    // Interrupted, or asked to end while it ran: what the statements answered says nothing of the file.
    if (stopped_ || quitHeard()) verdict = {DatabaseCheck::State::Stopped, "the game was asked to end during the check"};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      verdict_ = std::move(verdict);
      running_ = false;
    }
    if (done) dispatchMain(done);
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return true;
}

std::pair<sqlite3*, DatabaseCheck> BackgroundCheck::take() {
  if (!started()) return {nullptr, {DatabaseCheck::State::Damaged, "not checked"}};
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3* db = db_;
  db_ = nullptr;
  return {db, std::move(verdict_)};
}

bool BackgroundCheck::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void BackgroundCheck::stop() {
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  // The connection stays open while the check runs: it is closed only once taken.
  if (running_ && db_ != nullptr) sqlite3_interrupt(db_);
}

}  // namespace os
