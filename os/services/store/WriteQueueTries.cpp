// A write queue's tries of its writes (WriteQueue.h): every kept write made in one transaction, a lock keeping them
// all; the writes read back from a file tried under the replay's bound, and judged one by one where the database says
// whether it takes them.

#include "os/services/store/WriteQueueState.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueueWaits.h"

namespace os {

namespace {

using write_queue::Failure;
using write_queue::Kept;
using write_queue::MadeRow;
using write_queue::Outcome;
using write_queue::Reports;

using write_waits::Peeking;
using write_waits::TryingWrites;

// A write that SQLite refuses for what it would write or meet (a row past the connection's length, a constraint, a
// value of the wrong type): no failure of the disk or of a lock, and one that no later try would make.
bool refusedForItsData(int result) {
  switch (result & 0xff) {
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return true;
    default:
      return false;
  }
}

std::string errorText(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "not an error";
}

}  // namespace

sqlite3_stmt* WriteQueue::State::statementFor(const std::string& text, int* result) {
  auto found = statements.find(text);
  if (found != statements.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  *result = sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
  if (*result != SQLITE_OK || statement == nullptr) {
    sqlite3_finalize(statement);
    if (*result == SQLITE_OK) *result = SQLITE_MISUSE;
    return nullptr;
  }
  statements.emplace(text, statement);
  return statement;
}

// Another program holds the file: everything stays kept, and is tried again later.
Outcome WriteQueue::State::keep(Reports& reports, bool lookSoon) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (!waiting) log("%s is held by another program: %zu write(s) wait until it lets go.", name.c_str(), writes.size());
  waiting = true;
  scheduleTry(lookSoon);
  refused(reports);
  return Outcome::Kept;
}

// A write stopped by the bound on its work (ReplayBound): nothing of the transaction is made, and the writes stay
// kept for the caller to judge.
Outcome WriteQueue::State::interrupted() {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return Outcome::Kept;
}

// The write failed for a row it reads that holds a cell that another program made longer than the connection
// takes (OversizedRows.h): made again in the place of such rows, where the write's statement says which it reads.
int WriteQueue::State::makePastOversizedRows(sqlite3_stmt* statement, const Kept& write, std::string& message) {
  auto found = rowsRead.find(write.text);
  return os::makePastOversizedRows(db, name, found == rowsRead.end() ? nullptr : &found->second, statement,
                                   write.values, message);
}

// In the place of the writes read back from a file, this run's own (those of keys the file does not hold, and
// this run's writes of keys it holds, unmerged with the file's): the file is damaged and nothing of it is made.
void WriteQueue::State::dropReplayed() {
  std::vector<Kept> own;
  for (Kept& write : writes) {
    if (replayed.count(write.key) == 0) {
      own.push_back(std::move(write));
    } else if (auto ofRun = ownOfRun.find(write.key); ofRun != ownOfRun.end()) {
      own.push_back(std::move(ofRun->second));
    }
  }
  writes = std::move(own);
  replayed.clear();
  ownOfRun.clear();
  unjudged.clear();
  fileJustUnjudged = false;
}

// Makes every kept write in one transaction (makeWrites). While writes read back from a file are among them, the
// try runs under the replay's bound (ReplayBound), whichever way it comes (at the connection, at a later try, with
// a write): a file whose writes run past it is damaged, kept aside (the player is told), and this run's own writes
// are made without them.
Outcome WriteQueue::State::flush(Reports& reports, bool peek) {
  if (replayed.empty()) return makeWrites(reports, peek);
  Outcome outcome = Outcome::Kept;
  bool exceeded = false, stopped = false;
  refusedReplay.clear();
  const size_t unjudgedBefore = unjudged.size();
  {
    ReplayBound bound(db, write_waits::maxReplaySteps());
    outcome = makeWrites(reports, peek);
    exceeded = bound.exceeded();
    stopped = bound.stoppedForQuit();
  }
  const std::string refused = std::exchange(refusedReplay, std::string());
  if (unjudged.size() > unjudgedBefore && !stopped && !exceeded && refused.empty()) {
    log("%s: %zu write(s) read back from %s cannot be judged now: neither made nor kept aside, they wait in it for "
        "a later start.",
        name.c_str(), unjudged.size() - unjudgedBefore, lastPathComponent(keptPath).c_str());
  }
  // Kept in the file still (a stopped replay leaves it as it is) or aside with it: else aside on their own.
  std::vector<Kept> others = std::exchange(strangers, {});
  if (!others.empty() && !stopped && !exceeded && refused.empty()) keepWritesAside(keptPath, others);
  if (stopped) {
    // Asked to end (a statement or the commit stopped): nothing of the transaction was made, and what the file
    // holds waits in it, as it is, for the next start. The writes of this run are made on their own as the
    // connection closes.
    log("%s: the writes that waited are not made, the game being asked to end: they stay in %s for the next "
        "start.",
        name.c_str(), lastPathComponent(keptPath).c_str());
    dropReplayed();
    fileHolds = false;
    following = false;
    waiting = false;
    reports = Reports{};
    return Outcome::Kept;
  }
  if (!exceeded && refused.empty()) {
    if (writes.empty()) {
      replayed.clear();
      ownOfRun.clear();
    } else {
      std::erase_if(replayed, [&](const std::string& key) {
        return std::none_of(writes.begin(), writes.end(), [&](const Kept& write) { return write.key == key; });
      });
    }
    return outcome;
  }
  // Writes that the game makes in a moment and these did not, or that SQLite refuses for what they hold: the file
  // is damaged, and the game goes on.
  keepFileAside(exceeded ? "its writes take more work than the game's ever do" : refused);
  dropReplayed();
  // What the file was handed goes with it; this run's writes that still wait are handed anew.
  if (fileHolds || following) keptFile().clear();
  fileHolds = false;
  following = false;
  waiting = waiting && !writes.empty();
  reports = Reports{};
  return makeWrites(reports, peek);
}

// Makes every kept write in one transaction. A lock keeps them all; any other failure of one write drops that
// write (and every write when the transaction went with it). A peek (a try while the writes wait) takes the
// transaction's lock only if it is free at once.
Outcome WriteQueue::State::makeWrites(Reports& reports, bool peek) {
  if (writes.empty()) return Outcome::Made;
  TryingWrites trying;
  std::string message;  // SQLite's message where a rollback since replaced it
  auto failed = [&](int result, const char* what) {
    reports.failures.push_back({result, message.empty() ? errorText(db) : message, what});
    message.clear();
  };
  int result = SQLITE_OK;
  {
    // A look takes the whole file, which another program's reading refuses as its writing does: it costs no
    // statement, and the commit after it cannot be refused.
    Peeking look(peek);
    result = sqlite3_exec(db, peek ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  if (isDatabaseInUse(result)) return keep(reports, true);
  if (result != SQLITE_OK) {
    failed(result, "a write failed:");
    writes.clear();
    return Outcome::Failed;
  }
  bool lost = false;
  // The keys of the writes that changed no row (gone, or holding what they write): never counted as made.
  std::vector<std::string> unchanged;
  std::vector<MadeRow> made;
  for (size_t i = 0; i < writes.size();) {
    result = replayed.count(writes[i].key) > 0 ? admitted(writes[i]) : SQLITE_OK;
    if (result == kKeptUnjudged && ownOfRun.count(writes[i].key) > 0) {
      result = SQLITE_OK;  // merged with this run's own write of the key, which is made
    } else if (result == kKeptUnjudged) {
      // A write of the file that the database cannot judge now: neither made nor kept aside, it waits on in the file
      // for a later connection (syncFile).
      unjudged.push_back(std::move(writes[i]));
      replayed.erase(unjudged.back().key);
      writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(i));
      following = false;  // the file is handed the writes whole again
      continue;
    }
    if (result == SQLITE_CONSTRAINT) {
      // A write of the file for rows the database never had: it alone is none made here, and goes aside (flush).
      strangers.push_back(writes[i]);
      replayed.erase(writes[i].key);
      following = false;  // the file is handed the writes whole again
      if (auto own = ownOfRun.find(writes[i].key); own != ownOfRun.end()) {
        writes[i] = std::move(own->second);  // this run's own write of the key goes on, as this run gave it
        ownOfRun.erase(own);
      } else {
        writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(i));
      }
      continue;
    }
    sqlite3_stmt* statement = result == SQLITE_OK ? statementFor(writes[i].text, &result) : nullptr;
    if (statement != nullptr) {
      result = step(statement, writes[i]);
      if ((result & 0xff) == SQLITE_TOOBIG) result = makePastOversizedRows(statement, writes[i], message);
      auto finder = finders.find(writes[i].text);
      if (result == SQLITE_DONE && sqlite3_changes64(db) == 0 && finder != finders.end()) {
        int64_t row = 0;
        result = finder->second.remake(db, writes[i].values, row);
        if (result == SQLITE_DONE) made.push_back({finder->second, writes[i].values, row});
      }
      if (result == SQLITE_DONE || result == SQLITE_ROW) {
        if (sqlite3_changes64(db) == 0) unchanged.push_back(writes[i].key);
        ++i;
        continue;
      }
    }
    if (isDatabaseInUse(result)) return keep(reports, !peek);
    if (result == SQLITE_INTERRUPT) return interrupted();
    if (statement != nullptr && replayed.count(writes[i].key) > 0 && refusedForItsData(result)) {
      // A write of the file that SQLite refuses for its data: the file is damaged, for the caller to judge.
      refusedReplay = "SQLite refuses a write of it: " + (message.empty() ? errorText(db) : message);
      return interrupted();
    }
    failed(result, statement ? "a write failed:" : "a write was refused:");
    lost = true;
    writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(i));
    following = false;  // the file is handed the writes whole again
    if (sqlite3_get_autocommit(db)) {
      // The failure ended the transaction: what it held is gone.
      writes.clear();
      return Outcome::Failed;
    }
  }
  result = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (isDatabaseInUse(result)) return keep(reports, !peek);
  if ((result & 0xff) == SQLITE_CONSTRAINT && QuitStops::stopNow()) {
    // Refused by the connection's guard for work that a quit stops: no failed save. The writes were given before
    // the quit was heard, and stay kept: this run's are made as the connection closes; those read back from the
    // file stay in it, as it is, and the next start makes them (flush).
    const size_t fromFile = static_cast<size_t>(std::count_if(
        writes.begin(), writes.end(), [&](const Kept& write) { return replayed.count(write.key) > 0; }));
    const size_t ofRun = writes.size() - fromFile + ownOfRun.size();
    if (fromFile == 0) {
      log("%s: the commit of %zu write(s) is stopped by a quit: they are kept and made as the game closes.",
          name.c_str(), writes.size());
    } else {
      const std::string own = ofRun == 0 ? "" : ", the " + std::to_string(ofRun) + " of this run as the game closes";
      log("%s: the commit of %zu write(s) is stopped by a quit: the %zu read back from %s stay in it and are made "
          "at the next start%s.",
          name.c_str(), writes.size(), fromFile, lastPathComponent(keptPath).c_str(), own.c_str());
    }
    return interrupted();
  }
  if (result != SQLITE_OK) {
    // A refused commit (the data folder's lock lost, a full disk): nothing of the transaction is kept.
    failed(result, "a write failed:");
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    writes.clear();
    return Outcome::Failed;
  }
  if (!unchanged.empty()) {
    std::string keys;
    for (const std::string& key : unchanged) keys += (keys.empty() ? "" : ", ") + key;
    log("%s: %zu write(s) changed no row: %s", name.c_str(), unchanged.size(), keys.c_str());
  }
  const size_t changed = writes.size() - unchanged.size();
  writes.clear();
  if (waiting && changed > 0) {
    log("%s is free again: the %zu write(s) that waited are made.", name.c_str(), changed);
    reports.madeAfterWaiting = true;
  }
  for (MadeRow& row : made) reports.made.push_back(std::move(row));
  waiting = false;
  tries = 0;
  return lost ? Outcome::Failed : Outcome::Made;
}

// Whether the database takes a write read back from the file as it is now (KeptStatement::admitted): SQLite's
// result, SQLITE_CONSTRAINT for a write it does not take, kKeptUnjudged for one it cannot judge now.
int WriteQueue::State::admitted(const Kept& write) {
  for (const KeptStatement& statement : declared) {
    if (statement.text == write.text) return statement.admitted ? statement.admitted(db, write.values) : SQLITE_OK;
  }
  return SQLITE_OK;
}

}  // namespace os
