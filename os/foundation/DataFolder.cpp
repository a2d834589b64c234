#include "os/foundation/DataFolder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

// Whether the path lies in the held data folder: answers the held folder's descriptor and the components of the
// path within it ("." dropped; none for the folder itself), or -1 where none is held or the path is elsewhere.
int withinDataFolder(const std::string& path, std::vector<std::string>& parts, std::string& held) {
  parts.clear();
  int root = heldDataFolder(held);
  if (root < 0 || path.empty()) return -1;
  const std::string absolute = absolutePath(path);
  if (absolute != held && !absolute.starts_with(held + "/")) return -1;
  size_t start = held.size();
  while (start < absolute.size()) {
    size_t slash = absolute.find('/', start + 1);
    if (slash == std::string::npos) slash = absolute.size();
    std::string part = absolute.substr(start + 1, slash - start - 1);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash;
  }
  return root;
}

bool climbsOut(const std::string& path, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part == "..") {
      log("%s leaves the data folder: not used", path.c_str());
      errno = EACCES;
      return true;
    }
  }
  return false;
}

// Whether a folder that cannot be opened is met for the first time: each is logged once (a list of previews would
// meet it at every row), the first few dozen of them.
bool firstTimeFor(const std::string& where) {
  static std::mutex mutex;
  static auto* said = new std::set<std::string>();  // never destroyed: a thread may write at exit
  std::lock_guard<std::mutex> lock(mutex);
  return said->size() < 64 && said->insert(where).second;
}

// Opens the first `count` of `parts` as folders, one from the other, from `root` (the folder at `held`; making the
// missing ones where `make`), never through a link. Answers the last one's descriptor (a new one; the root's
// duplicate for none), or -1 with errno set (logged for anything but a missing folder).
int walk(int root, const std::string& held, const std::vector<std::string>& parts, size_t count, bool make) {
  int current = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  std::string where = held;
  for (size_t i = 0; i < count && current >= 0; ++i) {
    const char* part = parts[i].c_str();
    where += "/" + parts[i];
    int next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make && (::mkdirat(current, part, 0755) == 0 || errno == EEXIST)) {
      next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int error = errno;
    if (next < 0 && error != ENOENT && firstTimeFor(where)) {
      struct stat info {};
      std::string kind = ::fstatat(current, part, &info, AT_SYMLINK_NOFOLLOW) == 0 ? entryKind(info.st_mode) : "";
      if (!kind.empty() && kind != "a folder") {
        log("%s is %s, not a folder: not followed", where.c_str(), kind.c_str());
      } else {
        log("%s cannot be opened: %s", where.c_str(), std::strerror(error));
      }
    }
    ::close(current);
    current = next;
    errno = error;
  }
  return current;
}

}  // namespace

FolderEntry::FolderEntry(const std::string& path, Use use) : folder_(AT_FDCWD), name_(path) {
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0) return;
  inDataFolder_ = true;
  reachable_ = false;
  name_.clear();
  // The one check of every change: once the lock is lost, nothing more changes in the folder (logged once).
  if (use == Use::Change && !dataFolderStillHeld()) {
    errno = EACCES;
    return;
  }
  if (parts.empty()) {
    errno = EISDIR;  // the data folder itself is no file
    return;
  }
  if (climbsOut(path, parts)) return;
  name_ = parts.back();
  if (parts.size() == 1) {
    folder_ = root;
  } else {
    owned_ = walk(root, held, parts, parts.size() - 1, false);
    if (owned_ < 0) return;
    folder_ = owned_;
  }
  reachable_ = true;
}

FolderEntry::~FolderEntry() {
  if (owned_ >= 0) ::close(owned_);
}

int openFolder(const std::string& path, FolderEntry::Use use) {
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0) return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (use == FolderEntry::Use::Change && !dataFolderStillHeld()) {
    errno = EACCES;
    return -1;
  }
  if (climbsOut(path, parts)) return -1;
  return walk(root, held, parts, parts.size(), false);
}

bool makeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return isDirectory(path);
  }
  // The folder held is never made again by its name: once moved away, its path is another's.
  if (parts.empty()) return dataFolderStillHeld();
  if (!dataFolderStillHeld() || climbsOut(path, parts)) return false;
  int made = walk(root, held, parts, parts.size(), true);
  if (made < 0) return false;
  ::close(made);
  return true;
}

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
