#pragma once
// The game's 27 named counters: one row each in the `statistics` table of the user database, cached in memory.
// A counter whose row is missing at the start is given one again; names without a row (one that could not be added)
// are ignored by every operation. Save storage carries the counters as a 216-byte blob of little-endian doubles in
// the fixed order of kStatNames. A counter is saved by its row's key (SaveQueue.h), and reaches its row wherever
// another program moved it (remakeSave in Statistics.cpp); the operations over every counter save the 27
// in one transaction; rows of other names are left as they are.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Object.h"

namespace os {
struct KeptStatement;
}  // namespace os

class Statistics : public os::Object {
 public:
  static constexpr size_t kNumberOfStats = 27;
  // Blob order.
  static const std::array<const char*, kNumberOfStats> kStatNames;

  // The counter of a name: its place in kStatNames, by a lookup of the name; nothing for a name that is no counter
  // of the game's.
  static std::optional<size_t> counterIndex(std::string_view name);

  // Which rows of a statistics table hold the game's counters, for every reader of the table (the game at its
  // start, the repair of a file): a row counts where its name is a text that names a counter (counterIndex); of the
  // rows of one name, the last in rowid order is the counter's, the one the game reads and the one its saves write.
  class CounterRows {
   public:
    // A row of the counter, its value held already, in any order: `order` is its rowid, or its place in a walk in
    // rowid order. Taken when it comes after the counter's row so far.
    void take(size_t counter, int64_t order, double value);
    bool found(size_t counter) const { return rows_[counter].found; }
    int64_t order(size_t counter) const { return rows_[counter].order; }
    double value(size_t counter) const { return rows_[counter].value; }

   private:
    struct Row {
      bool found = false;
      int64_t order = 0;
      double value = 0;
    };
    std::array<Row, kNumberOfStats> rows_{};
  };

  // Whether a counter whose row is missing is made again without a word: one of the six that later versions added,
  // in the saved games of an older version (AppGlobals::savedGamesOfOlderVersion), whose table lacks them.
  static bool addedWithoutAWord(size_t counter, bool olderVersion);

  // Keeps the connection, adds the counter rows that older tables lack and reads every counter.
  bool initWithDatabase(sqlite3* database);
  // Adds a row for each counter missing from the rows read, at 0, all in one transaction: the six of later versions
  // without a word in an older version's file (addedWithoutAWord), any other told as made again
  // (save_notice_counters_made, owed before the rows are made) with the rebuild from the records owed first. False
  // when they could not be added (none is).
  bool updateDBSchema();
  // Whether every counter of the game's has its row.
  bool holdsEveryCounter() const { return cachedStats_.size() == kNumberOfStats; }

  // The first-solve counter of a pack (0 to 5) in relax or challenge mode; nullptr for any other pack.
  static const char* packCounterName(uint32_t pack, bool challenge);
  // The puzzles of packs 0 to 3 whose solves the ".last" counters count as well (first and last, both counted).
  static constexpr uint32_t kLastPuzzles[4][2] = {{2000, 3999}, {1000, 1999}, {500, 999}, {400, 799}};
  // What the game can count in a counter (by its place in kStatNames): a first-solve counter no more than the
  // puzzles it counts (of its pack, of a pack's last puzzles, of the daily pack), the perfect solves no more than
  // the challenge and daily puzzles, a streak no more than its length (it starts over there), moves and matches no more
  // than a lifetime of play makes. Where the packs are not read, a pack's counters are held to kMaxCounter only.
  static double boundOf(size_t counter);
  // Whether the counters that the records make (the first solves of each pack and mode, the daily solves and the
  // perfect solves) hold what the records hold now.
  bool agreesWithRecords() const;
  double valueForStat(const std::string& name) const;
  bool increaseValueForStat(const std::string& name);
  bool increaseValueForStat(const std::string& name, bool update);
  bool setValue(double value, const std::string& name);
  void updateStatWithName(const std::string& name);
  void updateAllStats();
  void resetStatVar(const std::string& name);
  void resetStats();
  void resetStatPack(uint32_t pack);

  std::vector<uint8_t> toData() const;
  // Loads a blob of 184, 192, 200 or 216 bytes (or longer) into the counters, writing each; nothing for nil.
  void initWithData(const std::optional<std::vector<uint8_t>>& data);

  void validateStats();
  void verifyStats();
  // Owes the rebuild (Config state 4) where none is owed and the counters no longer agree with the records (a
  // best-moves file kept aside, the daily one too, or a start cut off between a record and its counter): the part of
  // verifyStats that the start runs before its validateStats. Answers whether a rebuild is owed.
  bool oweRebuildUnlessAgreeing();

  // Finalises the shared write statement (also done when a Statistics object goes).
  static void finalizeStatements();
  // The statement of a counter's save, with its values' ranges and its key, as the save queue takes it back from
  // its file.
  static const std::vector<os::KeptStatement>& keptSaves();
  // Forgets the database before it closes: later writes (a scene's exit at quit) are skipped.
  void detachDatabase();
  // A save of the counter `name` was made at `rowid`: the key of its next save.
  void made(const std::string& name, int64_t rowid);

 protected:
  ~Statistics() override;

 private:
  bool hasStat(const std::string& name) const { return cachedStats_.count(name) != 0; }
  // A counter's value as it came from outside (a row, the save storage's blob): one the game could have counted
  // stands; any other (NaN, negative, not whole, past boundOf) is damage of that counter, logged, and reads as 0.
  static double heldCounter(size_t counter, double value, bool& damaged);
  // Asks the rebuild from the records (Config state 4), made by the next validateStats or verifyStats.
  static void oweRebuild();

  sqlite3* database_ = nullptr;
  std::map<std::string, double> cachedStats_;  // the game's counters that have a row
  std::map<std::string, int64_t> rows_;       // their rows by name (CounterRows), the keys of their saves
};
