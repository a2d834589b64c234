/*
 * Seals save bytes by putting the 16-byte MD5 digest of the plain bytes in front of those bytes
 * encrypted under the deployment's save key. Unsealing decrypts everything after the digest and
 * accepts the result only when its digest matches the stored one. keepAsideIfDamaged uses that
 * same check to decide that a file is damaged. It remembers, for the rest of the run, each
 * path-and-content pair that the container could not keep aside, so that pair is only logged when
 * found again.
 */
#include "Classes/Storage/StorageSecure.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"

namespace {

constexpr uint64_t kSaveKeyLength = 32;

// Sealing and unsealing both pass through here so they share one key: the key text's bytes, cut to
// at most kSaveKeyLength. `decrypt` picks the direction.
std::optional<StorageSecure::Bytes> crypt(const std::optional<StorageSecure::Bytes>& data, bool decrypt) {
  const std::string& key = Deployment::saveKeyText();
  return SecureConfig::makeCryptedVersionWithData(data, reinterpret_cast<const uint8_t*>(key.data()),
                                                  std::min<uint64_t>(key.size(), kSaveKeyLength), decrypt);
}

}  // namespace

StorageSecure::Bytes StorageSecure::encodeWithData(const Bytes& data) {
  os::Md5Digest digest = os::md5(data);
  Bytes sealed(digest.begin(), digest.end());
  // When encryption gives nothing, the sealed form is the 16 digest bytes alone, which
  // decodeWithData rejects by its length check.
  if (std::optional<Bytes> cipher = crypt(data, false)) sealed.insert(sealed.end(), cipher->begin(), cipher->end());
  return sealed;
}

std::optional<StorageSecure::Bytes> StorageSecure::decodeWithData(const std::optional<Bytes>& data) {
  // 17 is the 16 digest bytes plus at least one cipher byte, so a bare 16-byte digest unseals to
  // nothing.
  if (!data || data->size() < 17) return std::nullopt;
  std::optional<Bytes> plain = crypt(Bytes(data->begin() + 16, data->end()), true);
  if (!plain) return std::nullopt;
  os::Md5Digest digest = os::md5(*plain);
  // A changed byte or a different key shows up here, as a mismatch between the digest of the
  // decrypted bytes and the first 16 stored bytes.
  if (!std::equal(digest.begin(), digest.end(), data->begin())) return std::nullopt;
  return plain;
}

bool StorageSecure::keepAsideIfDamaged(const std::string& path, const Bytes& sealed) {
  if (sealed.empty() || decodeWithData(sealed)) return false;
  // The same damaged file found again, as it was when it could not be kept aside: tried and told once a run (it is
  // read again by every load and save until it is saved over).
  static std::mutex mutex;
  static std::set<std::pair<std::string, os::Md5Digest>> notKept;
  // The pair is keyed by the digest of the sealed bytes, so a file at the same path whose damaged
  // content has changed is tried again.
  const std::pair<std::string, os::Md5Digest> found{path, os::md5(sealed)};
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the lookup and the insert hold the lock; keepAsideDamaged runs outside it.
    if (notKept.contains(found)) {
      os::log("Save file %s is still damaged; it could not be kept aside", path.c_str());
      return false;
    }
  }
  std::string aside = os::CloudContainer::keepAsideDamaged(path, sealed);
  // Only failed attempts are recorded; a file that was kept aside is not tracked here.
  if (aside.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    notKept.insert(found);
  }
  os::log("Save file %s is damaged (its seal fails)%s", path.c_str(),
          aside.empty() ? "; it could not be kept aside" : ("; kept as " + os::lastPathComponent(aside)).c_str());
  return !aside.empty();
}
