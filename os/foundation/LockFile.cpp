#include "os/foundation/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/RunLoop.h"

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

// What stands at `name` in the folder when it is not a lock file: "a link", "a folder", ..., "a file of 2 links";
// "" for a regular file of one link, or nothing.
std::string kindAt(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "";
  if (S_ISREG(info.st_mode) && info.st_nlink != 1) return "a file of " + std::to_string(info.st_nlink) + " links";
  return entryKind(info.st_mode);
}

// `name` in the folder names the very file open at `fd`, a regular file. Its count of links is not looked at: a
// name the file gains elsewhere (a backup made of hard links) leaves it the file held.
bool namesTheFile(int folder, const std::string& name, int fd) {
  struct stat open {};
  struct stat there {};
  return ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
         ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && open.st_dev == there.st_dev &&
         open.st_ino == there.st_ino;
}

// Whether the entry at `name` is a regular file with other names than this one.
bool hasOtherNames(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         info.st_nlink > 1;
}

// The bounded wait for one flock: 0 once taken, EWOULDBLOCK when another process still holds it at the deadline,
// ECANCELED when the game is asked to quit meanwhile (where that ends the wait), else the error.
int flockBefore(int fd, Clock::time_point start, const LockFile::Options& options, const std::string& folder,
                bool& said) {
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    if ((options.endOnQuit && quitRequested()) || (options.stop && options.stop->load())) return ECANCELED;
    if (waited >= options.waitSeconds) return EWOULDBLOCK;
    if (!said && waited >= 1) {
      log("%s: waiting for the lock of %s, which another process holds", options.who, folder.c_str());
      said = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return 0;
}

}  // namespace

LockFile::~LockFile() { release(); }

LockFile::LockFile(LockFile&& other) noexcept { *this = std::move(other); }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    folder_ = std::exchange(other.folder_, -1);
    file_ = std::exchange(other.file_, -1);
    folderPath_ = std::move(other.folderPath_);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    holder_ = other.holder_;
    folderDevice_ = other.folderDevice_;
    folderInode_ = other.folderInode_;
  }
  return *this;
}

void LockFile::release() {
  if (file_ >= 0) ::close(file_);  // and with it the flocks
  if (folder_ >= 0) ::close(folder_);
  file_ = -1;
  folder_ = -1;
}

int64_t LockFile::recordedHolder(int fd) {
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

LockFile::Result LockFile::take(const std::string& folder, const std::string& name, const Options& options,
                                std::string& reason) {
  const std::string path = folder + "/" + name;
  createDirectories(folder);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = path + " cannot be made (" + std::strerror(errno) + ")";
    return Result::Unavailable;
  }
  Result result = takeIn(fd, folder, name, options, reason);
  ::close(fd);
  return result;
}

LockFile::Result LockFile::takeIn(int folderFd, const std::string& folder, const std::string& name,
                                  const Options& options, std::string& reason) {
  release();
  holder_ = 0;
  folderPath_ = folder;
  name_ = name;
  path_ = folder + "/" + name;
  auto unavailable = [&](const std::string& why) {
    reason = why;
    release();
    return Result::Unavailable;
  };
  folder_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  struct stat folderInfo {};
  if (folder_ < 0 || ::fstat(folder_, &folderInfo) != 0) {
    return unavailable(path_ + " cannot be made (" + std::strerror(errno) + ")");
  }
  folderDevice_ = folderInfo.st_dev;
  folderInode_ = folderInfo.st_ino;
  const Clock::time_point start = Clock::now();
  bool said = false;
  auto waited = [&](int error, int fd) {
    if (error == EWOULDBLOCK || error == ECANCELED) {
      if (fd >= 0) holder_ = recordedHolder(fd);
      if (error == ECANCELED) {
        reason = "gave up waiting for the lock of " + folder + ": the game is ending";
      } else if (options.waitSeconds > 0) {
        reason = "gave up waiting for the lock of " + folder + " after " +
                 std::to_string(static_cast<int>(options.waitSeconds)) + " s; another process holds it";
      } else {
        reason = path_ + " is held by another process";
      }
      release();
      return Result::Busy;
    }
    return unavailable(path_ + " cannot be taken (" + std::strerror(error) + ")");
  };
  if (options.lockFolder) {
    if (int error = flockBefore(folder_, start, options, folder, said); error != 0) {
      // The holder's lock file says who it is, when it is one.
      int fd = ::openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat info {};
      bool file = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      Result result = waited(error, file ? fd : -1);
      if (fd >= 0) ::close(fd);
      return result;
    }
  }
  // Two games starting at once may both find something in the lock's place: the second finds it gone and opens the
  // first's new file. A file replaced between the open and the flock is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    int error = errno;
    if (fd < 0 && (error == EACCES || error == EROFS)) {
      // A lock file this process cannot write (a read-only folder's): flock needs no more than reading.
      fd = ::openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENOENT) error = errno;  // else none to open: why none could be made
    }
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)) {
      ::close(fd);
      fd = -1;
      error = 0;
    }
    if (fd < 0) {
      std::string kind = kindAt(folder_, name);
      if (kind.empty()) {
        if (error == 0) continue;  // what was opened has gone meanwhile
        return unavailable(path_ + " cannot be made (" + std::strerror(error) + ")");
      }
      // A file of several names (a backup made of hard links while a game held it, or a link to a file elsewhere)
      // is never taken nor written: its name here is removed, the file left whole under its other names, and a
      // lock file made. Only where no other taker can be using it: at start, or under the folder's own flock.
      if (hasOtherNames(folder_, name) && (options.keepAside || options.lockFolder)) {
        if (::unlinkat(folder_, name.c_str(), 0) == 0 || errno == ENOENT) {
          log("%s: %s is %s, not a lock file of its own: its name here removed (the file is left to its other "
              "names) and a lock file made",
              options.who, path_.c_str(), kind.c_str());
          continue;
        }
        return unavailable(path_ + " is " + kind + ", not a lock file, and cannot be removed (" +
                           std::strerror(errno) + ")");
      }
      if (!options.keepAside) return unavailable(path_ + " is " + kind + ", not a lock file");
      // Moved within the folder held, never by its path's name (which may lead elsewhere by now).
      if (std::string aside = keepAsideIn(folder_, name, path_, options.tellKeptAside); !aside.empty()) {
        log("%s: %s is %s, not a lock file: kept as %s", options.who, path_.c_str(), kind.c_str(), aside.c_str());
      } else if (std::string still = kindAt(folder_, name); !still.empty()) {
        return unavailable(path_ + " is " + still + ", not a lock file, and cannot be kept aside");
      }
      continue;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (int taken = flockBefore(fd, start, options, folder, said); taken != 0) {
      Result result = waited(taken, fd);
      ::close(fd);
      return result;
    }
    // A lock moved away or replaced while this one waited locks nothing that the others lock; one given another
    // name meanwhile is no file of the lock's own as it is taken.
    struct stat linked {};
    if (!namesTheFile(folder_, name, fd) || ::fstat(fd, &linked) != 0 || linked.st_nlink != 1) {
      ::close(fd);
      continue;
    }
    file_ = fd;
    if (options.recordHolder) {
      std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // Read-only: the lock holds all the same.
      }
    }
    return Result::Taken;
  }
  return unavailable(path_ + " cannot be made: something else keeps taking its place");
}

bool LockFile::stillHeld() const {
  if (file_ < 0 || folder_ < 0 || !namesTheFile(folder_, name_, file_)) return false;
  struct stat there {};
  return ::stat(folderPath_.c_str(), &there) == 0 && there.st_dev == folderDevice_ && there.st_ino == folderInode_;
}

}  // namespace os
