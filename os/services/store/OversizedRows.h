#pragma once
// A write of a write queue (WriteQueue) that meets a row whose cell another program made longer than the connection
// takes: SQLITE_TOOBIG fails the whole statement that reads such a cell, and no later write of it could get past the
// row. The rows that the statement reads (WriteQueue::RowsRead) whose cells there are past the bound are deleted,
// and the write made again in their place, within a savepoint of the write's transaction: should it fail still,
// the rows are put back as they were. Such a row holds nothing the game could read that the write would keep (the
// write puts its own value in the place of the cell). A row whose key holds a cell past 16 MiB (which SQLite would
// load to delete the key's index entry) is left, and the write failed, as it was.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "os/services/store/WriteQueue.h"

namespace os {

// Binds the values to the statement's parameters in order, steps it once, then resets it and clears its bindings.
// Answers the step's result.
int stepWrite(sqlite3_stmt* statement, const std::vector<WriteValue>& values);

// The write of `statement` with `values` on `db` (in a transaction) failed with SQLITE_TOOBIG: the rows `rows` says
// it reads (none where it is null) whose cells are past the bound are deleted and the write made again; `name`
// names the database in the log lines. Answers the last try's result; `message` is SQLite's message where it still
// failed, else empty.
int makePastOversizedRows(sqlite3* db, const std::string& name, const WriteQueue::RowsRead* rows,
                          sqlite3_stmt* statement, const std::vector<WriteValue>& values, std::string& message);

}  // namespace os
