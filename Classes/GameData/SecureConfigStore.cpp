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
  // After every write of the file handed before it: no earlier save lands over the removal.
  bool removeConfig(const std::string& fileName) override {
    std::string path = os::documentsPath(fileName);
    os::FileWriter::remove(path);
    return true;
  }
  bool handConfig(const os::Value& dictionary, const std::string& fileName, std::function<void()> failed) override {
    return SecureConfig::handConfig(dictionary, fileName, [failed = std::move(failed)](bool written) {
      if (!written && failed) os::dispatchMain(failed);
    });
  }
};

DocumentsStore documentsStore;
std::atomic<SecureConfigStore*> currentStore{nullptr};

}  // namespace

SecureConfigStore* SecureConfigStore::shared() {
  SecureConfigStore* store = currentStore.load();
  return store ? store : &documentsStore;
}

void SecureConfigStore::setShared(SecureConfigStore* store) { currentStore.store(store); }
