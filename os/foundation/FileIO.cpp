#include "os/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::string kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return S_ISREG(mode) ? "" : "not a file";
}

// Inside the application bundle: resources that an installation (or a test's bundle) may link to their files.
bool inBundle(const std::string& path) {
  std::string bundle = absolutePath(bundleDirectory());
  return !bundle.empty() && absolutePath(path).starts_with(bundle + "/");
}

// Opens the regular file at the path for `flags` (O_RDONLY, or O_WRONLY | O_CREAT | O_APPEND): the open never
// waits for a pipe's other end, and a link is followed only where `followLinks`. Anything but a regular file is
// closed again and logged. Answers the descriptor in blocking mode, or -1.
int openRegular(const std::string& path, int flags, bool followLinks) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW), 0644);
  if (fd < 0) {
    // O_NOFOLLOW answers ELOOP for a link, a folder opened for writing EISDIR, a pipe without a reader ENXIO.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      std::string kind = notAFile(path);
      os::log("%s is %s, not a file: not %s", path.c_str(), kind.empty() ? "not a file" : kind.c_str(),
              (flags & O_ACCMODE) == O_RDONLY ? "read" : "written");
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    os::log("%s is %s, not a file: not %s", path.c_str(), kindOf(st.st_mode).c_str(),
            (flags & O_ACCMODE) == O_RDONLY ? "read" : "written");
    ::close(fd);
    return -1;
  }
  // A regular file never waits; the flag is cleared all the same so that reads and writes are the usual ones.
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

template <class Buffer>
bool readToEnd(int fd, Buffer& out) {
  out.clear();
  bool ok = true;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

template <class Buffer>
bool readInto(const std::string& path, Buffer& out) {
  out.clear();
  if (path.empty()) return false;
  int fd = openRegular(path, O_RDONLY, inBundle(path));
  if (fd < 0) return false;
  return readToEnd(fd, out);
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length) {
  if (path.empty()) return false;
  std::string folder = folderOf(path);
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // New files get the usual permissions rather than mkstemp's private ones.
  bool ok = writeAll(fd, static_cast<const uint8_t*>(bytes), length) && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(error));
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

bool writeFileAtomically(const std::string& path, std::string_view text) {
  return writeFileAtomically(path, text.data(), text.size());
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) { return readInto(path, out); }
bool readFile(const std::string& path, std::string& out) { return readInto(path, out); }
bool readAndClose(int fd, std::vector<uint8_t>& out) { return readToEnd(fd, out); }
bool readAndClose(int fd, std::string& out) { return readToEnd(fd, out); }

int openForAppending(const std::string& path) {
  return path.empty() ? -1 : openRegular(path, O_WRONLY | O_CREAT | O_APPEND, false);
}

std::string notAFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return "";
  return kindOf(st.st_mode);
}

std::string keepAside(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return "";
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    std::string aside = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: look first (a race here can only lose an older kept copy).
      struct stat there {};
      if (::lstat(aside.c_str(), &there) == 0) continue;
      moved = ::rename(path.c_str(), aside.c_str());
    }
    if (moved == 0) return aside;
    if (errno == EEXIST || errno == ENOTEMPTY) continue;
    if (errno == ENOENT) return "";  // moved away meanwhile (another game kept it)
    os::log("%s cannot be kept aside: %s", path.c_str(), std::strerror(errno));
    return "";
  }
  os::log("%s cannot be kept aside: %d damaged copies of it are kept already", path.c_str(), kMaxKeptAside);
  return "";
}

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return isDirectory(path);
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  return ::remove(path.c_str()) == 0;
}

std::string temporaryBase(const std::string& name) {
  constexpr size_t kSuffix = 7;  // "." and mkstemp's six characters
  if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') return "";
  bool temporary = std::all_of(name.end() - (kSuffix - 1), name.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  return temporary ? name.substr(0, name.size() - kSuffix) : "";
}

std::vector<std::string> removeTemporaryLeftovers(const std::string& folder,
                                                  const std::function<bool(const std::string& name)>& ours) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return removed;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    std::string base = temporaryBase(name);
    if (base.empty() || !ours(base)) continue;
    std::string path = folder + "/" + name;
    if (notAFile(path).empty() && ::unlink(path.c_str()) == 0) removed.push_back(name);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace os
