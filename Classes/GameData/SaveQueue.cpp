#include "Classes/GameData/SaveQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/GameStateReport.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/services/OutsideDatabase.h"

namespace sql {

namespace {

constexpr double kFirstRetrySeconds = 0.25;
constexpr double kLongestRetrySeconds = 2;

struct Kept {
  std::string key;
  std::string text;
  std::vector<SaveValue> values;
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
};

enum class Outcome { Made, Kept, Failed };

struct Queue {
  std::mutex mutex;
  sqlite3* db = nullptr;
  std::vector<Kept> saves;
  std::map<std::string, sqlite3_stmt*> statements;  // by text, of `db`
  int batches = 0;
  bool waiting = false;  // the last try was refused for a lock
  int tries = 0;         // refused tries since the saves last went through
  double nextTry = 0;    // main clock
  bool timerPosted = false;
};

Queue& queue() {
  static Queue shared;
  return shared;
}

constexpr int kOthersStepMilliseconds = 10;

std::atomic<int64_t> waitedMilliseconds{0};
// Set on the thread that tries the saves, while it tries them.
thread_local bool tryingSaves = false;

struct TryingSaves {
  TryingSaves() { tryingSaves = true; }
  ~TryingSaves() { tryingSaves = false; }
};

// The connection's busy handler; `others` is the longest wait of a statement that is no save, in milliseconds.
int busyWait(void* others, int count) {
  if (tryingSaves) {
    if (count >= kBusySteps) return 0;
    sqlite3_sleep(kBusyStepMilliseconds);
    waitedMilliseconds.fetch_add(kBusyStepMilliseconds);
    return 1;
  }
  if (static_cast<int64_t>(count) * kOthersStepMilliseconds >= reinterpret_cast<intptr_t>(others)) return 0;
  sqlite3_sleep(kOthersStepMilliseconds);
  return 1;
}

void finalizeStatements(Queue& q) {
  for (auto& [text, statement] : q.statements) sqlite3_finalize(statement);
  q.statements.clear();
}

// The queue's connection becomes `db`; saves kept for another connection (never closed through sql::close) go.
void useConnection(Queue& q, sqlite3* db) {
  if (q.db == db) return;
  if (!q.saves.empty()) os::log("Saves kept for a database no longer used are dropped: %zu", q.saves.size());
  finalizeStatements(q);
  q.saves.clear();
  q.waiting = false;
  q.tries = 0;
  q.db = db;
}

sqlite3_stmt* statementFor(Queue& q, const std::string& text, int* result) {
  auto found = q.statements.find(text);
  if (found != q.statements.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  *result = sqlite3_prepare_v2(q.db, text.c_str(), -1, &statement, nullptr);
  if (*result != SQLITE_OK || statement == nullptr) {
    sqlite3_finalize(statement);
    if (*result == SQLITE_OK) *result = SQLITE_MISUSE;
    return nullptr;
  }
  q.statements.emplace(text, statement);
  return statement;
}

void bindValues(sqlite3_stmt* statement, const std::vector<SaveValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    const SaveValue& value = values[i];
    if (const auto* integer = std::get_if<int64_t>(&value)) {
      sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      bindText(statement, index, *text);
    } else {
      sqlite3_bind_null(statement, index);
    }
  }
}

void timerFired();

void postTimer(Queue& q, double seconds) {
  if (q.timerPosted) return;
  q.timerPosted = true;
  os::dispatchMainAfter(seconds, &timerFired);
}

// Another program holds the file: everything stays kept, and is tried again later.
Outcome keep(Queue& q, Reports& reports) {
  if (!sqlite3_get_autocommit(q.db)) sqlite3_exec(q.db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (!q.waiting) {
    os::log("users.db is held by another program: %zu save(s) wait until it lets go.", q.saves.size());
  }
  q.waiting = true;
  double delay = std::min(kLongestRetrySeconds, kFirstRetrySeconds * static_cast<double>(1 << std::min(q.tries, 8)));
  ++q.tries;
  q.nextTry = os::mainClock().now() + delay;
  postTimer(q, delay);
  reports.waiting = true;
  return Outcome::Kept;
}

// Makes every kept save in one transaction. A lock keeps them all; any other failure of one save drops that save
// (and every save when the transaction went with it).
Outcome flush(Queue& q, Reports& reports) {
  if (q.saves.empty()) return Outcome::Made;
  TryingSaves trying;
  auto failed = [&](int result, const char* what) { reports.failures.push_back({result, message(q.db), what}); };
  int result = sqlite3_exec(q.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (os::isDatabaseInUse(result)) return keep(q, reports);
  if (result != SQLITE_OK) {
    failed(result, "a write failed:");
    q.saves.clear();
    return Outcome::Failed;
  }
  bool lost = false;
  for (size_t i = 0; i < q.saves.size();) {
    sqlite3_stmt* statement = statementFor(q, q.saves[i].text, &result);
    if (statement != nullptr) {
      bindValues(statement, q.saves[i].values);
      result = sqlite3_step(statement);
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
      if (result == SQLITE_DONE || result == SQLITE_ROW) {
        ++i;
        continue;
      }
    }
    if (os::isDatabaseInUse(result)) return keep(q, reports);
    failed(result, statement ? "a write failed:" : "a write was refused:");
    lost = true;
    q.saves.erase(q.saves.begin() + static_cast<std::ptrdiff_t>(i));
    if (sqlite3_get_autocommit(q.db)) {
      // The failure ended the transaction: what it held is gone.
      q.saves.clear();
      return Outcome::Failed;
    }
  }
  result = sqlite3_exec(q.db, "COMMIT", nullptr, nullptr, nullptr);
  if (os::isDatabaseInUse(result)) return keep(q, reports);
  if (result != SQLITE_OK) {
    // A refused commit (the data folder's lock lost, a full disk): nothing of the transaction is kept.
    failed(result, "a write failed:");
    if (!sqlite3_get_autocommit(q.db)) sqlite3_exec(q.db, "ROLLBACK", nullptr, nullptr, nullptr);
    q.saves.clear();
    return Outcome::Failed;
  }
  size_t made = q.saves.size();
  q.saves.clear();
  if (q.waiting) {
    os::log("users.db is free again: the %zu save(s) that waited are made.", made);
    reportGameState("saved");
  }
  q.waiting = false;
  q.tries = 0;
  return lost ? Outcome::Failed : Outcome::Made;
}

bool due(const Queue& q) { return !q.waiting || os::mainClock().now() >= q.nextTry; }

void deliver(const Reports& reports) {
  for (const Failure& failure : reports.failures) saveFailed(failure.result, failure.message, failure.what);
  if (reports.waiting) AppGlobals::reportSaveNotice("save_notice_waiting");
}

void timerFired() {
  Queue& q = queue();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.timerPosted = false;
    if (q.saves.empty() || q.db == nullptr) return;
    if (q.batches > 0 || !due(q)) {
      postTimer(q, std::max(0.0, q.nextTry - os::mainClock().now()));
      return;
    }
    flush(q, reports);
  }
  deliver(reports);
}

}  // namespace

bool save(sqlite3* db, const std::string& key, const std::string& text, std::vector<SaveValue> values) {
  if (db == nullptr) return false;
  Queue& q = queue();
  Reports reports;
  Outcome outcome = Outcome::Kept;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    useConnection(q, db);
    auto same = std::find_if(q.saves.begin(), q.saves.end(), [&](const Kept& kept) { return kept.key == key; });
    if (same != q.saves.end()) {
      same->text = text;
      same->values = std::move(values);
    } else {
      q.saves.push_back({key, text, std::move(values)});
    }
    if (q.batches > 0 || !due(q)) return false;
    outcome = flush(q, reports);
  }
  deliver(reports);
  return outcome == Outcome::Made;
}

SaveBatch::SaveBatch() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  ++q.batches;
}

