#pragma once
// The players a game-service store (gameservice.db) has had, as the store itself shows them: a player with a row of
// an achievement or a score. The reports that waited for the store's lock are each a player's own, whoever is signed
// in when they are read back (GameService::keptReports): one of a player the store has had is made as that player's,
// as the game would have made it when it was reported; one of a player it never had is none the game made here, and
// makes the file of those reports damaged.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "os/services/WriteQueue.h"

namespace os {

// Whether the store `db` holds a row of `player` (its achievements and scores tables, found by their keys): SQLITE_OK
// where it does, SQLITE_CONSTRAINT where it holds none, else SQLite's result of the look.
int storeHasPlayer(sqlite3* db, const std::string& player);

// KeptStatement::admitted of the reports read back from their file (their player the first value): the player signed
// in (`signedIn`, "" nobody), or one the store has had (storeHasPlayer).
int reportOfKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values, const std::string& signedIn);

}  // namespace os
