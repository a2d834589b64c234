#pragma once
// The base of the save storage: a small asynchronous store that keeps each file sealed (StorageSecure) under the
// name "vdms_" + the caller's file name in one root folder, the documents folder. File work runs on the global
// work queue; every completion block runs on the main queue (a missing block is simply not called). When two
// versions of a file meet, the delegate merges them, always on the main thread.
//
// "URLs" are file paths. Subclasses change where files lie (getFileURL) and how they are read and written
// (loadFileAtURL, saveFileAtURL); the name-level operations go through those.

#include <string>

#include "Classes/Storage/StorageDelegate.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/Object.h"

class LocalStorage : public os::Object {
 public:
  static constexpr const char* kStoragePrefix = "vdms_";
  // The files of the data folder it keeps: the save files, "vdms_" and the caller's name (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{"vdms_*"}};

  // A new autoreleased store.
  static LocalStorage* storageWithDelegate(StorageDelegate* delegate);
  virtual bool initWithDelegate(StorageDelegate* delegate);

  static std::string fileNameToStorageName(const std::string& fileName);
  // Without a leading "vdms_" (a name without it comes back unchanged).
  static std::string storageNameToFileName(const std::string& storageName);
  virtual std::string getFileURL(const std::string& storageName);
  static bool isStorageFileWithURL(const std::string& url);
  bool fileNameExists(const std::string& fileName);
  bool storageNameExists(const std::string& storageName);
  static bool fileExistAtURL(const std::string& url);

  // Reads and unseals (nothing for a missing or damaged file).
  virtual void loadFileAtURL(const std::string& url, storage::DataBlock block);
  // Seals and writes atomically; the block gets a copy of the plain data when it was written, else nothing.
  virtual void saveFileAtURL(const std::string& url, const storage::Data& data, storage::DataBlock block);
  void loadFile(const std::string& fileName, storage::DataBlock block);
  void saveFile(const std::string& fileName, const storage::Data& data, storage::DataBlock block);
  // Removes the file; the block gets whether there was one.
  virtual void deleteFile(const std::string& fileName, storage::BoolBlock block);
  // Removes every "vdms_" file of the local documents folder, nothing else; YES when all went (or none was there).
  void deleteAllFileWithBlock(storage::BoolBlock block);
  // Takes a plain file into the store, merged with the stored copy; the source is removed only once the stored
  // copy was written. The block gets whether the source was removed (YES at once for a file already stored).
  void moveFileToStorage(const std::string& url, storage::BoolBlock block);

  StorageDelegate* delegate() const { return delegate_; }
  void setDelegate(StorageDelegate* delegate) { delegate_ = delegate; }
  const std::string& localRoot() const { return localRoot_; }

 protected:
  // The delegate's merge (main thread); the current data without a delegate.
  storage::Data merge(const std::string& url, const storage::Data& current, const storage::Data& other);
  // Runs `work` on the global queue, then `then` on the main queue, holding a reference meanwhile.
  void background(std::function<void()> work, std::function<void()> then);
  // Calls a block, if any, on the main queue.
  static void reply(storage::DataBlock block, const storage::Data& data);
  static void reply(storage::BoolBlock block, bool success);

  StorageDelegate* delegate_ = nullptr;
  std::string localRoot_;
};
