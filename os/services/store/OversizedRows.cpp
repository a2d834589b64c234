#include "os/services/store/OversizedRows.h"

#include <algorithm>
#include <cstdint>

#include "os/foundation/Log.h"
#include "os/foundation/SqlBounds.h"

namespace os {

namespace {

// The longest cell of a key that a row deleted for its oversized cells may hold: SQLite loads it to delete the key's
// index entry. A longer one leaves the row, and its write failed.
constexpr int kMaxDeletedKeyBytes = 16 << 20;

std::string errorText(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "not an error";
}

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

// Deletes the rows that the write reads whose cells there are longer than the connection takes; answers how many,
// or -1 when one cannot be deleted or the rows cannot be read. The rows are found by their rowids alone (what
// `where` reads of them is a key or a type, no long cell), then each read on its own.
int deleteOversizedRows(sqlite3* db, const std::string& name, const WriteQueue::RowsRead& rows,
                        const std::vector<WriteValue>& values) {
  std::vector<int64_t> rowids;
  {
    Prepared select(db, "SELECT rowid FROM " + rows.table + " WHERE " + rows.where);
    if (!select) return -1;
    bindValues(select.statement, values);
    int result;
    while ((result = sqlite3_step(select.statement)) == SQLITE_ROW) {
      rowids.push_back(sqlite3_column_int64(select.statement, 0));
    }
    if (result != SQLITE_DONE) return -1;
  }
  Prepared read(db, "SELECT " + rows.columns + " FROM " + rows.table + " WHERE rowid = ?1");
  Prepared remove(db, "DELETE FROM " + rows.table + " WHERE rowid = ?1");
  if (!read || !remove) return -1;
  int deleted = 0;
  for (int64_t rowid : rowids) {
    sqlite3_bind_int64(read.statement, 1, rowid);
    int result = sqlite3_step(read.statement);
    sqlite3_reset(read.statement);
    if (result == SQLITE_ROW || result == SQLITE_DONE) continue;
    if ((result & 0xff) != SQLITE_TOOBIG) return -1;
    // SQLite loads a cell of an index's key to delete the row: for that alone the connection takes a longer one.
    const int bound = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, std::max(bound, kMaxDeletedKeyBytes));
    sqlite3_bind_int64(remove.statement, 1, rowid);
    result = sqlite3_step(remove.statement);
    sqlite3_reset(remove.statement);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, bound);
    if (result != SQLITE_DONE) {
      log("%s: a row of %s holds a cell longer than the database takes, and cannot be deleted: %s", name.c_str(),
          rows.table.c_str(), errorText(db).c_str());
      return -1;
    }
    ++deleted;
  }
  if (deleted > 0) {
    log("%s: %d row(s) of %s with a cell longer than the database takes are deleted, and the write made again",
        name.c_str(), deleted, rows.table.c_str());
  }
  return deleted;
}

}  // namespace

int stepWrite(sqlite3_stmt* statement, const std::vector<WriteValue>& values) {
  bindValues(statement, values);
  int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return result;
}

int makePastOversizedRows(sqlite3* db, const std::string& name, const WriteQueue::RowsRead* rows,
                          sqlite3_stmt* statement, const std::vector<WriteValue>& values, std::string& message) {
  int result = SQLITE_TOOBIG;
  message = errorText(db);
  if (sqlite3_get_autocommit(db) || sqlite3_exec(db, "SAVEPOINT oversized", nullptr, nullptr, nullptr) != SQLITE_OK)
    return result;
  if (rows != nullptr && deleteOversizedRows(db, name, *rows, values) > 0) {
    result = stepWrite(statement, values);
    message = errorText(db);
  }
  if (result != SQLITE_DONE && result != SQLITE_ROW) {
    sqlite3_exec(db, "ROLLBACK TO oversized", nullptr, nullptr, nullptr);
  } else {
    message.clear();
  }
  sqlite3_exec(db, "RELEASE oversized", nullptr, nullptr, nullptr);
  return result;
}

}  // namespace os
