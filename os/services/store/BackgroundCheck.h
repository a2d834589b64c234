#pragma once
// The check of a database from outside (checkOutsideDatabase) on a thread of its own, so that no frame waits for the
// disk while SQLite reads the whole file (nor for its first page, which SQLite reads as it opens the file), and what
// follows from its verdict there too (a repair: then). The connection is opened there and is the check's until
// take(): nothing else uses it meanwhile. The thread takes no signal (SIGINT and SIGTERM go to the threads that hear
// a quit), and a quit reaches the check through stop(), which interrupts SQLite's own check between two pages:
// SQLite's check of the pages is one step of its statement, which a progress handler never sees. A stop or a quit
// (quitHeard) that lands while the connection is being opened is looked at once it is open, before the check reads
// anything of the file: nothing is read then. What an interrupted or stopped check found says nothing of the file:
// its verdict is Stopped.

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "os/services/store/OutsideDatabase.h"

namespace os {

class BackgroundCheck {
 public:
  // What the check's thread does with a verdict before it is handed back (a repair of the file): it reads the
  // connection (connection()), may put another in its place (replaceConnection) and answers the verdict handed
  // back. It runs only on a connection that was opened and a check that was not stopped; it looks at stopping()
  // between its steps.
  using Then = std::function<DatabaseCheck(BackgroundCheck& check, DatabaseCheck verdict)>;

  BackgroundCheck() = default;
  // A check still running is stopped and waited for; its connection is closed.
  ~BackgroundCheck();
  BackgroundCheck(const BackgroundCheck&) = delete;
  BackgroundCheck& operator=(const BackgroundCheck&) = delete;

  // Opens the database with `open` (nullptr: it cannot be had) and checks it against `tables`, then runs `then` on
  // the verdict, on the check's thread; `done` runs on the main queue once the verdict is in (not when the process
  // ends first). False, nothing started, while a check is running or not taken.
  bool start(std::function<sqlite3*()> open, std::vector<DatabaseTable> tables, std::function<void()> done,
             Then then = {});
  // Whether a check was started and not yet taken.
  bool started() const { return thread_.joinable(); }
  // Whether the check is still under way (no verdict yet).
  bool running();
  // Waits for the check's end (at once after `done`) and hands back the connection and the verdict; the caller owns
  // the connection from then on. No connection (nullptr) when it could not be opened, or no check was started.
  std::pair<sqlite3*, DatabaseCheck> take();
  // Interrupts the check (a quit): it ends at its next page, Stopped, and so does what follows it there. Any thread.
  void stop();

  // For `then`, on the check's thread only: the connection in use; whether stop() was called; `db` in the place of
  // the connection in use, which is closed (stop() interrupts `db` from then on). False when the check was stopped:
  // `db` is in place all the same.
  sqlite3* connection();
  bool stopping() const { return stopped_; }
  bool replaceConnection(sqlite3* db);

 private:
  std::thread thread_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;  // while the check runs
  sqlite3_stmt* held_ = nullptr;  // the check's thread's: keeps a stop's interrupt on db_ (holdInterrupts)
  bool running_ = false;
  std::atomic<bool> stopped_{false};
  DatabaseCheck verdict_;
};

}  // namespace os
