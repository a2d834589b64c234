#include "Classes/GameData/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/SqlBounds.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/OutsideDatabase.h"

const std::array<const char*, Statistics::kNumberOfStats> Statistics::kStatNames = {
    "relax.beginner.last.count",     "relax.intermediate.last.count",     "relax.advanced.last.count",
    "relax.expert.last.count",       "relax.beginner.count",              "relax.intermediate.count",
    "relax.advanced.count",          "relax.expert.count",                "relax.original.count",
    "challenge.beginner.last.count", "challenge.intermediate.last.count", "challenge.advanced.last.count",
    "challenge.expert.last.count",   "challenge.beginner.count",          "challenge.intermediate.count",
    "challenge.advanced.count",      "challenge.expert.count",            "challenge.original.count",
    "puzzlemaster.count",            "moves.count",                       "puzzlemaster.in.a.row.count",
    "puzzle.2star.in.a.row.count",   "puzzle.1star.in.a.row.count",       "multiplayer.puzzles.count",
    "dailypuzzle.puzzles.count",     "relax.starterpack.count",           "challenge.starterpack.count",
};

namespace {

// A counter's save, by its row's key: the row the reader found for the name (?2), still of that name. It reads no
// other row, so that no row of another program's (however many, however long their names) costs a save anything.
// Where another program moved the row, it changes nothing, and the save is made on the row found again
// (remakeSave).
const char* const kSaveStat = "UPDATE statistics SET value=?1 WHERE rowid=?2 AND name=?3";
// The counter's save of earlier releases: by the key, else by the name (a search of every row).
const char* const kSaveStatBefore =
    "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
    "(SELECT max(rowid) FROM statistics WHERE name=?3))";

// Where a save by its key changed no row, its row is looked for where another program moves it: deleted and added
// again, at the table's end; renumbered by a VACUUM or a repair, at or below its key. The last row of the name
// among the kNearRows rows from the key down and the kNearRows last rows of the table takes the save; where neither
// holds it, the row is made again at the table's end, the last of its name (the counter's, as CounterRows reads
// it). Each name is read under the bound of the user database's texts: a longer one is no counter's, passed over
// unread and left as it is.
constexpr int kNearRows = 64;

// The last row named `name` among the kNearRows rows from `from` down; nothing where none is (`result` SQLite's
// failure, where the rows could not be read).
std::optional<int64_t> nearRowNamed(sqlite3* db, int64_t from, std::string_view name, int& result) {
  os::Prepared walk(db, "SELECT rowid, name FROM statistics WHERE rowid <= ?1 ORDER BY rowid DESC");
  os::Prepared next(db, "SELECT rowid FROM statistics WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1");
  if (!walk.statement || !next.statement) {
    result = sqlite3_errcode(db);
    return std::nullopt;
  }
  os::SqlLengthBound bound(db, sql::kMaxTextCellBytes);
  sqlite3_bind_int64(walk.statement, 1, from);
  int64_t below = from;  // the rows still to walk are at or below it
  for (int seen = 0; seen < kNearRows; ++seen) {
    const int step = sqlite3_step(walk.statement);
    if (step == SQLITE_DONE) return std::nullopt;
    if (step == SQLITE_ROW) {
      const int64_t rowid = sqlite3_column_int64(walk.statement, 0);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(walk.statement, 1));
      if (sqlite3_column_type(walk.statement, 1) == SQLITE_TEXT && text != nullptr &&
          std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(walk.statement, 1))) == name) {
        return rowid;
      }
      if (rowid == std::numeric_limits<int64_t>::min()) return std::nullopt;
      below = rowid - 1;
      continue;
    }
    if ((step & 0xff) != SQLITE_TOOBIG) {
      result = step;
      return std::nullopt;
    }
    // A name past the bound: its row, found by its rowid alone, is passed over.
    sqlite3_reset(walk.statement);
    sqlite3_bind_int64(next.statement, 1, below);
    const bool found = sqlite3_step(next.statement) == SQLITE_ROW;
    const int64_t passed = found ? sqlite3_column_int64(next.statement, 0) : 0;
    sqlite3_reset(next.statement);
    if (!found || passed == std::numeric_limits<int64_t>::min()) return std::nullopt;
    below = passed - 1;
    sqlite3_bind_int64(walk.statement, 1, below);
  }
  return std::nullopt;
}

