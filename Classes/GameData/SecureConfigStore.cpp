#include "Classes/GameData/SecureConfigStore.h"

#include <atomic>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"

namespace {

class DocumentsStore : public SecureConfigStore {
 public:
  os::Value readConfig(const std::string& fileName) override { return SecureConfig::readConfig(fileName); }
  bool writeConfig(const os::Value& dictionary, const std::string& fileName) override {
    return SecureConfig::writeConfig(dictionary, fileName);
  }
  bool removeConfig(const std::string& fileName) override {
    std::string path = os::documentsPath(fileName);
    os::removeFile(path);
    return !os::fileExists(path);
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
