#pragma once
// Notices owed to the player that must outlive the process, every one the start can give: a repair records the
// notice of the file it is about to replace in a ledger in that file's folder before the repaired file takes its
// place; a damaged file of the player's in the data folder before keepAside moves it (oweBeforeKeepingAside); a notice
// told in words of its own (a row made again, an import into it, a save that failed) as soon as the game knows it
// owes it, before the act it tells of. A notice is taken off the
// ledger once the player could see it: when a frame has shown its alert (forgetToldNotices, forgetToldTextNotice),
// not when the alert is asked for. A start whose last run ended between the two (a kill, a crash, a quit before the
// menu, the window closed before the alert was drawn) finds it there and tells it. Any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/DataFiles.h"
#include "os/foundation/KeptAside.h"

namespace os {

// The ledger's name, in the folder of the files it names.
inline constexpr const char* kOwedNoticesName = ".vardle-notices-owed";
// Its file, for the start's care of the data folder's files (DataFiles.h).
inline constexpr DataFile kOwedNoticesFiles[] = {{kOwedNoticesName}};

// A file as the file system knows it, whatever its name.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the regular file at the path (within the held data folder, through it; no link followed); nothing
// for anything else or nothing there.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Records the notice owed for the file at `path`, repaired: its original kept as `keptAs` (in the same folder), the
// repair made once the file `repaired` (its identity) is at the path; `leftOut` what the repair did not keep.
// Answers whether it is on the ledger (logged when not).
bool oweRepairNotice(const std::string& path, const std::string& keptAs, FileIdentity repaired, LeftOut leftOut);
// Takes back the notice owed for the copy kept as `keptAs` where it was never kept: a repair not made, a file that
// keepAside did not move after all.
void withdrawOwedNotice(const std::string& keptAs);
// Records the notice owed for the damaged file at `path`, a file of the data folder itself, kept aside as `keptAs`
// beside it (a file of any other folder is not recorded: false). A file owed already (a repair's) is left as it is.
// Answers whether it is on the ledger (logged when not).
bool oweKeptNotice(const std::string& path, const std::string& keptAs);
// Which damaged files of the data folder are the player's (`players`, given the path): those keepAside owes before it
// moves them, the others (a lock, a log the game makes anew) never owed. Until it is set, nothing is owed before the
// move. Set it before the start reads its first file.
void setOwedBeforeKeptAside(std::function<bool(const std::string& path)> players);
// keepAside's, before it moves the damaged file at `path` to the free name `keptAs`: the notice owed for it recorded
// where it is one of the player's in the data folder (oweKeptNotice), so that a kill from the move on leaves it to the
// next start. Answers whether it was recorded now, for withdrawOwedNotice when the move does not take place.
bool oweBeforeKeepingAside(const std::string& path, const std::string& keptAs);
// Records the notice of that text id (1 to 64 of a-z, 0-9 and "_") owed in the ledger of `folder`, once. Answers
// whether it is on the ledger (logged when not).
bool oweTextNotice(const std::string& folder, const std::string& textId);
// The notice `told` owed in the ledger of `folder` is owed as `instead` from now on (what the start did changed
// what is to be told).
void retellOwedNotice(const std::string& folder, const std::string& told, const std::string& instead);
// At a start, for the ledger in `folder`: each notice owed whose repair was made (the file at its path is the
// repaired one, its kept copy still there) is recorded as a file kept aside and repaired, and each damaged file whose
// kept copy is still there as a file kept aside, unless it is recorded already; one whose repair never took place or
// whose kept copy is gone is forgotten, and so is one for a file the game never repairs (any but a database declared
// by its owner, DataFiles.h: logged). The leftovers of a ledger write cut off are removed. Answers the text ids owed,
// once each, for the caller to tell (and to forget, forgetToldTextNotice, those it does not know).
std::vector<std::string> recallOwedNotices(const std::string& folder);
// Takes the files told off their ledgers.
void forgetToldNotices(const std::vector<KeptAsideFile>& told);
// The same, on a queue of its own (the caller, a frame, does not wait for the disk): in order, one after another.
void forgetToldNoticesSoon(std::vector<KeptAsideFile> told);
// Takes the notice of that text id off the ledgers.
void forgetToldTextNotice(const std::string& textId);
// The same, on the queue of forgetToldNoticesSoon, in order with it.
void forgetToldTextNoticeSoon(std::string textId);
// Waits until the ledgers are written for every forgetToldNoticesSoon and forgetToldTextNoticeSoon so far (the application's end).
void finishForgettingToldNotices();

}  // namespace os
