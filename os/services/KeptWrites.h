#pragma once
// The file in which a write queue (WriteQueue) keeps the writes that wait for another program's lock, so that a
// close or a kill of the game loses none of them: a binary property list of the writes in order, each its key, its
// statement and the values bound to it. The file lies in the data folder, which the player may edit: read back, it
// is outside input, and this is its one reader. It takes a file only whole: at most kMaxKeptWritesBytes and
// kMaxKeptWrites writes, each key once, short keys and statements, and each write one that the game itself makes:
// its statement one of those its owner declared for the database (KeptStatement: the text exactly as the game
// writes it), each value within the range declared for it, and its key the one the owner gives those values. A
// declared statement is checked besides by SQLite on an empty copy of the database's schema: one that changes the
// rows of the database's own tables and does nothing else, every action it would take allowed one by one.
//
// Read back at the start, the writes are made under a bound on SQLite's steps (ReplayBound): a file whose writes
// would run past it is damaged, as one the game could not have written, and the start goes on.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <string_view>
#include <vector>

#include "os/services/OutsideDatabase.h"
#include "os/services/WriteQueue.h"

namespace os {

struct KeptWrite {
  std::string key;
  std::string text;
  std::vector<WriteValue> values;
};

// What a value bound to a declared statement may be: the forms it may take (NULL, an integer, a real, a text) and,
// for each, what it may hold. The game's own values, within their columns' ranges: a counter 0 to its largest, a
// mode 0 to 3, a name of the game's own set.
struct KeptValue {
  bool null = false;
  bool integer = false;
  int64_t low = 0, high = 0;                  // an integer within [low, high]
  bool (*integerAccepted)(int64_t) = nullptr;  // and, where set, one it accepts
  bool real = false;
  double realLow = 0, realHigh = 0;  // a real within [realLow, realHigh] (never NaN)
  bool text = false;
  size_t maxTextBytes = 0;                              // a text of at most this many bytes
  bool (*textAccepted)(std::string_view) = nullptr;     // and, where set, one it accepts

  static KeptValue integerIn(int64_t low, int64_t high);
  static KeptValue integerWhere(bool (*accepted)(int64_t));
  static KeptValue realIn(double low, double high);
  static KeptValue textOf(size_t maxBytes, bool (*accepted)(std::string_view) = nullptr);
  KeptValue orNull() const;
  bool accepts(const WriteValue& value) const;
};

// A statement that the game writes through a write queue, declared once where it writes it: its text, exactly as
// the writes give it; each value it binds, in order; and the key the game gives a write of such values.
struct KeptStatement {
  std::string text;
  std::vector<KeptValue> values;
  std::string (*key)(const std::vector<WriteValue>& values) = nullptr;
  // Where set, whether the values together are ones the game writes (a value whose range hangs on another's).
  bool (*accepted)(const std::vector<WriteValue>& values) = nullptr;
  // Where set, the statement is one an earlier release wrote, made now as this one (today's, of the same values and
  // key): what an older statement did beyond it (a search of rows the game does not own) is never run.
  const char* madeAs = nullptr;
};

inline constexpr size_t kMaxKeptWritesBytes = size_t{4} << 20;
inline constexpr size_t kMaxKeptWrites = 4096;
inline constexpr size_t kMaxKeptKeyBytes = 1024;
inline constexpr size_t kMaxKeptStatementBytes = 4096;
inline constexpr size_t kMaxKeptValues = 64;

// The file's bytes for the writes; nullopt when they cannot be kept in it (beyond its bounds).
std::optional<std::vector<uint8_t>> encodeKeptWrites(const std::vector<KeptWrite>& writes);

// The writes of a file; nullopt when it is not one that encodeKeptWrites could have made of the `declared`
// statements for a database of the schema `schema` (its CREATE TABLE statements), with what is wrong in `why`.
std::optional<std::vector<KeptWrite>> decodeKeptWrites(const std::vector<uint8_t>& bytes, const std::string& schema,
                                                       std::span<const KeptStatement> declared, std::string* why);

// Whether the write is one of the `declared` statements, with values and key as the game makes them; what is wrong
// in `why` where it is not.
bool isDeclaredWrite(const KeptWrite& write, std::span<const KeptStatement> declared, std::string* why);

// Bounds the work of the statements run on a connection while it lives, in SQLite's own steps (never in time: a
// loaded machine stops nothing that a quiet one makes): a statement that would take more is stopped
// (SQLITE_INTERRUPT, its transaction rolled back) and exceeded() says so. The replay of kept writes at the start
// runs under one: the game's own writes of a file take a small part of kMaxReplaySteps. A quit heard meanwhile
// (QuitStops, OutsideDatabase.h) stops it too, and stoppedForQuit() says so: that is no fault of the file, whose
// writes wait for the next start.
class ReplayBound {
 public:
  static constexpr int64_t kMaxReplaySteps = 200'000'000;
  explicit ReplayBound(sqlite3* db, int64_t steps = kMaxReplaySteps);
  // The connection looks for a quit again as it did before (watchForQuit).
  ~ReplayBound();
  ReplayBound(const ReplayBound&) = delete;
  ReplayBound& operator=(const ReplayBound&) = delete;
  bool exceeded() const { return exceeded_; }
  bool stoppedForQuit() const { return quit_.stopped(); }

