#pragma once
// Reading SQLite databases that may come from outside without ever loading an oversized cell.
//
// SQLite cannot tell the length of a text cell without loading it, but it checks the connection's longest string
// or blob before it loads one: while an SqlLengthBound lives, a step that reaches a cell longer than the bound
// fails with SQLITE_TOOBIG, having allocated nothing for it. The readers below turn that into "this cell is
// damaged" for one cell or one row, and go on.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

// A statement prepared on a connection and finalised when it goes out of scope; `statement` is null where the
// text could not be prepared.
struct Prepared {
  sqlite3_stmt* statement = nullptr;
  Prepared(sqlite3* db, const std::string& text) {
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      statement = nullptr;
    }
  }
  ~Prepared() { sqlite3_finalize(statement); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  explicit operator bool() const { return statement != nullptr; }
};

// Lowers the connection's longest string or blob to `maxBytes` while it lives (never raises it), then puts back
// what it was.
class SqlLengthBound {
 public:
  SqlLengthBound(sqlite3* db, int maxBytes);
  ~SqlLengthBound();
  SqlLengthBound(const SqlLengthBound&) = delete;
  SqlLengthBound& operator=(const SqlLengthBound&) = delete;

 private:
  sqlite3* db_;
  int previous_;
};

// One text cell read under a bound.
struct BoundedText {
  enum class State {
    Text,     // `text` holds the cell (a number is read as its text)
    Null,     // the cell is NULL
    NoRow,    // the query found no row
    TooLong,  // the cell is longer than the bound: not loaded
    Failed,   // the query failed otherwise (SQLite's message logged)
  };
  State state = State::NoRow;
  std::string text;
  bool hasText() const { return state == State::Text; }
};

// Steps a prepared statement (parameters bound by the caller) once under the bound and reads its first column.
// The statement is reset afterwards.
BoundedText readBoundedText(sqlite3* db, sqlite3_stmt* statement, int maxBytes);

// One cell of a row read on its own under a bound.
struct BoundedCell {
  enum class State {
    Value,    // the cell was read: its type and value below
    Null,     // the cell is NULL
    NoRow,    // the row is not there
    TooLong,  // the cell is longer than the bound: not loaded
    Failed,   // the cell could not be read (a statement refused, a failed step: SQLite's message logged)
  };
  State state = State::NoRow;
  int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB for a Value
  int64_t integer = 0;     // a Value as SQLite converts it to a 64-bit integer (text by its leading digits)
  double real = 0;         // a Value as SQLite converts it to a double
  std::string bytes;       // a Value's text (a number as SQLite writes it), or a blob's bytes
  bool hasValue() const { return state == State::Value; }
};

// Reads the named columns of the row whose `keyColumn` (a column name, or "rowid") is `key`, each cell by a
// statement of its own under the bound: a cell past it, or one that cannot be read, costs that cell only. Answers
// one cell per column, in order.
std::vector<BoundedCell> readRowCellsBounded(sqlite3* db, const std::string& table, const std::string& keyColumn,
                                             int64_t key, const std::vector<std::string>& columns, int maxBytes);

// Walks the rows of a table that has rowids, in rowid order, loading `columns` (a select list) under the bound:
// `row` sees each row whose cells are all within it, its rowid in column 0 and the select list from column 1. A row
// with a longer cell is passed over and its rowid added to `tooLong`, at most `maxTooLong` of them: past that the
// walk stops. Answers false when the table cannot be read (missing, a failed step) or the walk stopped. A view's
// rows have no rowids to walk by: none of them is read.
bool scanRowsBounded(sqlite3* db, const std::string& table, const std::string& columns, int maxBytes,
                     const std::function<void(sqlite3_stmt*)>& row, std::vector<int64_t>& tooLong,
                     size_t maxTooLong);

}  // namespace os
