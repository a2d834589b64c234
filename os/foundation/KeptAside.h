#pragma once
// What keepAside moved out of the way while the process ran: the files the player must be told about. keepAside
// records each move that succeeded, and each damaged file it could not move; the game reads the list to tell the
// player, and clears it once told. Any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace os {

// What the repair of a file could not keep of it (a store of many players held more than a repair keeps; a file
// that no longer held every row the game reads).
enum class LeftOut {
  Nothing,
  OthersRows,   // rows of other players than the one signed in: every row of the player's own was kept
  OwnRows,      // rows of the player's own as well
  MissingRows,  // rows the game reads that the file no longer held: made again at the start, each told so
};

struct KeptAsideFile {
  std::string path;    // where the damaged file was
  std::string keptAs;  // the name it has now; "" for a damaged file that could not be moved aside
  bool repaired = false;  // its content was copied into a new file of the game's: repaired, not started again
  LeftOut leftOut = LeftOut::Nothing;  // for a repaired file: what the repair could not keep
  // Not kept aside, and left in its place unused for this run: nothing was started again, nothing is saved over it.
  bool leftInPlace = false;
};

// The list holds at most this many; keepAside goes on past it, and what is beyond is only logged.
inline constexpr size_t kMaxKeptAsideRecords = 64;

// Adds a file moved aside, then calls the observer (outside the list's lock, on this thread).
void recordKeptAside(const std::string& path, const std::string& keptAs);
// Marks the file kept as `keptAs` (not yet taken) as one whose content went on in a repaired file.
void markKeptAsideRepaired(const std::string& keptAs, LeftOut leftOut = LeftOut::Nothing);
// Marks the damaged file at `path` that could not be moved aside (not yet taken) as one left in its place, unused.
void markKeptAsideLeftInPlace(const std::string& path);
// The files moved aside and not yet cleared, oldest first.
std::vector<KeptAsideFile> keptAsideFiles();
// The same, and the list left empty, in one step: a file recorded meanwhile is either in the answer or stays. Their
// notices owed stay on the ledger until whoever tells them has shown them (OwedNotices.h: forgetToldNotices).
std::vector<KeptAsideFile> takeKeptAsideFiles();
void clearKeptAsideFiles();
// Called after every record, on the thread that kept the file aside; an empty function for none.
void setKeptAsideObserver(std::function<void()> observer);

}  // namespace os
