#include "os/services/WriteQueue.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/KeptWrites.h"
#include "os/services/KeptWritesFile.h"
#include "os/services/OutsideDatabase.h"
#include "os/services/OversizedRows.h"
#include "os/services/WriteQueueWaits.h"

namespace os {

namespace {

using write_waits::Peeking;
using write_waits::TryingWrites;
using write_waits::WaitingSteps;

// A look refused after it had the whole file (which no lock of another program's refuses, bar a journal other than
// the game's): the next waits longer each time, from a quarter of a second doubled up to two seconds, each drawn
// from half to one and a half of that.
constexpr double kFirstRetrySeconds = 0.25;
constexpr double kLongestRetrySeconds = 2;
// Any other refused try (a look refused at once, as another program still read or wrote the file; a write refused,
// which waits for no lock either): the next is a look, soon, at a time drawn afresh each time, never later than a gap
// of kLongestPeekSeconds in another program's lock lasts.
constexpr double kShortestPeekSeconds = 0.03;
constexpr double kLongestPeekSeconds = 0.09;
// The file of the writes that wait, after a write of it failed (a full disk): tried again after half a second,
// doubled each time up to eight seconds, until a write succeeds.
constexpr double kFirstFileRetrySeconds = 0.5;
constexpr double kLongestFileRetrySeconds = 8;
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

struct Reports {
  std::vector<Failure> failures;
  std::vector<MadeRow> made;
  bool waiting = false;
  bool unkept = false;
  bool madeAfterWaiting = false;
};

enum class Outcome { Made, Kept, Failed };

}  // namespace

struct WriteQueue::State : std::enable_shared_from_this<WriteQueue::State> {
  std::string name;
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
  std::minstd_rand random{std::random_device{}()};

  ~State() {
    // A forked child's copy of the parent's writer has no thread: it is left as it is.
    if (file != nullptr && file->process() == ::getpid()) delete file;
  }

  // The writer of the file; a new one in a forked child (whose parent's writer has no thread in it), handed the
  // writes whole.
  KeptWritesFile& keptFile() {
    if (file == nullptr || file->process() != ::getpid()) {
      std::weak_ptr<State> self = weak_from_this();
      file = new KeptWritesFile([self] {
        dispatchMain([self] {
          if (std::shared_ptr<State> state = self.lock()) state->fileReported();
        });
      });
      if (!keptPath.empty()) file->setPath(keptPath);
      following = false;
    }
    return *file;
  }

  bool followingNow() {
    if (following && (file == nullptr || file->process() != ::getpid())) following = false;
    return following;
  }

  void finalizeStatements() {
    for (auto& [text, statement] : statements) sqlite3_finalize(statement);
    statements.clear();
  }

  // The queue's connection becomes `to`. Writes kept while it had none (its database in use) are kept for it;
  // writes kept for another connection (never finished) go.
  void useConnection(sqlite3* to) {
    if (db == to) return;
    finalizeStatements();
    if (db != nullptr) {
      if (!writes.empty()) log("Writes kept for a database no longer used are dropped: %zu", writes.size());
      dropAll();
      waiting = false;
      tries = 0;
    }
    db = to;
  }

  // Adds the write, or puts it in the place of the one kept for its key.
  // A file that follows the writes is handed the write alone.
  void add(const std::string& key, const std::string& text, std::vector<WriteValue> values, const Merge& merge) {
    if (!declared.empty() && undeclared.count(text) == 0 &&
        std::none_of(declared.begin(), declared.end(), [&](const KeptStatement& s) { return s.text == text; })) {
      undeclared.insert(text);
      log("%s: a write of a statement nobody declared: kept, it would not be read back (%s)", name.c_str(),
          text.c_str());
    }
    auto same = std::find_if(writes.begin(), writes.end(), [&](const Kept& kept) { return kept.key == key; });
    if (same != writes.end() && replayed.count(key) > 0) {
      if (!merge) {
        // Wholly this run's now.
        replayed.erase(key);
        ownOfRun.erase(key);
      } else if (auto own = ownOfRun.find(key); own != ownOfRun.end()) {
        own->second = {key, text, merge(own->second.values, values)};
      } else {
        ownOfRun.emplace(key, Kept{key, text, values});
      }
    }
    if (same != writes.end()) {
      same->text = text;
      same->values = merge ? merge(same->values, std::move(values)) : std::move(values);
    } else {
      writes.push_back({key, text, std::move(values)});
      same = writes.end() - 1;
    }
    if (followingNow()) file->put(*same);
  }

