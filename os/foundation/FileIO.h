#pragma once
// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder, is flushed to the disk
// and then renamed over the target, so a reader sees either the old content or the new one, never a mix; when any
// step fails the old file is left as it was and the temporary file is removed.
//
// Every function here that takes a path reaches a path within the data folder the game holds through the folder's
// own descriptor, no link followed on the way (DataFolder.h), and changes nothing there once the folder's lock is
// found lost; a path elsewhere is taken by its name.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// A write into the data folder is refused once the folder's lock is found lost (dataFolderStillHeld, which logs
// it once): the same for every other change (openForAppending, keepAside, removeFile, renameFile,
// createDirectories, removeTemporaryLeftovers).
bool writeFileAtomically(const std::string& path, const void* bytes, size_t length);
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFileAtomically(const std::string& path, std::string_view text);
// The first half of such a write, for a caller with more to do before the file takes its place: the bytes written
// whole to a new file of temporaryName's form beside the path, flushed to the disk. Answers the temporary's path,
// for renameFile to put in place (or removeFile); "" when it cannot be written (logged, nothing left behind).
std::string writeTemporaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

// What a read of a whole file found. `out` holds the file only for Read, and is empty for every other outcome.
enum class ReadStatus {
  Read,      // the whole file, within the bound
  Missing,   // nothing at the path
  NotAFile,  // a pipe, a device, a socket, a folder or a link in its place (logged)
  TooLarge,  // larger than the bound, checked before reading, or grown past it while read (logged)
  Failed,    // it could not be opened or read
};
// The bound of the reads that name none: the bundle's resources and any file that has no smaller bound of its own.
inline constexpr size_t kMaxReadBytes = size_t{64} << 20;

// Reads the whole file, at most `maxBytes`: the size of the open file is checked before anything is read, and the
// read stops one byte past the bound, for a file that grows meanwhile. Only a regular file is read: a pipe, a
// device, a socket or a folder in its place reads as no file (logged) and is never waited on. A link in the place
// of the file is not followed (logged), except inside the application bundle, the game's own resources, which an
// installation may link.
ReadStatus readFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);
ReadStatus readFile(const std::string& path, std::string& out, size_t maxBytes);
// The same, bounded by kMaxReadBytes; false (and `out` empty) for anything but a whole file read.
bool readFile(const std::string& path, std::vector<uint8_t>& out);
bool readFile(const std::string& path, std::string& out);
// A file of the game's own folders, read as above: one larger than `maxBytes` is damaged, and is kept aside
// (keepAside below) with a log line that names it, so that the caller goes on with its defaults, as it does for a
// file whose content is damaged. Every other outcome is readFile's.
ReadStatus readOrKeepAside(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);
ReadStatus readOrKeepAside(const std::string& path, std::string& out, size_t maxBytes);
// Reads an open descriptor to its end, at most `maxBytes` (kMaxReadBytes where none is named), and closes it; for a
// regular file its size is checked before reading. False (out empty) on a read error or beyond the bound (logged).
ReadStatus readAndClose(int fd, std::vector<uint8_t>& out, size_t maxBytes);
bool readAndClose(int fd, std::vector<uint8_t>& out);
bool readAndClose(int fd, std::string& out);

// Opens a log file for appending whole lines (created 0644 when missing): a regular file only, never through a
// link, never waiting on a pipe. Answers the descriptor (the caller closes it), or -1 (logged when something other
// than a file is in its place).
int openForAppending(const std::string& path);

// What is in the place of a file, the entry itself (a link not followed): "" for a regular file or nothing, else
// "a link", "a folder", "a pipe", "a device" or "a socket". A reader takes such an entry for a damaged file.
std::string notAFile(const std::string& path);
// The same for an entry's mode, as stat gave it.
std::string entryKind(mode_t mode);

