#include "os/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <exception>

#include "os/foundation/KeptAside.h"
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

// Inside the application bundle: resources that an installation (or a test's bundle) may link to their files.
bool inBundle(const std::string& path) {
  std::string bundle = absolutePath(bundleDirectory());
  return !bundle.empty() && absolutePath(path).starts_with(bundle + "/");
}

// Opens the regular file at the path for `flags` (O_RDONLY, or O_WRONLY | O_CREAT | O_APPEND): the open never
// waits for a pipe's other end, and a link is followed only where `followLinks`. Anything but a regular file is
// closed again and logged. Answers the descriptor in blocking mode, or -1 with what was found in `why`.
int openRegular(const std::string& path, int flags, bool followLinks, ReadStatus* why = nullptr) {
  ReadStatus ignored;
  ReadStatus& status = why ? *why : ignored;
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW), 0644);
  if (fd < 0) {
    status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    // O_NOFOLLOW answers ELOOP for a link, a folder opened for writing EISDIR, a pipe without a reader ENXIO.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      status = ReadStatus::NotAFile;
      std::string kind = notAFile(path);
      os::log("%s is %s, not a file: not %s", path.c_str(), kind.empty() ? "not a file" : kind.c_str(),
              (flags & O_ACCMODE) == O_RDONLY ? "read" : "written");
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status = ReadStatus::NotAFile;
    os::log("%s is %s, not a file: not %s", path.c_str(), entryKind(st.st_mode).c_str(),
            (flags & O_ACCMODE) == O_RDONLY ? "read" : "written");
    ::close(fd);
    return -1;
  }
  // A regular file never waits; the flag is cleared all the same so that reads and writes are the usual ones.
  int fileStatus = ::fcntl(fd, F_GETFL);
  if (fileStatus >= 0) ::fcntl(fd, F_SETFL, fileStatus & ~O_NONBLOCK);
  return fd;
}

// Reads the descriptor to its end into `out`, at most `maxBytes`, and closes it. A regular file's size is checked
// before anything is read, and the buffer is made once for the whole file and one byte more: a read that fills that
// byte has met a file grown meanwhile, which is read on only up to one byte past the bound. `name` names the file
// in the log line of a file beyond the bound (nullptr: a descriptor).
template <class Buffer>
ReadStatus readBounded(int fd, Buffer& out, size_t maxBytes, const char* name) {
  out.clear();
  const size_t limit = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
  const char* what = name ? name : "A file read from a descriptor";
  struct stat st {};
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      ::close(fd);
      os::log("%s holds %lld bytes, more than the %zu such a file may hold: not read", what,
              static_cast<long long>(st.st_size), maxBytes);
      return ReadStatus::TooLarge;
    }
    expected = static_cast<size_t>(st.st_size);
  }
  ReadStatus status = ReadStatus::Read;
  size_t got = 0;
  try {
    // A file whose size the system does not tell (0) starts with a page.
    out.resize(std::min(limit, expected > 0 ? expected + 1 : 4096));
    for (;;) {
      if (got == out.size()) {
        if (got >= limit) {
          status = ReadStatus::TooLarge;
          os::log("%s holds more than %zu bytes (it grew while read): not read", what, maxBytes);
          break;
        }
        out.resize(std::min(limit, std::max<size_t>(got * 2, 65536)));
      }
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) status = ReadStatus::Failed;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  } catch (const std::exception&) {  // no memory for a file within the bound
    os::log("%s of %zu bytes finds no memory to be read into: not read", what, expected);
    status = ReadStatus::Failed;
  }
  ::close(fd);
  if (status != ReadStatus::Read) {
    Buffer().swap(out);
    return status;
  }
  out.resize(got);
  return status;
}

template <class Buffer>
ReadStatus readInto(const std::string& path, Buffer& out, size_t maxBytes) {
  out.clear();
  if (path.empty()) return ReadStatus::Missing;
  ReadStatus status = ReadStatus::Failed;
  int fd = openRegular(path, O_RDONLY, inBundle(path), &status);
  if (fd < 0) return status;
  return readBounded(fd, out, maxBytes, path.c_str());
}

template <class Buffer>
ReadStatus readOrKeepAsideInto(const std::string& path, Buffer& out, size_t maxBytes) {
  ReadStatus status = readInto(path, out, maxBytes);
  if (status == ReadStatus::TooLarge) {
    // Damaged, as a file whose content makes no sense is: kept for a look, never read again in its place.
    if (std::string aside = keepAside(path); !aside.empty()) {
      os::log("%s is damaged (too large): kept as %s", path.c_str(), lastPathComponent(aside).c_str());
    }
  }
  return status;
}

