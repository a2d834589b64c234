#pragma once
// The file in which a write queue (WriteQueue) keeps the writes that wait for another program's lock, so that a
// close or a kill of the game loses none of them: a binary property list of the writes in order, each its key, its
// statement and the values bound to it. The file lies in the data folder, which the player may edit: read back, it
// is outside input, and this is its one reader. It takes a list of writes only within its bounds (at most
// kMaxKeptWritesBytes and kMaxKeptWrites writes), and each write of it on its own, where it is one that the game
// itself makes: its key not kept before it, short keys and statements, its statement one of those its owner declared
// for the database (KeptStatement: the text exactly as the game writes it), each value within the range declared for
// it, and its key the one the owner gives those values; any other write is damaged, and takes no other with it. A
// declared statement is checked besides by SQLite on an empty copy of the database's schema: one that changes the
// rows of the database's own tables and does nothing else, every action it would take allowed one by one.
//
// Read back at the start, the writes are made under a bound on SQLite's steps (ReplayBound): a file whose writes
// would run past it is damaged, as one the game could not have written, and the start goes on. The file is written by
// a thread of its own (KeptWritesFile.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/services/store/OutsideDatabase.h"
#include "os/services/store/WriteQueue.h"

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
  // Where set, whether the database takes a write of the statement read back from the file, as it is now: asked on
  // the connection, in the write's transaction, right before the write is made (a write of the file made before it
  // may have changed what it answers). SQLITE_OK where it does; SQLITE_CONSTRAINT where it is proven that the write
  // is for rows the database never had: that write alone is none the game made here, kept aside on its own
  // (keepWritesAside, told to nobody) and never made, the file's other writes made as they are; kKeptUnjudged where
  // what would prove either is lost for now: the write is neither made nor kept aside, and waits on in the file for
  // a later connection to judge (the file's other writes made as they are); else SQLite's result of the look, which
  // fails the write as SQLite's own would. A write of this run is never asked.
  int (*admitted)(sqlite3* db, const std::vector<WriteValue>& values) = nullptr;
  // Where set, whether a write of the statement read back from the file is another's than the one the game writes for
  // now (a report of another player than the one signed in): where the file cannot hold every write that waits, such
  // writes make way for the others (WriteQueue).
  bool (*another)(const std::vector<WriteValue>& values) = nullptr;
};

// KeptStatement::admitted's answer for a write it cannot judge now (no SQLite result).
inline constexpr int kKeptUnjudged = -1;

inline constexpr size_t kMaxKeptWritesBytes = size_t{4} << 20;
inline constexpr size_t kMaxKeptWrites = 4096;
// The writes read back that wait for a later connection to judge them (KeptStatement::admitted: kKeptUnjudged), at
// most: bounded on their own within the file's bound, so that the writes that wait for the database always have room.
inline constexpr size_t kMaxUnjudgedKeptWrites = kMaxKeptWrites / 2;
inline constexpr size_t kMaxKeptKeyBytes = 1024;
inline constexpr size_t kMaxKeptStatementBytes = 4096;
inline constexpr size_t kMaxKeptValues = 64;

// The file's bytes for the writes; nullopt when they cannot be kept in it (beyond its bounds).
std::optional<std::vector<uint8_t>> encodeKeptWrites(const std::vector<KeptWrite>& writes);

// Keeps `writes`, read back from the file at `path` and damaged there on their own (each judged so as it was to be
// made), under keepAside's first free name of it, in the file's own form: the file goes on without them
// (keepBytesAside), and nobody is told. Answers the kept name, or "" (logged).
std::string keepWritesAside(const std::string& path, const std::vector<KeptWrite>& writes);

// A file's writes, each judged on its own: those that are writes the game makes, in order, and the file's other
// entries (damaged writes), each of which takes nothing of the others with it.
struct DecodedKeptWrites {
  std::vector<KeptWrite> writes;
  // The damaged entries as they were, in the file's own form (a file of them alone, for keepBytesAside); empty where
  // there are none, or where they cannot be written so (then the whole file is kept aside).
  std::vector<uint8_t> damaged;
  size_t damagedCount = 0;
  std::string why;  // what is wrong with the first damaged entry
};

// The writes of a file, each entry judged on its own: nullopt (what is wrong in `why`) where the file is no list of
// writes at all (not such a list, past its bounds, or its schema cannot be made); else each entry that
// encodeKeptWrites could have made of the `declared` statements for a database of the schema `schema` (its CREATE
// TABLE statements) is a write, and any other (past a write's bounds, a value the game does not write, a statement
// not declared or no row write, a key kept twice) is damaged on its own.
std::optional<DecodedKeptWrites> decodeEachKeptWrite(const std::vector<uint8_t>& bytes, const std::string& schema,
                                                      std::span<const KeptStatement> declared, std::string* why);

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

// Whether the statement changes rows of the tables of `db` and does nothing else (no schema, no pragma, no other
// database, no function but a few plain ones): the authorizer of a statement read back from the file.
bool isRowWrite(sqlite3* db, const std::string& text, size_t values, std::string* why);

}  // namespace os
