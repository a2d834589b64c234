#pragma once
// The data folder as one handle. Once the game holds its data folder (lockDocumentsDirectory), a path under it is
// reached from the folder's own descriptor, taken with its lock, one component at a time with no link followed:
// never by the path's name, which may lead to another folder by now (the folder renamed away and another put in
// its place, or replaced). Every change under the folder (a write, an append, a removal, a rename, a file kept
// aside, a folder made) goes through here, and one check refuses each of them once the lock is found lost
// (dataFolderStillHeld: logged once, the player told once). A path elsewhere, or any path while no data folder is
// held (tools, tests), is taken by its name as given.
//
// FileIO's functions that take a path (writeFileAtomically, openForAppending, readFile, keepAside, removeFile,
// createDirectories, renameFile, removeTemporaryLeftovers) reach their files through this; callers keep calling
// them by path.

#include <functional>
#include <string>

namespace os {

// Where a path leads: a folder descriptor and a name in it, for the *at calls (openat, renameat, unlinkat, ...).
class FolderEntry {
 public:
  enum class Use {
    Read,    // reads, and looks at what is there
    Change,  // anything that changes the folder: refused once the data folder's lock is lost
  };
  FolderEntry(const std::string& path, Use use);
  ~FolderEntry();
  FolderEntry(const FolderEntry&) = delete;
  FolderEntry& operator=(const FolderEntry&) = delete;

  // False when the path cannot be reached: the lock is lost (for a change), a folder on the way is a link or no
  // folder (logged), the path climbs out of the folder ("..", logged), it names the data folder itself, or a
  // folder on the way is missing. errno then says why (ENOENT for a missing folder).
  bool reachable() const { return reachable_; }
  // The folder the name lies in: a descriptor within the held data folder, else AT_FDCWD.
  int folder() const { return folder_; }
  // The last component within the held data folder, else the path as given.
  const std::string& name() const { return name_; }
  // Whether the path lies in the held data folder.
  bool inDataFolder() const { return inDataFolder_; }

 private:
  int folder_;
  int owned_ = -1;
  std::string name_;
  bool inDataFolder_ = false;
  bool reachable_ = true;
};

// Opens the folder at the path (O_RDONLY | O_DIRECTORY; the caller closes it): within the held data folder reached
// as above (the data folder itself too), and refused for a change once the lock is lost; elsewhere by its name.
// Answers -1 (errno set) when it cannot be opened.
int openFolder(const std::string& path, FolderEntry::Use use);

// Makes the folder at the path and its missing parents: within the held data folder each one from the folder's
// descriptor (mkdirat; a link in the place of a folder is not followed, logged), and only while the lock is held;
// the held folder itself is never made (it is there as long as the game holds it, wherever it has been moved: once
// the lock is lost its path is another's), and answers whether the lock is still held. Elsewhere by its name.
// Answers whether the folder is there afterwards.
bool makeFolders(const std::string& path);

// The name under which SQLite opens a file of the held data folder, and `vfs` the name of the SQLite file system
// that takes it: every file SQLite opens, makes, looks at or removes by that name or beside it (the database, its
// journal, its write-ahead log) is reached from the held folder's own descriptor (openat and friends; no /proc, no
// path, no link followed), so that it lies in the folder held whatever its path names meanwhile; and none is opened
// or made once the folder's lock is lost (dataFolderStillHeld, the one check). Answers the path itself and a null
// `vfs` where it does not lie in the held data folder; "" where it lies there but cannot be reached (a link in the
// place of a folder on the way, a path that climbs out).
std::string databasePathInDataFolder(const std::string& path, const char** vfs);

// For tests: called with the name of every file SQLite opens (a held folder's name as above, else the path), on the
// thread that opens it, before the open and before the held folder's check: what happens to the folder in the
// moment before an open (its lock lost, the process's descriptors used up) is made there. None by default; set it
// while no database is being opened.
void setDatabaseOpenHook(std::function<void(const std::string& name)> hook);

}  // namespace os
