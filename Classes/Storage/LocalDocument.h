#pragma once
// One stored blob as a document of the cloud container: opened (read with its generation and conflict state),
// saved (written based on the generation it was opened at, creating or overwriting) and closed. On disk it holds
// zero bytes for empty data, otherwise the sealed data. A document lives for one operation; its completions run
// on the main queue, its file work on the global queue.

#include <functional>
#include <string>

#include "Classes/Storage/StorageDelegate.h"
#include "os/foundation/Object.h"
#include "os/services/cloud/CloudContainer.h"

class LocalDocument : public os::Object {
 public:
  static LocalDocument* docWithFileURL(const std::string& url);
  static LocalDocument* docWithFileURL(const std::string& url, const storage::Data& data);
  bool initWithFileURL(const std::string& url, const storage::Data& data);

  // The bytes to write: nothing for empty (or no) data, else the sealed data.
  storage::Bytes contentsForType() const;
  // Takes the bytes read: zero bytes are empty data; damaged bytes give no data. Always succeeds.
  bool loadFromContents(const storage::Bytes& contents);

  const storage::Data& data() const { return data_; }
  void setData(const storage::Data& data) { data_ = data; }
  const std::string& fileURL() const { return url_; }
  bool inConflict() const { return inConflict_; }
  // Whether the open found a damaged document in its place (a seal that fails, too large, or no file at all): kept
  // aside where it could be, and read as missing.
  bool foundDamaged() const { return foundDamaged_; }

  // Reads the document; the completion gets false when it does not exist or cannot be read.
  void openWithCompletionHandler(std::function<void(bool success)> completion);
  // Writes the document; afterwards its conflict state is read again.
  void saveToURL(const std::string& url, os::CloudContainer::SaveMode mode,
                 std::function<void(bool success)> completion);
  void closeWithCompletionHandler(std::function<void()> completion);

 private:
  std::string url_;
  storage::Data data_;
  int64_t generation_ = 0;
  bool inConflict_ = false;
  bool foundDamaged_ = false;
};
