#pragma once
// The players whose reports the game makes here. The reports that waited for the store's lock are each a player's
// own, whoever is signed in when they are read back (GameService::keptReports), and each is judged on its own: one of
// the player signed in, of a player who signed in on this data folder before (FolderPlayers: kept in the folder, so
// that a kill forgets none), or of a player the store (gameservice.db) has rows of, is made as that player's, as the
// game would have made it when it was reported; one of a player the folder never had is none the game made here: it
// alone is kept aside (WriteQueue), told to nobody, the file's other reports made. Where the folder's list lost
// players, a report of a player it does not hold is not known to be a stranger's: it waits on in its file, made when
// its player signs in.

#include <sqlite3.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "os/services/store/WriteQueue.h"

namespace os {

// The players who signed in on a data folder, in its file (GameService::kPlayersFile): their ids, one a line, in the
// order they first signed in. A player is written to it before anything of theirs waits in the folder. Read as
// outside input: a file past its bound is damaged (kept aside, logged; begun anew, it is nothing the player is told
// of), a line that is no player id is passed over.
//
// The list is proof that a player never signed in here only while it is whole: where it lost players (its file
// removed, damaged, past its bound or not a file, a line of it that names no player, or the players past kMaxPlayers
// let go, who first signed in) while reports wait in the folder that may be theirs (its file of waiting reports is
// there), it is not whole, and says so in its file (kLostPlayers, its first line) until a start finds no report
// waiting: a player it does not hold may then have signed in here all the same.
class FolderPlayers {
 public:
  // The players the file keeps at most: past them the one who first signed in makes way, and the list is no longer
  // whole.
  static constexpr size_t kMaxPlayers = 1024;
  static constexpr size_t kMaxFileBytes = kMaxPlayers * 40;
  // The file's first line where the list is not whole: no player id, which an earlier release passes over.
  static constexpr const char* kLostPlayers = "# some players who signed in here are not listed";

  // The player signed in on the folder whose file is at `path` (read first when it is another folder's than the
  // last; the folder's waiting reports are in GameService::kWaitingReportsFile beside it), written to it at once
  // where new. Answers whether the list changed (read from another folder, or the player added). Main thread only.
  bool signIn(const std::string& path, const std::string& player);
  // Whether the player signed in on the folder of the last signIn.
  bool had(const std::string& player) const { return known_.count(player) > 0; }
  // Whether every player who signed in on that folder and may have a report waiting there is in the list.
  bool whole() const { return whole_; }
  // Forgets the folder (tests).
  void clear();
  // The list as a report read back is judged by it (had, whole), without its file: a copy that another thread
  // reads while this one signs players in.
  FolderPlayers judgingCopy() const;

 private:
  void read(const std::string& path);
  // Past kMaxPlayers, those who first signed in make way.
  void letGoFirst();

  std::string path_;
  std::vector<std::string> order_;
  std::set<std::string> known_;
  bool whole_ = true;
  std::string written_;  // the file's text as read or last written
};

// Whether the store `db` holds a row of `player` (its achievements and scores tables, found by their keys): SQLITE_OK
// where it does, SQLITE_CONSTRAINT where it holds none, else SQLite's result of the look.
int storeHasPlayer(sqlite3* db, const std::string& player);

// KeptStatement::admitted of the reports read back from their file (their player the first value): SQLITE_OK for
// the player signed in (`signedIn`, "" nobody), one the folder had (`folder`) or one the store has had
// (storeHasPlayer); for any other, SQLITE_CONSTRAINT where the folder's list is whole (and for a report without a
// player), else kKeptUnjudged: the report waits on in its file for its player.
int reportOfKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values, const std::string& signedIn,
                        const FolderPlayers& folder);

}  // namespace os
