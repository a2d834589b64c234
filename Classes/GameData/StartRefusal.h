#pragma once
// Why the start cannot open a database it needs, in words for the player and for the log. A cause from outside the
// game (the data folder's lock lost since the start took it, users.db refused by the system, no descriptor or memory
// left) ends the start cleanly: the saved games left as they are, the player told why in their language, the cause
// logged. Only what cannot happen to the game as installed (the bundle's own database missing or unreadable) is left
// to an assertion.
//
// A start refused before its window opens (os::App::takeFolders: the data folder in use by another game or not to be
// locked, the cloud folder and a data folder overlapping, a bundle that is not the game's) is told in the game's
// own alert too, in the language of the data folder's settings where they can be read without taking the folder
// (the folder may be another game's: its user defaults file is only read, never written, locked or waited on), else
// in the system's; the option that helps stays on the terminal's line. A bundle that is not the game's holds no
// texts to tell it with: that refusal is told in English.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "os/app/App.h"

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

// The game's language code of a locale's name ("ru_RU.UTF-8", "zh_TW", "pt", "fil_PH"), if the game has that language.
std::optional<int32_t> languageOfLocale(const std::string& locale);
// The system's language, from the environment as the C library reads it (LANGUAGE's list where LC_ALL, LC_MESSAGES
// or LANG names a locale other than C; else that locale), if the game has it.
std::optional<int32_t> systemLanguage();
// The interface language the data folder's user defaults keep, read and nothing else (a file that is missing,
// damaged, too large or no regular file keeps none); else the system's; else English (0).
int32_t languageBeforeTheStart(const std::string& dataFolder);

// What the player is told of a start refused before its window opened: the alert's title ("" for the window's),
// message and button, and the name of the language they are in.
struct Told {
  std::string title;
  std::string message;
  std::string button;
  std::string language;
};
// `whole`, where given, tells whether the alert shows a message whole: a path in a message it would cut (a folder
// in a deep tree, told on a phone) is shortened in its middle ("…" in place of what is taken out, never inside a
// character) by as little as makes the message whole, so that what to do is read to its end.
Told toldOfRefusal(const os::FolderRefusal& refusal, const std::function<bool(const Told&)>& whole = nullptr);

}  // namespace start_refusal
