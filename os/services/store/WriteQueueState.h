#pragma once
// The state of a write queue (WriteQueue.h), shared by the files that hold its work, one concern each: the queue's
// calls and its kept writes (WriteQueue.cpp), the tries that make them (WriteQueueTries.cpp), the file that keeps
// them while they wait (WriteQueueFile.cpp), and the timer that tries them again (WriteQueueTimer.cpp). Every member
// is used under `mutex` unless it says otherwise. Within the write queue only.

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/KeptWritesFile.h"
#include "os/services/store/OversizedRows.h"
#include "os/services/store/WriteQueue.h"

namespace os {

namespace write_queue {

using Kept = KeptWrite;

// A failure to report once the queue's lock is let go (telling the player may show an alert at once).
struct Failure {
  int result;
  std::string message;
  const char* what;
};

// A write made on a row found again (RowFinder): its values and that row.
struct MadeRow {
  WriteQueue::RowFinder finder;
  std::vector<WriteValue> values;
  int64_t rowid = 0;
};

// What a try brought, told to the owner once the queue's lock is let go (deliver).
struct Reports {
  std::vector<Failure> failures;
  std::vector<MadeRow> made;
  bool waiting = false;
  bool unkept = false;
  bool madeAfterWaiting = false;
};

enum class Outcome { Made, Kept, Failed };

// A write handed to the queue's thread, as write() was given it.
struct Handed {
  std::string key;
  std::string text;
  std::vector<WriteValue> values;
  WriteQueue::Merge merge;
};

}  // namespace write_queue

struct WriteQueue::State : std::enable_shared_from_this<WriteQueue::State> {
  using Kept = write_queue::Kept;
  using Failure = write_queue::Failure;
  using MadeRow = write_queue::MadeRow;
  using Reports = write_queue::Reports;
  using Outcome = write_queue::Outcome;

  std::string name;
  static constexpr const char* kHeldWhy = "is held by another program: its writes wait until it lets go";
  std::string waitWhy = kHeldWhy;  // setWaitWhy
  Handlers handlers;
  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  std::vector<Kept> writes;
  std::map<std::string, sqlite3_stmt*> statements;  // by text, of `db`
  std::map<std::string, RowsRead> rowsRead;          // by statement text (setRowsRead)
  std::map<std::string, RowFinder> finders;          // by statement text (setRowFinder)
  int batches = 0;
  bool waiting = false;  // the last try was refused for a lock
  int tries = 0;         // tries refused after a wait since the writes last went through
  double nextTry = 0;    // main clock
  bool timerPosted = false;
  // The file that keeps the writes while they wait ("" none: kept in memory only), and its database's schema.
  std::string keptPath;
  std::string keptSchema;
  KeptWritesFile* file = nullptr;  // its writer, made with the path
  bool fileHolds = false;  // the file holds writes, or was handed some, as far as this process knows
  bool following = false;  // the writer was handed the writes whole, and each change since
  bool tellWhenKept = false;  // a refusal to tell once the file holds the writes
  bool unkeptTold = false;    // the file's failure told, until a write of it succeeds
  int fileFailures = 0;       // writes of the file failed in a row
  // The statements written through the queue (declare), and those written undeclared (logged once each).
  std::vector<KeptStatement> declared;
  std::set<std::string> undeclared;
  // The keys of the writes read back from a file that wait with the file's values (alone, or merged with a write of
  // this run): every try of them runs under the replay's bound. For those merged, this run's own write of the key.
  std::set<std::string> replayed;
  std::map<std::string, Kept> ownOfRun;
  // Why a write read back from the file makes it damaged, during a try ("" none): SQLite refused it for its data.
  std::string refusedReplay;
  // The writes read back from the file that its database does not take (KeptStatement::admitted), taken out of a
  // try: kept aside on their own once it is over, unless the whole file goes aside.
  std::vector<Kept> strangers;
  // The writes read back from the file that its database cannot judge now (KeptStatement::admitted: kKeptUnjudged),
  // taken out of the tries of this connection: neither made nor kept aside, they stay in the file, ahead of the writes
  // that wait, for a later connection to judge. fileJustUnjudged: the file was handed them alone since.
  std::vector<Kept> unjudged;
  bool fileJustUnjudged = false;
  std::minstd_rand random{std::random_device{}()};

