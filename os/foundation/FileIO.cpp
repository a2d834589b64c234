#include "os/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

#include "os/foundation/DataFiles.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/OwedNotices.h"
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

// What stands at `name` in the folder, the entry itself (notAFile's answer).
std::string kindAt(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  return entryKind(st.st_mode);
}

// The temporaries this process is writing now, by name (their six drawn characters make a name unique to its
// folder): a sweep of the leftovers of cut-off writes (removeTemporaryLeftovers) never takes one of them, whichever
// thread writes it. A temporary is made and entered here under one lock, under which the sweep looks before it
// removes, so that a temporary the sweep finds and this process made is always found here.
std::mutex& liveTemporariesLock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& liveTemporaries() {
  static std::set<std::string> names;
  return names;
}
void forgetTemporary(const std::string& temporary) {
  std::lock_guard<std::mutex> hold(liveTemporariesLock());
  liveTemporaries().erase(temporary.substr(temporary.rfind('/') + 1));
}

// Makes a new file of temporaryName's form (six letters or digits drawn at random) beside `name` in the folder,
// open for writing and private (0600), never through a link. Answers its descriptor with its name in `temporary`, or -1.
int makeTemporary(int folder, const std::string& name, std::string& temporary) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // No randomness yet (early boot): the process, a count and the clock still make a name no other write uses.
      uint64_t mix = (static_cast<uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                     static_cast<uint64_t>(::clock());
      for (uint8_t& byte : random) byte = static_cast<uint8_t>(mix >> (8 * (&byte - random)));
    }
    std::string unique;
    for (uint8_t byte : random) unique += kLetters[byte % (sizeof kLetters - 1)];
    // A path outside the data folder is taken whole (AT_FDCWD): the temporary goes beside its file.
    size_t slash = name.rfind('/');
    temporary = slash == std::string::npos ? temporaryName(name, unique)
                                           : name.substr(0, slash + 1) + temporaryName(name.substr(slash + 1), unique);
    std::lock_guard<std::mutex> hold(liveTemporariesLock());
    int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) liveTemporaries().insert(temporary.substr(temporary.rfind('/') + 1));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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
  // Within the data folder, reached from its descriptor (a write refused once its lock is lost).
  FolderEntry entry(path, (flags & O_ACCMODE) == O_RDONLY ? FolderEntry::Use::Read : FolderEntry::Use::Change);
  if (!entry.reachable()) {
    status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    return -1;
  }
  int fd = ::openat(entry.folder(), entry.name().c_str(),
                    flags | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW), 0644);
  if (fd < 0) {
    status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    // O_NOFOLLOW answers ELOOP for a link, a folder opened for writing EISDIR, a pipe without a reader ENXIO.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      status = ReadStatus::NotAFile;
      std::string kind = kindAt(entry.folder(), entry.name());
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

// The error that the no-replace rename is made to answer, for the tests of the plain rename (0: none).
std::atomic<int> forcedRenameError{0};

// Whether the no-replace rename failed for want of support: a file system without it (EINVAL), an old kernel
// (ENOSYS), a filter of system calls (EPERM, or a "not supported").
bool renameNoReplaceUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

void forceRenameNoReplaceError(int error) { forcedRenameError.store(error); }

namespace {

// Writes the bytes whole to a new temporary file beside `name` in the folder (makeTemporary), flushed to the disk
// and given the usual permissions. Answers its name in the folder, or "" (logged for `path`, nothing left behind).
std::string writeTemporaryIn(int folder, const std::string& name, const std::string& path, const void* bytes,
                             size_t length) {
  std::string temporary;
  int fd = makeTemporary(folder, name, temporary);
  if (fd < 0) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    return "";
  }
  // New files get the usual permissions rather than the temporary's private ones.
  bool ok = writeAll(fd, static_cast<const uint8_t*>(bytes), length) && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (!ok) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(error));
    ::unlinkat(folder, temporary.c_str(), 0);
    forgetTemporary(temporary);
    return "";
  }
  return temporary;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length) {
  if (path.empty()) return false;
  checkDataFileDeclared(path);
  // Within the data folder: the temporary file, the rename and the folder's sync all go through the folder held,
  // and nothing is written once its lock is lost (refused in silence: the loss is logged once).
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) {
    if (errno != EACCES) os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const int folder = entry.folder();
  std::string temporary = writeTemporaryIn(folder, entry.name(), path, bytes, length);
  if (temporary.empty()) return false;
  if (::renameat(folder, temporary.c_str(), folder, entry.name().c_str()) != 0) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    ::unlinkat(folder, temporary.c_str(), 0);
    forgetTemporary(temporary);
    return false;
  }
  forgetTemporary(temporary);
  // Make the rename itself durable.
  if (entry.inDataFolder()) {
    ::fsync(folder);
  } else if (int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string writeTemporaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return "";
  checkDataFileDeclared(path);
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) {
    if (errno != EACCES) os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    return "";
  }
  std::string temporary = writeTemporaryIn(entry.folder(), entry.name(), path, bytes.data(), bytes.size());
  // Its caller puts it in place: a sweep of leftovers is over before anything writes so.
  if (!temporary.empty()) forgetTemporary(temporary);
  if (temporary.empty() || !entry.inDataFolder()) return temporary;  // outside it, the temporary's whole path
  return folderOf(path) + "/" + temporary;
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
  if (path.empty()) return -1;
  checkDataFileDeclared(path);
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

