/*
 * Maps DocumentStorage's files into the Documents folder of the cloud container when
 * os::CloudContainer reports a root, and otherwise to LocalStorage's path. The move and copy walks
 * work in two stages. First a background pass lists the matching files. Then each file is handled
 * in turn through chained asynchronous load and save callbacks, each callback calling the Impl
 * again with the next index. Shared vectors carry the file list, and for a move the list of
 * written files, across the callbacks. The caller's block runs once the index passes the end.
 */
#include "Classes/Storage/iCloudStorage.h"

#include <memory>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"

using storage::Data;
using Files = std::shared_ptr<std::vector<std::string>>;

iCloudStorage* iCloudStorage::storageWithDelegate(StorageDelegate* delegate) {
  return os::create<iCloudStorage>([&](iCloudStorage* s) { return s->initWithDelegate(delegate); });
}

bool iCloudStorage::initWithDelegate(StorageDelegate* delegate) {
  if (!DocumentStorage::initWithDelegate(delegate)) return false;
  // The move starts here with no completion block and finishes asynchronously after init has
  // returned.
  moveLocalToiCloud(nullptr);
  return true;
}

std::string iCloudStorage::iCloudRoot() {
  // The root is cached once it is found. While it is empty, every call asks the container again
  // and requests a synchronise.
  if (iCloudRoot_.empty()) {
    iCloudRoot_ = os::CloudContainer::root();
    os::CloudContainer::synchronize();
  }
  return iCloudRoot_;
}

std::string iCloudStorage::getiCloudFileURL(const std::string& storageName) {
  std::string root = iCloudRoot();
  // Without a container the same storage name resolves to the local file, so getFileURL and every
  // load and save stay local.
  if (root.empty()) return LocalStorage::getFileURL(storageName);
  return os::appendingPathComponent(os::appendingPathComponent(root, "Documents"), storageName);
}

std::string iCloudStorage::getFileURL(const std::string& storageName) { return getiCloudFileURL(storageName); }

void iCloudStorage::moveLocalToiCloud(std::function<void()> block) {
  if (!iCloudSupported()) {
    // The block is still dispatched to the main queue, so callers are answered asynchronously
    // whether or not there is a container.
    if (block) os::dispatchMain(std::move(block));
    return;
  }
  auto files = std::make_shared<std::vector<std::string>>();
  background(
      [root = localRoot_, files] {
        for (const os::CloudContainer::Entry& entry : os::CloudContainer::list(root)) {
          // A regular file itself, never looked at through a link.
          if (!isStorageFileWithURL(entry.path) || !os::notAFile(entry.path).empty()) continue;
          os::log("Found local To iCloud file: %s", entry.path.c_str());
          files->push_back(entry.path);
        }
      },
      [this, files, block = std::move(block)]() mutable {
        moveLocalToiCloudImpl(files, 0, std::make_shared<std::vector<std::string>>(), std::move(block));
      });
}

void iCloudStorage::moveLocalToiCloudImpl(Files files, size_t index, Files written, std::function<void()> block) {
  if (index >= files->size()) {
    // Only the files whose container copy was written go; the others stay for a later start.
    background(
        [written] {
          for (const std::string& path : *written) {
            if (os::removeFile(path)) os::log("Moved %s to iCloud", path.c_str());
          }
        },
        [files, written, block = std::move(block)] {
          // The list is cleared before the block so the shared vector holds no names once the walk
          // is over.
          files->clear();
          if (block) block();
        });
    return;
  }
  std::string local = (*files)[index];
  std::string name = os::lastPathComponent(local);
  // The delegate sees the name without the storage prefix. A refused file never enters `written`,
  // so it is neither copied nor removed.
  if (delegate() && !delegate()->storageShouldMoveFile(this, storageNameToFileName(name))) {
    os::log("%s does not belong in this container: left in the documents folder", local.c_str());
    moveLocalToiCloudImpl(files, index + 1, written, std::move(block));
    return;
  }
  std::string cloud = getiCloudFileURL(name);
  loadFileAtURL(local, [this, files, index, written, local, cloud, block = std::move(block)](const Data& localData) mutable {
    // An unreadable local file is not added to `written`, so it stays and is tried again at a
    // later start.
    if (!localData) {
      os::log("Cannot read %s: left for a later start", local.c_str());
      moveLocalToiCloudImpl(files, index + 1, written, std::move(block));
      return;
    }
    loadFileAtURL(cloud, [this, files, index, written, local, cloud, localData,
                          block = std::move(block)](const Data& cloudData) mutable {
      // When the container already has a copy, the two are combined through merge (for statistics,
      // the smaller non-zero best move and the larger counter survive). Otherwise the local bytes
      // are written as they are.
      Data data = cloudData ? merge(cloud, localData, cloudData) : localData;
      saveFileAtURL(cloud, data, [this, files, index, written, local, block = std::move(block)](const Data& saved) mutable {
        // Only files whose container write succeeded are queued for removal at the end.
        if (saved) {
          written->push_back(local);
        } else {
          os::log("Cannot move %s to iCloud: left for a later start", local.c_str());
        }
        moveLocalToiCloudImpl(files, index + 1, written, std::move(block));
      });
    });
  });
}

void iCloudStorage::copyiCloudToLocal() { copyiCloudToLocal(nullptr); }

void iCloudStorage::copyiCloudToLocal(std::function<void()> block) {
  if (!iCloudSupported()) {
    if (block) os::dispatchMain(std::move(block));
    return;
  }
  auto files = std::make_shared<std::vector<std::string>>();
  background(
      [folder = os::CloudContainer::documentsDirectory(), files] {
        for (const os::CloudContainer::Entry& entry : os::CloudContainer::list(folder)) {
          // Hidden container entries are skipped.
          if (entry.hidden || !isStorageFileWithURL(entry.path)) continue;
          os::log("Found iCloud file: %s", entry.path.c_str());
          files->push_back(entry.path);
        }
      },
      [this, files, block = std::move(block)]() mutable { copyiCloudToLocalImpl(files, 0, std::move(block)); });
}

void iCloudStorage::copyiCloudToLocalImpl(Files files, size_t index, std::function<void()> block) {
  if (index >= files->size()) {
    files->clear();
    if (block) block();
    return;
  }
  std::string cloud = (*files)[index];
  // The local name is the container file's last component, so the storage prefix is kept.
  std::string local = os::appendingPathComponent(localRoot_, os::lastPathComponent(cloud));
  loadFileAtURL(cloud, [this, files, index, local, block = std::move(block)](const Data& data) mutable {
    // A container file that does not load leaves its local copy untouched.
    if (!data) {
      copyiCloudToLocalImpl(files, index + 1, std::move(block));
      return;
    }
    // Sealed and written over the local file atomically: the old local copy stays until the new one is in place.
    LocalStorage::saveFileAtURL(local, data, [this, files, index, local, block = std::move(block)](const Data& saved) mutable {
      // A failed local write is only logged; the walk goes on with the next file.
      if (!saved) os::log("Cannot copy %s from iCloud", local.c_str());
      copyiCloudToLocalImpl(files, index + 1, std::move(block));
    });
  });
}