 private:
  static int progress(void* self);
  sqlite3* db_;
  int64_t left_;
  bool exceeded_ = false;
  QuitStops quit_;
};

// The file of one queue's kept writes, written on a thread of its own so that the thread that keeps a write pays
// nothing for the file: the owner hands over each change (the writes whole, or one write of a key) and the writer
// writes the file whole and atomically (a temporary flushed to the disk, renamed over it in the data folder), every
// change handed while a write is in flight going into the next one. The file follows the last change within one or
// two writes of it. A write that fails (a full disk, a folder that can no longer be written) or writes that are past
// the file's bounds leave the file as it was and stop the writer until the owner resumes it (its back-off); what
// was handed meanwhile is kept for the next write. The owner removes the file itself once no write waits (clear),
// at once, never behind a write in flight: one that was in flight is removed as soon as it is renamed.
class KeptWritesFile {
 public:
  // `reported` is called on the writer's thread, no lock held, after each write of the file (takeResult tells how
  // it went).
  explicit KeptWritesFile(std::function<void()> reported);
  // Stops the writer once its write in flight ends; what was handed and not written is not written.
  ~KeptWritesFile();
  KeptWritesFile(const KeptWritesFile&) = delete;
  KeptWritesFile& operator=(const KeptWritesFile&) = delete;

  // The file written from now on; what was handed for the earlier one is written to it first (settled), and the
  // earlier file is left as it is.
  void setPath(const std::string& path);
  // The writes are these, in order.
  void replace(std::vector<KeptWrite> writes);
  // A write of its key in the place of the one kept for it, else after the others.
  void put(KeptWrite write);
  // No write waits: the file is removed now (or, a write in flight, as soon as that is renamed), and what was handed
  // is dropped. A stopped writer is resumed.
  void clear();
  // The writes are dropped without a change to the file (the connection closes: what the file holds stays for the
  // next one).
  void forget();
  // Lets a writer stopped by a failed write try again, with what was handed since.
  void resume();
  // Waits until what was handed is written, or the writer stopped on a failure; answers whether the file holds it.
  bool settle();
  // How the writes since the last call went: nullopt when none ended, else whether the last one holds what was
  // handed before it.
  std::optional<bool> takeResult();
  // The process that the writer's thread runs in (after a fork, a child has no such thread: its owner takes a new
  // writer).
  pid_t process() const { return process_; }

  // Test hook: the file's writes go through `write` (empty: writeFileAtomically), which answers whether the file was
  // written.
  using Write = std::function<bool(const std::string& path, const std::vector<uint8_t>& bytes)>;
  static void setWrite(Write write);

 private:
  struct Change {
    enum class Kind { Replace, Put, Forget } kind;
    std::vector<KeptWrite> writes;  // Replace: all of them; Put: the one
  };
  void hand(Change change);
  void run();
  bool apply(Change& change);  // on the writer's thread; answers whether the writes changed

  std::function<void()> reported_;
  const pid_t process_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Shared, under mutex_.
  std::deque<Change> changes_;
  std::string path_;
  bool stopping_ = false;
  bool stopped_ = false;    // by a failed write, until resumed
  bool busy_ = false;       // a write in flight (changes taken, not yet written)
  bool unwritten_ = false;  // the writer holds changes that the file does not
  uint64_t cleared_ = 0;    // clears so far: a write begun before one is stale
  bool removeAfter_ = false;
  std::optional<bool> result_;
  std::thread thread_;
  // The writer's own, on its thread.
  std::vector<KeptWrite> writes_;
  bool dirty_ = false;
};

// Whether the statement changes rows of the tables of `db` and does nothing else (no schema, no pragma, no other
// database, no function but a few plain ones): the authorizer of a statement read back from the file.
bool isRowWrite(sqlite3* db, const std::string& text, size_t values, std::string* why);

}  // namespace os
