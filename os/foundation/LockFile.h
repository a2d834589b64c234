#pragma once
// The lock of a folder the game takes: the data folder for the life of the process, the cloud container for the
// length of one operation, and the start's own lock that lets games take their folders one at a time.
//
// A lock is an exclusive flock on the folder itself (its open descriptor) and on a lock file of the game's own in
// it. The folder's flock is what keeps a second game out while the first runs, whatever happens to the file: a
// clean-up or a sync tool that removes dot files cannot let a second game in. The file is the mark other games
// look for (a data folder, a container) and holds the holder's process id.
//
// The lock file is reached from the folder's descriptor, never through a link and never waiting on a pipe, and is
// taken as the game's own only as a regular file with exactly one link at the moment it is taken: a hard link to
// a file elsewhere is not one (and is never written). A file of several names in its place has its name here
// removed (the file left whole under its other names: a backup's, or someone else's) and a lock file made, where
// no other taker can be using it (the taker asks for keepAside, or holds the folder's flock). Anything else in its
// place is kept aside (keepAside, logged) and a lock file made, where the taker asks for that (at start); else the
// lock cannot be had. After the flock the lock's path must still name the file held. A lock file that cannot be
// written is taken through a read-only descriptor (flock needs no more).
//
// stillHeld() looks again, cheaply (a few stats): the folder's path still names the folder held, and its lock's
// name the file held (device and inode). A name the file gains elsewhere once taken (a backup made with hard
// links: cp -al, rsync --link-dest) leaves the lock held.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace os {

class LockFile {
 public:
  enum class Result { Taken, Busy, Unavailable };

  struct Options {
    // Whatever stands in the lock's place (not a regular file of one link) is kept aside and the lock made anew.
    bool keepAside = false;
    // Whether a lock kept aside is recorded for the player to be told (KeptAside.h), as a damaged file of the
    // player's is; else it is only logged (a lock of the game's own, in no folder of the player's saved games).
    bool tellKeptAside = true;
    // The folder's own flock as well as the file's.
    bool lockFolder = true;
    // Writes "<pid>\n" into the lock file once taken.
    bool recordHolder = false;
    // How long a lock that another process holds is waited for (0: not at all), and whether a quit request ends
    // the wait at once.
    double waitSeconds = 0;
    bool endOnQuit = false;
    // Set by another thread, it ends the wait as a quit request does.
    const std::atomic<bool>* stop = nullptr;
    // Names the taker in the log lines of a wait ("Cloud container").
    const char* who = "Lock";
  };

  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes the lock `name` in the folder at `folder` (made when missing). Busy: another process holds it (and the
  // wait, if any, ran out or was ended), with holder() the process id recorded in the file (0 when none can be
  // read) and `reason` the wait's end ("gave up waiting for the lock of <folder> ..."). Unavailable: no lock can be
  // had, with `reason` starting with the lock's path ("<path> is a folder, not a lock file, ...", "<path> cannot be
  // made (...)").
  Result take(const std::string& folder, const std::string& name, const Options& options, std::string& reason);
  // The same in a folder already open (the descriptor is duplicated; `folder` is its path).
  Result takeIn(int folderFd, const std::string& folder, const std::string& name, const Options& options,
                std::string& reason);

  bool held() const { return file_ >= 0; }
  bool stillHeld() const;
  // Lets the lock go (closing its descriptors).
  void release();

  int64_t holder() const { return holder_; }
  const std::string& path() const { return path_; }
  // The folder held: its descriptor (open while the lock is held; -1 when none) and its path as it was taken.
  int folder() const { return folder_; }
  const std::string& folderPath() const { return folderPath_; }
  // The folder held (device and inode), for a taker that must not take one folder twice.
  dev_t folderDevice() const { return folderDevice_; }
  ino_t folderInode() const { return folderInode_; }

  // The process id that a lock file open at `fd` records ("<pid>\n"); 0 when it holds anything else.
  static int64_t recordedHolder(int fd);

 private:
  int folder_ = -1;
  int file_ = -1;
  std::string folderPath_;
  std::string name_;
  std::string path_;
  int64_t holder_ = 0;
  dev_t folderDevice_ = 0;
  ino_t folderInode_ = 0;
};

}  // namespace os
