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

FolderLock lockDocumentsDirectory(int64_t& holder) {
  holder = 0;
  std::string path = documentsPath(".lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only folder's existing lock
  if (fd < 0) {
    log("Documents: cannot open %s (%s); the folder is used without its lock", path.c_str(), std::strerror(errno));
    return FolderLock::Unlocked;
  }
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
    log("Documents: cannot lock %s (%s); the folder is used without its lock", path.c_str(), std::strerror(error));
    return FolderLock::Unlocked;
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
  std::string path = appendingPathComponent(folder, ".lock");
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  int64_t recorded = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? recordedHolder(fd) : 0;
  if (recorded > 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) holder = recorded;
  ::close(fd);  // and with it a shared lock taken here
  return recorded > 0;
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