// Makes a counter's save whose key changed no row on its row found again, or made again: SQLite's result, and the
// row in `row`.
int remakeSave(sqlite3* db, const std::vector<os::WriteValue>& values, int64_t& row) {
  const auto* name = values.size() == 3 ? std::get_if<std::string>(&values[2]) : nullptr;
  if (name == nullptr) return SQLITE_DONE;  // no counter's save: it changed nothing
  int result = SQLITE_DONE;
  std::optional<int64_t> found;
  if (const auto* key = std::get_if<int64_t>(&values[1])) found = nearRowNamed(db, *key, *name, result);
  if (result == SQLITE_DONE) {
    std::optional<int64_t> last = nearRowNamed(db, std::numeric_limits<int64_t>::max(), *name, result);
    if (last && (!found || *last > *found)) found = last;
  }
  if (result != SQLITE_DONE) return result;
  os::Prepared write(db, found ? "UPDATE statistics SET value=?1 WHERE rowid=?2"
                               : "INSERT INTO statistics (value, name) VALUES (?1, ?2)");
  if (!write.statement) return sqlite3_errcode(db);
  if (const auto* real = std::get_if<double>(&values[0])) {
    sqlite3_bind_double(write.statement, 1, *real);
  } else if (const auto* whole = std::get_if<int64_t>(&values[0])) {
    sqlite3_bind_int64(write.statement, 1, *whole);
  }
  if (found) {
    sqlite3_bind_int64(write.statement, 2, *found);
  } else {
    sqlite3_bind_text64(write.statement, 2, name->data(), name->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  result = sqlite3_step(write.statement);
  if (result != SQLITE_DONE) return result;
  row = found ? *found : sqlite3_last_insert_rowid(db);
  os::log("Statistics: the row of %s was not at its key: %s at %lld", name->c_str(),
          found ? "its save made on the row found" : "made again", static_cast<long long>(row));
  return SQLITE_DONE;
}

// A row at that key whose name another program made longer than the database takes (no counter's row: the key is
// stale) is deleted, and the save made again; and a save whose row moved is made where it went. Said before the
// first save, one of an earlier run's kept saves too; the counters read learn where their rows went.
Statistics* readCounters = nullptr;  // the counters read from the table, whose saves these are
[[maybe_unused]] const bool kSaveStatRowsRead = [] {
  sql::setRowsRead(kSaveStat, {"statistics", "rowid=?2", "name"});
  sql::setRowFinder(kSaveStat, {remakeSave, [](const std::vector<os::WriteValue>& values, int64_t row) {
                                  const auto* name = values.size() == 3 ? std::get_if<std::string>(&values[2]) : nullptr;
                                  if (readCounters != nullptr && name != nullptr) readCounters->made(*name, row);
                                }});
  return true;
}();

// The counters that later versions added: an older version's table lacks their rows, which are added without a word.
constexpr const char* kLaterCounters[] = {"multiplayer.puzzles.count", "dailypuzzle.puzzles.count",
                                          "relax.original.count",      "challenge.original.count",
                                          "relax.starterpack.count",   "challenge.starterpack.count"};
// Told to the player when rows of other counters were missing and made again.
constexpr const char* kRowsMadeNotice = "save_notice_counters_made";
// The same where every one of them is a counter the records make: counted again from them, nothing lost.
constexpr const char* kRowsMadeWholeNotice = "save_notice_counters_made_whole";

// The pack's relax and challenge ".count" counters.
const char* packCounter(uint32_t pack, bool challenge) {
  static const char* const relax[] = {"relax.beginner.count", "relax.intermediate.count", "relax.advanced.count",
                                      "relax.expert.count",   "relax.original.count",     "relax.starterpack.count"};
  static const char* const other[] = {"challenge.beginner.count", "challenge.intermediate.count",
                                      "challenge.advanced.count", "challenge.expert.count",
                                      "challenge.original.count", "challenge.starterpack.count"};
  if (pack > 5) return nullptr;
  return challenge ? other[pack] : relax[pack];
}

// Whether the records make the counter whole (Statistics::validateStats): each pack's solves and its last puzzles'
// (the ".last" counters), the daily solves and the perfect solves.
bool madeByRecords(std::string_view name) {
  if (name == "puzzlemaster.count" || name == "dailypuzzle.puzzles.count" || name.ends_with(".last.count")) return true;
  for (uint32_t pack = 0; pack <= 5; ++pack) {
    if (name == packCounter(pack, false) || name == packCounter(pack, true)) return true;
  }
  return false;
}

// Inserts a missing counter row; answers its rowid, or nothing when it cannot be added.
std::optional<int64_t> insertRow(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = sql::tryPrepare(db, text);
  bool added = statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  if (!added) return std::nullopt;
  return sqlite3_last_insert_rowid(db);
}

// The counters that no pack bounds: moves made and matches played, no more than a lifetime of play makes (a move a
// second, day and night, for three thousand years; a match a second for thirty).
constexpr double kMaxMovesCount = 1e11;
constexpr double kMaxMatchesCount = 1e9;

// What a counter of a pack counts, by its place in kStatNames: the first solves of the pack's puzzles, or of its last
// puzzles only (kLastPuzzles).
struct Counted {
  int pack;   // 0 to 5, or -1 for a counter of no pack
  bool last;  // the pack's last puzzles only
};
Counted countedBy(size_t counter) {
  switch (counter) {
    case 0: case 1: case 2: case 3: return {static_cast<int>(counter), true};
    case 9: case 10: case 11: case 12: return {static_cast<int>(counter - 9), true};
    case 4: case 5: case 6: case 7: case 8: return {static_cast<int>(counter - 4), false};
    case 13: case 14: case 15: case 16: case 17: return {static_cast<int>(counter - 13), false};
    case 25: case 26: return {5, false};
    default: return {-1, false};
  }
}

// The puzzles of a pack as the pack reads them from the puzzle database, for the bounds wanted before the packs are
// read (the saves that waited, made at the start); nothing where the database does not say.
std::optional<double> puzzlesInPackRow(sqlite3* puzzles, uint32_t pack, bool daily) {
  if (puzzles == nullptr) return std::nullopt;
  sqlite3_stmt* statement = sql::tryPrepare(
      puzzles, daily ? "SELECT puzzles FROM daily_packs WHERE pack=?" : "SELECT puzzles FROM packs WHERE pack=?");
  if (statement == nullptr) return std::nullopt;
  sqlite3_bind_int64(statement, 1, pack);
  std::optional<double> count;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    count = static_cast<double>(std::max<int64_t>(0, std::min<int64_t>(sqlite3_column_int64(statement, 0),
                                                                       std::numeric_limits<uint32_t>::max())));
  }
  sqlite3_finalize(statement);
  return count;
}

}  // namespace

