// The file of the writes that wait for another program's lock, read back as outside input: what the queue writes
// reads back the same, and anything else is refused whole: a statement that is not one of the game's declared ones,
// a value out of its declared range, a key the game would not give the write, and never, even declared in error, a
// statement that does more than change rows. A replay's work is bounded in SQLite's steps.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/Value.h"
#include "os/services/store/KeptWrites.h"

namespace {

using os::KeptStatement;
using os::KeptValue;
using os::KeptWrite;
using os::WriteValue;

const std::string kSchema =
    "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, score INTEGER NOT NULL, "
    "PRIMARY KEY (player, board));"
    "CREATE TABLE statistics (name TEXT, value REAL)";

const std::string kUpsert =
    "INSERT INTO scores (player, board, score) VALUES (?1, ?2, ?3) ON CONFLICT (player, board) DO UPDATE SET "
    "score = CASE WHEN typeof(score) = 'integer' THEN max(score, excluded.score) ELSE excluded.score END";
const std::string kCounter =
    "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
    "(SELECT max(rowid) FROM statistics WHERE name=?3))";

std::string textAt(const std::vector<WriteValue>& values, size_t index) {
  const auto* text = index < values.size() ? std::get_if<std::string>(&values[index]) : nullptr;
  return text ? *text : std::string("?");
}

const KeptValue kAnyInteger =
    KeptValue::integerIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());

// The statements of this database as its owner declares them: a score of a player and board under their key, and
// a counter (0 to a million, or NULL) of the names "moves.count" and any of three bytes, under its name's key.
const std::vector<KeptStatement> kDeclared = {
    {kUpsert,
     {KeptValue::textOf(32), KeptValue::textOf(32), kAnyInteger},
     [](const std::vector<WriteValue>& v) { return "score\n" + textAt(v, 0) + "\n" + textAt(v, 1); }},
    {kCounter,
     {KeptValue::realIn(0, 1e6).orNull(), kAnyInteger.orNull(), KeptValue::textOf(16, [](std::string_view name) {
        return name == "moves.count" || name.size() == 3;
      })},
     [](const std::vector<WriteValue>& v) { return "statistics " + textAt(v, 2); }},
};

std::optional<std::vector<KeptWrite>> roundTrip(const std::vector<KeptWrite>& writes, std::string* why,
                                                const std::vector<KeptStatement>& declared = kDeclared) {
  std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites(writes);
  if (!bytes) {
    *why = "not encoded";
    return std::nullopt;
  }
  return os::decodeKeptWrites(*bytes, kSchema, declared, why);
}

TEST(KeptWrites, WhatTheQueueKeepsReadsBackTheSame) {
  const std::vector<KeptWrite> writes = {
      {"score\nann\nrank", kUpsert, {std::string("ann"), std::string("rank"), int64_t{-9007199254740993}}},
      {"statistics moves.count", kCounter, {0.1 + 0.2, int64_t{4}, std::string("moves.count")}},
      // Text with a zero byte and bytes that are no UTF-8, in a value and its key, and a NULL, keep what they are.
      {std::string("statistics a\0\xfe", 14), kCounter, {WriteValue{}, int64_t{1}, std::string("a\0\xfe", 3)}},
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

// A file that the queue could not have written for this database is refused whole, whatever its writes are: a
// statement that is not declared. Each of these, declared in error by an owner, is still refused: SQLite's check
// allows a declared statement only what changes the database's own rows, action by action, and nothing by default.
TEST(KeptWrites, AnythingButWritesOfTheGamesRowsIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    size_t values;
  };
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
      // Rows made without end: only the default of the check refuses the recursion.
      {"a recursive insert",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) INSERT INTO statistics SELECT 'x', i FROM n",
       0},
  };
  std::string why;
  ASSERT_TRUE(roundTrip({{"score\na\nb", kUpsert, {std::string("a"), std::string("b"), int64_t{1}}}}, &why)) << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WriteValue> values(c.values, WriteValue{int64_t{1}});
    const std::vector<KeptWrite> writes = {
        {"score\na\nb", kUpsert, {std::string("a"), std::string("b"), int64_t{1}}}, {"key", c.text, values}};
    why.clear();
    EXPECT_FALSE(roundTrip(writes, &why)) << "undeclared";
    EXPECT_FALSE(why.empty());
    // Declared in error, with its values and its key.
    std::vector<KeptStatement> declared = kDeclared;
    declared.push_back({c.text, std::vector<KeptValue>(c.values, kAnyInteger),
                        [](const std::vector<WriteValue>&) { return std::string("key"); }});
    why.clear();
    EXPECT_FALSE(roundTrip(writes, &why, declared)) << "declared in error";
    EXPECT_FALSE(why.empty());
  }
  // Files that are no list of writes, or one out of bounds.
  auto encoded = [](const os::Value& value) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(os::encodePropertyList(value, os::PropertyListFormat::Binary, out));
    return out;
  };
  // A write the game makes (the counter "nnn" under its key), which each file below damages in one way.
  const os::Value write =
      os::Value::dictionary({{"key", os::Value(os::Bytes{'s', 't', 'a', 't', 'i', 's', 't', 'i', 'c', 's', ' ', 'n', 'n', 'n'})},
                             {"text", kCounter},
                             {"values", os::Value::array({1.0, 2, os::Value(os::Bytes{'n', 'n', 'n'})})}});
  struct File {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  os::Value twice = os::Value::dictionary({{"writes", os::Value::array({write, write})}});
  os::Value extra = write;
  extra.dict().set("more", 1);
  os::Value dateValue = write;
  dateValue.dict().set("values", os::Value::array({1.0, 2, os::Value(os::Date{0})}));
  os::Value trueValue = write;
  trueValue.dict().set("values", os::Value::array({1.0, 2, true}));
  os::Value emptyKey = write;
  emptyKey.dict().set("key", os::Value(os::Bytes{}));
  os::Value longKey = write;
  longKey.dict().set("key", os::Value(os::Bytes(os::kMaxKeptKeyBytes + 1, 'k')));
  os::ValueArray many(os::kMaxKeptWrites + 1, write);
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
    why.clear();
    EXPECT_FALSE(os::decodeKeptWrites(f.bytes, kSchema, kDeclared, &why));
    EXPECT_FALSE(why.empty());
  }
  why.clear();
  EXPECT_TRUE(os::decodeKeptWrites(encoded(os::Value::dictionary({{"writes", os::Value::array({write})}})), kSchema,
                                   kDeclared, &why))
      << why;
}

