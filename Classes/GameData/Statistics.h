#pragma once
// The game's 27 named counters: one row each in the `statistics` table of the user database, cached in memory.
// Names without a row are ignored by every operation. Save storage carries the counters as a 216-byte blob of
// little-endian doubles in the fixed order of kStatNames. A counter is saved by its row's key (SaveQueue.h); the
// operations over every counter save the 27 in one transaction; rows of other names are left as they are.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"

class Statistics : public os::Object {
 public:
  static constexpr size_t kNumberOfStats = 27;
  // Blob order.
  static const std::array<const char*, kNumberOfStats> kStatNames;

  // Keeps the connection, adds the counter rows that older tables lack and reads every counter.
  bool initWithDatabase(sqlite3* database);
  // Adds the six rows of later versions that are missing from the rows read; false when one could not be added.
  bool updateDBSchema();

  // The first-solve counter of a pack (0 to 5) in relax or challenge mode; nullptr for any other pack.
  static const char* packCounterName(uint32_t pack, bool challenge);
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

  // Finalises the shared write statement (also done when a Statistics object goes).
  static void finalizeStatements();
  // Forgets the database before it closes: later writes (a scene's exit at quit) are skipped.
  void detachDatabase() { database_ = nullptr; }

 protected:
  ~Statistics() override;

 private:
  bool hasStat(const std::string& name) const { return cachedStats_.count(name) != 0; }
  // Finds the rowid of each game counter's row, in one walk through the table (at the start).
  void findRows();

  sqlite3* database_ = nullptr;
  std::map<std::string, double> cachedStats_;
  std::map<std::string, int64_t> rows_;  // the game counters' rows by name, the keys of their saves
};
