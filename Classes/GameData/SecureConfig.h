#pragma once
// Sealed small configuration files in the documents folder ("profiles.scfg", "notification.scfg",
// "retention.scfg"): the MD5 digest of a keyed archive of the dictionary (a binary property list with the root
// object under "vdmscon"), followed by the archive encrypted with AES-256 in ECB mode with PKCS#7 padding.
// A file that is missing, short, undecryptable or fails its digest reads as absent (a null value), and the
// caller applies its defaults; readConfig keeps such a file aside and says so.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

class SecureConfig {
 public:
  using Bytes = std::vector<uint8_t>;

  // The AES routine of both sealing utilities: a 32-byte key of the first min(keyLength, 32) key bytes followed by
  // zeros. Nothing for missing or empty data and on any failure.
  static std::optional<Bytes> makeCryptedVersionWithData(const std::optional<Bytes>& data, const uint8_t* keyData,
                                                         uint64_t keyLength, bool decrypt);
  static std::optional<Bytes> encryptWithData(const std::optional<Bytes>& data, const std::string& key,
                                              uint64_t length);
  static std::optional<Bytes> decryptWithData(const std::optional<Bytes>& data, const std::string& key,
                                              uint64_t length);

  // Seals a dictionary with the configuration key; nothing when it cannot be archived.
  static std::optional<Bytes> encodeWithData(const os::Value& dictionary);
  // The dictionary of sealed bytes, or a null value.
  static os::Value decodeWithData(const std::optional<Bytes>& data);

  // The most a sealed configuration file may hold: its dictionary of a few keys seals to a few dozen bytes. A larger
  // file is damaged, and is read and kept aside as one whose seal fails.
  static constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;
  // Documents/<fileName> unsealed, or a null value. A file whose contents could not be sealed again (canBeWrittenBack)
  // reads as absent, and is kept aside as a damaged one is.
  static os::Value readConfig(const std::string& fileName);
  // Whether a dictionary seals within kMaxConfigFileBytes, counted by the writer itself.
  static bool canBeWrittenBack(const os::Value& dictionary);
  // Seals and writes Documents/<fileName> atomically, now, after whatever was handed for it to the file writer
  // (waited for); answers whether it was written.
  static bool writeConfig(const os::Value& dictionary, const std::string& fileName);
  // Seals the dictionary now and hands the file to the file writer (os/foundation/FileWriter.h), which writes it
  // atomically on its own thread, in order: the caller never waits for the disk. Answers false, handing nothing,
  // where it cannot be sealed within kMaxConfigFileBytes (logged). `done` is called on the writer's thread with
  // whether the file was written.
  static bool handConfig(const os::Value& dictionary, const std::string& fileName, std::function<void(bool)> done);

  // The keyed-archive form of a dictionary of strings, numbers, data and nested arrays or dictionaries, and back.
  // Nothing when the archive would pass `maxBytes` (found as it is built, before more is built) or when the archive
  // could not be read back as the same value (see KeyedArchiveWriter).
  static std::optional<Bytes> archiveRootObject(const os::Value& object, const std::string& key,
                                                size_t maxBytes = kMaxConfigFileBytes);
  // An object reached from several places is built at each, every copy counted: the list read from the archive and
  // the value decoded from it together build at most archiveBuildBound of the archive's size (the bound the
  // property-list reader keeps for a list of that size), or the archive reads as absent (logged). `builtBytes`,
  // when given, receives what was counted.
  static os::Value unarchiveObject(const Bytes& archive, const std::string& key, size_t* builtBytes = nullptr);
  static size_t archiveBuildBound(size_t archiveBytes);
};
