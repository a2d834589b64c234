/*
 * Reaches paths under the held data folder through descriptors instead of names. withinDataFolder
 * splits a path into components below the held folder, and climbsOut refuses any "..". walk opens
 * each component from the folder's descriptor without following links, and makes missing ones when
 * asked. FolderEntry, openFolder and makeFolders combine these, checking dataFolderStillHeld
 * before a change walks anything. Paths outside the held folder, or any path while none is held,
 * are used by their names.
 */
#include "os/foundation/DataFolder.h"

#include <fcntl.h>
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

#include "os/foundation/DataFolderWalk.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

namespace data_folder {

// Answers the held folder's descriptor, which stays open and is not closed here, or -1. With held
// "/d" and path "/d/a/./b": start 2 gives "a", start 4 gives "." (skipped), start 6 gives "b", so
// parts are {"a","b"}. The held path itself gives no parts. Empty parts from doubled slashes are
// dropped, and ".." is kept for climbsOut.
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
      // errno is set so callers report a reason like any failed call.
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

int walk(int root, const std::string& held, const std::vector<std::string>& parts, size_t count, bool make) {
  // The root is duplicated so the loop can close each descriptor alike, never the held folder's
  // own. With count 0 the duplicate itself is answered.
  int current = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  std::string where = held;
  for (size_t i = 0; i < count && current >= 0; ++i) {
    const char* part = parts[i].c_str();
    where += "/" + parts[i];
    // O_NOFOLLOW makes a link in a folder's place fail instead of being followed, and O_DIRECTORY
    // makes a plain file fail.
    int next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing component is made. EEXIST covers one made meanwhile by someone else, and
    // either way it is opened again.
    if (next < 0 && errno == ENOENT && make && (::mkdirat(current, part, 0755) == 0 || errno == EEXIST)) {
      next = ::openat(current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // The open's errno is saved before fstatat, log and close can change it, and restored at the
    // end of each step so the caller sees the open's reason.
    int error = errno;
    // A missing folder (ENOENT) is ordinary and is not logged.
    if (next < 0 && error != ENOENT && firstTimeFor(where)) {
      struct stat info {};
      // What stands there decides the message: something that is not a folder is named as such;
      // otherwise the open's error is given.
      std::string kind = ::fstatat(current, part, &info, AT_SYMLINK_NOFOLLOW) == 0 ? entryKind(info.st_mode) : "";
      if (!kind.empty() && kind != "a folder") {
        log("%s is %s, not a folder: not followed", where.c_str(), kind.c_str());
      } else {
        log("%s cannot be opened: %s", where.c_str(), std::strerror(error));
      }
    }
    ::close(current);
    // A failed open leaves current negative, which ends the loop; the parent is closed either way.
    current = next;
    errno = error;
  }
  // The caller owns and closes a non-negative result.
  return current;
}

}  // namespace data_folder

using data_folder::climbsOut;
using data_folder::walk;
using data_folder::withinDataFolder;

// Outside the held folder these defaults make the *at calls act on the path as given, relative to
// the working directory.
FolderEntry::FolderEntry(const std::string& path, Use use) : folder_(AT_FDCWD), name_(path) {
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0) return;
  inDataFolder_ = true;
  // The entry stays unreachable until every check below has passed.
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
    // A single component lies directly in the root, whose descriptor is used without being owned,
    // so the destructor leaves it open.
    folder_ = root;
  } else {
    // Every component but the last is walked: {"thumbs","a.png"} opens "thumbs", and "a.png"
    // becomes the name.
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
  // Empty parts walk nothing and answer a duplicate of the root, so the data folder itself opens.
  return walk(root, held, parts, parts.size(), false);
}

bool makeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::vector<std::string> parts;
  std::string held;
  int root = withinDataFolder(path, parts, held);
  if (root < 0) {
    std::error_code ec;
    // The error code is ignored; the answer rests on whether the folder is there afterwards.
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

}  // namespace os