// Every save into the data folder goes on only while the game still holds the folder's lock.
bool mayWriteTo(const std::string& path) {
  if (!isInDocumentsDirectory(path) || dataFolderStillHeld()) return true;
  os::log("Cannot write %s: the data folder's lock is lost", path.c_str());
  return false;
}

// The error that the no-replace rename is made to answer, for the tests of the plain rename (0: none).
std::atomic<int> forcedRenameError{0};

// Whether the no-replace rename failed for want of support: a file system without it (EINVAL), an old kernel
// (ENOSYS), a filter of system calls (EPERM, or a "not supported").
bool renameNoReplaceUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

void forceRenameNoReplaceError(int error) { forcedRenameError.store(error); }

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length) {
  if (path.empty()) return false;
  if (!mayWriteTo(path)) return false;
  std::string folder = folderOf(path);
  std::string temporary = folder + "/" + temporaryName(lastPathComponent(path), "XXXXXX");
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

ReadStatus readFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  return readInto(path, out, maxBytes);
}
ReadStatus readFile(const std::string& path, std::string& out, size_t maxBytes) { return readInto(path, out, maxBytes); }
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  return readInto(path, out, kMaxReadBytes) == ReadStatus::Read;
}
bool readFile(const std::string& path, std::string& out) { return readInto(path, out, kMaxReadBytes) == ReadStatus::Read; }

ReadStatus readOrKeepAside(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  return readOrKeepAsideInto(path, out, maxBytes);
}
ReadStatus readOrKeepAside(const std::string& path, std::string& out, size_t maxBytes) {
  return readOrKeepAsideInto(path, out, maxBytes);
}

ReadStatus readAndClose(int fd, std::vector<uint8_t>& out, size_t maxBytes) {
  return readBounded(fd, out, maxBytes, nullptr);
}
bool readAndClose(int fd, std::vector<uint8_t>& out) {
  return readBounded(fd, out, kMaxReadBytes, nullptr) == ReadStatus::Read;
}
bool readAndClose(int fd, std::string& out) { return readBounded(fd, out, kMaxReadBytes, nullptr) == ReadStatus::Read; }

int openForAppending(const std::string& path) {
  if (path.empty() || !mayWriteTo(path)) return -1;
  return openRegular(path, O_WRONLY | O_CREAT | O_APPEND, false);
}

std::string entryKind(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return S_ISREG(mode) ? "" : "not a file";
}

std::string notAFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return "";
  return entryKind(st.st_mode);
}

std::string keepAside(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return "";
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    std::string aside = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    int moved = -1;
    if (int forced = forcedRenameError.load(); forced != 0) {
      errno = forced;
    } else {
      moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    }
    if (moved != 0 && renameNoReplaceUnsupported(errno)) {
      // No no-replace rename here: look first (a race here can only lose an older kept copy).
      struct stat there {};
      if (::lstat(aside.c_str(), &there) == 0) continue;
      moved = ::rename(path.c_str(), aside.c_str());
    }
    if (moved == 0) {
      recordKeptAside(path, aside);  // the player is told
      return aside;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) continue;
    if (errno == ENOENT) return "";  // moved away meanwhile (another game kept it)
    os::log("%s cannot be kept aside: %s", path.c_str(), std::strerror(errno));
    recordKeptAside(path, "");  // the player is told that it was not kept
    return "";
  }
  os::log("%s cannot be kept aside: %d damaged copies of it are kept already", path.c_str(), kMaxKeptAside);
  recordKeptAside(path, "");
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

namespace {
constexpr std::string_view kTemporaryMark = ".vardle-tmp-";
constexpr size_t kTemporaryUnique = 6;  // mkstemp's six characters
}  // namespace

std::string temporaryName(const std::string& name, std::string_view unique) {
  return "." + name + std::string(kTemporaryMark) + std::string(unique);
}

std::string temporaryBase(const std::string& name) {
  std::string_view rest = name;
  if (rest.size() <= 1 + kTemporaryMark.size() + kTemporaryUnique || rest[0] != '.') return "";
  std::string_view unique = rest.substr(rest.size() - kTemporaryUnique);
  rest = rest.substr(1, rest.size() - 1 - kTemporaryUnique);
  if (!rest.ends_with(kTemporaryMark)) return "";
  rest.remove_suffix(kTemporaryMark.size());
  bool made = std::all_of(unique.begin(), unique.end(),
                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  return made && !rest.empty() ? std::string(rest) : "";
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
