#include "os/services/store/BackgroundCheck.h"

#include <pthread.h>
#include <signal.h>

#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"

namespace os {

namespace {

// SQLite forgets an interrupt that comes while none of the connection's statements runs, as the next one starts.
// A statement stepped once and kept unfinished while the check's thread uses the connection makes a stop that lands
// between two statements (or before the first) hold for every statement after it.
sqlite3_stmt* holdInterrupts(sqlite3* db) {
  sqlite3_stmt* held = nullptr;
  if (db == nullptr || sqlite3_prepare_v2(db, "SELECT 1", -1, &held, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_step(held);
  return held;
}

}  // namespace

BackgroundCheck::~BackgroundCheck() {
  if (!started()) return;
  stop();
  sqlite3_close(take().first);
}

bool BackgroundCheck::start(std::function<sqlite3*()> open, std::vector<DatabaseTable> tables,
                            std::function<void()> done, Then then) {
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
  thread_ = std::thread([this, open = std::move(open), tables = std::move(tables), done = std::move(done),
                         then = std::move(then)] {
    sqlite3* db = stopped_ ? nullptr : open();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      db_ = db;
    }
    // From here on a stop reaches the connection, and stays for every statement after it (one that comes before the
    // held statement steps is seen after it). A stop that came while the file was being opened found no connection
    // to interrupt, and a quit heard meanwhile has not stopped a statement yet: both are looked at once the
    // connection holds its interrupts (the held statement reads nothing of the file), before the check reads it.
    held_ = holdInterrupts(db);
    const bool stoppedWhileOpening = stopped_ || quitHeard();
    DatabaseCheck verdict = stoppedWhileOpening ? DatabaseCheck{DatabaseCheck::State::Stopped, ""}
                            : db                ? checkOutsideDatabase(db, tables)
                                                : DatabaseCheck{DatabaseCheck::State::Damaged, "it cannot be opened"};
    if (db && then && !stopped_ && verdict.state != DatabaseCheck::State::Stopped) verdict = then(*this, verdict);
    sqlite3_finalize(held_);
    held_ = nullptr;
    // Interrupted, or asked to end while it ran: what the statements answered says nothing of the file.
    if (stopped_ || quitHeard()) {
      verdict = {DatabaseCheck::State::Stopped, "the game was asked to end during the check"};
    }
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

sqlite3* BackgroundCheck::connection() {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_;
}

bool BackgroundCheck::replaceConnection(sqlite3* db) {
  sqlite3_stmt* held = holdInterrupts(db);
  sqlite3* previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = db_;
    db_ = db;
  }
  // No stop reaches the previous connection any more: it is closed outside the lock.
  sqlite3_finalize(held_);
  held_ = held;
  if (previous != db) sqlite3_close(previous);
  return !stopped_;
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
  // The connection stays open while the check runs: it is closed only once taken, or replaced.
  if (running_ && db_ != nullptr) sqlite3_interrupt(db_);
}

}  // namespace os
