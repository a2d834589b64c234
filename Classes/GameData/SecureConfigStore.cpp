/*
 * The default store, which forwards reads and writes to SecureConfig and orders removals behind
 * the saves handed to os::FileWriter. Callbacks from the writer's thread are re-posted to the main
 * queue. shared() answers whichever store setShared put in place, falling back to this one.
 */
#include "Classes/GameData/SecureConfigStore.h"

#include <atomic>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"

namespace {

class DocumentsStore : public SecureConfigStore {
 public:
  os::Value readConfig(const std::string& fileName) override { return SecureConfig::readConfig(fileName); }
  bool writeConfig(const os::Value& dictionary, const std::string& fileName) override {
    return SecureConfig::writeConfig(dictionary, fileName);
  }
  // After every save of the file handed before it, which could otherwise land over the removal.
  bool removeConfig(const std::string& fileName) override {
    const std::string path = os::documentsPath(fileName);
    if (os::FileWriter::pending(path)) os::FileWriter::settle();
    if (os::fileExists(path)) os::removeFile(path);
    return !os::fileExists(path);
  }
  void handRemoval(const std::string& fileName, std::function<void(bool removed)> removed) override {
    os::FileWriter::remove(os::documentsPath(fileName), [removed = std::move(removed)](bool gone) {
      // The writer calls back on its own thread; the hop to the main queue keeps the handRemoval
      // contract, and a null `removed` is skipped.
      if (removed) os::dispatchMain([removed, gone] { removed(gone); });
    });
  }
  bool handConfig(const os::Value& dictionary, const std::string& fileName, std::function<void()> failed) override {
    return SecureConfig::handConfig(dictionary, fileName, [failed = std::move(failed)](bool written) {
      // Only a failed write reaches the caller, and a null `failed` posts nothing.
      if (!written && failed) os::dispatchMain(failed);
    });
  }
};

DocumentsStore documentsStore;
// Null stands for the documents store; atomic so a store set on one thread is seen by shared() on
// another.
std::atomic<SecureConfigStore*> currentStore{nullptr};

}  // namespace

SecureConfigStore* SecureConfigStore::shared() {
  SecureConfigStore* store = currentStore.load();
  return store ? store : &documentsStore;
}

void SecureConfigStore::setShared(SecureConfigStore* store) { currentStore.store(store); }