// Keeps a damaged file for whoever wants to look: moves the entry at the path (a file, or whatever stands in its
// place: a link is moved itself, never followed) to the first free name of "<path>.damaged", "<path>.damaged-2", ...
// "<path>.damaged-<kMaxKeptAside>". Nothing is ever replaced: two damaged files of one name are both kept. Answers
// the name it now has; "" when nothing was there, when every name is taken or the move fails (logged). Each file
// moved is recorded for the player to be told (KeptAside.h), and so is one that could not be moved (every name
// taken, the move refused), with no kept name: whatever the caller then does in its place, the player learns that
// the damaged file was not kept. A file of the player's in the data folder is owed to the player on the folder's
// ledger before it is moved (OwedNotices.h: oweBeforeKeepingAside), and taken off it again where the move fails.
// Where the system has no no-replace rename (an old kernel, a file system or a filter of system calls that refuses
// it), the free name is looked up first and the entry renamed.
inline constexpr int kMaxKeptAside = 20;
std::string keepAside(const std::string& path);
// The same for `name` in the open folder `folder` (`path` its path, for the answer and the record), recorded for
// the player only where `tell`: a file of the game's own that is no player's (a lock) is only logged by its taker.
std::string keepAsideIn(int folder, const std::string& name, const std::string& path, bool tell);
// Keeps `bytes` for whoever wants to look under keepAside's first free name of `path`, whatever is at `path` left as
// it is: written whole beside it, flushed, then moved to that name (nothing replaced). Part of a file that alone is
// damaged, its good rest going on in it. Not recorded for the player unless `tell`: its caller says whom it concerns.
// Where `tell`, it is recorded for the player as keepAside records a whole file, its notice owed on the folder's
// ledger before the move (OwedNotices.h: oweBeforeKeepingAside), and bytes that cannot be kept are recorded as a
// damaged file that could not be kept. Bytes that one of those names holds already (kept by a start cut off before
// the file was written again without them) are not kept again, nor recorded again (their notice is on the ledger,
// or was told): that name is answered. Answers the kept name; "" when it cannot be written or every name is taken
// (logged, nothing left behind).
std::string keepBytesAside(const std::string& path, const std::vector<uint8_t>& bytes, bool tell = false);
// Test hook: the no-replace rename answers this error without being tried (0: tried as usual).
void forceRenameNoReplaceError(int error);
// Keeps a copy of the regular file at the path under keepAside's first free name, the file itself left in its
// place as it is: a second link to the same file where the file system has them (nothing copied; whatever later
// takes the path's place, the kept name holds the file), else a copy of its bytes, flushed to the disk. Nothing is
// ever replaced. Answers the kept name; "" when nothing (or no regular file) is there, every name is taken or the
// copy fails (logged). Not recorded for the player: the caller records it (recordKeptAside) once it is what it
// keeps.
std::string keepCopyAside(const std::string& path);
// Test hook: the link of keepCopyAside answers this error without being tried (0: tried as usual).
void forceHardLinkError(int error);

bool fileExists(const std::string& path);       // any kind of entry
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// Creates the folder and its missing parents; answers whether it exists afterwards.
bool createDirectories(const std::string& path);
// Removes a file or an empty folder; answers whether something was removed.
bool removeFile(const std::string& path);
// Renames a file (an existing one at `to` is replaced); answers whether it moved, errno set when not.
bool renameFile(const std::string& from, const std::string& to);

// The name of a whole write's temporary file for the file `name`: ".<name>.vardle-tmp-<unique>", where `unique` is
// six letters or digits ("XXXXXX" for mkstemp to fill in). No player names a file so; a player's own copies
// ("<name>.backup", "<name>.old1") are never taken for one.
std::string temporaryName(const std::string& name, std::string_view unique);
// The name a write's temporary file (temporaryName) stands for; "" for any other name.
std::string temporaryBase(const std::string& name);

// Removes the temporaries that writes cut off half way left in `folder` (temporaryName's form) for the names
// `ours` accepts; answers the names of the files removed.
std::vector<std::string> removeTemporaryLeftovers(const std::string& folder,
                                                  const std::function<bool(const std::string& name)>& ours);

}  // namespace os
