#pragma once
// The file store of LocalStorage with every file read and written as a document of the cloud container: each
// save merges the data being written with the document's stored content, and a document found in conflict is
// resolved by merging every other version into the current one through the delegate before its versions go.
//
// Operations on one file run one after another within the process (a queue per file on the main thread), so
// conflicts come only from other instances sharing the container. Every merge and every block runs on the main
// thread.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Classes/Storage/LocalStorage.h"
#include "os/services/cloud/CloudContainer.h"

class DocumentStorage : public LocalStorage {
 public:
  bool initWithDelegate(StorageDelegate* delegate) override;

  void loadFileAtURL(const std::string& url, storage::DataBlock block) override;
  // The block gets the data written (the merge), or nothing when the write failed.
  void saveFileAtURL(const std::string& url, const storage::Data& data, storage::DataBlock block) override;
  // Goes straight to the file system (with the document's versions), in the file's turn.
  void deleteFile(const std::string& fileName, storage::BoolBlock block) override;

  void fileSuccessAtURL(const std::string& url, const storage::Data& data, storage::DataBlock block);
  // Merges every other version of the file into its current content, writes the result and reports it.
  void conflictFileAtURL(const std::string& url, storage::DataBlock block);

  bool documentSupported() const { return documentSupported_; }
  // Whether a load since the last call found the file damaged: kept aside and read as missing, or, where it could not
  // be kept aside (every name a kept copy may take in use), read as nothing and left in place. Either way the player
  // is told that it is saved again from this device, and it is, at once. Main thread.
  bool takeDamaged(const std::string& fileName);

 private:
  using Versions = std::shared_ptr<std::deque<os::CloudContainer::Version>>;
  using Turn = std::function<void(std::function<void()> done)>;

  // Runs `turn` once every earlier operation on the same file has called its `done`.
  void runInTurn(const std::string& url, Turn turn);
  void turnDone(const std::string& url);
  void loadNow(const std::string& url, storage::DataBlock block);
  void saveNow(const std::string& url, const storage::Data& data, storage::DataBlock block, int round);
  void resolve(const std::string& url, storage::DataBlock block, bool forLoad, int round);
  void solveConflictAtURL(const std::string& url, const storage::Data& mergedSoFar, Versions pending,
                          std::vector<os::CloudContainer::Version> merged, storage::DataBlock block, bool forLoad,
                          int round);

  std::map<std::string, std::deque<Turn>> turns_;
  bool documentSupported_ = true;
  std::set<std::string> damaged_;  // file names, for takeDamaged
};
