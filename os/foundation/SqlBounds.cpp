/*
 * Reads SQLite cells while SqlLengthBound lowers the connection's SQLITE_LIMIT_LENGTH, so an
 * oversized value makes the step or the column read fail with SQLITE_TOOBIG instead of loading.
 * Each reader maps the outcome to a state. readBoundedText reads the first column of a prepared
 * statement's next row and resets the statement. readRowCellsBounded reads one row column by
 * column, with one query per column. scanRowsBounded walks a table in rowid order, hands each row
 * to a callback and records the rowids of rows that hit the limit.
 */
#include "os/foundation/SqlBounds.h"

#include <algorithm>
#include <limits>

#include "os/foundation/Log.h"

namespace os {

// A new value of -1 leaves the limit unchanged and returns the current one.
SqlLengthBound::SqlLengthBound(sqlite3* db, int maxBytes) : db_(db), previous_(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) {
  // Never above the limit already in force, and at least 1: with a previous limit of 1000000 and
  // maxBytes 4096 this sets 4096; maxBytes 0 sets 1.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, std::max(1, std::min(previous_, maxBytes)));
}

SqlLengthBound::~SqlLengthBound() { sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, previous_); }

namespace {

// Extended result codes keep the primary code in their low byte.
bool tooBig(int result) { return (result & 0xff) == SQLITE_TOOBIG; }

}  // namespace

BoundedText readBoundedText(sqlite3* db, sqlite3_stmt* statement, int maxBytes) {
  BoundedText out;
  {
    // Scoped so the limit is restored before the statement is reset.
    SqlLengthBound bound(db, maxBytes);
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
        out.state = BoundedText::State::Null;
      } else {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        int bytes = sqlite3_column_bytes(statement, 0);
        // A non-null column that yields no text failed to load; the connection's error code tells
        // too long from any other failure.
        if (text == nullptr) {
          out.state = tooBig(sqlite3_errcode(db)) ? BoundedText::State::TooLong : BoundedText::State::Failed;
        } else if (bytes > maxBytes) {
          out.state = BoundedText::State::TooLong;
        } else {
          out.state = BoundedText::State::Text;
          out.text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
        }
      }
    } else if (result == SQLITE_DONE) {
      out.state = BoundedText::State::NoRow;
    } else if (tooBig(result)) {
      out.state = BoundedText::State::TooLong;
    } else {
      out.state = BoundedText::State::Failed;
      log("Reading a database cell failed: %s", sqlite3_errmsg(db));
    }
  }
  // Reached on every path, so the statement can be stepped again.
  sqlite3_reset(statement);
  return out;
}

std::vector<BoundedCell> readRowCellsBounded(sqlite3* db, const std::string& table, const std::string& keyColumn,
                                             int64_t key, const std::vector<std::string>& columns, int maxBytes) {
  std::vector<BoundedCell> cells(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    BoundedCell& cell = cells[i];
    // A too-long value in one column leaves the other columns of the row readable.
    Prepared query(db, "SELECT " + columns[i] + " FROM " + table + " WHERE " + keyColumn + " = ?1 LIMIT 1");
    if (!query.statement) {
      cell.state = BoundedCell::State::Failed;
      log("%s.%s cannot be read: %s", table.c_str(), columns[i].c_str(), sqlite3_errmsg(db));
      continue;
    }
    sqlite3_bind_int64(query.statement, 1, key);
    // Restored at the end of each column's iteration.
    SqlLengthBound bound(db, maxBytes);
    int result = sqlite3_step(query.statement);
    if (result == SQLITE_DONE) {
      cell.state = BoundedCell::State::NoRow;
    } else if (tooBig(result)) {
      cell.state = BoundedCell::State::TooLong;
    } else if (result != SQLITE_ROW) {
      cell.state = BoundedCell::State::Failed;
      log("%s.%s cannot be read: %s", table.c_str(), columns[i].c_str(), sqlite3_errmsg(db));
    } else if ((cell.type = sqlite3_column_type(query.statement, 0)) == SQLITE_NULL) {
      cell.state = BoundedCell::State::Null;
    } else {
      // Numbers are read before the text, because fetching text can change how the value is held.
      cell.integer = sqlite3_column_int64(query.statement, 0);
      cell.real = sqlite3_column_double(query.statement, 0);
      // A number as its text, a blob as its bytes.
      const void* data =
          cell.type == SQLITE_BLOB ? sqlite3_column_blob(query.statement, 0) : sqlite3_column_text(query.statement, 0);
      int size = sqlite3_column_bytes(query.statement, 0);
      // No bytes for a text, or none for a blob that has some: the cell could not be loaded.
      bool unloaded = data == nullptr && (cell.type != SQLITE_BLOB || size > 0);
      if (size > maxBytes || unloaded) {
        const bool tooLong = size > maxBytes || tooBig(sqlite3_errcode(db));
        // Cleared so that a rejected cell keeps no type or numbers from the value it gave up.
        cell = BoundedCell();
        cell.state = tooLong ? BoundedCell::State::TooLong : BoundedCell::State::Failed;
        if (!tooLong) log("%s.%s cannot be read: %s", table.c_str(), columns[i].c_str(), sqlite3_errmsg(db));
      } else {
        if (data != nullptr) cell.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        cell.state = BoundedCell::State::Value;
      }
    }
  }
  return cells;
}

