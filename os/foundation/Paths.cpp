#include "os/foundation/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "os/foundation/FileIO.h"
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
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return std::string::npos;  // none, or a leading dot
  return dot;
}

// The process id that a taken data folder's lock file holds ("<pid>\n"); 0 when it holds anything else.
int64_t recordedHolder(int fd) {
  char text[24] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n < 2 || n > 11 || text[n - 1] != '\n') return 0;  // at most ten digits: a process id
  int64_t pid = 0;
  for (ssize_t i = 0; i < n - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    pid = pid * 10 + (text[i] - '0');
  }
  return pid;
}

}  // namespace

std::string executableDirectory() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return deletingLastPathComponent(std::string_view(buffer, static_cast<size_t>(n)));
}

std::string bundleDirectory() {
  {
    std::lock_guard<std::mutex> lock(pathsMutex());
    if (!bundleOverride().empty()) return bundleOverride();
  }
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

FolderLock lockDocumentsDirectory(int64_t& holder, std::string* reason) {
  holder = 0;
  std::string path = documentsPath(kDataFolderLockName);
  auto unavailable = [&](const std::string& why) {
    log("Documents: %s; the folder is not used without its lock", why.c_str());
    if (reason) *reason = why;
    return FolderLock::Unavailable;
  };
  int fd = -1;
  // Anything but a regular file in the lock's place (a link, a pipe, a socket, a folder) is kept aside and a file
  // made. Two games starting at once may both find one: the second finds it gone and opens the first's new file.
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    int error = errno;
    if (fd < 0 && (error == EACCES || error == EROFS)) {
      // A lock file this process cannot write (a read-only folder's): flock needs no more than reading.
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENOENT) error = errno;  // else none to open: why none could be made
    }
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) break;
    bool opened = fd >= 0;
    if (opened) ::close(fd);
    fd = -1;
    std::string kind = notAFile(path);
    if (kind.empty()) {
      if (opened) continue;  // what was opened has gone meanwhile
      return unavailable("its lock " + path + " cannot be made (" + std::strerror(error) + ")");
    }
    if (std::string aside = keepAside(path); !aside.empty()) {
      log("Documents: %s is %s, not a lock file: kept as %s", path.c_str(), kind.c_str(), aside.c_str());
    } else if (std::string still = notAFile(path); !still.empty()) {
      return unavailable("its lock " + path + " is " + still + ", not a lock file, and cannot be kept aside");
    }
  }
  if (fd < 0) return unavailable("its lock " + path + " cannot be made: something else keeps taking its place");
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  // The lock files this process holds (device, inode): taken once, they stay open until the process ends.
  static std::mutex heldMutex;
  static auto* held = new std::set<std::pair<dev_t, ino_t>>();
  struct stat info {};
  std::lock_guard<std::mutex> lock(heldMutex);
  if (::fstat(fd, &info) == 0 && held->count({info.st_dev, info.st_ino})) {
    ::close(fd);
    return FolderLock::Taken;
  }
  int taken;
  while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    int error = errno;
    if (error == EWOULDBLOCK) {
      holder = recordedHolder(fd);
      ::close(fd);
      return FolderLock::Busy;
    }
    ::close(fd);
    return unavailable("its lock " + path + " cannot be taken (" + std::strerror(error) + ")");
  }
  // The holder's process id, for the message of a game that finds the folder taken.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // Read-only: the lock holds all the same.
  }
  held->insert({info.st_dev, info.st_ino});
  return FolderLock::Taken;
}

bool isDataFolder(const std::string& folder, int64_t& holder) {
  holder = 0;
  std::string path = appendingPathComponent(folder, kDataFolderLockName);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  bool locked = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // In use only while a process holds the flock: the id in the file tells who, never whether.
  if (locked && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    holder = recordedHolder(fd);
    if (holder == 0) holder = -1;
  }
  if (fd >= 0) ::close(fd);  // and with it a shared lock taken here
  struct stat users {};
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
    if (part == "..") {
      size_t slash = done.find_last_of('/');
      done = slash == std::string::npos ? "" : done.substr(0, slash);
      continue;
    }
    std::string next = done + "/" + part;
    struct stat info {};
    if (links < 40 && ::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n > 0) {
        ++links;
        std::string_view text(target, static_cast<size_t>(n));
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
  if (!::getcwd(buffer, sizeof buffer)) return normalized(path);
  std::string p = normalized(path);
  // "./x" and "." name the working folder's own entries.
  while (p.starts_with("./")) p.erase(0, 2);
  if (p == ".") return normalized(buffer);
  return appendingPathComponent(buffer, p);
}

}  // namespace os
