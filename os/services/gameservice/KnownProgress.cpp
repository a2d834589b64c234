/*
 * Caches the signed-in player's achievement progress by identifier in known_, filled from the
 * store in one bounded pass (load) or one achievement at a time (progress through readOne). Each
 * figure is only ever raised: stored reads and the run's reports are merged with std::max.
 * complete_ says every stored row of the player was read, so an unknown achievement then answers 0
 * without a query. Every read runs under SqlLengthBound, so a cell past maxCellBytes_ costs only
 * its own row. load does not empty known_, so figures reported earlier survive it; clear is what
 * forgets them.
 */
#include "os/services/gameservice/KnownProgress.h"

#include <algorithm>
#include <vector>

#include "os/foundation/Log.h"
#include "os/foundation/SqlBounds.h"

namespace os {

namespace {

// Only a progress the game could have stored counts: text, a blob or a number below 0 is none.
constexpr const char* kPercent =
    "CASE WHEN typeof(percent) IN ('integer', 'real') AND percent >= 0 THEN percent ELSE 0 END";

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void KnownProgress::clear() {
  known_.clear();
  complete_ = false;
}

void KnownProgress::load(sqlite3* db, const std::string& player) {
  // Dropped first, so that any early return leaves progress reading each achievement on its own.
  complete_ = false;
  if (db == nullptr || player.empty()) return;
  // The rows by their rowids first, then each row's cells under the bound: a row whose cell is past it costs that
  // row alone.
  std::vector<int64_t> rowids;
  {
    // One row past the bound is asked for: with 5000 rows, 4097 rowids come back, all is false,
    // and only the first 4096 are read.
    Prepared rows(db, "SELECT rowid FROM achievements WHERE player = ?1 LIMIT " + std::to_string(kMaxRowsRead + 1));
    if (!rows) return;
    bindText(rows.statement, 1, player);
    int result;
    while ((result = sqlite3_step(rows.statement)) == SQLITE_ROW) {
      rowids.push_back(sqlite3_column_int64(rows.statement, 0));
    }
    // On a failed step complete_ stays false and known_ keeps what it had, so later asks read one
    // by one.
    if (result != SQLITE_DONE) {
      log("Game service: the player's achievements are not read now (%s); each is read when asked for",
          sqlite3_errmsg(db));
      return;
    }
  }
  const bool all = rowids.size() <= kMaxRowsRead;
  if (!all) rowids.resize(kMaxRowsRead);
  // A row whose identifier is not text gives SQLITE_DONE here and is passed over; kPercent turns a
  // non-number or negative figure into 0.
  Prepared row(db, std::string("SELECT identifier, ") + kPercent +
                       " FROM achievements WHERE rowid = ?1 AND typeof(identifier) = 'text'");
  if (!row) return;
  SqlLengthBound bound(db, maxCellBytes_);
  for (int64_t rowid : rowids) {
    sqlite3_reset(row.statement);
    sqlite3_bind_int64(row.statement, 1, rowid);
    int result = sqlite3_step(row.statement);
    // The mask takes the primary code out of an extended one, so a row with a cell past the bound
    // is skipped rather than ending the load.
    if (result == SQLITE_DONE || (result & 0xff) == SQLITE_TOOBIG) continue;
    if (result != SQLITE_ROW) {
      log("Game service: the player's achievements are not read now (%s); each is read when asked for",
          sqlite3_errmsg(db));
      return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.statement, 0));
    // The length comes from sqlite3_column_bytes, fetched after the text, so an identifier keeps
    // all its bytes.
    std::string identifier(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row.statement, 0)));
    Known& known = known_[identifier];
    // A run report may already stand higher: reported 60 and stored 40 keeps 60.
    known.percent = std::max(known.percent, sqlite3_column_double(row.statement, 1));
    known.read = true;
  }
  // Set only after every kept rowid was stepped without failure.
  complete_ = all;
}

int KnownProgress::readOne(sqlite3* db, const std::string& player, const std::string& identifier,
                           double& percent) const {
  Prepared query(db, std::string("SELECT ") + kPercent + " FROM achievements WHERE player = ?1 AND identifier = ?2");
  if (!query) return sqlite3_errcode(db);
  bindText(query.statement, 1, player);
  bindText(query.statement, 2, identifier);
  SqlLengthBound bound(db, maxCellBytes_);
  int result = sqlite3_step(query.statement);
  percent = result == SQLITE_ROW ? sqlite3_column_double(query.statement, 0) : 0;
  // A cell past the bound reads as no stored figure: the caller records 0 as read and stops
  // asking.
  return (result & 0xff) == SQLITE_TOOBIG ? SQLITE_DONE : result;
}

std::optional<double> KnownProgress::progress(sqlite3* db, const std::string& player,
                                              const std::string& identifier) {
  auto known = known_.find(identifier);
  const bool stored = complete_ || (known != known_.end() && known->second.read);
  if (!stored && db != nullptr) {
    double percent = 0;
    int result = readOne(db, player, identifier, percent);
    // Any other failure leaves the achievement unread, so the next call tries again; a figure only
    // reported is still answered below.
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
      known = known_.try_emplace(identifier).first;
      known->second.percent = std::max(known->second.percent, percent);
      known->second.read = true;
    }
  }
  if (known != known_.end()) return known->second.percent;
  // Reached only when the identifier is absent from known_: with every row read, it has none
  // stored.
  if (complete_) return 0.0;
  return std::nullopt;
}

void KnownProgress::reported(const std::string& identifier, double percent) {
  // read is left as it was, so the stored figure is still fetched later and merged by max.
  Known& known = known_[identifier];
  known.percent = std::max(known.percent, percent);
}

}  // namespace os
