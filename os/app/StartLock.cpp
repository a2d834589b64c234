/*
 * Takes the start's lock in the constructor: it finds a folder for the lock, waits for the lock at
 * most kWait seconds, and logs whatever stands in the way. It goes on in every case and closes the
 * folder's descriptor once the lock is taken or given up.
 */
#include "os/app/StartLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"

namespace os {

OneStartAtATime::OneStartAtATime() {
  LockFile::Options options;
  options.keepAside = true;
  options.tellKeptAside = false;
  options.lockFolder = false;  // the place may be one of the game's folders, whose own lock comes next
  options.waitSeconds = kWait;
  options.endOnQuit = true;  // the game ends then (App::main)
  options.who = "Folders";
  std::string folder;
  std::string why;
  const int fd = place(folder, why);
  if (fd < 0) {
    log("Folders: no folder of this user's own for the start's lock (%s); going on", why.c_str());
    return;
  }
  std::string reason;
  switch (lock_.takeIn(fd, folder, kLockName, options, reason)) {
    case LockFile::Result::Taken:
      break;
    case LockFile::Result::Busy:
      // A Busy result after a quit request means the request cut the wait short, not that kWait
      // ran out, so the lock's own reason is logged instead of the timeout.
      if (quitRequested()) {
        log("Folders: %s", reason.c_str());
        break;
      }
      log("Folders: another game has been taking its folders for %.0f s; going on", kWait);
      break;
    case LockFile::Result::Unavailable:
      log("Folders: the start's lock %s; going on", reason.c_str());
      break;
  }
  ::close(fd);
}

}  // namespace os