SaveBatch::~SaveBatch() {
  Queue& q = queue();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (--q.batches > 0 || q.db == nullptr || !due(q)) return;
    flush(q, reports);
  }
  deliver(reports);
}

void useSaveBusyWait(sqlite3* db, int othersMilliseconds) {
  if (db == nullptr) return;
  sqlite3_busy_handler(db, &busyWait, reinterpret_cast<void*>(static_cast<intptr_t>(std::max(0, othersMilliseconds))));
}

int64_t busyWaitMilliseconds() { return waitedMilliseconds.load(); }

size_t keptSaveCount() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.saves.size();
}

void retryKeptSaves() {
  Queue& q = queue();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.db == nullptr || q.batches > 0) return;
    flush(q, reports);
  }
  deliver(reports);
}

void finishSaves(sqlite3* db) {
  Queue& q = queue();
  Reports reports;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (db == nullptr || q.db != db) return;
    if (q.batches == 0) flush(q, reports);
    if (!q.saves.empty()) {
      os::log("users.db is still held by another program: %zu save(s) that waited are lost.", q.saves.size());
    }
    finalizeStatements(q);
    q.saves.clear();
    q.db = nullptr;
    q.waiting = false;
    q.tries = 0;
    q.timerPosted = false;  // a timer still to come finds nothing to do; the next connection posts its own
  }
  // At the close nobody is left to tell: failures are logged only.
  for (const Failure& failure : reports.failures) {
    os::log("The game could not save (%s %s).", failure.what, failure.message.c_str());
  }
}

}  // namespace sql
