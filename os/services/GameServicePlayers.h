#pragma once
// The players whose reports the game makes here. The reports that waited for the store's lock are each a player's
// own, whoever is signed in when they are read back (GameService::keptReports), and each is judged on its own: one of
// the player signed in, of a player who signed in on this data folder before (FolderPlayers: kept in the folder, so
// that a kill forgets none), or of a player the store (gameservice.db) has rows of, is made as that player's, as the
// game would have made it when it was reported; one of a player the folder never had is none the game made here: it
// alone is kept aside (WriteQueue), told to nobody, the file's other reports made.

#include <sqlite3.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "os/services/WriteQueue.h"

namespace os {

// The players who signed in on a data folder, in its file (GameService::kPlayersFile): their ids, one a line, in the
// order they first signed in. A player is written to it before anything of theirs waits in the folder. Read as
// outside input: a file past its bound is damaged (kept aside, logged; begun anew, it is nothing the player is told
// of), a line that is no player id is passed over.
class FolderPlayers {
 public:
  // The players the file keeps at most: past them the one who first signed in makes way.
  static constexpr size_t kMaxPlayers = 1024;
  static constexpr size_t kMaxFileBytes = kMaxPlayers * 40;

  // The player signed in on the folder whose file is at `path` (read first when it is another folder's than the
  // last), written to it at once where new. Main thread only.
  void signIn(const std::string& path, const std::string& player);
  // Whether the player signed in on the folder of the last signIn.
  bool had(const std::string& player) const { return known_.count(player) > 0; }
  // Forgets the folder (tests).
  void clear();

 private:
  void read(const std::string& path);
  // Past kMaxPlayers, the first to sign in make way.
  void keepLatest();

  std::string path_;
  std::vector<std::string> order_;
  std::set<std::string> known_;
};

// Whether the store `db` holds a row of `player` (its achievements and scores tables, found by their keys): SQLITE_OK
// where it does, SQLITE_CONSTRAINT where it holds none, else SQLite's result of the look.
int storeHasPlayer(sqlite3* db, const std::string& player);

// KeptStatement::admitted of the reports read back from their file (their player the first value): SQLITE_OK for
// the player signed in (`signedIn`, "" nobody), one the folder had (`folder`) or one the store has had
// (storeHasPlayer); SQLITE_CONSTRAINT for any other, and for a report without a player.
int reportOfKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values, const std::string& signedIn,
                        const FolderPlayers& folder);

}  // namespace os