// Writes of the declared statements that the game would never make: a value outside its range or of another form,
// a value of a set that is not in it, a key the game would not give those values. Each refuses the file.
TEST(KeptWrites, AWriteTheGameWouldNotMakeOfADeclaredStatementIsRefused) {
  const std::vector<WriteValue> counter = {3.0, int64_t{7}, std::string("moves.count")};
  auto with = [&](size_t index, WriteValue value) {
    std::vector<WriteValue> values = counter;
    values[index] = std::move(value);
    return values;
  };
  struct Case {
    const char* what;
    std::string key;
    std::vector<WriteValue> values;
  };
  const Case cases[] = {
      {"a counter past its largest", "statistics moves.count", with(0, 1e300)},
      {"a counter below 0", "statistics moves.count", with(0, -1.0)},
      {"a counter that is no number", "statistics moves.count", with(0, std::nan(""))},
      {"a counter given as an integer", "statistics moves.count", with(0, int64_t{3})},
      {"a counter given as text", "statistics moves.count", with(0, std::string("3"))},
      {"a row given as a real", "statistics moves.count", with(1, 7.0)},
      {"a name no counter has", "statistics hints.count", with(2, std::string("hints.count"))},
      {"a name longer than any", "statistics " + std::string(17, 'x'), with(2, std::string(17, 'x'))},
      {"a NULL name", "statistics ?", with(2, WriteValue{})},
      {"another counter's key", "statistics abc", counter},
      {"no key of the game's", "profile 1", counter},
      {"a value too few", "statistics moves.count", {3.0, int64_t{7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(roundTrip({{c.key, kCounter, c.values}}, &why));
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  EXPECT_TRUE(roundTrip({{"statistics moves.count", kCounter, counter}}, &why)) << why;
  EXPECT_TRUE(roundTrip({{"statistics moves.count", kCounter, with(0, 1e6)}}, &why)) << "the largest: " << why;
}

// The bound on a replay's work stops a statement that would run for ever, and only once its steps are spent; with
// the bound gone, the connection runs as before.
// A statement of an earlier release is read as the game's own, and made as today's statement that stands for it:
// what the older one did beyond it never runs. Its values and key are held as today's are.
TEST(KeptWrites, AnEarlierReleasesStatementIsMadeAsTodaysThatStandsForIt) {
  const std::string today = "UPDATE statistics SET value=?1 WHERE rowid=?2 AND name=?3";
  std::vector<KeptStatement> declared = kDeclared;
  declared[1].madeAs = today.c_str();
  declared.push_back({today, declared[1].values, declared[1].key});
  std::string why;
  std::optional<std::vector<KeptWrite>> read =
      roundTrip({{"statistics moves.count", kCounter, {4.0, WriteValue{}, std::string("moves.count")}}}, &why, declared);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].text, today);
  EXPECT_FALSE(roundTrip({{"statistics moves.count", kCounter, {-4.0, WriteValue{}, std::string("moves.count")}}},
                         &why, declared))
      << "held to its values' ranges all the same";
}

TEST(KeptWrites, AReplayBoundStopsAStatementPastItsStepsAndNothingElse) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto count = [&](const char* sql, int* result) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    *result = sqlite3_step(statement);
    int64_t value = *result == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
  };
  const char* endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";
  const char* small = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                      "SELECT count(*) FROM n";
  int result = SQLITE_OK;
  {
    os::ReplayBound bound(db, 1'000'000);
    EXPECT_EQ(count(small, &result), 1000);
    EXPECT_FALSE(bound.exceeded());
    EXPECT_EQ(count(endless, &result), -1);
    EXPECT_EQ(result, SQLITE_INTERRUPT);
    EXPECT_TRUE(bound.exceeded());
  }
  {
    os::ReplayBound bound(db, 1'000'000);
    EXPECT_EQ(count(small, &result), 1000) << "each bound has steps of its own";
  }
  const char* large = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) "
                      "SELECT count(*) FROM n";
  EXPECT_EQ(count(large, &result), 500000) << "no bound left behind";
  sqlite3_close(db);
}

}  // namespace
