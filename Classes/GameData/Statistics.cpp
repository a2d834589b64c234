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
#include "os/services/KeptWrites.h"
#include "os/services/OutsideDatabase.h"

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

// A counter's save, by its row's key: the row found for the name (?2), or, where that row is gone or was not found,
// the last row of the name as the reader takes it. Only that fallback looks through the table.
const char* const kSaveStat =
    "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
    "(SELECT max(rowid) FROM statistics WHERE name=?3))";
// That fallback compares the name of every row: a row whose name another program made longer than the database
// takes (nobody's counter, passed over by the reader) is deleted, and the save made again. Said before the first
// save, one of an earlier run's kept saves too.
[[maybe_unused]] const bool kSaveStatRowsRead = [] {
  sql::setRowsRead(kSaveStat, {"statistics", "1", "name"});
  return true;
}();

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

// Inserts a missing counter row; answers its rowid, or nothing when it cannot be added (logged: the counter is
// then ignored this run).
std::optional<int64_t> insertRow(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = sql::tryPrepare(db, text);
  bool added = statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
  if (!added) os::log("Error: failed to add variable with message'%s'.", sql::message(db).c_str());
  sqlite3_finalize(statement);
  if (!added) return std::nullopt;
  return sqlite3_last_insert_rowid(db);
}

}  // namespace

Statistics::~Statistics() { finalizeStatements(); }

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
        counters.take(*counter, sqlite3_column_int64(row, 0),
                      ranges::counter(sqlite3_column_double(row, 2), kStatNames[*counter]));
      },
      passedOver, std::numeric_limits<size_t>::max());
  size_t named = 0;
  for (int64_t rowid : passedOver) {
    std::vector<os::BoundedCell> cells = sql::readCells(database_, "statistics", "rowid", rowid, {"name", "value"});
    if (!cells[0].hasValue()) continue;
    ++named;
    std::optional<size_t> counter = cells[0].type == SQLITE_TEXT ? counterIndex(cells[0].bytes) : std::nullopt;
    if (!counter) continue;
    counters.take(*counter, rowid,
                  cells[1].hasValue() ? ranges::counter(cells[1].real, kStatNames[*counter]) : 0);
  }
  if (!passedOver.empty()) {
    os::log("Statistics: damaged rows passed over (a cell longer than %d bytes): %zu", sql::kMaxTextCellBytes,
            passedOver.size() - named);
  }
  for (size_t i = 0; i < kNumberOfStats; ++i) {
    if (!counters.found(i)) continue;
    cachedStats_[kStatNames[i]] = counters.value(i);
    rows_[kStatNames[i]] = counters.order(i);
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

bool Statistics::updateDBSchema() {
  // The table is read already: a row is found among what was read, without a lookup that would load every name.
  auto add = [&](const std::string& name) {
    if (cachedStats_.count(name) != 0) return true;
    // Fixed names of this program, never outside input.
    std::optional<int64_t> row =
        insertRow(database_, os::format("INSERT INTO statistics VALUES('%s', %d)", name.c_str(), 0));
    if (!row) return false;
    cachedStats_[name] = 0;
    rows_[name] = *row;
    return true;
  };
  bool ready = true;
  for (const char* name : {"multiplayer.puzzles.count", "dailypuzzle.puzzles.count", "relax.original.count",
                           "challenge.original.count", "relax.starterpack.count", "challenge.starterpack.count"}) {
    ready &= add(name);
  }
  return ready;
}

double Statistics::valueForStat(const std::string& name) const {
  auto it = cachedStats_.find(name);
  return it == cachedStats_.end() ? 0 : it->second;
}

const std::vector<os::KeptStatement>& Statistics::keptSaves() {
  static const auto* statements = new std::vector<os::KeptStatement>{
      {kSaveStat,
       {os::KeptValue::realIn(0, ranges::kMaxCounter),
        os::KeptValue::integerIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()).orNull(),
        os::KeptValue::textOf(64, [](std::string_view name) { return counterIndex(name).has_value(); })},
       [](const std::vector<os::WriteValue>& values) {
         const auto* name = values.size() == 3 ? std::get_if<std::string>(&values[2]) : nullptr;
         return name ? "statistics " + *name : std::string();
       }}};
  return *statements;
}

const char* Statistics::packCounterName(uint32_t pack, bool challenge) { return packCounter(pack, challenge); }

bool Statistics::increaseValueForStat(const std::string& name) { return increaseValueForStat(name, false); }

bool Statistics::increaseValueForStat(const std::string& name, bool update) {
  auto it = cachedStats_.find(name);
  if (it == cachedStats_.end()) return false;
  if (it->second < ranges::kMaxCounter) it->second += 1;
  if (update) updateStatWithName(name);
  return true;
}

bool Statistics::setValue(double value, const std::string& name) {
  auto it = cachedStats_.find(name);
  if (it == cachedStats_.end()) return false;
  it->second = ranges::counter(value, name.c_str());
  updateStatWithName(name);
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
    // Counters are whole numbers from 0 up: a damaged or foreign blob must not turn into nonsense counts.
    setValue(ranges::counter(value, kStatNames[i]), kStatNames[i]);
  }
}

void Statistics::validateStats() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  Config* config = globals->config();
  if (config == nullptr || config->getState(4) == 0) return;
  // Every counter once, in one transaction, with the state that marks the rebuild done.
  sql::SaveBatch batch;
  // Every counter the rebuild raises starts from zero, so the same records give the same counters however often
  // it runs. Perfect solves come from the challenge records (through the packs) and from the daily ones.
  resetStatVar("puzzlemaster.count");
  for (uint32_t pack = 0; pack <= 5; ++pack) globals->reCollectionForPuzzlePack(pack);
  if (Pack* daily = globals->packFromId(0, true)) {
    for (uint32_t puzzle = 0; puzzle < daily->numberOfPuzzlesInPack(); ++puzzle) {
      uint32_t moves = daily->movesForPuzzle(puzzle, 2);
      if (moves != 0 && globals->rankForPuzzle(puzzle, 0, moves, 2) == 3) increaseValueForStat("puzzlemaster.count");
    }
  }
  updateAllStats();
  config->setState(4, 0);
}

void Statistics::verifyStats() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  for (uint32_t pack = 0; pack <= 5; ++pack) {
    Pack* p = globals->packFromId(pack);
    if (p && !p->reCheckGameStatistics()) {
      if (Config* config = globals->config()) config->setState(4, 1);
      validateStats();
      return;
    }
  }
}