double Statistics::boundOf(size_t counter) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  auto puzzles = [&](uint32_t pack, bool daily) -> std::optional<double> {
    Pack* p = globals->packFromId(pack, daily);
    if (p == nullptr) return puzzlesInPackRow(globals->puzzlesDB(), pack, daily);
    return static_cast<double>(p->numberOfPuzzlesInPack());
  };
  const std::string_view name = counter < kNumberOfStats ? kStatNames[counter] : "";
  if (Counted counted = countedBy(counter); counted.pack >= 0) {
    std::optional<double> inPack = puzzles(static_cast<uint32_t>(counted.pack), false);
    if (!inPack) return ranges::kMaxCounter;
    if (!counted.last) return *inPack;
    const uint32_t* range = kLastPuzzles[counted.pack];
    return std::max(0.0, std::min(*inPack, range[1] + 1.0) - range[0]);
  }
  if (name == "puzzlemaster.count") {
    double sum = 0;
    for (uint32_t pack = 0; pack <= 5; ++pack) {
      std::optional<double> inPack = puzzles(pack, false);
      if (!inPack) return ranges::kMaxCounter;
      sum += *inPack;
    }
    std::optional<double> daily = puzzles(0, true);
    if (!daily) return ranges::kMaxCounter;
    return sum + *daily;
  }
  if (name == "dailypuzzle.puzzles.count") return puzzles(0, true).value_or(ranges::kMaxCounter);
  if (name == "moves.count") return kMaxMovesCount;
  if (name == "multiplayer.puzzles.count") return kMaxMatchesCount;
  // A streak starts over once it reaches its length (Game::countRank): three perfect solves, four of two stars,
  // five of one.
  if (name == "puzzlemaster.in.a.row.count") return 3;
  if (name == "puzzle.2star.in.a.row.count") return 4;
  if (name == "puzzle.1star.in.a.row.count") return 5;
  return 0;
}