  sqlite3_stmt* statementFor(const std::string& text, int* result) {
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

  void postTimer(double seconds) {
    if (timerPosted) return;
    timerPosted = true;
    std::weak_ptr<State> self = weak_from_this();
    dispatchMainAfter(seconds, [self] {
      if (std::shared_ptr<State> state = self.lock()) state->timerFired();
    });
  }

  double drawn(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

  // When the next try comes: a look soon, at a time drawn afresh so that no lock that comes and goes on a beat of
  // its own (writing or reading) meets every look; later each time only after a look refused once it had the whole
  // file, as such a look costs its statements.
  void scheduleTry(bool lookSoon) {
    double delay = 0;
    if (lookSoon) {
      delay = drawn(kShortestPeekSeconds, kLongestPeekSeconds);
    } else {
      double base = std::min(kLongestRetrySeconds, kFirstRetrySeconds * static_cast<double>(1 << std::min(tries, 8)));
      ++tries;
      delay = drawn(base / 2, base * 3 / 2);
    }
    nextTry = mainClock().now() + delay;
    postTimer(delay);
  }

  // A refusal, told at once where no file keeps the writes, else once the file holds them (fileReported).
  void refused(Reports& reports) {
    if (keptPath.empty()) {
      reports.waiting = true;
    } else {
      tellWhenKept = true;
    }
  }

  // Another program holds the file: everything stays kept, and is tried again later.
  Outcome keep(Reports& reports, bool lookSoon) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!waiting) log("%s is held by another program: %zu write(s) wait until it lets go.", name.c_str(), writes.size());
    waiting = true;
    scheduleTry(lookSoon);
    refused(reports);
    return Outcome::Kept;
  }

  // A write stopped by the bound on its work (ReplayBound): nothing of the transaction is made, and the writes stay
  // kept for the caller to judge.
  Outcome interrupted() {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return Outcome::Kept;
  }

  // The kept writes into their file, by its writer: handed whole when they begin to wait (or wait for a
  // connection), and from then on each change (add); the file removed at once when none is kept. A batch's writes,
  // about to be made, are not written to it.
  void syncFile() {
    if (keptPath.empty()) return;
    if (writes.empty()) {
      if (fileHolds || following) keptFile().clear();
      fileHolds = false;
      following = false;
      return;
    }
    if (followingNow() || (!waiting && db != nullptr)) return;
    keptFile().replace(writes);
    following = true;
    fileHolds = true;
  }

