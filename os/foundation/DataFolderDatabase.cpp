// SQLite's file system of the held data folder: the databases of the folder are opened, made and removed from its
// descriptor alone (DataFolder.h, databasePathInDataFolder). A file of its own, so that a program that reaches the
// folder's files but opens no database (the relay) does not link SQLite.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/DataFolder.h"
#include "os/foundation/DataFolderWalk.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

using data_folder::climbsOut;
using data_folder::walk;
using data_folder::withinDataFolder;

namespace {

// The names SQLite is given for the files of the held data folder: this, the held folder's descriptor, then the path
// within it. No folder of that name exists: every system call SQLite makes on such a name (its open, stat, access
// and unlink, and so every file it makes beside a database by name: its journal, its write-ahead log, its shared
// memory) is taken by the calls below and made relative to the descriptor itself, never through a path.
constexpr char kHeldNames[] = "/.vardle-held-folder/";

using OpenCall = int (*)(const char*, int, int);
using StatCall = int (*)(const char*, struct stat*);
using AccessCall = int (*)(const char*, int);
using UnlinkCall = int (*)(const char*);
OpenCall systemOpen = nullptr;
StatCall systemStat = nullptr;
AccessCall systemAccess = nullptr;
UnlinkCall systemUnlink = nullptr;
sqlite3_vfs* defaultVfs = nullptr;

bool isHeldName(const char* name) {
  return name != nullptr && std::strncmp(name, kHeldNames, sizeof kHeldNames - 1) == 0;
}

// Where a held folder's name leads: the folder its file lies in (a descriptor of its own) and the file's name in it,
// "" for the folder itself.
struct HeldFile {
  int folder = -1;
  std::string name;
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (folder >= 0) ::close(folder);
  }
};

// Finds the folder of a held folder's name, one folder at a time from the held descriptor and through no link.
// False (errno set) where it cannot: the name was made for a folder no longer held (ENOENT), it climbs out, or a
// folder on the way is missing or no folder.
bool reach(const char* name, HeldFile& file) {
  const char* rest = name + sizeof kHeldNames - 1;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(rest, &end, 10);
  const bool isNumber = end != rest && errno == 0 && (*end == '/' || *end == '\0');
  std::string held;
  const int root = heldDataFolder(held);
  if (!isNumber || root < 0 || number != root) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> parts;
  for (std::string_view within(end); !within.empty();) {
    within.remove_prefix(1);  // the slash
    const size_t at = within.find('/');
    std::string part(within.substr(0, at));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    within = at == std::string_view::npos ? std::string_view() : within.substr(at);
  }
  if (climbsOut(name, parts)) return false;
  if (!parts.empty()) file.name = parts.back();
  file.folder = walk(root, held, parts, parts.empty() ? 0 : parts.size() - 1, false);
  return file.folder >= 0;
}

std::function<void(const std::string&)>& databaseOpenHook() {
  static auto* hook = new std::function<void(const std::string&)>();  // never destroyed: a thread may open at exit
  return *hook;
}