double Statistics::heldCounter(size_t counter, double value, bool& damaged) {
  const double bound = boundOf(counter);
  if (value >= 0 && value <= bound && std::floor(value) == value) return value;
  os::log("Statistics: %s held %g, which the game cannot have counted (a whole number from 0 to %.0f): damaged, "
          "read as 0 and rebuilt from the records",
          kStatNames[counter], value, bound);
  damaged = true;
  return 0;
}

void Statistics::oweRebuild() {
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) config->setState(4, 1);
}

Statistics::~Statistics() {
  if (readCounters == this) readCounters = nullptr;
  finalizeStatements();
}

void Statistics::detachDatabase() {
  if (readCounters == this) readCounters = nullptr;
  database_ = nullptr;
}

void Statistics::made(const std::string& name, int64_t rowid) {
  if (cachedStats_.count(name) != 0) rows_[name] = rowid;
}

// The saves' statements are the save queue's (SaveQueue.h), finalised when the connection closes.
void Statistics::finalizeStatements() {}

std::optional<size_t> Statistics::counterIndex(std::string_view name) {
  static const auto* const counters = [] {
    auto* byName = new std::unordered_map<std::string_view, size_t>();
    for (size_t i = 0; i < kNumberOfStats; ++i) byName->emplace(kStatNames[i], i);
    return byName;
  }();
  auto found = counters->find(name);
  if (found == counters->end()) return std::nullopt;
  return found->second;
}

void Statistics::CounterRows::take(size_t counter, int64_t order, double value) {
  Row& row = rows_[counter];
  if (row.found && order < row.order) return;
  row = {true, order, value};
}

bool Statistics::initWithDatabase(sqlite3* database) {
  database_ = database;
  cachedStats_.clear();
  rows_.clear();
  // One walk through the table in rowid order, each row's name looked up: the game's counters, their values and
  // their rows (the keys of their saves). A row with a cell longer than the bound of the user database's texts (no
  // counter's name is near it) is passed over without loading it; then each of those rows is read cell by cell: a
  // counter whose value alone is damaged starts again from 0, a row whose name is damaged is nobody's counter.
  CounterRows counters;
  std::vector<int64_t> passedOver;
  const bool read = os::scanRowsBounded(
      database_, "statistics", "name, value", sql::kMaxTextCellBytes,
      [&](sqlite3_stmt* row) {
        if (sqlite3_column_type(row, 1) != SQLITE_TEXT) return;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        if (text == nullptr) return;
        std::optional<size_t> counter =
            counterIndex(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, 1))));
        if (!counter) return;
        counters.take(*counter, sqlite3_column_int64(row, 0), sqlite3_column_double(row, 2));
      },
      passedOver, std::numeric_limits<size_t>::max());
  size_t named = 0;
  for (int64_t rowid : passedOver) {
    std::vector<os::BoundedCell> cells = sql::readCells(database_, "statistics", "rowid", rowid, {"name", "value"});
    if (!cells[0].hasValue()) continue;
    ++named;
    std::optional<size_t> counter = cells[0].type == SQLITE_TEXT ? counterIndex(cells[0].bytes) : std::nullopt;
    if (!counter) continue;
    counters.take(*counter, rowid, cells[1].hasValue() ? cells[1].real : 0);
  }
  if (!passedOver.empty()) {
    os::log("Statistics: damaged rows passed over (a cell longer than %d bytes): %zu", sql::kMaxTextCellBytes,
            passedOver.size() - named);
  }
  // Each counter's row held to what the game can count: a damaged one reads as 0, written so at once, and the
  // counters the records make are rebuilt from them (validateStats, once the records are read).
  std::vector<const char*> damaged;
  readCounters = this;
  for (size_t i = 0; i < kNumberOfStats; ++i) {
    if (!counters.found(i)) continue;
    bool wrong = false;
    cachedStats_[kStatNames[i]] = heldCounter(i, counters.value(i), wrong);
    rows_[kStatNames[i]] = counters.order(i);
    if (wrong) damaged.push_back(kStatNames[i]);
  }
  if (!damaged.empty()) {
    sql::SaveBatch batch;
    for (const char* name : damaged) updateStatWithName(name);
    oweRebuild();
  }
  if (!read) {
    // The counters read so far stand; the rest are not known, and no row is added for them: the rows not read may
    // hold them.
    os::log("Reading the statistics failed (%s): the counters not read are ignored.", sql::message(database_).c_str());
    return true;
  }
  updateDBSchema();
  return true;
}

