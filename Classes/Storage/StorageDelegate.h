#pragma once
// What the save storage asks of its owner whenever two versions of a stored file meet: the plain data to keep.
// Also the data and block types that the storage classes share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class LocalStorage;

namespace storage {
using Bytes = std::vector<uint8_t>;
using Data = std::optional<Bytes>;  // nothing: missing, unreadable or damaged
using DataBlock = std::function<void(const Data& data)>;
using BoolBlock = std::function<void(bool success)>;
}  // namespace storage

class StorageDelegate {
 public:
  virtual ~StorageDelegate() = default;
  // Called on the main thread. `fileName` is without the storage prefix; either version may be missing.
  virtual storage::Data storage(LocalStorage* storage, const std::string& fileName, const storage::Data& current,
                                const storage::Data& other) = 0;
  // Called on the main thread when a save file of the local documents folder (`fileName` without the prefix) could
  // move into the cloud container: whether it belongs there. Every file does unless the owner says otherwise.
  virtual bool storageShouldMoveFile(LocalStorage* /*storage*/, const std::string& /*fileName*/) { return true; }
};
