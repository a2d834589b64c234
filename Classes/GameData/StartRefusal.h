#pragma once
// Why the start cannot open a database it needs, in words for the player and for the log. A cause from outside the
// game (the data folder's lock lost since the start took it, users.db refused by the system, no descriptor or memory
// left) ends the start cleanly: the saved games left as they are, the player told why in their language, the cause
// logged. Only what cannot happen to the game as installed (the bundle's own database missing or unreadable) is left
// to an assertion.

#include <sqlite3.h>

#include <optional>
#include <string>

namespace start_refusal {

struct Refusal {
  const char* textId;  // what the player is told, a text of the language tables taking the saved games' path
  std::string cause;   // for the log
};

// The data folder's lock is lost (dataFolderStillHeld looks again): its folder moved, replaced or removed, or its
// lock file removed or replaced, since the start took it. Nothing there is opened from then on.
std::optional<Refusal> folderLost();

// users.db of the data folder, which SQLite did not open (`sqliteText` its words): always a cause from outside,
// named by the system's answer to an open of the file now.
Refusal usersDatabaseRefused(const std::string& path, const std::string& sqliteText);

// Opens a database of the bundle (`path` from os::pathForResource, "" when the bundle lacks it) into `db`. Refused
// where the system has no descriptor or no memory left (a cause from outside); missing or not to be opened for any
// other reason, the bundle is not as installed: the assertion "Failed to open levels database with message '...'".
std::optional<Refusal> openBundleDatabase(const std::string& path, int flags, sqlite3** db);

}  // namespace start_refusal
