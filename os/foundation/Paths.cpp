/*
 * Finds the bundle and documents folders, each from an override set under one mutex or else a
 * default, and takes, checks and reports the process's lock on the documents folder. The lock
 * state lives in one heap object guarded by its own mutex, with an atomic copy of the lost flag
 * for readers that cannot lock. dataFolderStillHeld and heldDataFolder report a held folder only
 * after lockDocumentsDirectory has answered Taken. Every path-text helper passes its input through
 * normalized first.
 */
#include "os/foundation/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/LockFile.h"
#include "os/foundation/Log.h"

#ifndef VARDLE_BUNDLE_DIR
#define VARDLE_BUNDLE_DIR "bundle"
#endif

namespace os {

namespace {

std::mutex& pathsMutex() {
  static std::mutex m;
  return m;
}
std::string& bundleOverride() {
  static std::string s;
  return s;
}
std::string& documentsOverride() {
  static std::string s;
  return s;
}

// Collapses runs of slashes and drops one trailing slash, keeping a lone "/": "//a//b/" becomes
// "/a/b"; "" stays "".
std::string normalized(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Index of the dot that starts the extension of the last component, or npos.
size_t extensionDot(const std::string& path) {
  // Only a dot after the last slash counts: for "/a.b/c" the dot at 2 lies before start 5, so
  // there is none.
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return std::string::npos;  // none, or a leading dot
  return dot;
}

}  // namespace

std::string executableDirectory() {
  char buffer[4096];
  // readlink adds no terminating NUL, so the text is built from its returned length n; a failure
  // or an empty result answers "".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return deletingLastPathComponent(std::string_view(buffer, static_cast<size_t>(n)));
}

std::string bundleDirectory() {
  {
    std::lock_guard<std::mutex> lock(pathsMutex());
    if (!bundleOverride().empty()) return bundleOverride();
  }
  // Computed once on first use, so a bundle folder made beside the executable later is not seen;
  // an override set afterwards still wins because it is checked first.
  static const std::string found = [] {
    std::string beside = appendingPathComponent(executableDirectory(), "bundle");
    return isDirectory(beside) ? beside : normalized(VARDLE_BUNDLE_DIR);
  }();
  return found;
}

void setBundleDirectory(const std::string& directory) {
  std::string absolute = absolutePath(directory);
  std::lock_guard<std::mutex> lock(pathsMutex());
  bundleOverride() = absolute;
}

std::string pathForResource(std::string_view name, std::string_view type) { return pathForResource(name, type, ""); }

std::string pathForResource(std::string_view name, std::string_view type, std::string_view directory) {
  if (name.empty()) return "";
  // A type such as ".png" loses its dot so the path does not end in "name..png"; an empty
  // directory adds no component.
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  std::string path = appendingPathComponent(appendingPathComponent(bundleDirectory(), directory), name);
  path = appendingPathExtension(path, type);
  return fileExists(path) ? path : "";
}

std::string documentsDirectory() {
  std::string directory = documentsDirectoryPath();
  createDirectories(directory);
  return directory;
}

std::string documentsDirectoryPath() {
  std::string directory;
  {
    std::lock_guard<std::mutex> lock(pathsMutex());
    directory = documentsOverride();
  }
  if (directory.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string data;
    // XDG_DATA_HOME is used only when absolute; otherwise HOME, or /tmp when HOME is unset or
    // empty, gives HOME/.local/share.
    if (xdg && xdg[0] == '/') {
      data = xdg;
    } else {
      const char* home = std::getenv("HOME");
      data = appendingPathComponent(home && home[0] ? home : "/tmp", ".local/share");
    }
    directory = appendingPathComponent(appendingPathComponent(data, "vardle"), "Documents");
  }
  return directory;
}

void setDocumentsDirectory(const std::string& directory) {
  std::string absolute = absolutePath(directory);
  std::lock_guard<std::mutex> lock(pathsMutex());
  documentsOverride() = absolute;
}

std::string documentsPath(std::string_view name) { return appendingPathComponent(documentsDirectory(), name); }

namespace {

// The data folder's lock, taken once for the life of the process (kept where the leak checker sees it is held), and
// whether it has been found lost since.
struct DataFolderLock {
  std::mutex mutex;
  LockFile lock;
  bool lost = false;
  void (*lostHandler)() = nullptr;
};
std::atomic<bool> dataFolderLost{false};
DataFolderLock& dataFolderLock() {
  // Allocated once and never deleted, so static destruction at exit never releases the held lock;
  // the kernel drops the flock when the process ends.
  static auto* held = new DataFolderLock();
  return *held;
}

}  // namespace

FolderLock lockDocumentsDirectory(int64_t& holder, std::string* reason) {
  holder = 0;
  const std::string folder = documentsDirectoryPath();
  auto unavailable = [&](const std::string& why) {
    log("Documents: %s; the folder is not used without its lock", why.c_str());
    if (reason) *reason = why;
    return FolderLock::Unavailable;
  };
  // The folder is made first so it can be opened; O_DIRECTORY makes the open fail when the path
  // names anything but a folder.
  createDirectories(folder);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return unavailable("its lock " + appendingPathComponent(folder, kDataFolderLockName) + " cannot be made (" +
                       std::strerror(errno) + ")");
  }
  DataFolderLock& data = dataFolderLock();
  std::lock_guard<std::mutex> guard(data.mutex);
  struct stat info {};
  // The same device and inode as the folder already locked means this process holds it; a
  // different folder now at the same path falls through and is locked afresh.
  if (data.lock.held() && ::fstat(fd, &info) == 0 && info.st_dev == data.lock.folderDevice() &&
      info.st_ino == data.lock.folderInode()) {
    ::close(fd);
    return FolderLock::Taken;  // taken already by this process
  }
  LockFile::Options options;
  options.keepAside = true;
  options.recordHolder = true;
  options.who = "Documents";
  LockFile lock;
  std::string why;
  LockFile::Result result = lock.takeIn(fd, folder, kDataFolderLockName, options, why);
  ::close(fd);
  switch (result) {
    case LockFile::Result::Taken:
      // Only a successful take replaces the held lock and clears the lost flag, in the struct and
      // in the atomic copy.
      data.lock = std::move(lock);
      data.lost = false;
      dataFolderLost.store(false);
      return FolderLock::Taken;
    case LockFile::Result::Busy:
      holder = lock.holder();
      return FolderLock::Busy;
    case LockFile::Result::Unavailable:
      break;
  }
  return unavailable("its lock " + why);
}

bool dataFolderStillHeld() {
  DataFolderLock& data = dataFolderLock();
  void (*handler)() = nullptr;
  {
    std::lock_guard<std::mutex> guard(data.mutex);
    if (!data.lock.held()) return true;  // never taken: a tool or a test, not a game
    // Once lost, the answer is latched: no further look, log line or handler call.
    if (data.lost) return false;
    if (data.lock.stillHeld()) return true;
    // The atomic copy is set too, so dataFolderFoundLost sees the loss without taking the mutex.
    data.lost = true;
    dataFolderLost.store(true);
    handler = data.lostHandler;
    log("Documents: the lock %s was removed or replaced while the game ran; nothing more is saved in %s",
        data.lock.path().c_str(), documentsDirectoryPath().c_str());
  }
  // The handler runs after the guard is released, so it may call back into these functions without
  // deadlocking on the non-recursive mutex.
  if (handler) handler();
  return false;
}

void setDataFolderLostHandler(void (*handler)()) {
  DataFolderLock& data = dataFolderLock();
  std::lock_guard<std::mutex> guard(data.mutex);
  data.lostHandler = handler;
}

int heldDataFolder(std::string& path) {
  DataFolderLock& data = dataFolderLock();
  std::lock_guard<std::mutex> guard(data.mutex);
  // Answers -1, with `path` left unchanged, when no lock was ever taken.
  if (!data.lock.held()) return -1;
  path = data.lock.folderPath();
  return data.lock.folder();
}

bool dataFolderFoundLost() { return dataFolderLost.load(); }

bool isInDocumentsDirectory(const std::string& path) {
  const std::string folder = documentsDirectoryPath();
  // The appended "/" keeps the folder itself and a sibling such as ".../DocumentsX" from counting
  // as inside.
  return absolutePath(path).starts_with(folder + "/");
}

bool isDataFolder(const std::string& folder, int64_t& holder) {
  holder = 0;
  std::string path = appendingPathComponent(folder, kDataFolderLockName);
  // O_NOFOLLOW refuses a link in the lock file's place and O_NONBLOCK keeps a pipe there from
  // blocking the open; only a regular file counts.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  bool locked = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // In use only while a process holds the flock: the id in the file tells who, never whether.
  if (locked && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // A recorded id of 0 becomes -1, so a folder in use never reports holder 0, which means not in
    // use.
    holder = LockFile::recordedHolder(fd);
    if (holder == 0) holder = -1;
  }
  if (fd >= 0) ::close(fd);  // and with it a shared lock taken here
  struct stat users {};
  // A regular users.db alone also marks a data folder, even without a lock file.
  return locked || (::lstat(appendingPathComponent(folder, "users.db").c_str(), &users) == 0 &&
                    S_ISREG(users.st_mode));
}

std::string resolvedPath(std::string_view path) {
  // Parts still to walk, last first; `done` is the resolved folder so far, free of links ("" for the root).
  std::vector<std::string> todo;
  auto push = [&todo](std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t slash = text.find('/', start);
      if (slash == std::string_view::npos) slash = text.size();
      if (slash > start) parts.emplace_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(absolutePath(path));
  std::string done;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    // done is free of links, so ".." can drop its last part by text; at the root ("") it stays the
    // root.
    if (part == "..") {
      size_t slash = done.find_last_of('/');
      done = slash == std::string::npos ? "" : done.substr(0, slash);
      continue;
    }
    std::string next = done + "/" + part;
    struct stat info {};
    // After 40 links none are followed, so a loop of links ends with the rest taken as written; a
    // part that does not exist is appended as it is.
    if (links < 40 && ::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n > 0) {
        ++links;
        std::string_view text(target, static_cast<size_t>(n));
        // An absolute target restarts from the root; a relative one is walked from the link's
        // folder, which done still names. E.g. /x/l pointing to ../y resolves to /y.
        if (text.front() == '/') done.clear();
        push(text);
        continue;
      }
    }
    done = std::move(next);
  }
  return done.empty() ? "/" : done;
}

