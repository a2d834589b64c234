// The file of the writes that wait for another program's lock, read back as outside input: what the queue writes
// reads back the same, and anything else is refused whole (never a statement that does more than change rows).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/Value.h"
#include "os/services/KeptWrites.h"

namespace {

using os::KeptWrite;
using os::WriteValue;

// The schema each decoded statement is checked against: a statement naming anything outside these
// two tables, such as profiles in a case below, is refused.
const std::string kSchema =
    "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL, "
    "PRIMARY KEY (player, board));"
    "CREATE TABLE statistics (name TEXT, value REAL)";

// The write the queue keeps for a score: on the same player and board it keeps the larger score if
// the stored one is an integer, else takes the new one; it takes three values, ?1 to ?3.
const std::string kUpsert =
    "INSERT INTO scores (player, board, score) VALUES (?1, ?2, ?3) ON CONFLICT (player, board) DO UPDATE SET "
    "score = CASE WHEN typeof(score) = 'integer' THEN max(score, excluded.score) ELSE excluded.score END";
// The write of a counter: the row ?2 if it still has the name ?3, else the newest row of that
// name. It uses ?1 to ?3, so a write of it with two values is refused.
const std::string kCounter =
    "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
    "(SELECT max(rowid) FROM statistics WHERE name=?3))";

// Encodes then decodes against kSchema; a failed encode sets why to "not encoded", so a caller can
// tell it from a refused decode.
std::optional<std::vector<KeptWrite>> roundTrip(const std::vector<KeptWrite>& writes, std::string* why) {
  std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites(writes);
  if (!bytes) {
    *why = "not encoded";
    return std::nullopt;
  }
  return os::decodeKeptWrites(*bytes, kSchema, why);
}

// The key, text and values of each write are compared one by one. -9007199254740993 is one below
// -2^53, which a double cannot hold exactly, and 0.1 + 0.2 is not exactly 0.3, so these catch
// integers and reals read back through floating point.
TEST(KeptWrites, WhatTheQueueKeepsReadsBackTheSame) {
  const std::vector<KeptWrite> writes = {
      {"score\nann\nrank", kUpsert, {std::string("ann"), std::string("rank"), int64_t{-9007199254740993}}},
      {"statistics moves.count", kCounter, {0.1 + 0.2, int64_t{4}, std::string("moves.count")}},
      // Text with a zero byte and bytes that are no UTF-8, and a NULL, keep what they are.
      {std::string("key\0\xff", 5), kCounter, {WriteValue{}, int64_t{1}, std::string("a\0\xfe", 3)}},
  };
  std::string why;
  std::optional<std::vector<KeptWrite>> read = roundTrip(writes, &why);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->size(), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ((*read)[i].key, writes[i].key);
    EXPECT_EQ((*read)[i].text, writes[i].text);
    EXPECT_EQ((*read)[i].values, writes[i].values);
  }
}

// A file that the queue could not have written for this database is refused whole, whatever its writes are.
TEST(KeptWrites, AnythingButWritesOfTheGamesRowsIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    size_t values;
  };
  // Each text goes in as the second write, after a well-formed upsert, so a pass here means one
  // bad write refuses the whole file.
  const Case cases[] = {
      {"a table dropped", "DROP TABLE scores", 0},
      {"a file written elsewhere", "VACUUM INTO '/tmp/vardle-kept-writes-test.db'", 0},
      {"another database", "ATTACH 'other.db' AS other", 0},
      {"a pragma", "PRAGMA writable_schema = 1", 0},
      {"the schema written", "UPDATE sqlite_schema SET sql = '' WHERE name = 'scores'", 0},
      {"a read", "SELECT * FROM scores", 0},
      {"two statements", "DELETE FROM scores; DROP TABLE statistics", 0},
      {"a table the database has not", "DELETE FROM profiles", 0},
      {"a function that reads more than its arguments", "UPDATE statistics SET value = load_extension('x')", 0},
      {"a function of no row", "UPDATE statistics SET value = randomblob(10)", 0},
      {"a temporary table", "CREATE TEMP TABLE t (x)", 0},
      {"values that do not match", kCounter, 2},
      {"not SQL", "scores := 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // c.values copies of the integer 1; most cases give none, matching texts with no parameters.
    std::vector<WriteValue> values(c.values, WriteValue{int64_t{1}});
    std::string why;
    EXPECT_FALSE(roundTrip({{"score\nann\nrank", kUpsert, {std::string("a"), std::string("b"), int64_t{1}}},
                            {"key", c.text, values}},
                           &why));
    // Every refusal must say why, not only return nothing.
    EXPECT_FALSE(why.empty());
  }
  // Files that are no list of writes, or one out of bounds.
  auto encoded = [](const os::Value& value) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(os::encodePropertyList(value, os::PropertyListFormat::Binary, out));
    return out;
  };
  // A well-formed write as the file holds it, with key and value bytes as Bytes. Each file below
  // changes one part of it.
  const os::Value write =
      os::Value::dictionary({{"key", os::Value(os::Bytes{'k'})},
                             {"text", kCounter},
                             {"values", os::Value::array({1, 2, os::Value(os::Bytes{'n'})})}});
  struct File {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Two writes under one key.
  os::Value twice = os::Value::dictionary({{"writes", os::Value::array({write, write})}});
  os::Value extra = write;
  extra.dict().set("more", 1);
  os::Value dateValue = write;
  dateValue.dict().set("values", os::Value::array({1, 2, os::Value(os::Date{0})}));
  os::Value trueValue = write;
  trueValue.dict().set("values", os::Value::array({1, 2, true}));
  os::Value emptyKey = write;
  emptyKey.dict().set("key", os::Value(os::Bytes{}));
  os::Value longKey = write;
  longKey.dict().set("key", os::Value(os::Bytes(os::kMaxKeptKeyBytes + 1, 'k')));
  // One write past the count a file may hold.
  os::ValueArray many(os::kMaxKeptWrites + 1, write);
  // "no list" is a top-level array rather than a dictionary with "writes"; the others wrap their
  // write in that dictionary.
  const File files[] = {
      {"empty", {}},
      {"text", {'n', 'o'}},
      {"no list", encoded(os::Value::array({write}))},
      {"a key twice", encoded(twice)},
      {"a write with more than its parts", encoded(os::Value::dictionary({{"writes", os::Value::array({extra})}}))},
      {"a date for a value", encoded(os::Value::dictionary({{"writes", os::Value::array({dateValue})}}))},
      {"true for a value", encoded(os::Value::dictionary({{"writes", os::Value::array({trueValue})}}))},
      {"an empty key", encoded(os::Value::dictionary({{"writes", os::Value::array({emptyKey})}}))},
      {"a long key", encoded(os::Value::dictionary({{"writes", os::Value::array({longKey})}}))},
      {"more writes than kept", encoded(os::Value::dictionary({{"writes", os::Value(std::move(many))}}))},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.what);
    std::string why;
    EXPECT_FALSE(os::decodeKeptWrites(f.bytes, kSchema, &why));
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  // The unchanged write in the same wrapping decodes, so each refusal above comes from the one
  // part that file changed.
  EXPECT_TRUE(os::decodeKeptWrites(encoded(os::Value::dictionary({{"writes", os::Value::array({write})}})), kSchema,
                                   &why))
      << why;
}

}  // namespace