  // The file's writer wrote it, or failed to (on the main queue): a refusal is told once the file holds the writes;
  // a failure is told, in place of that, and the file tried again after a while, longer each time.
  void fileReported() {
    Reports reports;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (file == nullptr || file->process() != ::getpid()) return;
      std::optional<bool> written = file->takeResult();
      if (!written) return;
      if (*written) {
        if (unkeptTold) {
          log("%s: the writes that wait are kept in %s again.", name.c_str(), lastPathComponent(keptPath).c_str());
        }
        fileFailures = 0;
        unkeptTold = false;
        reports.waiting = tellWhenKept;
        tellWhenKept = false;
      } else {
        if (!unkeptTold) {
          log("%s: the writes that wait cannot be kept in %s: they are made when the lock ends, but lost if the game "
              "ends first.",
              name.c_str(), lastPathComponent(keptPath).c_str());
          reports.unkept = true;
        }
        unkeptTold = true;
        const double delay = std::min(kLongestFileRetrySeconds,
                                      kFirstFileRetrySeconds * static_cast<double>(1 << std::min(fileFailures, 8)));
        ++fileFailures;
        std::weak_ptr<State> self = weak_from_this();
        dispatchMainAfter(delay, [self] {
          if (std::shared_ptr<State> state = self.lock()) {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->file != nullptr && state->file->process() == ::getpid()) state->file->resume();
          }
        });
      }
    }
    deliver(reports);
  }

  // Steps the write's statement once, then resets it.
  int step(sqlite3_stmt* statement, const Kept& write) { return stepWrite(statement, write.values); }

  // The write failed for a row it reads that holds a cell that another program made longer than the connection
  // takes (OversizedRows.h): made again in the place of such rows, where the write's statement says which it reads.
  int makePastOversizedRows(sqlite3_stmt* statement, const Kept& write, std::string& message) {
    auto found = rowsRead.find(write.text);
    return os::makePastOversizedRows(db, name, found == rowsRead.end() ? nullptr : &found->second, statement,
                                     write.values, message);
  }

  // No write is kept any more.
  void dropAll() {
    writes.clear();
    replayed.clear();
    ownOfRun.clear();
  }

  // In the place of the writes read back from a file, this run's own (those of keys the file does not hold, and
  // this run's writes of keys it holds, unmerged with the file's): the file is damaged and nothing of it is made.
  void dropReplayed() {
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
  }

  // Makes every kept write in one transaction (makeWrites). While writes read back from a file are among them, the
  // try runs under the replay's bound (ReplayBound), whichever way it comes (at the connection, at a later try, with
  // a write): a file whose writes run past it is damaged, kept aside (the player is told), and this run's own writes
  // are made without them.
  Outcome flush(Reports& reports, bool peek) {
    if (replayed.empty()) return makeWrites(reports, peek);
    Outcome outcome = Outcome::Kept;
    bool exceeded = false, stopped = false;
    refusedReplay.clear();
    {
      ReplayBound bound(db, write_waits::maxReplaySteps());
      outcome = makeWrites(reports, peek);
      exceeded = bound.exceeded();
      stopped = bound.stoppedForQuit();
    }
    const std::string refused = std::exchange(refusedReplay, std::string());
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
        dropAll();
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
  Outcome makeWrites(Reports& reports, bool peek) {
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
      // the quit was heard, and stay kept: they are made as the connection closes.
      log("%s: the commit of %zu write(s) is stopped by a quit: they are kept and made as the game closes.",
          name.c_str(), writes.size());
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
  // result, SQLITE_CONSTRAINT for a write it does not take.
  int admitted(const Kept& write) {
    for (const KeptStatement& statement : declared) {
      if (statement.text == write.text) return statement.admitted ? statement.admitted(db, write.values) : SQLITE_OK;
    }
    return SQLITE_OK;
  }

  // The file is damaged: kept for whoever wants to look (the player is told), and nothing of it is made.
  void keepFileAside(const std::string& why) {
    std::string aside = keepAside(keptPath);
    log("%s: the writes kept in %s are damaged (%s): %s", name.c_str(), keptPath.c_str(), why.c_str(),
        aside.empty() ? "it cannot be moved aside" : ("kept as " + lastPathComponent(aside)).c_str());
  }

  // Reads back the writes kept in the file, ahead of those kept in memory (a write of a key in memory is the later
  // one). A damaged file is kept aside (the player is told), and nothing of it kept. Answers how many were read.
  size_t readKeptFile() {
    if (keptPath.empty()) return 0;
    std::vector<uint8_t> bytes;
    ReadStatus status = readOrKeepAside(keptPath, bytes, kMaxKeptWritesBytes);
    std::optional<std::vector<KeptWrite>> kept;
    std::string why = "not a file";
    if (status == ReadStatus::Read) kept = decodeKeptWrites(bytes, keptSchema, declared, &why);
    if (status == ReadStatus::NotAFile || (status == ReadStatus::Read && !kept)) keepFileAside(why);
    if (!kept) return 0;
    std::vector<Kept> merged;
    for (KeptWrite& write : *kept) {
      bool later = std::any_of(writes.begin(), writes.end(), [&](const Kept& k) { return k.key == write.key; });
      if (later) continue;
      replayed.insert(write.key);
      merged.push_back(std::move(write));
    }
    size_t read = merged.size();
    for (Kept& write : writes) merged.push_back(std::move(write));
    writes = std::move(merged);
    fileHolds = true;
    following = false;
    if (read > 0) {
      log("%s: %zu write(s) that waited for another program are read back from %s.", name.c_str(), read,
          lastPathComponent(keptPath).c_str());
      waiting = true;  // they waited: once made, that is told as such
    }
    return read;
  }

  bool due() const { return !waiting || mainClock().now() >= nextTry; }

  void deliver(const Reports& reports) const {
    for (const MadeRow& row : reports.made) row.finder.moved(row.values, row.rowid);
    for (const Failure& failure : reports.failures) {
      if (handlers.failed) handlers.failed(failure.result, failure.message, failure.what);
    }
    if (reports.madeAfterWaiting && handlers.madeAfterWaiting) handlers.madeAfterWaiting();
    if (reports.waiting && handlers.waiting) handlers.waiting();
    if (reports.unkept && handlers.unkept) handlers.unkept();
  }

  // The owner's connection, for writes kept while the queue had none; false when it cannot be had yet (the next
  // try is then scheduled). No lock of the queue's is held: the owner's opening makes the kept writes.
  bool connect(bool peek) {
    sqlite3* to = nullptr;
    if (handlers.connect) {
      Peeking look(peek);
      to = handlers.connect();
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (to != nullptr || db != nullptr || writes.empty()) return true;
    scheduleTry(true);
    return false;
  }

  void timerFired() {
    Reports reports;
    {
      std::unique_lock<std::mutex> lock(mutex);
      timerPosted = false;
      if (writes.empty()) return;
      if (db == nullptr) {
        if (!handlers.connect) return;
        lock.unlock();
        connect(true);
        return;
      }
      if (batches > 0 || !due()) {
        postTimer(std::max(0.0, nextTry - mainClock().now()));
        return;
      }
      flush(reports, true);
      syncFile();
    }
    deliver(reports);
  }
};

namespace {

// Every queue's way to wait for its file (settleFiles), as long as the queue lives.
struct Settler {
  std::weak_ptr<void> queue;
  std::function<void()> settle;
};
std::mutex settlersMutex;
std::vector<Settler>& settlers() {
  static auto* all = new std::vector<Settler>();
  return *all;
}

}  // namespace

WriteQueue::WriteQueue(std::string name, Handlers handlers) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->handlers = std::move(handlers);
  std::weak_ptr<State> self = state_;
  std::lock_guard<std::mutex> lock(settlersMutex);
  std::erase_if(settlers(), [](const Settler& settler) { return settler.queue.expired(); });
  settlers().push_back({state_, [self] {
                          std::shared_ptr<State> queue = self.lock();
                          if (!queue) return;
                          KeptWritesFile* file = nullptr;
                          {
                            std::lock_guard<std::mutex> lock(queue->mutex);
                            if (queue->file != nullptr && queue->file->process() == ::getpid()) file = queue->file;
                          }
                          if (file == nullptr) return;
                          file->settle();
                          queue->fileReported();
                        }});
}

void WriteQueue::settleFiles() {
  std::vector<std::function<void()>> all;
  {
    std::lock_guard<std::mutex> lock(settlersMutex);
    for (const Settler& settler : settlers()) all.push_back(settler.settle);
  }
  for (const std::function<void()>& settle : all) settle();
}

WriteQueue::~WriteQueue() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finalizeStatements();
}

