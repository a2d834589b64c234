/*
 * Implements the base save store, which keeps the caller's files sealed under "vdms_" names in the
 * documents folder. Each load, save, delete and bulk delete is split by background(): a file step
 * runs on the global work queue, then a completion step runs on the main queue. The two steps
 * share a heap cell that the file step fills and the main step reads. moveFileToStorage chains
 * these calls: read the source, then save it (merging with any stored copy through the delegate on
 * the main thread), then remove the source.
 */
#include "Classes/Storage/LocalStorage.h"

#include <memory>

#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/cloud/CloudContainer.h"

using storage::BoolBlock;
using storage::Bytes;
using storage::Data;
using storage::DataBlock;

LocalStorage* LocalStorage::storageWithDelegate(StorageDelegate* delegate) {
  return os::create<LocalStorage>([&](LocalStorage* s) { return s->initWithDelegate(delegate); });
}

bool LocalStorage::initWithDelegate(StorageDelegate* delegate) {
  delegate_ = delegate;
  localRoot_ = os::documentsDirectory();
  return true;
}

std::string LocalStorage::fileNameToStorageName(const std::string& fileName) { return kStoragePrefix + fileName; }

std::string LocalStorage::storageNameToFileName(const std::string& storageName) {
  // Strips exactly the prefix's length: "vdms_stats" gives "stats", while "stats" comes back
  // unchanged.
  return storageName.starts_with(kStoragePrefix) ? storageName.substr(std::char_traits<char>::length(kStoragePrefix))
                                                 : storageName;
}

std::string LocalStorage::getFileURL(const std::string& storageName) {
  return os::appendingPathComponent(localRoot_, storageName);
}

bool LocalStorage::isStorageFileWithURL(const std::string& url) {
  // A damaged save kept aside is no save file: never loaded, moved or copied again.
  std::string name = os::lastPathComponent(url);
  // A path counts only by its last component, so the folder it lies in plays no part.
  return name.starts_with(kStoragePrefix) && !os::CloudContainer::isKeptAside(name);
}

bool LocalStorage::fileNameExists(const std::string& fileName) {
  return storageNameExists(fileNameToStorageName(fileName));
}

bool LocalStorage::storageNameExists(const std::string& storageName) {
  return fileExistAtURL(os::appendingPathComponent(localRoot_, storageName));
}

bool LocalStorage::fileExistAtURL(const std::string& url) { return os::isRegularFile(url); }

Data LocalStorage::merge(const std::string& url, const Data& current, const Data& other) {
  // With no delegate the other version is dropped and the current one wins.
  if (!delegate_) return current;
  // The delegate sees the caller-level name: a URL ending in "vdms_stats" is passed as "stats".
  return delegate_->storage(this, storageNameToFileName(os::lastPathComponent(url)), current, other);
}

void LocalStorage::background(std::function<void()> work, std::function<void()> then) {
  // The storage lives until `then` has run, or until the blocks carrying it are dropped unrun.
  os::WorkQueue::global().post([self = os::Ref<LocalStorage>(this), work = std::move(work), then = std::move(then)]() mutable {
    // The Ref captured with the work keeps the store alive while its file work runs.
    work();
    // The Ref moves into the main-queue block, so the store stays referenced until `then` has
    // finished.
    os::dispatchMain([self = std::move(self), then = std::move(then)] { then(); });
  });
}

void LocalStorage::reply(DataBlock block, const Data& data) {
  // The data is captured by copy, so the caller's value may go away before the block runs.
  if (block) os::dispatchMain([block = std::move(block), data] { block(data); });
}

void LocalStorage::reply(BoolBlock block, bool success) {
  if (block) os::dispatchMain([block = std::move(block), success] { block(success); });
}

void LocalStorage::loadFileAtURL(const std::string& url, DataBlock block) {
  // The file step writes this cell on the global queue and the main step reads it afterwards; the
  // dispatch between them orders the two accesses.
  auto result = std::make_shared<Data>();
  background(
      [url, result] {
        os::CloudContainer::Document document;
        // A failed read, or a file that keepAsideIfDamaged reports as damaged, leaves the cell
        // empty, so the block gets no data.
        if (os::CloudContainer::read(url, document) && !StorageSecure::keepAsideIfDamaged(url, document.bytes)) {
          *result = StorageSecure::decodeWithData(std::move(document.bytes));
        }
      },
      [block = std::move(block), result] {
        if (block) block(*result);
      });
}

