#pragma once
// The storage that save storage uses: the document store of DocumentStorage placed in the Documents folder of the
// player's cloud container when there is one (os::CloudContainer), and in the local documents folder otherwise.
// At creation, with a container, the save files written locally that the delegate says belong there are moved into
// it, each merged with the container's copy; a local file goes only once its container copy was written.

#include <functional>
#include <string>
#include <vector>

#include "Classes/Storage/DocumentStorage.h"

class iCloudStorage : public DocumentStorage {
 public:
  static iCloudStorage* storageWithDelegate(StorageDelegate* delegate);
  bool initWithDelegate(StorageDelegate* delegate) override;

  // The container's root ("" without one); asks the key-value store to synchronise while there is none.
  std::string iCloudRoot();
  bool iCloudSupported() { return !iCloudRoot().empty(); }
  // <container>/Documents/<name>, or the local file without a container.
  std::string getiCloudFileURL(const std::string& storageName);
  std::string getFileURL(const std::string& storageName) override;

  // Moves every local "vdms_" file into the container (merged with its copy there); the block runs on the main
  // queue when done. Without a container the local files stay.
  void moveLocalToiCloud(std::function<void()> block);
  // Copies every container file to the local folder (written atomically, never removed first; nothing for a
  // file that does not load). The game does not use it.
  void copyiCloudToLocal();
  void copyiCloudToLocal(std::function<void()> block);

 private:
  void moveLocalToiCloudImpl(std::shared_ptr<std::vector<std::string>> files, size_t index,
                             std::shared_ptr<std::vector<std::string>> written, std::function<void()> block);
  void copyiCloudToLocalImpl(std::shared_ptr<std::vector<std::string>> files, size_t index,
                             std::function<void()> block);

  std::string iCloudRoot_;
};
