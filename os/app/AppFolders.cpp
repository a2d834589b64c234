// The folders a start takes (App::takeFolders): the bundle checked to be the game's, the data folder and the cloud
// container's folder looked at, locked and looked at again, one start at a time.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/app/App.h"
#include "os/app/StartLock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/services/cloud/CloudContainer.h"

namespace os {

namespace {

std::vector<std::string>& launchResources() {
  static std::vector<std::string> names;
  return names;
}

// Why the folder is not the game's bundle, or "" when it is: its folder holds an Info.plist naming one and every
// file the launch shows. A missing or wrong folder, or a partial copy of one, would otherwise end the launch on the
// first resource it lacks.
std::string notBundleReason(const std::string& directory) {
  if (!fileExists(directory)) return "no such folder";
  if (!isDirectory(directory)) return "not a folder";
  std::string path = appendingPathComponent(directory, "Info.plist");
  if (!isRegularFile(path) || dictionaryWithContentsOfFile(path)["CFBundleIdentifier"].stringValue().empty()) {
    return "no Info.plist naming it";
  }
  for (const std::string& name : launchResources()) {
    if (!isRegularFile(appendingPathComponent(directory, name))) return "it lacks the launch art: no " + name;
  }
  return "";
}

// `path` is `folder` or lies inside it (both resolved).
bool isWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// The first folder below `folder` (at any depth, links not followed) that `found` accepts, or "". The walk is
// bounded: a folder of more entries than a game's folders ever hold is looked at only so far, and that is logged.
std::string folderBelow(const std::string& folder, const std::function<bool(const std::string&)>& found) {
  namespace fs = std::filesystem;
  constexpr int kMaxEntries = 100000;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
  int entries = 0;
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (++entries > kMaxEntries) {
      log("Folders: %s holds more than %d entries; only the first were looked at", folder.c_str(), kMaxEntries);
      break;
    }
    // A link first, from the entry itself: is_directory would look at what it leads to.
    if (walk->is_symlink(error) || !walk->is_directory(error)) continue;
    std::string path = walk->path().string();
    if (found(path)) return path;
  }
  return "";
}

using Kind = FolderRefusal::Kind;

// The cloud folder and a data folder that overlap: the terminal's line says which and what to do.
FolderRefusal overlap(const std::string& cloud, const std::string& data, const std::string& reason) {
  return {Kind::FoldersOverlap, 2, reason, cloud, data};
}

// The cloud container's folder is its own: it is not a data folder, neither this game's nor another's (in use or
// not), nor inside one, and it holds none. A container that shares a data folder's files mixes the two. Answers
// the refusal, or one of Kind::None.
FolderRefusal sharedCloudFolder(const std::string& cloud) {
  const std::string root = resolvedPath(cloud);
  const std::string data = resolvedPath(documentsDirectoryPath());
  std::string where;
  std::string dataFolder = data;
  int64_t holder = 0;
  auto another = [&holder] {
    return " of another game" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
  };
  if (root == data) {
    where = "is this game's data folder";
  } else if (isWithin(root, data)) {
    where = "is inside this game's data folder " + data;
  } else if (isWithin(data, root)) {
    where = "holds this game's data folder " + data;
  } else {
    // Another game's: the folder itself or one around it, or one inside it.
    for (std::string folder = root; !folder.empty(); folder = folder == "/" ? "" : deletingLastPathComponent(folder)) {
      if (!isDataFolder(folder, holder)) continue;
      where = (folder == root ? "is the data folder" : "is inside the data folder " + folder) + another();
      dataFolder = folder;
      break;
    }
    std::string inside;
    if (where.empty()) inside = folderBelow(root, [&holder](const std::string& f) { return isDataFolder(f, holder); });
    if (!inside.empty()) {
      where = "holds the data folder " + inside + another();
      dataFolder = inside;
    }
  }
  if (where.empty()) return {};
  const std::string shown = absolutePath(cloud);
  return overlap(shown, dataFolder,
                 "the cloud folder " + shown + " " + where +
                     "; give the cloud container a folder of its own with --cloud-dir");
}

// The data folder is apart from every cloud container, this game's (sharedCloudFolder) or another's, in use or
// not: it is none, lies inside none and holds none. A game writing its files into a container would take the
// container's documents for its own. Answers the refusal, or one of Kind::None.
FolderRefusal sharedDataFolder() {
  const std::string data = resolvedPath(documentsDirectoryPath());
  std::string where;
  std::string container;
  for (std::string folder = data; !folder.empty(); folder = folder == "/" ? "" : deletingLastPathComponent(folder)) {
    if (!CloudContainer::isContainer(folder)) continue;
    where = folder == data ? "is a cloud container" : "is inside the cloud container " + folder;
    container = folder;
    break;
  }
  if (where.empty()) {
    container = folderBelow(data, [](const std::string& f) { return CloudContainer::isContainer(f); });
    if (!container.empty()) where = "holds the cloud container " + container;
  }
  if (where.empty()) return {};
  return overlap(container, documentsDirectoryPath(),
                 "the data folder " + documentsDirectoryPath() + " " + where +
                     "; give this game a data folder of its own with --data-dir");
}

// Both folders apart from each other and from every other game's: the refusal, or one of Kind::None.
FolderRefusal sharedFolders() {
  std::string cloud = CloudContainer::root();
  FolderRefusal refusal = cloud.empty() ? FolderRefusal{} : sharedCloudFolder(cloud);
  return refusal.kind == Kind::None ? sharedDataFolder() : refusal;
}

}  // namespace