bool WriteQueue::stoppedForQuit(const std::string& key) const {
  if (!QuitStops::stopNow()) return false;
  log("%s: the write of %s is neither made nor kept, the work that made it being stopped by a quit.",
      state_->name.c_str(), key.c_str());
  return true;
}

bool WriteQueue::write(sqlite3* db, const std::string& key, const std::string& text, std::vector<WriteValue> values,
                       const Merge& merge) {
  if (db == nullptr || stoppedForQuit(key)) return false;
  State& q = *state_;
  Reports reports;
  Outcome outcome = Outcome::Kept;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.useConnection(db);
    q.add(key, text, std::move(values), merge);
    if (q.batches > 0) return false;
    if (!q.due()) {
      q.syncFile();
      return false;
    }
    outcome = q.flush(reports, q.waiting);
    q.syncFile();
  }
  q.deliver(reports);
  return outcome == Outcome::Made;
}

void WriteQueue::keep(const std::string& key, const std::string& text, std::vector<WriteValue> values,
                      const Merge& merge) {
  if (stoppedForQuit(key)) return;
  State& q = *state_;
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db != nullptr) {
      // A connection is at hand after all: written as any other write.
      q.add(key, text, std::move(values), merge);
      if (q.batches > 0) return;
      if (!q.due()) {
        q.syncFile();
        return;
      }
      q.flush(reports, q.waiting);
    } else {
      if (!q.waiting) log("%s is held by another program: its writes wait until it lets go.", q.name.c_str());
      q.add(key, text, std::move(values), merge);
      q.waiting = true;
      if (!q.timerPosted) q.scheduleTry(true);
      q.refused(reports);
    }
    q.syncFile();
  }
  q.deliver(reports);
}