std::string lastPathComponent(std::string_view path) {
  std::string p = normalized(path);
  if (p == "/") return p;
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
  std::string p = normalized(path);
  if (p == "/") return p;
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return "";
  // The parent of a single component under the root, as "/a", is "/".
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string pathExtension(std::string_view path) {
  std::string p = normalized(path);
  size_t dot = extensionDot(p);
  return dot == std::string::npos ? "" : p.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
  std::string p = normalized(path);
  size_t dot = extensionDot(p);
  return dot == std::string::npos ? p : p.substr(0, dot);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  // An empty side adds no stray slash; normalized then collapses any doubled slash where the two
  // parts meet.
  if (component.empty()) return normalized(path);
  if (path.empty()) return normalized(component);
  return normalized(std::string(path) + "/" + std::string(component));
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
  std::string p = normalized(path);
  if (extension.empty()) return p;
  return p + "." + std::string(extension);
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string absolutePath(std::string_view path) {
  if (path.empty() || isAbsolutePath(path)) return normalized(path);
  char buffer[4096];
  // When the working folder cannot be read, the path is answered still relative.
  if (!::getcwd(buffer, sizeof buffer)) return normalized(path);
  std::string p = normalized(path);
  // "./x" and "." name the working folder's own entries.
  while (p.starts_with("./")) p.erase(0, 2);
  if (p == ".") return normalized(buffer);
  // E.g. "./x" in /w becomes "/w/x"; "." or ".." parts after the start are left as written.
  return appendingPathComponent(buffer, p);
}

}  // namespace os