  // The queue's thread (WriteQueueThread.cpp). These members are used under `handMutex`, never with `mutex` held,
  // bar `threadWanted` and `owner`, set once on the main thread.
  bool threadWanted = false;  // useThread: the commits go to the thread
  pid_t owner = 0;            // the process that asked for it: a forked child writes inline
  std::mutex handMutex;
  std::condition_variable handChanged;
  std::thread thread;
  pid_t threadProcess = 0;       // the process whose thread it is
  sqlite3* threadDb = nullptr;   // the connection it writes on
  std::vector<write_queue::Handed> handed;  // handed, not yet taken
  std::vector<write_queue::Handed> taking;  // taken by the thread, in its try now
  std::deque<std::function<void()>> chores;  // the main queue's tries (timer, file, retry), made on the thread
  std::vector<Kept> shown;   // the kept writes as the thread last left them
  bool shownWaiting = false;  // and whether they waited for a lock
  int handBatches = 0;        // batches open on the thread's writes
  bool busy = false;          // the thread works
  bool stopping = false;
  // What the thread's tries brought, told on the main queue in the order it came (deliver).
  std::mutex tellMutex;  // for `untold`, on its own
  std::deque<Reports> untold;
  // The writes failed so far, counted as their reports are delivered (WriteQueue::failures).
  std::atomic<uint64_t> failedWrites{0};

  ~State();

  // Whether the thread runs in this process (under handMutex).
  bool threadRunning() const { return thread.joinable() && threadProcess == ::getpid(); }
  bool threadUsed() const { return threadWanted && owner == ::getpid(); }
  // Hands the write to the thread, started on `db` when none runs: answers what write() answers, or none where
  // the write is made inline (no thread wanted, a forked child, a batch open inline).
  std::optional<bool> hand(sqlite3* db, write_queue::Handed write);
  void startThread(sqlite3* db);
  // Waits until the thread has made what it was handed (a batch still open keeps its writes).
  void settleThread();
  // Waits for the thread, ends it, and takes back what it was not yet handed to make (an open batch's writes), so
  // that the queue goes on inline. What its tries brought is told now.
  void stopThread();
  void threadLoop();
  // The thread's try of the writes it took: as write() makes them inline.
  void makeTaken(std::vector<write_queue::Handed>& writes);
  // In a forked child of the process that asked for the thread: takes back what the parent had handed to it and it
  // had not made (stopThread), ahead of anything the child does with the queue.
  void takeBackInChild();
  // Every queue that lives now.
  static std::vector<std::shared_ptr<State>> live();
  // Runs `chore` on the thread where one runs, else here.
  void onThread(std::function<void()> chore);
  // Tells what was untold, in order (the main thread).
  void tellUntold();
  void retryNow();

  // The writer of the file; a new one in a forked child (whose parent's writer has no thread in it), handed the
  // writes whole.
  KeptWritesFile& keptFile();

  bool followingNow();

  void finalizeStatements();

  // The queue's connection becomes `to`. Writes kept while it had none (its database in use) are kept for it;
  // writes kept for another connection (never finished) go.
  void useConnection(sqlite3* to);

  // Adds the write, or puts it in the place of the one kept for its key.
  // A file that follows the writes is handed the write alone.
  void add(const std::string& key, const std::string& text, std::vector<WriteValue> values, const Merge& merge);

  sqlite3_stmt* statementFor(const std::string& text, int* result);

  void postTimer(double seconds);