bool Statistics::addedWithoutAWord(size_t counter, bool olderVersion) {
  if (!olderVersion || counter >= kNumberOfStats) return false;
  return std::any_of(std::begin(kLaterCounters), std::end(kLaterCounters),
                     [&](const char* name) { return std::string_view(name) == kStatNames[counter]; });
}

bool Statistics::updateDBSchema() {
  // The table is read already: a row is found among what was read, without a lookup that would load every name.
  std::vector<size_t> missing;
  for (size_t i = 0; i < kNumberOfStats; ++i) {
    if (cachedStats_.count(kStatNames[i]) == 0) missing.push_back(i);
  }
  if (missing.empty()) return true;
  const bool olderVersion = AppGlobals::sharedAppGlobals()->savedGamesOfOlderVersion();
  std::string told;
  size_t toldCount = 0;
  bool allFromRecords = true;
  for (size_t i : missing) {
    if (addedWithoutAWord(i, olderVersion)) continue;
    told += std::string(told.empty() ? "" : ", ") + kStatNames[i];
    ++toldCount;
    allFromRecords = allFromRecords && madeByRecords(kStatNames[i]);
  }
  const char* notice = allFromRecords ? kRowsMadeWholeNotice : kRowsMadeNotice;
  if (toldCount > 0) {
    // Another program removed them (or made their names longer than the database takes): each counts again from 0,
    // the counters the records make rebuilt from them, and the player told. The notice and the rebuild are owed
    // before the rows are made: a kill at any moment leaves no row made (the next start makes them again, and tells
    // it) or every row, its notice owed.
    os::log("Statistics: the rows of %zu counter(s) were missing from users.db and are made again: %s",
            toldCount, told.c_str());
    AppGlobals::reportSaveNotice(notice);
    oweRebuild();
  }
  // Every row in one transaction (fixed names of this program, never outside input), none of the saves' thread's
  // within it: what was handed to that thread is made first.
  sql::settleSaves();
  sqlite3* db = database_;
  const bool ownTransaction = sqlite3_get_autocommit(db) != 0;
  bool made = !ownTransaction || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  std::vector<int64_t> rows;
  for (size_t i : missing) {
    if (!made) break;
    std::optional<int64_t> row =
        insertRow(db, os::format("INSERT INTO statistics VALUES('%s', %d)", kStatNames[i], 0));
    made = row.has_value();
    if (row) rows.push_back(*row);
  }
  if (made && ownTransaction && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) made = false;
  if (!made) {
    // None is added: the counters without a row are ignored this run, and nothing tells them made (the next start
    // makes them again, and tells it then).
    os::log("Error: failed to add variable with message'%s'.", sql::message(db).c_str());
    if (ownTransaction && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (toldCount > 0) AppGlobals::withdrawSaveNotice(notice);
    return false;
  }
  for (size_t n = 0; n < missing.size(); ++n) {
    cachedStats_[kStatNames[missing[n]]] = 0;
    rows_[kStatNames[missing[n]]] = rows[n];
  }
  os::log("Statistics: the rows of %zu counter(s) are made", missing.size());
  return true;
}

double Statistics::valueForStat(const std::string& name) const {
  auto it = cachedStats_.find(name);
  return it == cachedStats_.end() ? 0 : it->second;
}

const std::vector<os::KeptStatement>& Statistics::keptSaves() {
  static const auto* statements = [] {
    const std::vector<os::KeptValue> values = {
        os::KeptValue::realIn(0, ranges::kMaxCounter),
        os::KeptValue::integerIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()).orNull(),
        os::KeptValue::textOf(64, [](std::string_view name) { return counterIndex(name).has_value(); })};
    auto key = [](const std::vector<os::WriteValue>& values) {
      const auto* name = values.size() == 3 ? std::get_if<std::string>(&values[2]) : nullptr;
      return name ? "statistics " + *name : std::string();
    };
    // A counter's value within what the game can count of it (a whole number up to its bound).
    auto accepted = [](const std::vector<os::WriteValue>& values) {
      const auto* name = values.size() == 3 ? std::get_if<std::string>(&values[2]) : nullptr;
      std::optional<double> value;
      if (const auto* real = values.empty() ? nullptr : std::get_if<double>(&values[0])) value = *real;
      if (const auto* whole = values.empty() ? nullptr : std::get_if<int64_t>(&values[0])) {
        value = static_cast<double>(*whole);
      }
      std::optional<size_t> counter = name ? counterIndex(*name) : std::nullopt;
      return counter && value && std::floor(*value) == *value && *value <= boundOf(*counter);
    };
    // Today's save and the one earlier releases wrote (a changed statement keeps its old text declared). The older
    // one looked for its row by name where the key missed, a search of every row, another program's too: it is
    // made as today's (its row, where the key misses, looked for near it only), so a file of them costs no more
    // than the game's own saves.
    return new std::vector<os::KeptStatement>{{kSaveStat, values, key, accepted},
                                              {kSaveStatBefore, values, key, accepted, kSaveStat}};
  }();
  return *statements;
}