// Every open of a file of the held folder, by SQLite, and every creation: only while the folder's lock is held (the
// one check of every change, here of every open, so that no database is made, nor read, in a folder the game no
// longer holds), relative to the folder's descriptor, never through a link.
int openChecked(const char* name, int flags, int mode) {
  if (databaseOpenHook() && name != nullptr) databaseOpenHook()(name);
  if (!isHeldName(name)) return systemOpen(name, flags, mode);
  if (!dataFolderStillHeld()) {
    errno = EACCES;
    return -1;
  }
  HeldFile file;
  if (!reach(name, file)) return -1;
  if (file.name.empty()) {
    // The folder itself, which SQLite opens to sync a file it made.
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) {
      errno = EISDIR;
      return -1;
    }
    return ::fcntl(file.folder, F_DUPFD_CLOEXEC, 0);
  }
  return ::openat(file.folder, file.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int statHeld(const char* name, struct stat* info) {
  if (!isHeldName(name)) return systemStat(name, info);
  HeldFile file;
  if (!reach(name, file)) return -1;
  if (file.name.empty()) return ::fstat(file.folder, info);
  return ::fstatat(file.folder, file.name.c_str(), info, AT_SYMLINK_NOFOLLOW);
}

int accessHeld(const char* name, int mode) {
  if (!isHeldName(name)) return systemAccess(name, mode);
  HeldFile file;
  if (!reach(name, file)) return -1;
  return ::faccessat(file.folder, file.name.empty() ? "." : file.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// A removal SQLite makes is of its own journal or log, once the database is whole without it: let through after the
// lock is lost too (a rollback refused by the commit hook leaves the folder as it was), and within the held folder.
int unlinkHeld(const char* name) {
  if (!isHeldName(name)) return systemUnlink(name);
  HeldFile file;
  if (!reach(name, file)) return -1;
  if (file.name.empty()) {
    errno = EISDIR;
    return -1;
  }
  return ::unlinkat(file.folder, file.name.c_str(), 0);
}

// A held folder's name is taken as it is: no folder of it exists to resolve.
int fullPathnameAsGiven(sqlite3_vfs*, const char* name, int size, char* out) {
  if (!isHeldName(name)) return defaultVfs->xFullPathname(defaultVfs, name, size, out);
  size_t length = std::strlen(name);
  if (size <= 0 || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// Takes the default file system's system calls on a held folder's name (the calls of every file system of its
// family: a name of no other kind passes through as before), and registers the file system that takes such a name
// as it is. Made once, before main: no other thread then uses SQLite while its calls are set.
const char* heldFolderVfs() {
  static const char* name = []() -> const char* {
    defaultVfs = sqlite3_vfs_find(nullptr);
    if (defaultVfs == nullptr || defaultVfs->iVersion < 3 || defaultVfs->xSetSystemCall == nullptr) return nullptr;
    systemOpen = reinterpret_cast<OpenCall>(defaultVfs->xGetSystemCall(defaultVfs, "open"));
    systemStat = reinterpret_cast<StatCall>(defaultVfs->xGetSystemCall(defaultVfs, "stat"));
    systemAccess = reinterpret_cast<AccessCall>(defaultVfs->xGetSystemCall(defaultVfs, "access"));
    systemUnlink = reinterpret_cast<UnlinkCall>(defaultVfs->xGetSystemCall(defaultVfs, "unlink"));
    if (systemOpen == nullptr || systemStat == nullptr || systemAccess == nullptr || systemUnlink == nullptr) {
      return nullptr;
    }
    auto set = [](const char* call, auto function) {
      return defaultVfs->xSetSystemCall(defaultVfs, call, reinterpret_cast<sqlite3_syscall_ptr>(function)) ==
             SQLITE_OK;
    };
    if (!set("open", &openChecked) || !set("stat", &statHeld) || !set("access", &accessHeld) ||
        !set("unlink", &unlinkHeld)) {
      return nullptr;
    }
    // The default file system in every other way (its methods take this copy for their own: the same data).
    static sqlite3_vfs vfs = *defaultVfs;
    vfs.zName = "vardle-held-folder";
    vfs.pNext = nullptr;
    vfs.xFullPathname = fullPathnameAsGiven;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

[[maybe_unused]] const char* const registeredBeforeMain = heldFolderVfs();

}  // namespace

void setDatabaseOpenHook(std::function<void(const std::string& name)> hook) { databaseOpenHook() = std::move(hook); }

std::string databasePathInDataFolder(const std::string& path, const char** vfs) {
  *vfs = nullptr;
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0 || parts.empty()) return path;
  // Every folder on the way is a folder, not a link: the name below follows none.
  FolderEntry entry(path, FolderEntry::Use::Read);
  if (!entry.reachable()) return "";
  // Never by the path: without the file system that reaches the folder held, nothing there is opened.
  const char* fileSystem = heldFolderVfs();
  if (fileSystem == nullptr) {
    log("%s: SQLite's file system of the data folder cannot be set up; the database is not opened", path.c_str());
    return "";
  }
  std::string name = kHeldNames + std::to_string(root);
  for (const std::string& part : parts) name += "/" + part;
  *vfs = fileSystem;
  return name;
}

}  // namespace os