namespace {

// The n-th name a damaged copy of a file may take, after the file's own: ".damaged", then ".damaged-2" and on.
std::string keptSuffix(int n) { return ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n)); }

// Moves `from` of the folder to `aside` in it, never over anything there: 0, or -1 with errno set (EEXIST: taken).
int renameToName(int folder, const std::string& from, const std::string& aside) {
  int moved = -1;
  if (int forced = forcedRenameError.load(); forced != 0) {
    errno = forced;
  } else {
    moved = ::renameat2(folder, from.c_str(), folder, aside.c_str(), RENAME_NOREPLACE);
  }
  if (moved != 0 && renameNoReplaceUnsupported(errno)) {
    // No no-replace rename here: look first (a race here can only lose an older kept copy).
    struct stat there {};
    if (::fstatat(folder, aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    moved = ::renameat(folder, from.c_str(), folder, aside.c_str());
  }
  return moved;
}

// Moves `from` of the folder to the first free damaged name of `name`, never over a copy kept before: the suffix it
// took, or "" with errno set (EEXIST: every name is taken). Where `owe` is given, it is called with each free name
// before the move to it is tried (the notice of the move recorded before it is made), and `withdraw` after a try that
// moved nothing, where `owe` answered true.
std::string renameToKeptName(int folder, const std::string& from, const std::string& name,
                             const std::function<bool(const std::string& suffix)>& owe = {},
                             const std::function<void(const std::string& suffix)>& withdraw = {}) {
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    const std::string suffix = keptSuffix(n);
    const std::string aside = name + suffix;
    bool owed = false;
    if (owe) {
      struct stat taken {};
      if (::fstatat(folder, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;  // a copy kept before
      owed = owe(suffix);
    }
    const int moved = renameToName(folder, from, aside);
    if (moved == 0) return suffix;
    const int error = errno;
    if (owed) withdraw(suffix);
    errno = error;
    if (errno == EEXIST || errno == ENOTEMPTY) continue;
    return "";
  }
  errno = EEXIST;
  return "";
}

// Why a copy could not be kept aside, for the log (errno as renameToKeptName left it).
std::string whyNotKept(int error) {
  return error == EEXIST ? std::to_string(kMaxKeptAside) + " damaged copies of it are kept already"
                         : std::string(std::strerror(error));
}

}  // namespace

namespace {

// keepAsideIn's work; where `owe`, the notice of a file of the player's in the data folder is owed on its ledger before
// the move (OwedNotices.h).
std::string keepAsideOwing(int folder, const std::string& name, const std::string& path, bool tell, bool owe) {
  struct stat st {};
  if (name.empty() || ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  std::function<bool(const std::string&)> oweMove;
  std::function<void(const std::string&)> withdrawMove;
  if (tell && owe) {
    oweMove = [&path](const std::string& suffix) { return oweBeforeKeepingAside(path, path + suffix); };
    withdrawMove = [&path](const std::string& suffix) { withdrawOwedNotice(path + suffix); };
  }
  const std::string suffix = renameToKeptName(folder, name, name, oweMove, withdrawMove);
  if (!suffix.empty()) {
    if (tell) recordKeptAside(path, path + suffix);  // the player is told
    return path + suffix;
  }
  const int error = errno;
  if (error == ENOENT) return "";  // moved away meanwhile (another game kept it)
  os::log("%s cannot be kept aside: %s", path.c_str(), whyNotKept(error).c_str());
  recordKeptAside(path, "");  // the player is told that it was not kept
  return "";
}

}  // namespace

std::string keepAside(const std::string& path) {
  if (path.empty()) return "";
  // Within the data folder, moved within the folder held (and not once its lock is lost), its notice owed first.
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) return "";
  return keepAsideOwing(entry.folder(), entry.name(), path, true, true);
}

std::string keepAsideIn(int folder, const std::string& name, const std::string& path, bool tell) {
  return keepAsideOwing(folder, name, path, tell, false);
}

namespace {

// Whether the regular file `name` of the folder holds exactly `bytes` (never read through a link, nor past their size).
bool holdsExactly(int folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> read(bytes.size() + 1);
  size_t got = 0;
  while (got < read.size()) {
    const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == bytes.size() && std::equal(bytes.begin(), bytes.end(), read.begin());
}

// The damaged name of `name` whose copy holds exactly `bytes` (its suffix), or "".
std::string keptSuffixHolding(int folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    if (holdsExactly(folder, name + keptSuffix(n), bytes)) return keptSuffix(n);
  }
  return "";
}

}  // namespace

std::string keepBytesAside(const std::string& path, const std::vector<uint8_t>& bytes, bool tell) {
  if (path.empty()) return "";
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) return "";
  const int folder = entry.folder();
  // The same bytes kept already: by a start cut off after it kept them and before it wrote the file again without
  // them. That copy is the one: its notice was owed before it was moved there, and is told (or was) from the ledger.
  if (const std::string kept = keptSuffixHolding(folder, entry.name(), bytes); !kept.empty()) {
    os::log("Part of %s is kept as %s already: not kept again", path.c_str(), (entry.name() + kept).c_str());
    return path + kept;
  }
  const std::string temporary = writeTemporaryIn(folder, entry.name(), path, bytes.data(), bytes.size());
  if (temporary.empty()) {
    if (tell) recordKeptAside(path, "");  // the player is told that it was not kept
    return "";
  }
  std::function<bool(const std::string&)> owe;
  std::function<void(const std::string&)> withdraw;
  if (tell) {
    owe = [&path](const std::string& suffix) { return oweBeforeKeepingAside(path, path + suffix); };
    withdraw = [&path](const std::string& suffix) { withdrawOwedNotice(path + suffix); };
  }
  const std::string suffix = renameToKeptName(folder, temporary, entry.name(), owe, withdraw);
  if (!suffix.empty()) {
    forgetTemporary(temporary);
    if (entry.inDataFolder()) ::fsync(folder);
    if (tell) recordKeptAside(path, path + suffix);
    return path + suffix;
  }
  const int error = errno;
  ::unlinkat(folder, temporary.c_str(), 0);
  forgetTemporary(temporary);
  errno = error;
  os::log("Part of %s cannot be kept aside: %s", path.c_str(), whyNotKept(errno).c_str());
  if (tell) recordKeptAside(path, "");
  return "";
}

namespace {

// Copies the regular file `name` of the folder to the new file `copy` beside it (never through a link, never over
// anything), flushed to the disk. Answers 0, or the error (the copy then removed); EEXIST when `copy` is taken.
int copyIn(int folder, const std::string& name, const std::string& copy) {
  int from = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return errno;
  struct stat st {};
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(from);
    return EINVAL;
  }
  int to = ::openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (to < 0) {
    int error = errno;
    ::close(from);
    return error;
  }
  int error = 0;
  std::vector<uint8_t> buffer(size_t{1} << 16);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) {
      error = errno;
      break;
    }
  }
  if (error == 0 && ::fsync(to) != 0) error = errno;
  if (::close(to) != 0 && error == 0) error = errno;
  ::close(from);
  if (error != 0) ::unlinkat(folder, copy.c_str(), 0);
  return error;
}

