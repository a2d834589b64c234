#include "os/foundation/DataFolder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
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

constexpr char kProcFolders[] = "/proc/self/fd/";

sqlite3_vfs* defaultVfs = nullptr;

// The name of a file reached through a folder's descriptor is taken as it is: resolved into a path, it would name
// whatever lies at that path by the time SQLite makes its journal.
int fullPathnameAsGiven(sqlite3_vfs*, const char* name, int size, char* out) {
  if (std::strncmp(name, kProcFolders, sizeof kProcFolders - 1) != 0) {
    return defaultVfs->xFullPathname(defaultVfs, name, size, out);
  }
  size_t length = std::strlen(name);
  if (size <= 0 || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// Within the held folder SQLite makes a file of its own (a journal, a write-ahead log) only while the folder's lock
// is held: the one check of every change, as for the game's own files.
int openChecked(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (name != nullptr && std::strncmp(name, kProcFolders, sizeof kProcFolders - 1) == 0 &&
      (flags & SQLITE_OPEN_MAIN_DB) == 0 && !dataFolderStillHeld()) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return defaultVfs->xOpen(vfs, name, file, flags, outFlags);
}

const char* heldFolderVfs() {
  static const char* name = [] () -> const char* {
    defaultVfs = sqlite3_vfs_find(nullptr);
    if (defaultVfs == nullptr) return nullptr;
    // The default file system in every other way (its methods take this copy for their own: the same data).
    static sqlite3_vfs vfs = *defaultVfs;
    vfs.zName = "vardle-held-folder";
    vfs.pNext = nullptr;
    vfs.xFullPathname = fullPathnameAsGiven;
    vfs.xOpen = openChecked;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

}  // namespace

std::string databasePathInDataFolder(const std::string& path, const char** vfs) {
  *vfs = nullptr;
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0 || parts.empty()) return path;
  // Every folder on the way is a folder, not a link: the name below follows none.
  FolderEntry entry(path, FolderEntry::Use::Read);
  if (!entry.reachable()) return "";
  std::string folder = kProcFolders + std::to_string(root);
  struct stat info {};
  const char* fileSystem = heldFolderVfs();
  if (fileSystem == nullptr || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return path;
  for (const std::string& part : parts) folder += "/" + part;
  *vfs = fileSystem;
  return folder;
}

}  // namespace os
