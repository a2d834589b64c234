#pragma once
// The saves of the user database, through its write queue (os/services/store/WriteQueue). Each save is one write
// statement with its values, known by a key that names what it writes (the settings row, one profile, one counter): the
// statement always writes the whole of that, so that of two saves of a key only the later one matters.
//
// Saves are made in order, each at once, in one transaction with the saves gathered by a SaveBatch. Another program
// holding users.db (a backup, an open database shell) never freezes the game, and never costs a save: a save waits for
// no lock (useSaveBusyWait), and a save that a lock refuses is kept at once, with every save after it, a later save of
// a key taking the place of the kept one. The kept saves are made, in one transaction, when the lock ends: looked for
// on a timer of the main queue, without waiting, at intervals drawn afresh each time and shorter than a tenth of a
// second (so that a lock let go briefly on any beat lets them through), and with the next save that comes when a try is
// due; no frame tries more than once. The player is told once that saving waits for another program
// (AppGlobals::reportSaveNotice). Any other failure is a failed save, as sql::stepWrite has it: logged, told
// (AppGlobals::reportSaveFailure), and what failed is not kept. The saves that wait are kept in the data folder too
// (kWaitingSavesFile, written whole by a thread of its own as soon as they change: os::KeptWritesFile), so that a close
// loses none and a kill only the last moment's: closing the connection (sql::close) makes one last try and leaves what
// is still kept in that file, and the next start makes them before it reads users.db (makeKeptSaves).

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/services/store/WriteQueue.h"

namespace sql {

// A value bound to a save's statement: NULL, an integer, a real or a text.
using SaveValue = os::WriteValue;

// Makes the save `key` on the connection: the write `text` with `values` bound to its parameters in order. Answers
// true when it was made now; false when it is kept (a batch gathers it, or another program holds the file) or it
// failed. A null connection saves nothing.
bool save(sqlite3* db, const std::string& key, const std::string& text, std::vector<SaveValue> values);

// The rows that the save statement `text` reads (os::WriteQueue::setRowsRead): a save of it that meets there a cell
// longer than the connection takes deletes those rows and is made again. Said before any save of it is made.
void setRowsRead(const std::string& text, os::WriteQueue::RowsRead rows);
// How a save of the statement `text` that changed no row finds its row again (os::WriteQueue::setRowFinder).
void setRowFinder(const std::string& text, os::WriteQueue::RowFinder finder);

// While one lives, saves are gathered; the last to go makes them in one transaction (or keeps them when saves
// wait for another program and no try is due).
class SaveBatch {
 public:
  SaveBatch();
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;
};

// Sets the connection's wait for a lock: none for a save (bar makeKeptSaves's), up to `othersMilliseconds` for any
// other statement (the start's reads and checks, where a lock held longer says the saved games are in use).
void useSaveBusyWait(sqlite3* db, int othersMilliseconds);
// The milliseconds that saves have waited for locks so far (tests): makeKeptSaves's wait alone adds to it.
int64_t busyWaitMilliseconds();

// The saves kept, waiting for another program or gathered by a batch.
size_t keptSaveCount();
// Tries the kept saves now, whether a try is due or not (the timer's work; tests call it directly).
void retryKeptSaves();
// The file of the data folder in which the saves that wait for another program are kept.
inline constexpr const char* kWaitingSavesFile = "users.db.waiting";
// Takes `db` (users.db of the data folder, at `path`) as the saves' connection, and makes now the saves kept in its
// file (kWaitingSavesFile beside it) by an earlier run, waiting up to `waitMilliseconds` for another program's lock.
// A damaged file is kept aside and told; nothing of it is made. Answers false when saves of the earlier run still
// wait (kept in memory and in the file): users.db does not yet hold what the player last saw.
bool makeKeptSaves(sqlite3* db, const std::string& path, int waitMilliseconds);
// Before the connection closes: one last try of its kept saves, then its statements are finalised; what is still
// kept stays in its file for the next start (logged).
void finishSaves(sqlite3* db);
// From now on (the start has read what it needs, and answered its own saves) the saves are made on the queue's
// thread (os::WriteQueue::useThread): no frame waits for the disk, a failure is told on the main queue as before.
void saveOffMainThread();
// Waits until the saves handed to the thread are made: before a statement of the game's own on users.db (a read
// through Database.h, a write that must follow a save on the disk). At once without a thread.
void settleSaves();
// The saves failed so far: taken before saves are handed, it is the mark afterSaves judges them by.
uint64_t failedSaves();
// Runs `then` on the main queue once every save handed so far is made or failed (or kept), without waiting: a
// file that must follow them on the disk is written from `then`, and no frame waits for them. `made`: none failed
// since `failedBefore` (failedSaves() before they were handed) and none is kept (waiting for another program's lock,
// or for a batch): users.db holds them. Without the thread, at once.
void afterSaves(uint64_t failedBefore, std::function<void(bool made)> then);
// Tests: the saves are made on the caller's thread again, as before saveOffMainThread.
void saveOnMainThread();

}  // namespace sql
