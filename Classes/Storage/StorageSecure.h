#pragma once
// The seal of the save blobs (the statistics and multiplayer save files, the local player record): the MD5 digest
// of the plain bytes, followed by the plain bytes encrypted with AES-256 (ECB, PKCS#7 padding) under the save key,
// whose 32-character text is used whole. Sealed bytes that are short, undecryptable or fail their digest unseal to
// nothing. Stateless; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class StorageSecure {
 public:
  using Bytes = std::vector<uint8_t>;

  // The sealed form of the bytes. Empty bytes give the 16 digest bytes alone (which unseal to nothing).
  static Bytes encodeWithData(const Bytes& data);
  // The plain bytes, or nothing.
  static std::optional<Bytes> decodeWithData(const std::optional<Bytes>& data);
  // A save file as read from `path` (a cloud document, a version of one, or a file of the data folder): when its
  // seal fails it is damaged, kept aside (os::CloudContainer::keepAsideDamaged, logged, the player told) rather
  // than written over by the next save; answers whether it was. One that cannot be kept aside (every name a kept
  // copy may take in use) is tried and told once a run: found again as it was, it is only logged. Empty bytes are an
  // empty save, not damage. Any thread but the main one: it takes the container's lock.
  static bool keepAsideIfDamaged(const std::string& path, const Bytes& sealed);
};