void WriteQueue::setRowsRead(const std::string& text, RowsRead rows) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rowsRead[text] = std::move(rows);
}

void WriteQueue::setRowFinder(const std::string& text, RowFinder finder) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finders[text] = std::move(finder);
}

void WriteQueue::declare(std::span<const KeptStatement> statements) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const KeptStatement& statement : statements) {
    auto& declared = state_->declared;
    if (std::none_of(declared.begin(), declared.end(),
                     [&](const KeptStatement& s) { return s.text == statement.text; })) {
      declared.push_back(statement);
    }
  }
}

void WriteQueue::keepIn(const std::string& path, const std::string& schema) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& q = *state_;
  if (q.keptPath == path) return;
  if (!q.writes.empty() && !q.keptPath.empty()) {
    log("%s: %zu write(s) that wait stay in %s", q.name.c_str(), q.writes.size(), q.keptPath.c_str());
    q.dropAll();
    if (q.db == nullptr) q.waiting = false;
  }
  q.keptPath = path;
  q.keptSchema = schema;
  q.fileHolds = false;
  q.following = false;
  q.keptFile().setPath(path);
}

size_t WriteQueue::makeKeptWrites(sqlite3* db, int waitMilliseconds) {
  if (db == nullptr) return 0;
  State& q = *state_;
  Reports reports;
  size_t read = 0;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.useConnection(db);
    read = q.readKeptFile();
    if (q.batches == 0 && !q.writes.empty()) {
      WaitingSteps steps(waitMilliseconds);
      q.flush(reports, false);
    }
    q.syncFile();
  }
  q.deliver(reports);
  return read;
}

size_t WriteQueue::takeKeptWrites() {
  State& q = *state_;
  Reports reports;
  size_t read = 0;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db != nullptr) return 0;
    read = q.readKeptFile();
    if (q.writes.empty()) return read;
    q.waiting = true;
    q.scheduleTry(true);
    reports.waiting = true;
  }
  q.deliver(reports);
  return read;
}

void WriteQueue::beginBatch() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->batches;
}

void WriteQueue::endBatch() {
  State& q = *state_;
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (--q.batches > 0 || q.db == nullptr) return;
    if (q.due()) q.flush(reports, q.waiting);
    q.syncFile();
  }
  q.deliver(reports);
}

size_t WriteQueue::keptCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->writes.size();
}

bool WriteQueue::waiting() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiting;
}

std::optional<std::vector<WriteValue>> WriteQueue::keptValues(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const Kept& write : state_->writes) {
    if (write.key == key) return write.values;
  }
  return std::nullopt;
}

void WriteQueue::retry() {
  State& q = *state_;
  Reports reports;
  {
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.db == nullptr) {
      if (q.writes.empty() || !q.handlers.connect) return;
      lock.unlock();
      q.connect(false);
      return;
    }
    if (q.batches > 0) return;
    q.flush(reports, false);
    q.syncFile();
  }
  q.deliver(reports);
}

void WriteQueue::finish(sqlite3* db) {
  State& q = *state_;
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (db == nullptr || q.db != db) return;
    if (q.batches == 0) q.flush(reports, false);
    if (!q.writes.empty()) {
      q.waiting = true;  // what is still kept waits for the next connection
      q.syncFile();
      // The file's writer is waited for (a failed write tried once more at once).
      bool kept = false;
      if (q.fileHolds) {
        q.file->resume();
        kept = q.file->settle();
      }
      if (kept) {
        log("%s is still held by another program: %zu write(s) that waited are kept in %s and made at the next start.",
            q.name.c_str(), q.writes.size(), lastPathComponent(q.keptPath).c_str());
      } else {
        log("%s is still held by another program: %zu write(s) that waited are lost.", q.name.c_str(),
            q.writes.size());
      }
    }
    q.finalizeStatements();
    q.dropAll();
    if (q.following) q.file->forget();  // what the file holds stays for the next connection
    q.following = false;
    q.fileHolds = false;
    q.tellWhenKept = false;
    q.db = nullptr;
    q.waiting = false;
    q.tries = 0;
    q.timerPosted = false;  // a timer still to come finds nothing to do; the next connection posts its own
  }
  // At the close nobody is left to tell: failures are logged only.
  for (const Failure& failure : reports.failures) {
    log("%s: the game could not save (%s %s).", q.name.c_str(), failure.what, failure.message.c_str());
  }
}

}  // namespace os
