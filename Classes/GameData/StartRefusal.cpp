#include "Classes/GameData/StartRefusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Classes/GameData/Database.h"
#include "os/foundation/Assert.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/Paths.h"

namespace start_refusal {

namespace {

// The saved games in use by another program; or not to be opened now, for a reason the player may look into.
constexpr const char* kInUse = "save_notice_in_use";
constexpr const char* kCannotOpen = "save_notice_cannot_open";

// What the system answers now to an open of the file, read only (no change, no wait on a pipe): errno, or 0.
int openError(const std::string& path) {
  os::FolderEntry entry(path, os::FolderEntry::Use::Read);
  if (!entry.reachable()) return errno != 0 ? errno : ENOENT;
  const int fd = ::openat(entry.folder(), entry.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace

std::optional<Refusal> folderLost() {
  if (os::dataFolderStillHeld()) return std::nullopt;
  return Refusal{kInUse,
                 "users.db is not opened: the data folder's lock was lost since the start took it (the folder moved, "
                 "replaced or removed, or its lock file removed or replaced)"};
}

Refusal usersDatabaseRefused(const std::string& path, const std::string& sqliteText) {
  if (std::optional<Refusal> lost = folderLost()) return *lost;
  const int error = openError(path);
  std::string cause = "users.db cannot be opened (" + sqliteText;
  if (error != 0) cause += std::string(": ") + std::strerror(error);
  cause += ")";
  // A file another process holds in a way the system enforces.
  const bool held = error == EBUSY || error == ETXTBSY || error == EAGAIN;
  return {held ? kInUse : kCannotOpen, cause};
}

std::optional<Refusal> openBundleDatabase(const std::string& path, int flags, sqlite3** db) {
  // An empty path would open a private temporary database: a missing resource fails like a missing file.
  if (!path.empty() && sqlite3_open_v2(path.c_str(), db, flags, nullptr) == SQLITE_OK) return std::nullopt;
  const std::string text = path.empty() ? "unable to open database file" : sql::message(*db);
  const int error = path.empty() ? ENOENT : *db ? sqlite3_system_errno(*db) : ENOMEM;
  sqlite3_close(*db);
  *db = nullptr;
  if (!outOfResources(error)) {
    os::assertionFailed(os::format("Failed to open levels database with message '%s'.", text.c_str()), __FILE__,
                        __LINE__);
    return std::nullopt;
  }
  return Refusal{kCannotOpen, "the game's " + os::lastPathComponent(path) + " cannot be opened (" + text + ": " +
                                  std::strerror(error) + ")"};
}

}  // namespace start_refusal