void App::setLaunchResources(std::vector<std::string> names) { launchResources() = std::move(names); }

namespace {

std::function<void()>& folderTakingHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void App::setFolderTakingHook(std::function<void()> hook) { folderTakingHook() = std::move(hook); }


int App::takeFolders(const AppOptions& options, std::string& refusal) {
  FolderRefusal refused;
  const int status = takeFolders(options, refused);
  refusal = refused.reason;
  return status;
}

int App::takeFolders(const AppOptions& options, FolderRefusal& refusal) {
  refusal = {};
  std::string bundle = bundleDirectory();
  if (std::string reason = notBundleReason(bundle); !reason.empty()) {
    if (!options.bundleDir.empty()) {
      refusal = {Kind::NotBundle, 2, "--bundle " + options.bundleDir + ": not the game's bundle (" + reason + ")",
                 absolutePath(options.bundleDir), ""};
      return refusal.status;
    }
    refusal = {Kind::NotBundle, 1,
               "no bundle at " + bundle + " (" + reason + "); name the game's bundle with --bundle DIR", bundle, ""};
    return refusal.status;
  }
  OneStartAtATime alone;
  refusal = sharedFolders();
  if (refusal.kind != Kind::None) return refusal.status;
  if (folderTakingHook()) folderTakingHook()();
  // What this start makes to mark its folders as taken, taken back when it ends at its second look: left there,
  // its marks would bar the game it found there from its next start.
  const std::string dataFolder = documentsDirectoryPath();
  const std::string dataLock = appendingPathComponent(dataFolder, kDataFolderLockName);
  const std::string cloudFolder = CloudContainer::root();
  const std::string cloudLock = appendingPathComponent(cloudFolder, CloudContainer::kLockName);
  const bool madeDataFolder = !fileExists(dataFolder);
  const bool madeDataLock = !isRegularFile(dataLock) || !notAFile(dataLock).empty();
  const bool madeCloudFolder = !cloudFolder.empty() && !fileExists(cloudFolder);
  const bool madeCloudLock = !cloudFolder.empty() && (!isRegularFile(cloudLock) || !notAFile(cloudLock).empty());
  int64_t holder = 0;
  std::string reason;
  switch (lockDocumentsDirectory(holder, &reason)) {
    case FolderLock::Taken:
      break;
    case FolderLock::Busy:
      refusal = {Kind::DataFolderInUse, 2,
                 "the data folder " + documentsDirectory() + " is in use by another game" +
                     (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                     "; end that one first, or give this one its own --data-dir",
                 documentsDirectoryPath(), ""};
      return refusal.status;
    case FolderLock::Unavailable:
      refusal = {Kind::DataFolderUnusable, 2,
                 "the data folder " + documentsDirectoryPath() + " cannot be used: " + reason +
                     "; give this game a folder it can lock with --data-dir",
                 documentsDirectoryPath(), ""};
      return refusal.status;
  }
  // The container is made now, not at its first use: a game started meanwhile on a folder inside it (or around
  // it) sees it at its own look.
  if (std::string cloud = CloudContainer::root(); !cloud.empty()) {
    if (!CloudContainer::prepare(reason)) CloudContainer::leaveOut(reason);
  }
  // Once the folders are made, every link to them leads somewhere, and any game that took overlapping folders
  // meanwhile has marked them: looked at again.
  refusal = sharedFolders();
  if (refusal.kind == Kind::None) return 0;
  // Only files and empty folders, and only what this start made (a lock file is no one else's while it holds it).
  // The data folder's lock within the folder held (removeFile), not whatever its path names by now.
  for (const auto& [made, lock] : {std::pair{madeCloudLock, cloudLock}, std::pair{madeDataLock, dataLock}}) {
    if (made && notAFile(lock).empty()) removeFile(lock);
  }
  for (const auto& [made, folder] : {std::pair{madeCloudFolder, cloudFolder}, std::pair{madeDataFolder, dataFolder}}) {
    if (made) ::rmdir(folder.c_str());
  }
  return refusal.status;
}

}  // namespace os
