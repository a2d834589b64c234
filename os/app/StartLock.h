#pragma once
// The start's own lock: games take their folders one at a time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/LockFile.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

// Games take their folders one at a time: each looks at its folders, marks them as its own (the data folder's
// lock, the cloud container's folder and lock) and looks again, while no other game of this user does. Two games
// started at once on overlapping folders then never both mark theirs before either looks: the second one sees the
// first one's marks at its first look and ends, and the first one runs. The lock is a file of the game's own in a
// folder of this user's own, which no other user's process can hold nor put anything into: "vardle" in
// $XDG_RUNTIME_DIR where that folder is the user's own and private (mode 0700: a shared one, such as a folder of
// mode 1777, is not used), else ".start" in the data home's "vardle", a private folder (mode 0700) made for it: the
// data home may be open to the user's group (0775), whose members must neither hold the lock nor put anything in
// its place. Neither is followed where it is a link, and each is checked on its open descriptor; where neither is
// such a folder, the start goes on without the lock (logged). A holder that never lets go (a game stopped half way through) is waited for at
// most kWait seconds, logged, and not at all once the game is asked to quit (it then ends: App::main); then the
// start goes on alone, and the second look still keeps two games on
// overlapping folders from both running. Whatever stands in the lock's place is kept aside within that folder and
// only logged: it is none of the player's saved games.
class OneStartAtATime {
 public:
  OneStartAtATime();
  OneStartAtATime(const OneStartAtATime&) = delete;
  OneStartAtATime& operator=(const OneStartAtATime&) = delete;

 private:
  static constexpr double kWait = 10;
  static constexpr const char* kLockName = ".vardle-start.lock";
  // The folder made for the lock in the data home's "vardle", where the runtime folder cannot serve.
  static constexpr const char* kPrivateFolder = ".start";

  // Whether the open folder is this user's own: a folder owned by the user that no one else may change, and where
  // `privateOnly`, nor enter (no permission for the group or others).
  static bool ownFolder(int fd, bool privateOnly) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (privateOnly ? 077 : 002)) == 0;
  }

  // "vardle" in the runtime folder, made when missing: a descriptor of it, or -1 with the reason in `why`.
  static int inRuntimeFolder(const char* runtime, std::string& folder, std::string& why) {
    const int parent = ::open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0 || !ownFolder(parent, true)) {
      why = std::string(runtime) + " is not a private folder of this user's own";
      if (parent >= 0) ::close(parent);
      return -1;
    }
    folder = appendingPathComponent(runtime, "vardle");
    if (::mkdirat(parent, "vardle", 0700) != 0 && errno != EEXIST) {
      why = folder + " cannot be made (" + std::strerror(errno) + ")";
      ::close(parent);
      return -1;
    }
    int fd = ::openat(parent, "vardle", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      std::string kind = ::fstatat(parent, "vardle", &info, AT_SYMLINK_NOFOLLOW) == 0 ? entryKind(info.st_mode) : "";
      why = folder + " is " + (kind.empty() || kind == "a folder" ? "not a folder of this user's own" : kind);
      ::close(parent);
      if (fd >= 0) ::close(fd);
      return -1;
    }
    ::close(parent);
    // The user's own, in the user's private folder: an older game made it open to look into.
    if ((info.st_mode & 077) != 0) ::fchmod(fd, 0700);
    return fd;
  }

  // The folder of the start's lock, open (the caller closes it), with its path in `folder`; -1 when there is none
  // of this user's own, with the reason in `why`.
  static int place(std::string& folder, std::string& why) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
      if (int fd = inRuntimeFolder(runtime, folder, why); fd >= 0) return fd;
      log("Folders: the start's lock is not taken in the runtime folder: %s", why.c_str());
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string vardle = xdg && xdg[0] == '/'
                                   ? appendingPathComponent(xdg, "vardle")
                                   : appendingPathComponent(home && home[0] ? home : "/tmp", ".local/share/vardle");
    return inDataHome(vardle, folder, why);
  }

  // Where the runtime folder cannot serve: a private folder made for the lock in the data home's "vardle"
  // (kPrivateFolder, mode 0700), which may be open to the user's group (0775). Only a folder of this user's own
  // that no one else may enter is used, never through a link, and it is never changed to be one: what stands in
  // its place otherwise is left as it is, and the start goes on without its lock. A descriptor of it, or -1 with
  // the reason in `why`.
  static int inDataHome(const std::string& vardle, std::string& folder, std::string& why) {
    createDirectories(vardle);
    const int parent = ::open(vardle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0) {
      std::string kind = notAFile(vardle);
      why = vardle + " is " + (kind.empty() || kind == "a folder" ? "not a folder that can be opened" : kind);
      return -1;
    }
    folder = appendingPathComponent(vardle, kPrivateFolder);
    if (::mkdirat(parent, kPrivateFolder, 0700) != 0 && errno != EEXIST) {
      why = folder + " cannot be made (" + std::strerror(errno) + ")";
      ::close(parent);
      return -1;
    }
    const int fd = ::openat(parent, kPrivateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ownFolder(fd, true)) {
      ::close(parent);
      return fd;
    }
    struct stat info {};
    std::string kind = ::fstatat(parent, kPrivateFolder, &info, AT_SYMLINK_NOFOLLOW) == 0 ? entryKind(info.st_mode) : "";
    why = folder + " is " + (kind.empty() || kind == "a folder" ? "not a private folder of this user's own" : kind);
    ::close(parent);
    if (fd >= 0) ::close(fd);
    return -1;
  }

  LockFile lock_;  // let go at the end of the start's look
};

}  // namespace os
