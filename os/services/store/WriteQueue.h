#pragma once
// The writes of one of the game's databases, made so that another program holding the file (a backup, an open
// database shell) never freezes the game and never costs a write. Each write is one statement with its values, known
// by a key that names what it writes: the statement always writes the whole of that, so that of two writes of a key
// only the later one matters.
//
// Writes are made in order, each at once, in one transaction with the writes gathered by a batch. A write waits for no
// lock of another program's (useShortBusyWait): one that a lock refuses is kept at once, with every write after it, a
// later write of a key taking the place of the kept one, so that no frame waits for another program. The kept writes
// are made, in one transaction, when the lock ends: tried again on a timer of the main queue, and with the next write
// that comes when a try is due; no frame tries more than once. A try while writes wait does not wait for the lock: it
// only looks whether the lock has ended, taking the whole file only if it is free at once (neither written nor read by
// another program), at intervals drawn afresh each time and shorter than a tenth of a second, so that a lock that
// another program lets go for a tenth of a second and takes again, on any beat, lets the writes through, a reading lock
// as soon as a writing one. A look costs no statement while the lock lasts. Any other failure is a failed write: handed
// to the owner's handler, and what failed is not kept.
//
// What waits outlives the process: where the owner names a file for it (keepIn, in the data folder), the writes
// that wait are kept in it, written whole by a thread of its own (KeptWritesFile) as soon as they change, the changes
// made meanwhile going into its next write, so that the thread that writes pays nothing for the file; the file is
// removed at once when they are made. A kill loses only the changes of the last write or two of the file (a few
// milliseconds). A refusal is told once the file holds what waits; a file that cannot be written (a full disk) is
// told instead (Handlers::unkept), and tried again after half a second, doubled each time up to eight. finish()
// makes one last try before the connection closes and waits for the file to hold what is still kept; the next
// connection reads the file back (makeKeptWrites, KeptWrites.h) and makes them first, every try of them (the first,
// or a later one after a lock, or with a write) under a bound on their work.
// It takes back only the writes that the game makes: each statement that an owner writes through the queue is
// declared to it (declare) before the file is read, with the ranges of its values and the key it is written under.
// A database that another program holds before it could be opened takes writes too (keep): they wait in the file
// for the owner's connection (Handlers::connect).

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace os {

// A value bound to a write's statement: NULL, an integer, a real or a text.
using WriteValue = std::variant<std::monostate, int64_t, double, std::string>;

struct KeptStatement;

class WriteQueue {
 public:
  // What the owner hears, on the thread that wrote (or the main thread, for a timer's try; the main queue where the
  // queue's thread made the try: useThread), no lock held.
  struct Handlers {
    // A write failed for anything but another program's lock: SQLite's result, its message, and what failed.
    std::function<void(int result, const std::string& message, const char* what)> failed;
    // A write was refused for a lock and is kept (the owner tells the player once): called at a refusal, or, where
    // a file keeps the writes, on the main queue once it holds them.
    std::function<void()> waiting;
    // The writes that wait cannot be written to their file (a full disk, a folder that can no longer be written,
    // more than it keeps): kept in memory only, made when the lock ends unless the game ends first. Called on the
    // main queue, once until a write of the file succeeds again.
    std::function<void()> unkept;
    // The writes that waited for a lock are made: some of them changed their rows (one that changed no row is
    // logged so, never counted as made).
    std::function<void()> madeAfterWaiting;
    // For writes kept while the queue has no connection (keep): the owner's database, opened now if another
    // program lets it be (waiting for no lock: called on the main queue's timer), its kept writes made
    // (makeKeptWrites); nullptr while it cannot be had. None: such writes wait for the next connection.
    std::function<sqlite3*()> connect;
  };
  // `name` names the file in the log lines. A queue lives as long as the process (its timer may still come).
  WriteQueue(std::string name, Handlers handlers);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // The values of a write of a key that meets one kept for it, for a statement that does not write the whole of
  // what its key names (one that keeps the larger of the stored value and its own): answers the values written in
  // place of both.
  using Merge =
      std::function<std::vector<WriteValue>(const std::vector<WriteValue>& kept, std::vector<WriteValue> next)>;
  // Makes the write `key` on the connection: the statement `text` with `values` bound to its parameters in order
  // (`merge`d with a write of the key still kept; none: the later one's values). Answers true when it was made now;
  // false when it is kept (a batch gathers it, or another program holds the file) or it failed. A null connection
  // writes nothing, and so does work that a quit stopped (stoppedForQuit). Writes kept for another connection (one
  // never finished) are dropped, logged.
  bool write(sqlite3* db, const std::string& key, const std::string& text, std::vector<WriteValue> values,
             const Merge& merge = {});
  // The rows that the statement `text` reads of the stored ones, where another program may have left a cell longer
  // than the connection takes (SQLITE_TOOBIG, which fails the whole statement): the rows of `table` that `where`
  // selects (with the write's values bound to its parameters, as the statement's; "1" for every row), and of them
  // the `columns` (a select list) that the statement reads. A write of that statement that fails so deletes those
  // rows whose cells in `columns` are past the bound and is made again, in the same transaction: such a row holds
  // nothing the game could read that the write would keep (the write puts its own value in the place of the cell).
  // A row that cannot be deleted either (a cell of an index's key past 16 MiB, which SQLite would load to delete
  // it) leaves the write failed, as it was. Said once for each statement, before any write of it (those read back
  // from the file too).
  struct RowsRead {
    std::string table;
    std::string where;
    std::string columns;
  };
  void setRowsRead(const std::string& text, RowsRead rows);
  // What the log says after the database's name when writes are kept without a connection (keep): "is held by
  // another program: its writes wait until it lets go" ("" puts it back), unless the owner says otherwise (its own
  // check of it).
  void setWaitWhy(const std::string& why);
  // For a statement that writes one row found by a key that another program may have moved (a table without a
  // stable key): `remake` makes, in the write's transaction, a write of it that changed no row on the row found again
  // or made again, and answers SQLite's result (SQLITE_DONE when made) with that row; after the commit, `moved` is
  // told of it (on the thread that wrote, no lock held). Said once for the statement, before any write of it.
  struct RowFinder {
    std::function<int(sqlite3* db, const std::vector<WriteValue>& values, int64_t& row)> remake;
    std::function<void(const std::vector<WriteValue>& values, int64_t row)> moved;
  };
  void setRowFinder(const std::string& text, RowFinder finder);
  // Keeps the write `key` for the owner's database that another program holds before it could be opened: kept as
  // a refused write is (in the file too, `merge`d with one kept for its key), and made once a connection is had.
  void keep(const std::string& key, const std::string& text, std::vector<WriteValue> values,
            const Merge& merge = {});
  // The file that keeps the writes while they wait (a path of the data folder), and the schema (its CREATE TABLE
  // statements) of the database they are for, against which the writes read back from it are checked.
  void keepIn(const std::string& path, const std::string& schema);
  // The statements the owners write through the queue, each with its values' ranges and its key (KeptWrites.h):
  // the writes read back from the file are those alone. Declared before the file is read (a statement declared
  // twice is one); a write of a statement that nobody declared is logged, once a statement.
  void declare(std::span<const KeptStatement> statements);
  // Takes `db` as the queue's connection and makes now the writes kept in the file by an earlier run or connection,
  // with those kept in memory (a later write of a key in memory takes the place of the file's), waiting for a lock
  // up to `waitMilliseconds` (none by default); those that a lock refuses wait as any other. A
  // damaged file is kept aside (keepAside: the player is told) and nothing of it is made: one that is no list of
  // writes or holds none of the declared writes, whose writes SQLite refuses for what they hold, or whose writes take
  // more of SQLite's steps than the bound (ReplayBound) at any try of them, here or later: the writes of this run
  // that wait with them are made without them (a write of this run merged with the file's, as this run gave it). A
  // write of the file that is none of the declared writes is damaged on its own: it alone is kept aside (told as a
  // damaged file is), and the file's other writes go on. A write of the file that the database does not take
  // (KeptStatement::admitted) is judged on its own, at the try that would make it: it alone is kept aside
  // (keepWritesAside, told to nobody) and the file's other writes go on; one the database cannot judge now waits on
  // in the file, neither made nor kept aside, for a later connection (such writes bounded on their own,
  // kMaxUnjudgedKeptWrites: the oldest let go, logged). Where the file cannot hold every write that waits, the writes
  // of another (those that wait to be judged, then those read back that KeptStatement::another names) make way for
  // the others, the oldest first, logged. A quit heard during the replay stops it:
  // nothing of it is made, and the file is left as it is for the next connection. Answers how many writes were read
  // back.
  size_t makeKeptWrites(sqlite3* db, int waitMilliseconds = 0);
  // While the queue has no connection (its database held by another program before it could be opened): reads
  // back the writes kept in the file as makeKeptWrites does, and keeps them waiting for the owner's connection
  // (Handlers::connect, on the timer), told as kept writes are. Answers how many were read back.
  size_t takeKeptWrites();
  // While a batch is open, writes are gathered; the last to end makes them in one transaction (or keeps them when
  // writes wait for another program and no try is due).
  void beginBatch();
  void endBatch();
  // The writes kept, waiting for another program or gathered by a batch.
  size_t keptCount() const;
  // Whether the last try was refused for a lock (and writes are kept for it).
  bool waiting() const;
  // The values of the write of `key` that is kept (of this run, or read back from the file), or none.
  std::optional<std::vector<WriteValue>> keptValues(const std::string& key) const;
  // Tries the kept writes now, whether a try is due or not, waiting for no lock (the timer's work; tests call it
  // directly). Without a connection, asks the owner's (Handlers::connect).
  void retry();
  // Before the connection closes: one last try of its kept writes, then its statements are finalised; what is still
  // kept, and what was read back and could not be judged, stays in the file for the next connection (logged; dropped
  // where there is no file). Failures are logged only.
  void finish(sqlite3* db);

  // From now on the writes are made on a thread of the queue's own, so that no frame waits for the disk: write()
  // hands the write over (kept with the others as ever, a later write of a key taking the place of the earlier one)
  // and answers true unless a batch gathers it or writes wait for a lock; the thread makes them on the same
  // connection (opened SQLITE_OPEN_FULLMUTEX), in order, each try in one transaction as here, and the timer's tries
  // too. What the owner hears comes on the main queue, in the order it happened. Until then (the start, which needs
  // the answers of its writes) and in a forked child, writes are made on the caller's thread. Main thread only.
  // With the thread, true says the write is handed and no lock of another program's is known: the thread knows of a
  // lock only once a try of its own was refused, and from then on until the writes that wait are made, every write
  // handed answers false, as a write kept inline does; a refused try is told as one inline is (Handlers::waiting),
  // and the writes' end as made after waiting (Handlers::madeAfterWaiting).
  // A forked child (the tests' kills; the game does not fork) has no thread: at its first use of the queue it takes
  // back what the parent had handed and its thread had not made, in order, ahead of the child's own writes, so that
  // none of the parent's lands over a later write of the child's. A fork while the thread makes a try leaves the
  // child a connection and a lock in the middle of it: a test that forks waits for the threads first
  // (settleThreads).
  void useThread();
  // Waits until the thread has made what was handed to it (the writes of a batch still open wait for its end):
  // before a statement of the owner's own on the connection that needs them. finish() waits so too. Returns at once
  // without a thread.
  void settle();
  // settle() of every queue that lives (tests, before a fork).
  static void settleThreads();
  // Runs `then` on the main queue once the thread has made what was handed to it so far, as settle() waits for,
  // without waiting: a caller whose write must follow those hands it from `then`. `noneKept`: no write is kept after
  // that try (none waits for another program's lock, nor for a batch). Without a thread (the start, a forked child),
  // at once on the caller's thread.
  void afterWrites(std::function<void(bool noneKept)> then);
  // The writes that failed so far (each handed to Handlers::failed): taken before a write and compared after it
  // (afterWrites), it says whether that write may have failed.
  uint64_t failures() const;
  // Tests: the writes are made on the caller's thread again, as before useThread (the thread ends once it has made
  // what it was handed).
  void useCallerThread();

  // The step of the one wait for a lock that a write makes: makeKeptWrites's, where its caller asks for one.
  static constexpr int kBusyStepMilliseconds = 5;
  // Sets the connection's wait for a lock: none for a queue's write (bar makeKeptWrites's own), up to
  // `othersMilliseconds` for any other statement (reads and checks, where a lock held longer says the file is in
  // use).
  static void useShortBusyWait(sqlite3* db, int othersMilliseconds);
  // The milliseconds that the queues' connections have waited for locks so far, all queues together (tests):
  // makeKeptWrites's wait, and that of the other statements (useShortBusyWait); a queue's write adds nothing.
  static int64_t busyWaitMilliseconds();
  // Waits until the file of every queue holds what was handed to it, or its write failed, and tells the owners what
  // that brought (Handlers::waiting, Handlers::unkept), as the main queue would (tests).
  static void settleFiles();

  // The bound on the steps of the writes made from a file (ReplayBound::kMaxReplaySteps; tests lower it).
  static void setMaxReplaySteps(int64_t steps);

 private:
  // Whether the write `key` comes from work that a quit stops (QuitStops, OutsideDatabase.h) while a quit is heard:
  // such work's statements stop and its commits are refused, and its writes are neither made nor kept (what they
  // hold may follow from what a stopped statement did not read). Logged.
  bool stoppedForQuit(const std::string& key) const;

  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace os