const char* Statistics::packCounterName(uint32_t pack, bool challenge) { return packCounter(pack, challenge); }

bool Statistics::increaseValueForStat(const std::string& name) { return increaseValueForStat(name, false); }

bool Statistics::increaseValueForStat(const std::string& name, bool update) {
  auto it = cachedStats_.find(name);
  if (it == cachedStats_.end()) return false;
  // Never past what the game can count: the counters of puzzles count each puzzle once.
  std::optional<size_t> counter = counterIndex(name);
  if (counter && it->second + 1 <= boundOf(*counter)) it->second += 1;
  if (update) updateStatWithName(name);
  return true;
}

bool Statistics::setValue(double value, const std::string& name) {
  auto it = cachedStats_.find(name);
  if (it == cachedStats_.end()) return false;
  std::optional<size_t> counter = counterIndex(name);
  if (!counter) return false;
  bool damaged = false;
  it->second = heldCounter(*counter, value, damaged);
  updateStatWithName(name);
  if (damaged) oweRebuild();
  return true;
}

void Statistics::updateStatWithName(const std::string& name) {
  auto it = cachedStats_.find(name);
  if (it == cachedStats_.end() || database_ == nullptr) return;
  auto row = rows_.find(name);
  sql::save(database_, "statistics " + name, kSaveStat,
            {it->second, row == rows_.end() ? sql::SaveValue{} : sql::SaveValue{row->second}, name});
}

void Statistics::updateAllStats() {
  // The game's counters only, in one transaction: rows of other names are no counters of the game's.
  sql::SaveBatch batch;
  for (const char* name : kStatNames) updateStatWithName(name);
}

void Statistics::resetStatVar(const std::string& name) { setValue(0, name); }

void Statistics::resetStats() {
  sql::SaveBatch batch;
  for (const char* name : kStatNames) setValue(0, name);
}

void Statistics::resetStatPack(uint32_t pack) {
  if (pack > 5) return;
  sql::SaveBatch batch;
  setValue(0, packCounter(pack, false));
  setValue(0, packCounter(pack, true));
  // The first four packs also count the solves of their last puzzles; those are collected again with the rest.
  if (pack <= 3) {
    setValue(0, kStatNames[pack]);
    setValue(0, kStatNames[9 + pack]);
  }
}