// The error that the link of keepCopyAside is made to answer (0: none).
std::atomic<int> forcedLinkError{0};

}  // namespace

void forceHardLinkError(int error) { forcedLinkError.store(error); }

std::string keepCopyAside(const std::string& path) {
  if (path.empty()) return "";
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) return "";
  const int folder = entry.folder();
  const std::string& name = entry.name();
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  if (!S_ISREG(st.st_mode)) {
    os::log("%s is %s, not a file: no copy of it is kept", path.c_str(), entryKind(st.st_mode).c_str());
    return "";
  }
  bool linkable = true;
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    const std::string suffix = keptSuffix(n);
    const std::string aside = name + suffix;
    int error = 0;
    if (linkable) {
      // A second name of the same file: nothing copied, and the file stays whole under it whatever takes the
      // first name's place.
      if (int forced = forcedLinkError.load(); forced != 0) {
        error = forced;
      } else if (::linkat(folder, name.c_str(), folder, aside.c_str(), 0) != 0) {
        error = errno;
      }
      // A file system without links of files (or a link count at its limit): a copy of its bytes instead.
      if (error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK || error == ENOSYS) {
        linkable = false;
      }
    }
    if (!linkable) error = copyIn(folder, name, aside);
    if (error == 0) return path + suffix;
    if (error == EEXIST) continue;
    if (error == ENOENT) return "";
    os::log("No copy of %s can be kept: %s", path.c_str(), std::strerror(error));
    return "";
  }
  os::log("No copy of %s can be kept: %d damaged copies of it are kept already", path.c_str(), kMaxKeptAside);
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

