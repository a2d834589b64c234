#pragma once
// What the game service knows of the signed-in player's achievement progress, so that a read of it answers at once
// whoever holds the store: the player's stored rows, read once when the store opens, and each report of the run
// (made, or kept for another program's lock), which raises its achievement's figure. An achievement it does not
// know (the rows not read yet, another program holding the store when it opened, or more rows than it reads) is
// read on its own when it is asked for, waiting for no lock: one that another program's lock refuses stays unknown,
// and is tried again at the next read. Main thread only.

#include <sqlite3.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace os {

class KnownProgress {
 public:
  // The player's rows read at most; an achievement past them is read when it is asked for.
  static constexpr size_t kMaxRowsRead = 4096;

  // `maxCellBytes`: the longest cell a read loads; a row with a longer one is passed over (its progress counts 0).
  explicit KnownProgress(int maxCellBytes) : maxCellBytes_(maxCellBytes) {}

  // Forgets what was read and reported (another store, another player).
  void clear();
  // Reads the player's stored progress from the store just opened (its reports that waited made), waiting for no
  // lock: where another program holds the store, the achievements are read one by one as they are asked for.
  void load(sqlite3* db, const std::string& player);
  // The progress the store holds or will hold for the achievement: its stored figure (read now from `db`, when
  // not known and `db` is open), raised by the run's reports. None: neither read nor reported.
  std::optional<double> progress(sqlite3* db, const std::string& player, const std::string& identifier);
  // A report of the run, made or kept to be made.
  void reported(const std::string& identifier, double percent);

 private:
  struct Known {
    double percent = 0;
    bool read = false;  // the stored figure is in it (else only the run's reports)
  };
  // The stored progress of one achievement: SQLITE_ROW with `percent`, SQLITE_DONE with 0 for none (or a cell past
  // the bound), or SQLite's failure.
  int readOne(sqlite3* db, const std::string& player, const std::string& identifier, double& percent) const;

  int maxCellBytes_;
  std::map<std::string, Known> known_;
  bool complete_ = false;  // every stored row of the player's was read into known_
};

}  // namespace os