bool scanRowsBounded(sqlite3* db, const std::string& table, const std::string& columns, int maxBytes,
                     const std::function<void(sqlite3_stmt*)>& row, std::vector<int64_t>& tooLong,
                     size_t maxTooLong) {
  // Each pass starts at a rowid and runs in rowid order; a row that fails is found by its rowid alone (loading no
  // cell) and the walk starts again after it.
  Prepared scan(db, "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid");
  // Reads the rowid alone, so it can find a failing row without loading its long cell.
  Prepared next(db, "SELECT rowid FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
  if (!scan.statement || !next.statement) {
    log("The rows of %s cannot be read: %s", table.c_str(), sqlite3_errmsg(db));
    return false;
  }
  SqlLengthBound bound(db, maxBytes);
  // Starts at the smallest int64 so that negative rowids are included.
  int64_t start = std::numeric_limits<int64_t>::min();
  sqlite3_bind_int64(scan.statement, 1, start);
  for (;;) {
    int result = sqlite3_step(scan.statement);
    if (result == SQLITE_ROW) {
      int64_t rowid = sqlite3_column_int64(scan.statement, 0);
      row(scan.statement);
      // The last possible rowid: start = rowid + 1 would overflow.
      if (rowid == std::numeric_limits<int64_t>::max()) return true;
      start = rowid + 1;
      continue;
    }
    if (result == SQLITE_DONE) return true;
    // Reset before the scan is rebound and stepped again.
    sqlite3_reset(scan.statement);
    if (!tooBig(result)) {
      log("The rows of %s cannot be read: %s", table.c_str(), sqlite3_errmsg(db));
      return false;
    }
    sqlite3_bind_int64(next.statement, 1, start);
    // Every row before start has been delivered, so the first rowid from start on is the one that
    // failed. Rows 1, 2 and 3 with row 2 too long: row 1 is delivered, start becomes 2, the step
    // fails, next finds 2, 2 is recorded and the scan restarts at 3.
    bool found = sqlite3_step(next.statement) == SQLITE_ROW;
    int64_t failed = found ? sqlite3_column_int64(next.statement, 0) : 0;
    sqlite3_reset(next.statement);
    if (!found) return false;
    // Past maxTooLong rejected rows, the walk stops and answers false.
    if (tooLong.size() >= maxTooLong) {
      log("%s holds more than %zu rows with a cell longer than %d bytes: not read further", table.c_str(), maxTooLong,
          maxBytes);
      return false;
    }
    tooLong.push_back(failed);
    // Nothing can follow the largest rowid, and start = failed + 1 would overflow.
    if (failed == std::numeric_limits<int64_t>::max()) return true;
    start = failed + 1;
    sqlite3_bind_int64(scan.statement, 1, start);
  }
}

}  // namespace os
