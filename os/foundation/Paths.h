#pragma once
// Where things are: the application bundle (read-only resources) and the documents folder (everything the game
// writes), and the path-text helpers that the platform's string class offered.
//
// Bundle: the folder set with setBundleDirectory (--bundle), else "bundle" next to the executable when it exists,
// else the build's bundle folder. Documents: the folder set with setDocumentsDirectory (--data-dir), else
// $XDG_DATA_HOME/vardle/Documents, else ~/.local/share/vardle/Documents; created when first asked for. A folder
// set by a relative path is taken from the working folder at the time it is set, and kept absolute.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/foundation/DataFiles.h"

namespace os {

std::string bundleDirectory();
// An empty text returns to the default lookup.
void setBundleDirectory(const std::string& directory);
// The folder of the running executable ("" when unknown).
std::string executableDirectory();

// The bundle path of the resource "name.type" (type may be empty or start with a dot), in the bundle's top folder
// or in the given folder inside it; "" when there is no such file or folder, or when the name is empty.
std::string pathForResource(std::string_view name, std::string_view type);
std::string pathForResource(std::string_view name, std::string_view type, std::string_view directory);

std::string documentsDirectory();
// The same folder, not made.
std::string documentsDirectoryPath();
// An empty text returns to the default location.
void setDocumentsDirectory(const std::string& directory);
// A file name inside the documents folder.
std::string documentsPath(std::string_view name);

// The data folder's lock file, in the folder's root. Its name is its own: the cloud container's lock has another, so
// that the two can never be one file.
inline constexpr const char* kDataFolderLockName = ".vardle-data.lock";
// The files of the data folder it keeps (DataFiles.h).
inline constexpr DataFile kDataFolderFiles[] = {{kDataFolderLockName, DataFileKind::Lock}};

// Takes the documents folder for this process, so that two games never write one folder: an exclusive flock on the
// folder itself and on its lock file (LockFile), held until the process ends (the kernel lets them go when the
// process dies, however it dies). Removing or replacing the lock file while the game runs lets no second game in:
// the folder's own flock still bars it. The lock file is opened as a regular file of one link only, never through
// a link and never waiting on a pipe; anything else in its place (a folder, a link, a pipe, a socket) is kept aside
// (keepAside, logged) and a lock file made; a file of several names (a hard link to a file elsewhere, or one a
// backup made) has its name here removed, never written, and a lock file made. Answers Busy while another process
// holds the lock, with the process id the holder wrote into the file when it can be read (else 0); the flock alone
// says whether the folder is in use, a process id left in the file bars nothing. A lock file that cannot be written
// is taken through a read-only descriptor all the same. Answers Unavailable, with the reason, when no lock can be
// had: the folder or its lock file cannot be made (a read-only folder without one, a path through a file), what
// stands in its place cannot be kept aside, no descriptor is left, or the lock cannot be taken. A folder without
// its lock is never used. Taking the same folder again in the same process answers Taken.
enum class FolderLock { Taken, Busy, Unavailable };
FolderLock lockDocumentsDirectory(int64_t& holder, std::string* reason = nullptr);
// Whether the data folder's lock taken above is still this process's: the folder's path still names the folder
// held, and its lock's name the file held (a name the file gains elsewhere, as a backup made with hard links gives
// it, loses nothing). The one check before every change of the data folder (every change
// goes through the folder held, DataFolder.h: writes, appends, removals, renames, files kept aside, folders made;
// and the databases' commits); once found lost it stays lost: logged once, the handler called once, and nothing
// more changes in the folder. True where no data folder was taken (tools, tests).
bool dataFolderStillHeld();
// Called (on the thread that found it) when the data folder's lock is found lost.
void setDataFolderLostHandler(void (*handler)());
// The data folder this process holds: the folder's own descriptor, taken with its lock and open until the process
// ends, with the path it was taken at in `path`; -1 where none is held. Every change of a file under that path goes
// through this descriptor (FileIO, DataFolder.h), never by the path's name: a folder renamed away keeps the game's
// changes, and one put in its place gets none of them.
int heldDataFolder(std::string& path);
// Whether the data folder's lock has been found lost: what dataFolderStillHeld found last, without a look of its
// own (an atomic read, for a signal handler too).
bool dataFolderFoundLost();
// Whether the path lies inside the documents folder (by its text, made absolute).
bool isInDocumentsDirectory(const std::string& path);
// Whether a folder is (or was) a game's data folder, in use or not: it holds a lock file of a data folder or a
// users.db, each a regular file (not a link). `holder` is the process that holds its lock now (its recorded id;
// -1 when the id cannot be read), else 0.
bool isDataFolder(const std::string& folder, int64_t& holder);

// The path from the root with every link in it resolved, dangling ones too: the parts that do not exist are taken
// as written. Answers where the path leads, or will lead once its folders are made.
std::string resolvedPath(std::string_view path);

// Path texts, as the platform's string class treats them: repeated slashes collapse and a trailing slash is
// dropped (except for "/") before any of these look at a path.
std::string lastPathComponent(std::string_view path);            // "/a/b.png" → "b.png"
std::string deletingLastPathComponent(std::string_view path);    // "/a/b.png" → "/a"; "b.png" → ""
std::string pathExtension(std::string_view path);                // "/a/b.pvr.ccz" → "ccz"; "/a.b/c" → ""
std::string deletingPathExtension(std::string_view path);        // "/a/b.png" → "/a/b"
std::string appendingPathComponent(std::string_view path, std::string_view component);
std::string appendingPathExtension(std::string_view path, std::string_view extension);  // "" appends nothing
bool isAbsolutePath(std::string_view path);
// The path from the root: a relative one is taken from the working folder ("" stays "").
std::string absolutePath(std::string_view path);

}  // namespace os