bool createDirectories(const std::string& path) { return makeFolders(path); }

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  FolderEntry entry(path, FolderEntry::Use::Change);
  if (!entry.reachable()) return false;
  if (::unlinkat(entry.folder(), entry.name().c_str(), 0) == 0) return true;
  // An empty folder, as remove() takes one.
  return (errno == EISDIR || errno == EPERM) && ::unlinkat(entry.folder(), entry.name().c_str(), AT_REMOVEDIR) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  FolderEntry source(from, FolderEntry::Use::Change);
  if (!source.reachable()) return false;
  FolderEntry target(to, FolderEntry::Use::Change);
  if (!target.reachable()) return false;
  return ::renameat(source.folder(), source.name().c_str(), target.folder(), target.name().c_str()) == 0;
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
  // The data folder (or one in it) through the folder held, and not once its lock is lost.
  int fd = openFolder(folder, FolderEntry::Use::Change);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return removed;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    std::string base = temporaryBase(name);
    if (base.empty() || !ours(base)) continue;
    std::lock_guard<std::mutex> hold(liveTemporariesLock());
    if (liveTemporaries().contains(name)) continue;  // a write of this process's, under way
    if (kindAt(fd, name).empty() && ::unlinkat(fd, name.c_str(), 0) == 0) removed.push_back(name);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace os
