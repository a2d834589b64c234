#include "os/services/WriteQueue.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/services/OutsideDatabase.h"

namespace os {

namespace {

constexpr double kFirstRetrySeconds = 0.25;
constexpr double kLongestRetrySeconds = 2;
constexpr int kOthersStepMilliseconds = 10;

std::atomic<int64_t> waitedMilliseconds{0};
// Set on the thread that tries a queue's writes, while it tries them.
thread_local bool tryingWrites = false;

struct TryingWrites {
  TryingWrites() { tryingWrites = true; }
  ~TryingWrites() { tryingWrites = false; }
};

// The connection's busy handler; `others` is the longest wait of a statement that is no queued write, in ms.
int busyWait(void* others, int count) {
  if (tryingWrites) {
    if (count >= WriteQueue::kBusySteps) return 0;
    sqlite3_sleep(WriteQueue::kBusyStepMilliseconds);
    waitedMilliseconds.fetch_add(WriteQueue::kBusyStepMilliseconds);
    return 1;
  }
  if (static_cast<int64_t>(count) * kOthersStepMilliseconds >= reinterpret_cast<intptr_t>(others)) return 0;
  sqlite3_sleep(kOthersStepMilliseconds);
  return 1;
}

std::string errorText(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "not an error";
}

struct Kept {
  std::string key;
  std::string text;
  std::vector<WriteValue> values;
};

// A failure to report once the queue's lock is let go (telling the player may show an alert at once).
struct Failure {
  int result;
  std::string message;
  const char* what;
};

struct Reports {
  std::vector<Failure> failures;
  bool waiting = false;
  bool madeAfterWaiting = false;
};

enum class Outcome { Made, Kept, Failed };

void bindValues(sqlite3_stmt* statement, const std::vector<WriteValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    const WriteValue& value = values[i];
    if (const auto* integer = std::get_if<int64_t>(&value)) {
      sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      sqlite3_bind_null(statement, index);
    }
  }
}

}  // namespace

struct WriteQueue::State : std::enable_shared_from_this<WriteQueue::State> {
  std::string name;
  Handlers handlers;
  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  std::vector<Kept> writes;
  std::map<std::string, sqlite3_stmt*> statements;  // by text, of `db`
  int batches = 0;
  bool waiting = false;  // the last try was refused for a lock
  int tries = 0;         // refused tries since the writes last went through
  double nextTry = 0;    // main clock
  bool timerPosted = false;

  void finalizeStatements() {
    for (auto& [text, statement] : statements) sqlite3_finalize(statement);
    statements.clear();
  }