std::vector<uint8_t> Statistics::toData() const {
  std::vector<uint8_t> data(kNumberOfStats * 8);
  for (size_t i = 0; i < kNumberOfStats; ++i) {
    double value = valueForStat(kStatNames[i]);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int b = 0; b < 8; ++b) data[i * 8 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return data;
}

void Statistics::initWithData(const std::optional<std::vector<uint8_t>>& data) {
  if (!data) return;
  sql::SaveBatch batch;
  size_t count = 0;
  if (data->size() >= 216) {
    count = 27;
  } else if (data->size() >= 200) {
    count = 25;
  } else if (data->size() >= 192) {
    count = 24;
  } else if (data->size() >= 184) {
    count = 23;
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>((*data)[i * 8 + b]) << (8 * b);
    double value;
    std::memcpy(&value, &bits, 8);
    // A damaged or foreign blob must not turn into nonsense counts: a value the game cannot have counted reads as
    // 0, and the counters the records make are rebuilt from them (setValue).
    setValue(value, kStatNames[i]);
  }
}

void Statistics::validateStats() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  Config* config = globals->config();
  if (config == nullptr || config->getState(4) == 0) return;
  // Every counter once, in one transaction, with the state that marks the rebuild done.
  sql::SaveBatch batch;
  // Every counter the rebuild raises starts from zero, so the same records give the same counters however often
  // it runs. Perfect solves come from the challenge records (through the packs) and from the daily ones; the daily
  // solves from the daily records.
  resetStatVar("puzzlemaster.count");
  resetStatVar("dailypuzzle.puzzles.count");
  for (uint32_t pack = 0; pack <= 5; ++pack) globals->reCollectionForPuzzlePack(pack);
  if (Pack* daily = globals->packFromId(0, true)) {
    for (uint32_t puzzle = 0; puzzle < daily->numberOfPuzzlesInPack(); ++puzzle) {
      globals->collectStatisticsForPuzzle(puzzle, 0, daily->movesForPuzzle(puzzle, 2), 2);
    }
  }
  updateAllStats();
  config->setState(4, 0);
}

bool Statistics::agreesWithRecords() const {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  double perfect = 0;
  for (uint32_t pack = 0; pack <= 5; ++pack) {
    Pack* p = globals->packFromId(pack);
    if (p == nullptr) continue;
    if (!p->reCheckGameStatistics()) return false;
    for (uint32_t puzzle = 0; puzzle < p->numberOfPuzzlesInPack(); ++puzzle) {
      uint32_t moves = p->movesForPuzzle(puzzle, 1);
      if (moves != 0 && globals->rankForPuzzle(puzzle, pack, moves, 1) == 3) ++perfect;
    }
  }
  if (Pack* daily = globals->packFromId(0, true)) {
    double solved = 0;
    for (uint32_t puzzle = 0; puzzle < daily->numberOfPuzzlesInPack(); ++puzzle) {
      uint32_t moves = daily->movesForPuzzle(puzzle, 2);
      if (moves == 0) continue;
      ++solved;
      if (globals->rankForPuzzle(puzzle, 0, moves, 2) == 3) ++perfect;
    }
    if (hasStat("dailypuzzle.puzzles.count") && solved != valueForStat("dailypuzzle.puzzles.count")) return false;
  }
  return !hasStat("puzzlemaster.count") || perfect == valueForStat("puzzlemaster.count");
}

bool Statistics::oweRebuildUnlessAgreeing() {
  Config* config = AppGlobals::sharedAppGlobals()->config();
  if (config == nullptr) return false;
  if (config->getState(4) != 0) return true;
  if (agreesWithRecords()) return false;
  os::log("Statistics: the counters do not agree with the best-moves records: rebuilt from the records");
  config->setState(4, 1);
  return true;
}

void Statistics::verifyStats() {
  // A rebuild owed (a damaged counter, one cut off) or counters that no longer agree with the records: rebuilt now.
  if (oweRebuildUnlessAgreeing()) validateStats();
}
