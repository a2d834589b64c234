#pragma once
// How the game data reaches its sealed configuration files. The default store reads and writes them with
// SecureConfig in the documents folder; save storage may put its own in place, and tests put in failing ones.

#include <functional>
#include <string>

#include "os/foundation/Value.h"

class SecureConfigStore {
 public:
  virtual ~SecureConfigStore() = default;
  // The dictionary of the sealed file, or a null value when it is missing or fails its check.
  virtual os::Value readConfig(const std::string& fileName) = 0;
  // Seals and writes the file atomically; answers whether it was written.
  virtual bool writeConfig(const os::Value& dictionary, const std::string& fileName) = 0;
  // Removes the file now; answers whether no such file is left.
  virtual bool removeConfig(const std::string& fileName) = 0;
  // A removal that no caller waits for: the documents store hands it to the file writer, after every save of the
  // file handed before it, and `removed` is told on the main queue, once the removal is made, whether no such file
  // is left. By default, removeConfig now, `removed` told at once.
  virtual void handRemoval(const std::string& fileName, std::function<void(bool removed)> removed) {
    const bool gone = removeConfig(fileName);
    if (removed) removed(gone);
  }
  // A save of the file that no caller waits for: the documents store seals it now and hands it to the file writer
  // (os/foundation/FileWriter.h), which writes it on its own thread, after every file handed before; a removal
  // (removeConfig) of the documents store is handed in the same order. Answers false where nothing could be handed
  // (the dictionary cannot be sealed; for a store that writes at once, the write failed), and then `failed` is not
  // called. Where the write fails later, `failed` is called on the main queue. By default, writeConfig at once.
  virtual bool handConfig(const os::Value& dictionary, const std::string& fileName, std::function<void()> failed) {
    (void)failed;
    return writeConfig(dictionary, fileName);
  }

  // The store in use (never null): the one set last, or the documents-folder store.
  static SecureConfigStore* shared();
  // nullptr returns to the documents-folder store. The store is not owned.
  static void setShared(SecureConfigStore* store);
};