  // The queue's connection becomes `to`; writes kept for another connection (never finished) go.
  void useConnection(sqlite3* to) {
    if (db == to) return;
    if (!writes.empty()) log("Writes kept for a database no longer used are dropped: %zu", writes.size());
    finalizeStatements();
    writes.clear();
    waiting = false;
    tries = 0;
    db = to;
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

  // Another program holds the file: everything stays kept, and is tried again later.
  Outcome keep(Reports& reports) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!waiting) log("%s is held by another program: %zu write(s) wait until it lets go.", name.c_str(), writes.size());
    waiting = true;
    double delay = std::min(kLongestRetrySeconds, kFirstRetrySeconds * static_cast<double>(1 << std::min(tries, 8)));
    ++tries;
    nextTry = mainClock().now() + delay;
    postTimer(delay);
    reports.waiting = true;
    return Outcome::Kept;
  }

  // Makes every kept write in one transaction. A lock keeps them all; any other failure of one write drops that
  // write (and every write when the transaction went with it).
  Outcome flush(Reports& reports) {
    if (writes.empty()) return Outcome::Made;
    TryingWrites trying;
    auto failed = [&](int result, const char* what) { reports.failures.push_back({result, errorText(db), what}); };
    int result = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (isDatabaseInUse(result)) return keep(reports);
    if (result != SQLITE_OK) {
      failed(result, "a write failed:");
      writes.clear();
      return Outcome::Failed;
    }
    bool lost = false;
    for (size_t i = 0; i < writes.size();) {
      sqlite3_stmt* statement = statementFor(writes[i].text, &result);
      if (statement != nullptr) {
        bindValues(statement, writes[i].values);
        result = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (result == SQLITE_DONE || result == SQLITE_ROW) {
          ++i;
          continue;
        }
      }
      if (isDatabaseInUse(result)) return keep(reports);
      failed(result, statement ? "a write failed:" : "a write was refused:");
      lost = true;
      writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(i));
      if (sqlite3_get_autocommit(db)) {
        // The failure ended the transaction: what it held is gone.
        writes.clear();
        return Outcome::Failed;
      }
    }
    result = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (isDatabaseInUse(result)) return keep(reports);
    if (result != SQLITE_OK) {
      // A refused commit (the data folder's lock lost, a full disk): nothing of the transaction is kept.
      failed(result, "a write failed:");
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      writes.clear();
      return Outcome::Failed;
    }
    size_t made = writes.size();
    writes.clear();
    if (waiting) {
      log("%s is free again: the %zu write(s) that waited are made.", name.c_str(), made);
      reports.madeAfterWaiting = true;
    }
    waiting = false;
    tries = 0;
    return lost ? Outcome::Failed : Outcome::Made;
  }

  bool due() const { return !waiting || mainClock().now() >= nextTry; }

  void deliver(const Reports& reports) const {
    for (const Failure& failure : reports.failures) {
      if (handlers.failed) handlers.failed(failure.result, failure.message, failure.what);
    }
    if (reports.madeAfterWaiting && handlers.madeAfterWaiting) handlers.madeAfterWaiting();
    if (reports.waiting && handlers.waiting) handlers.waiting();
  }

  void timerFired() {
    Reports reports;
    {
      std::lock_guard<std::mutex> lock(mutex);
      timerPosted = false;
      if (writes.empty() || db == nullptr) return;
      if (batches > 0 || !due()) {
        postTimer(std::max(0.0, nextTry - mainClock().now()));
        return;
      }
      flush(reports);
    }
    deliver(reports);
  }
};

WriteQueue::WriteQueue(std::string name, Handlers handlers) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->handlers = std::move(handlers);
}

WriteQueue::~WriteQueue() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finalizeStatements();
}

bool WriteQueue::write(sqlite3* db, const std::string& key, const std::string& text, std::vector<WriteValue> values,
                       const Merge& merge) {
  if (db == nullptr) return false;
  State& q = *state_;
  Reports reports;
  Outcome outcome = Outcome::Kept;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.useConnection(db);
    auto same = std::find_if(q.writes.begin(), q.writes.end(), [&](const Kept& kept) { return kept.key == key; });
    if (same != q.writes.end()) {
      same->text = text;
      same->values = merge ? merge(same->values, std::move(values)) : std::move(values);
    } else {
      q.writes.push_back({key, text, std::move(values)});
    }
    if (q.batches > 0 || !q.due()) return false;
    outcome = q.flush(reports);
  }
  q.deliver(reports);
  return outcome == Outcome::Made;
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
    if (--q.batches > 0 || q.db == nullptr || !q.due()) return;
    q.flush(reports);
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

void WriteQueue::retry() {
  State& q = *state_;
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db == nullptr || q.batches > 0) return;
    q.flush(reports);
  }
  q.deliver(reports);
}

void WriteQueue::finish(sqlite3* db) {
  State& q = *state_;
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (db == nullptr || q.db != db) return;
    if (q.batches == 0) q.flush(reports);
    if (!q.writes.empty()) {
      log("%s is still held by another program: %zu write(s) that waited are lost.", q.name.c_str(),
          q.writes.size());
    }
    q.finalizeStatements();
    q.writes.clear();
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

void WriteQueue::useShortBusyWait(sqlite3* db, int othersMilliseconds) {
  if (db == nullptr) return;
  sqlite3_busy_handler(db, &busyWait, reinterpret_cast<void*>(static_cast<intptr_t>(std::max(0, othersMilliseconds))));
}

int64_t WriteQueue::busyWaitMilliseconds() { return waitedMilliseconds.load(); }

}  // namespace os