  double drawn(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

  // When the next try comes: a look soon, at a time drawn afresh so that no lock that comes and goes on a beat of
  // its own (writing or reading) meets every look; later each time only after a look refused once it had the whole
  // file, as such a look costs its statements.
  void scheduleTry(bool lookSoon);

  // A refusal, told at once where no file keeps the writes, else once the file holds them (fileReported).
  void refused(Reports& reports);

  // Another program holds the file: everything stays kept, and is tried again later.
  Outcome keep(Reports& reports, bool lookSoon);

  // A write stopped by the bound on its work (ReplayBound): nothing of the transaction is made, and the writes stay
  // kept for the caller to judge.
  Outcome interrupted();

  // The kept writes into their file, by its writer: handed whole when they begin to wait (or wait for a
  // connection), and from then on each change (add); the file removed at once when none is kept. A batch's writes,
  // about to be made, are not written to it.
  void syncFile();

  // The file's writer wrote it, or failed to (on the main queue): a refusal is told once the file holds the writes;
  // a failure is told, in place of that, and the file tried again after a while, longer each time.
  void fileReported();

  // Steps the write's statement once, then resets it.
  int step(sqlite3_stmt* statement, const Kept& write) { return stepWrite(statement, write.values); }

  // The write failed for a row it reads that holds a cell that another program made longer than the connection
  // takes (OversizedRows.h): made again in the place of such rows, where the write's statement says which it reads.
  int makePastOversizedRows(sqlite3_stmt* statement, const Kept& write, std::string& message);

  // No write is kept any more.
  void dropAll();

  // In the place of the writes read back from a file, this run's own (those of keys the file does not hold, and
  // this run's writes of keys it holds, unmerged with the file's): the file is damaged and nothing of it is made.
  void dropReplayed();

  // Makes every kept write in one transaction (makeWrites). While writes read back from a file are among them, the
  // try runs under the replay's bound (ReplayBound), whichever way it comes (at the connection, at a later try, with
  // a write): a file whose writes run past it is damaged, kept aside (the player is told), and this run's own writes
  // are made without them.
  Outcome flush(Reports& reports, bool peek);

  // Makes every kept write in one transaction. A lock keeps them all; any other failure of one write drops that
  // write (and every write when the transaction went with it). A peek (a try while the writes wait) takes the
  // transaction's lock only if it is free at once.
  Outcome makeWrites(Reports& reports, bool peek);

  // Whether the database takes a write read back from the file as it is now (KeptStatement::admitted): SQLite's
  // result, SQLITE_CONSTRAINT for a write it does not take.
  int admitted(const Kept& write);

  // The file is damaged: kept for whoever wants to look (the player is told), and nothing of it is made.
  void keepFileAside(const std::string& why);

  // Whether the write is one read back from the file that is another's (KeptStatement::another), and none of this
  // run's.
  bool anothers(const Kept& write) const;

  // Room in the file for the writes that wait for the database: the writes that wait to be judged past their own
  // bound (kMaxUnjudgedKeptWrites), and, where the file cannot hold every write that waits, the writes of another
  // (those that wait to be judged first, then those read back that are another's), let go, the oldest first, logged;
  // never a write of this run. Answers whether any went (the file is then handed the writes whole).
  bool makeRoom();

  // Reads back the writes kept in the file, ahead of those kept in memory (a write of a key in memory is the later
  // one). A damaged file is kept aside (the player is told), and nothing of it kept. Answers how many were read.
  size_t readKeptFile();

  bool due() const { return !waiting || mainClock().now() >= nextTry; }

  // Tells the owner what a try brought: at once on the main thread, else (or while earlier reports wait to be
  // told) on the main queue, in order (WriteQueueThread.cpp).
  void deliver(const Reports& reports);
  void tell(const Reports& reports) const;

  // The owner's connection, for writes kept while the queue had none; false when it cannot be had yet (the next
  // try is then scheduled). No lock of the queue's is held: the owner's opening makes the kept writes.
  bool connect(bool peek);

  void timerFired();
};

}  // namespace os
