/*
 * Turns writes that could not be applied into a binary property list and reads them back. Each
 * write is a row-changing SQL statement, its bound values and a key. `encodeKeptWrites` and
 * `keepWritesAside` bound and store a list. `decodeEachKeptWrite` parses it and checks every entry
 * twice: against the game's declared statements (`isDeclaredWrite`, `KeptValue::accepts`), then by
 * preparing it in SQLite on an empty database of the schema under the `rowWritesOnly` authorizer
 * (`isRowWrite`). Entries that fail are set apart and re-encoded. `ReplayBound` caps how many
 * virtual-machine steps a connection may run and stops it on a quit.
 */
#include "os/services/store/KeptWrites.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyListReader.h"
#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/Value.h"
#include "os/services/store/OutsideDatabase.h"

namespace os {

namespace {

// In the file: {"writes": [{"key": data, "text": string, "values": [...]}]}, a value an integer, a real, text as
// its bytes (data), or false for NULL.
constexpr const char* kWrites = "writes";
constexpr const char* kKey = "key";
constexpr const char* kText = "text";
constexpr const char* kValues = "values";

// Keys and text values are stored as data rather than strings, so their bytes come back exactly as
// they went in; `textOf` is the reverse.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The functions a kept statement may call: those of the game's own statements, which read nothing but their
// arguments.
bool isPlainFunction(const char* name) {
  // SQL function names are case-insensitive, hence `sqlite3_stricmp`; a null name is never plain.
  if (name == nullptr) return false;
  for (const char* plain : {"max", "min", "coalesce", "ifnull", "typeof"}) {
    if (sqlite3_stricmp(name, plain) == 0) return true;
  }
  return false;
}

// Allows, one by one, the actions of a statement that changes rows of the main database's own tables, and notes
// (in `changes`, a bool) that it changes some. A statement that takes no action the authorizer hears of (VACUUM)
// changes none.
int rowWritesOnly(void* changes, int action, const char* first, const char* second, const char* database,
                  const char*) {
  // A table is the database's own when it lacks the `sqlite_` prefix (compared case-insensitively
  // over 7 characters) and lies in `main`, or no database is named. So `sqlite_master`, or any
  // table of `temp` or an attached database, is refused.
  auto ownTable = [&](const char* table) {
    return table != nullptr && sqlite3_strnicmp(table, "sqlite_", 7) != 0 &&
           (database == nullptr || std::strcmp(database, "main") == 0);
  };
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_DELETE:
    case SQLITE_UPDATE:
      if (!ownTable(first)) return SQLITE_DENY;
      *static_cast<bool*>(changes) = true;
      return SQLITE_OK;
    case SQLITE_READ:
      return ownTable(first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      return isPlainFunction(second) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

// The steps between two looks of a ReplayBound.
constexpr int kStepsPerLook = 1000;

}  // namespace

// Switches on integers in [low, high], both ends included; the other kinds stay as a default-made
// KeptValue has them.
KeptValue KeptValue::integerIn(int64_t low, int64_t high) {
  KeptValue value;
  value.integer = true;
  value.low = low;
  value.high = high;
  return value;
}

// The full int64 range, so only the predicate decides.
KeptValue KeptValue::integerWhere(bool (*accepted)(int64_t)) {
  KeptValue value = integerIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  value.integerAccepted = accepted;
  return value;
}

// Both ends are included; `accepts` also refuses NaN.
KeptValue KeptValue::realIn(double low, double high) {
  KeptValue value;
  value.real = true;
  value.realLow = low;
  value.realHigh = high;
  return value;
}

// A null predicate accepts any text within `maxBytes`.
KeptValue KeptValue::textOf(size_t maxBytes, bool (*accepted)(std::string_view)) {
  KeptValue value;
  value.text = true;
  value.maxTextBytes = maxBytes;
  value.textAccepted = accepted;
  return value;
}

// A copy that also accepts NULL (the variant's empty state).
KeptValue KeptValue::orNull() const {
  KeptValue value = *this;
  value.null = true;
  return value;
}

// Integers and reals are checked apart: `integerIn(0, 10)` refuses 3.0, and an integer never falls
// back to the real range. A value that is neither a number nor text is accepted only when `null`
// is set.
bool KeptValue::accepts(const WriteValue& value) const {
  if (const auto* number = std::get_if<int64_t>(&value)) {
    return integer && *number >= low && *number <= high && (integerAccepted == nullptr || integerAccepted(*number));
  }
  if (const auto* number = std::get_if<double>(&value)) {
    return real && !std::isnan(*number) && *number >= realLow && *number <= realHigh;
  }
  if (const auto* bytes = std::get_if<std::string>(&value)) {
    return text && bytes->size() <= maxTextBytes && (textAccepted == nullptr || textAccepted(*bytes));
  }
  return null;
}

// The declared statement is found by exact text, with no normalising; the first match is used. The
// checks then run in order: value count, each value, the values together, and last the key
// recomputed from the values. A statement without a key function refuses every write. `why` is
// written only on failure.
bool isDeclaredWrite(const KeptWrite& write, std::span<const KeptStatement> declared, std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  const KeptStatement* statement = nullptr;
  for (const KeptStatement& candidate : declared) {
    if (candidate.text == write.text) {
      statement = &candidate;
      break;
    }
  }
  if (statement == nullptr) return fail("a statement that is no write of the game's");
  if (write.values.size() != statement->values.size()) return fail("a write whose values do not match its statement");
  for (size_t i = 0; i < write.values.size(); ++i) {
    if (!statement->values[i].accepts(write.values[i])) {
      return fail("a write whose value " + std::to_string(i + 1) + " the game does not write");
    }
  }
  if (statement->accepted != nullptr && !statement->accepted(write.values)) {
    return fail("a write whose values together the game does not write");
  }
  if (statement->key == nullptr || statement->key(write.values) != write.key) {
    return fail("a write under a key the game would not give it");
  }
  return true;
}

// A connection keeps one progress handler, so this replaces any earlier one; a null `db` installs
// nothing.
ReplayBound::ReplayBound(sqlite3* db, int64_t steps) : db_(db), left_(steps) {
  if (db_ != nullptr) sqlite3_progress_handler(db_, kStepsPerLook, &ReplayBound::progress, this);
}

ReplayBound::~ReplayBound() { watchForQuit(db_); }

// A quit is checked first and interrupts without setting `exceeded_`, so callers can tell a quit
// from a bound run out. A nonzero return interrupts the running statement.
int ReplayBound::progress(void* self) {
  auto* bound = static_cast<ReplayBound*>(self);
  if (QuitStops::stopNow()) return 1;
  bound->left_ -= kStepsPerLook;
  if (bound->left_ >= 0) return 0;
  bound->exceeded_ = true;
  return 1;
}

// Preparing alone is enough: the authorizer judges the statement at prepare time, and the
// statement is never stepped.
bool isRowWrite(sqlite3* db, const std::string& text, size_t values, std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  bool changesRows = false;
  sqlite3_set_authorizer(db, rowWritesOnly, &changesRows);
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  int result = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &statement, &tail);
  // Removed right after the prepare, so later statements on the connection are not held to it.
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (result != SQLITE_OK || statement == nullptr) {
    sqlite3_finalize(statement);
    return fail("a statement that is no write of the game's (" + std::string(sqlite3_errmsg(db)) + ")");
  }
  // Only whitespace and semicolons may follow. In `INSERT ...; DELETE ...` the tail holds a second
  // statement, so the text is refused.
  bool oneStatement = tail == nullptr || std::string_view(tail).find_first_not_of(" \t\r\n;") == std::string::npos;
  // Both are needed: a SELECT of own tables prepares and is read-only, and a statement the
  // authorizer never hears as a row change leaves `changesRows` false.
  bool writes = !sqlite3_stmt_readonly(statement);
  int parameters = sqlite3_bind_parameter_count(statement);
  sqlite3_finalize(statement);
  if (!oneStatement) return fail("more than one statement");
  if (!writes || !changesRows) return fail("a statement that writes no row");
  // The parameter count is the highest index used, so `?3` alone counts as three.
  if (parameters != static_cast<int>(values)) return fail("a statement whose values do not match it");
  return true;
}

// All or nothing: any entry over a bound, or an encoding over `kMaxKeptWritesBytes`, gives no
// bytes at all, not a shorter list.
std::optional<std::vector<uint8_t>> encodeKeptWrites(const std::vector<KeptWrite>& writes) {
  if (writes.size() > kMaxKeptWrites) return std::nullopt;
  Value list = Value::array();
  ValueArray& items = list.arrayItems();
  items.reserve(writes.size());
  for (const KeptWrite& write : writes) {
    if (write.key.size() > kMaxKeptKeyBytes || write.text.size() > kMaxKeptStatementBytes ||
        write.values.size() > kMaxKeptValues) {
      return std::nullopt;
    }
    Value values = Value::array();
    for (const WriteValue& value : write.values) {
      if (const auto* integer = std::get_if<int64_t>(&value)) {
        values.arrayItems().emplace_back(*integer);
      } else if (const auto* real = std::get_if<double>(&value)) {
        values.arrayItems().emplace_back(*real);
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        // The same cell bound the decoder applies, so whatever encodes also decodes.
        if (text->size() > static_cast<size_t>(kMaxDatabaseCellBytes)) return std::nullopt;
        values.arrayItems().emplace_back(bytesOf(*text));
      } else {
        values.arrayItems().emplace_back(false);
      }
    }
    items.push_back(Value::dictionary({{kKey, Value(bytesOf(write.key))}, {kText, Value(write.text)},
                                       {kValues, std::move(values)}}));
  }
  std::vector<uint8_t> out;
  if (!encodePropertyList(Value::dictionary({{kWrites, std::move(list)}}), PropertyListFormat::Binary, out,
                          kMaxKeptWritesBytes)) {
    return std::nullopt;
  }
  return out;
}

// Logs either way and answers "" when the writes could not be encoded or `keepBytesAside` answered
// "".
std::string keepWritesAside(const std::string& path, const std::vector<KeptWrite>& writes) {
  std::optional<std::vector<uint8_t>> bytes = encodeKeptWrites(writes);
  std::string aside = bytes ? keepBytesAside(path, *bytes) : "";
  const std::string where =
      aside.empty() ? "they cannot be kept aside, and are dropped" : "kept aside as " + lastPathComponent(aside);
  log("%zu write(s) of %s are none the game made here: %s", writes.size(), path.c_str(), where.c_str());
  return aside;
}

std::optional<DecodedKeptWrites> decodeEachKeptWrite(const std::vector<uint8_t>& bytes, const std::string& schema,
                                                      std::span<const KeptStatement> declared, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<DecodedKeptWrites> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // The size is checked before parsing, so an oversized file is never read.
  if (bytes.size() > kMaxKeptWritesBytes) return fail("larger than a list of writes");
  PropertyListReadResult read = readPropertyList(bytes.data(), bytes.size());
  if (read.status != PropertyListReadStatus::Read) return fail("not a list of writes");
  const Value& list = read.value[kWrites];
  if (!read.value.isDictionary() || !list.isArray()) return fail("not a list of writes");
  if (list.count() > kMaxKeptWrites) return fail("more writes than the game keeps");

  // Each statement is checked by SQLite on an empty database of the schema, prepared as the game prepares its own.
  sqlite3* check = nullptr;
  // Every statement of the schema runs through `sqlite3_exec`; if any fails, nothing is decoded.
  if (sqlite3_open_v2(":memory:", &check, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(check, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(check);
    return fail("its database's schema cannot be made");
  }
  guardDatabaseConnection(check, 0);
  // Closes the check connection on every return from here, including those from inside
  // `decodeOne`.
  struct Closing {
    sqlite3* db;
    ~Closing() { sqlite3_close(db); }
  } closing{check};

  DecodedKeptWrites decoded;
  Value damaged = Value::array();
  // `keys` holds only keys of accepted writes, since it is filled at the end of the loop, so a
  // damaged entry's key blocks nothing. `statements` holds each text already prepared and
  // `rowWrites` those that passed, so each distinct text is prepared once.
  std::set<std::string> keys, statements, rowWrites;
  // The write of the entry, or what is wrong with it in `reason`.
  auto decodeOne = [&](const Value& item, std::string& reason) -> std::optional<KeptWrite> {
    auto wrong = [&](std::string what) -> std::optional<KeptWrite> {
      reason = std::move(what);
      return std::nullopt;
    };
    const Value& key = item[kKey];
    const Value& text = item[kText];
    const Value& values = item[kValues];
    // Exactly three members, so an entry with an extra field is refused too.
    if (!item.isDictionary() || item.count() != 3 || !key.isData() || !text.isString() || !values.isArray()) {
      return wrong("a write that is not one");
    }
    if (key.data().empty() || key.data().size() > kMaxKeptKeyBytes) return wrong("a write's key out of bounds");
    if (text.string().empty() || text.string().size() > kMaxKeptStatementBytes) {
      return wrong("a write's statement out of bounds");
    }
    if (values.count() > kMaxKeptValues) return wrong("a write with more values than the game binds");
    KeptWrite write{textOf(key.data()), text.string(), {}};
    if (keys.count(write.key) > 0) return wrong("a key kept twice");
    for (const Value& value : values.arrayItems()) {
      // An unsigned integer beyond int64, `true`, data over the cell bound, a string, or any other
      // type makes the entry damaged.
      if (value.isInteger() && !value.isUnsignedBeyondInt64()) {
        write.values.emplace_back(value.integerValue());
      } else if (value.isReal()) {
        write.values.emplace_back(value.doubleValue());
      } else if (value.isData() && value.data().size() <= static_cast<size_t>(kMaxDatabaseCellBytes)) {
        write.values.emplace_back(textOf(value.data()));
      } else if (value.isBool() && !value.boolValue()) {
        write.values.emplace_back(std::monostate{});
      } else {
        return wrong("a value the game does not write");
      }
    }
    if (!isDeclaredWrite(write, declared, &reason)) return std::nullopt;
    // A declared statement is still one that changes rows and nothing else: a declaration made in error writes
    // nothing more than that.
    for (const KeptStatement& statement : declared) {
      // The made form replaces the declared text, and it is this form that SQLite checks next and
      // the write carries.
      if (statement.text == write.text && statement.madeAs != nullptr) write.text = statement.madeAs;
    }
    if (statements.insert(write.text).second) {
      if (!isRowWrite(check, write.text, write.values.size(), &reason)) return std::nullopt;
      rowWrites.insert(write.text);
    } else if (rowWrites.count(write.text) == 0) {
      // The same text failed SQLite's check in an earlier entry; it is refused again without
      // preparing it a second time.
      return wrong("a statement that is no write of the game's");
    }
    return write;
  };
  for (const Value& item : list.arrayItems()) {
    std::string reason;
    std::optional<KeptWrite> write = decodeOne(item, reason);
    if (!write) {
      // `why` keeps the first damaged entry's reason. Damaged entries are kept as read, in order.
      if (decoded.why.empty()) decoded.why = reason;
      damaged.arrayItems().push_back(item);
      continue;
    }
    keys.insert(write->key);
    decoded.writes.push_back(std::move(*write));
  }
  decoded.damagedCount = damaged.count();
  if (decoded.damagedCount > 0 &&
      !encodePropertyList(Value::dictionary({{kWrites, std::move(damaged)}}), PropertyListFormat::Binary,
                          decoded.damaged, kMaxKeptWritesBytes)) {
    // If the damaged entries cannot be re-encoded, `damaged` is left empty while `damagedCount`
    // still counts them.
    decoded.damaged.clear();
  }
  return decoded;
}

// Strict form: a single damaged entry refuses the whole list, with that entry's reason in `why`.
std::optional<std::vector<KeptWrite>> decodeKeptWrites(const std::vector<uint8_t>& bytes, const std::string& schema,
                                                       std::span<const KeptStatement> declared, std::string* why) {
  std::optional<DecodedKeptWrites> decoded = decodeEachKeptWrite(bytes, schema, declared, why);
  if (!decoded) return std::nullopt;
  if (decoded->damagedCount > 0) {
    if (why) *why = decoded->why;
    return std::nullopt;
  }
  return std::move(decoded->writes);
}

}  // namespace os
