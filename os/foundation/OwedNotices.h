#pragma once
// Notices owed to the player that must outlive the process. A repair records the notice of the file it is about to
// replace in a ledger in that file's folder before the repaired file takes its place; the notice is taken off the
// ledger once the player could see it: when a frame has shown its alert (forgetToldNotices), not when the alert is
// asked for. A start whose last run ended between the two (a kill, a crash, a quit before the menu, the window
// closed before the alert was drawn) finds it there and tells it. Any thread.

#include <cstdint>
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
// Takes back a notice owed whose repair was not made.
void withdrawRepairNotice(const std::string& keptAs);
// At a start, for the ledger in `folder`: each notice owed whose repair was made (the file at its path is the
// repaired one, its kept copy still there) is recorded as a file kept aside and repaired, unless it is recorded
// already; one whose repair never took place is forgotten, and so is one for a file the game never repairs (any but
// a database declared by its owner, DataFiles.h: logged). The leftovers of a ledger write cut off are removed.
void recallOwedNotices(const std::string& folder);
// Takes the files told off their ledgers.
void forgetToldNotices(const std::vector<KeptAsideFile>& told);
// The same, on a queue of its own (the caller, a frame, does not wait for the disk): in order, one after another.
void forgetToldNoticesSoon(std::vector<KeptAsideFile> told);
// Waits until the ledgers are written for every forgetToldNoticesSoon so far (the application's end).
void finishForgettingToldNotices();

}  // namespace os