void LocalStorage::saveFileAtURL(const std::string& url, const Data& data, DataBlock block) {
  auto result = std::make_shared<Data>();
  background(
      [url, data, result] {
        // Empty data writes nothing and leaves the cell empty, which the block sees as a failed
        // save.
        if (!data) return;
        os::CloudContainer::Document stored;
        // This read supplies the generation the write is based on, and whether the write creates
        // or overwrites.
        os::CloudContainer::read(url, stored);
        bool written = os::CloudContainer::write(
            url, StorageSecure::encodeWithData(*data), stored.generation,
            stored.exists ? os::CloudContainer::SaveMode::Overwrite : os::CloudContainer::SaveMode::Create);
        // The cell is filled only after a successful write, so an empty result in the block means
        // nothing was written.
        if (written) *result = data;
      },
      [block = std::move(block), result] {
        if (block) block(*result);
      });
}

void LocalStorage::loadFile(const std::string& fileName, DataBlock block) {
  loadFileAtURL(getFileURL(fileNameToStorageName(fileName)), std::move(block));
}

void LocalStorage::saveFile(const std::string& fileName, const Data& data, DataBlock block) {
  saveFileAtURL(getFileURL(fileNameToStorageName(fileName)), data, std::move(block));
}

void LocalStorage::deleteFile(const std::string& fileName, BoolBlock block) {
  std::string url = getFileURL(fileNameToStorageName(fileName));
  auto removed = std::make_shared<bool>(false);
  // Stays false unless the remove reports success.
  background([url, removed] { *removed = os::CloudContainer::remove(url); },
             [block = std::move(block), removed] {
               if (block) block(*removed);
             });
}

void LocalStorage::deleteAllFileWithBlock(BoolBlock block) {
  // Starts true, so a folder with no "vdms_" files answers true.
  auto all = std::make_shared<bool>(true);
  background(
      [root = localRoot_, all] {
        for (const os::CloudContainer::Entry& entry : os::CloudContainer::list(root)) {
          // The remove is evaluated before `*all`, so every storage file is still tried after an
          // earlier failure.
          if (isStorageFileWithURL(entry.path)) *all = os::CloudContainer::remove(entry.path) && *all;
        }
      },
      [block = std::move(block), all] {
        if (block) block(*all);
      });
}

void LocalStorage::moveFileToStorage(const std::string& url, BoolBlock block) {
  if (isStorageFileWithURL(url)) {
    // A file already in the store is not read, copied or removed.
    reply(std::move(block), true);
    return;
  }
  std::string name = os::lastPathComponent(url);
  // The source's own name gets the prefix, e.g. ".../stats" becomes localRoot_/"vdms_stats".
  std::string destination = os::appendingPathComponent(localRoot_, fileNameToStorageName(name));
  struct Move {
    Data source;
    bool destinationExists = false;
  };
  auto move = std::make_shared<Move>();
  background(
      [url, destination, move] {
        Bytes bytes;
        // A save file holds a few dozen KiB: a much larger one is not taken in (and left where it is).
        constexpr size_t kMaxSourceBytes = size_t{1} << 20;
        // The source stays empty when it cannot be read or is over 1 MiB, and the main step then
        // gives up.
        if (os::readFile(url, bytes, kMaxSourceBytes) == os::ReadStatus::Read) move->source = std::move(bytes);
        // Checked on the global queue; the main step uses it to choose between a plain save and
        // load, merge and save.
        move->destinationExists = fileExistAtURL(destination);
      },
      [this, url, destination, move, block = std::move(block)]() mutable {
        // No source bytes means nothing is written and the source is left in place.
        if (!move->source) {
          os::log("Cannot read %s: left where it is", url.c_str());
          if (block) block(false);
          return;
        }
        // Both paths below end here with the data that was written, or none when the save failed.
        auto finish = [this, url, destination, block = std::move(block)](const Data& written) mutable {
          if (!written) {
            os::log("Cannot store %s: left where it is", url.c_str());
            if (block) block(false);
            return;
          }
          auto removed = std::make_shared<bool>(false);
          // The source is removed only after the stored copy was written, so a failed save never
          // loses the source.
          background([url, removed] { *removed = os::removeFile(url); },
                     [url, destination, removed, block = std::move(block)] {
                       // A source that cannot be removed stays beside its stored copy: merging them again later
                       // is harmless, removing the stored copy could lose what it held before.
                       if (*removed) {
                         os::log("Moved %s to %s", url.c_str(), destination.c_str());
                       } else {
                         os::log("Cannot remove %s after storing it", url.c_str());
                       }
                       if (block) block(*removed);
                     });
        };
        if (!move->destinationExists) {
          // No stored copy exists, so the source is saved as it is, with no merge.
          saveFileAtURL(destination, move->source, std::move(finish));
          return;
        }
        loadFileAtURL(destination, [this, destination, move, finish = std::move(finish)](const Data& stored) mutable {
          // The source is passed as `current` and the stored copy as `other`, so without a
          // delegate the source wins.
          Data merged = merge(destination, move->source, stored);
          saveFileAtURL(destination, merged, std::move(finish));
        });
      });
}
