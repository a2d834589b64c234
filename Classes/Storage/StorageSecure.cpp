#include "Classes/Storage/StorageSecure.h"

#include <algorithm>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/CloudContainer.h"

namespace {

constexpr uint64_t kSaveKeyLength = 32;

std::optional<StorageSecure::Bytes> crypt(const std::optional<StorageSecure::Bytes>& data, bool decrypt) {
  const std::string& key = Deployment::saveKeyText();
  return SecureConfig::makeCryptedVersionWithData(data, reinterpret_cast<const uint8_t*>(key.data()),
                                                  std::min<uint64_t>(key.size(), kSaveKeyLength), decrypt);
}

}  // namespace

StorageSecure::Bytes StorageSecure::encodeWithData(const Bytes& data) {
  os::Md5Digest digest = os::md5(data);
  Bytes sealed(digest.begin(), digest.end());
  if (std::optional<Bytes> cipher = crypt(data, false)) sealed.insert(sealed.end(), cipher->begin(), cipher->end());
  return sealed;
}

std::optional<StorageSecure::Bytes> StorageSecure::decodeWithData(const std::optional<Bytes>& data) {
  if (!data || data->size() < 17) return std::nullopt;
  std::optional<Bytes> plain = crypt(Bytes(data->begin() + 16, data->end()), true);
  if (!plain) return std::nullopt;
  os::Md5Digest digest = os::md5(*plain);
  if (!std::equal(digest.begin(), digest.end(), data->begin())) return std::nullopt;
  return plain;
}

bool StorageSecure::keepAsideIfDamaged(const std::string& path, const Bytes& sealed) {
  if (sealed.empty() || decodeWithData(sealed)) return false;
  std::string aside = os::CloudContainer::keepAsideDamaged(path, sealed);
  os::log("Save file %s is damaged (its seal fails)%s", path.c_str(),
          aside.empty() ? "; it could not be kept aside" : ("; kept as " + os::lastPathComponent(aside)).c_str());
  return !aside.empty();
}
