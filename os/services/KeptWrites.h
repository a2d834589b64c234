#pragma once
// The file in which a write queue (WriteQueue) keeps the writes that wait for another program's lock, so that a
// close or a kill of the game loses none of them: a binary property list of the writes in order, each its key, its
// statement and the values bound to it. The file lies in the data folder, which the player may edit: read back, it
// is outside input, and this is its one reader. It takes a file only whole: at most kMaxKeptWritesBytes and
// kMaxKeptWrites writes, each key once, short keys and statements, values that a cell of the game's databases
// holds, and each statement one that changes the rows of the database's own tables and does nothing else (checked
// by SQLite itself on an empty copy of the database's schema, every action it would take allowed one by one).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/services/WriteQueue.h"

namespace os {

struct KeptWrite {
  std::string key;
  std::string text;
  std::vector<WriteValue> values;
};

inline constexpr size_t kMaxKeptWritesBytes = size_t{4} << 20;
inline constexpr size_t kMaxKeptWrites = 4096;
inline constexpr size_t kMaxKeptKeyBytes = 1024;
inline constexpr size_t kMaxKeptStatementBytes = 4096;
inline constexpr size_t kMaxKeptValues = 64;

// The file's bytes for the writes; nullopt when they cannot be kept in it (beyond its bounds).
std::optional<std::vector<uint8_t>> encodeKeptWrites(const std::vector<KeptWrite>& writes);

// The writes of a file; nullopt when it is not one that encodeKeptWrites could have made for a database of the
// schema `schema` (its CREATE TABLE statements), with what is wrong in `why`.
std::optional<std::vector<KeptWrite>> decodeKeptWrites(const std::vector<uint8_t>& bytes, const std::string& schema,
                                                       std::string* why);

// Whether the statement changes rows of the tables of `db` and does nothing else (no schema, no pragma, no other
// database, no function but a few plain ones): the authorizer of a statement read back from the file.
bool isRowWrite(sqlite3* db, const std::string& text, size_t values, std::string* why);

}  // namespace os
