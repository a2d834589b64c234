#include "Classes/GameData/SecureConfig.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/KeyedArchiveWriter.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/PropertyListReader.h"

namespace {

constexpr const char* kArchiveKey = "vdmscon";
constexpr uint64_t kConfigurationKeyLength = 4;

using os::plist::arrayCost;
using os::plist::dataCost;
using os::plist::kDictionaryBox;
using os::plist::kSlot;
using os::plist::textCost;

// The largest archive whose sealed file (the digest, then the archive padded to whole blocks of 16) stays within
// kMaxConfigFileBytes.
constexpr size_t kMaxArchiveBytes = SecureConfig::kMaxConfigFileBytes - 16 - 1;

// Reads an archived object graph back; anything unexpected gives a null value. References are UIDs, read as the
// one-entry dictionaries {"CF$UID": n}. An object reached from several places is decoded anew at each of them, and
// every value made, each copy included, is charged its bytes to one budget: what is left of the bound of the list
// the archive was read from, once the list's own tree is counted. So the archive and what is decoded from it
// together hold no more than the reader lets a list of that size build, however its objects are shared. A
// container that holds itself (directly or further down) is refused, and so is every later reference to an object
// found bad.
class ArchiveReader {
 public:
  ArchiveReader(const os::ValueArray& objects, uint64_t budget)
      : objects_(objects), states_(objects.size()), budget_(budget) {}

  // True when decoding gave up because the archive builds more than its size allows.
  bool overBudget() const { return overBudget_; }
  // The bytes charged so far.
  uint64_t spent() const { return spent_; }

  // The root value: its place and all it holds.
  os::Value decodeRoot(const os::Value& reference) {
    if (!spend(kSlot)) return {};
    return decode(reference);
  }

 private:
  enum class State : uint8_t { Fresh, InProgress, Failed };
  static constexpr int kMaximumDepth = keyed_archive::kMaxDepth;

  bool spend(uint64_t bytes) {
    if (bytes > budget_) {
      overBudget_ = true;
      budget_ = 0;
      return false;
    }
    budget_ -= bytes;
    spent_ += bytes;
    return true;
  }

  // The value's heap part (its place is its container's), charged before it is made.
  os::Value decode(const os::Value& reference) {
    const os::Value& uidValue = reference["CF$UID"];
    if (reference.count() != 1 || !uidValue.isInteger()) return {};
    auto uid = static_cast<uint64_t>(uidValue.integerValue());
    if (uid == 0 || uid >= states_.size()) return {};
    if (states_[uid] != State::Fresh) return {};  // a cycle, or an object already found bad
    if (depth_ == kMaximumDepth) return {};
    states_[uid] = State::InProgress;
    ++depth_;
    os::Value value = decodeObject(objects_[uid]);
    --depth_;
    states_[uid] = value.isNull() ? State::Failed : State::Fresh;
    return value;
  }

  os::Value decodeObject(const os::Value& node) {
    switch (node.type()) {
      case os::Value::Type::Bool:
      case os::Value::Type::Integer:
      case os::Value::Type::Real:
        return node;
      case os::Value::Type::String:
        return spend(textCost(node.string().size())) ? node : os::Value();
      case os::Value::Type::Data:
        return spend(dataCost(node.data().size())) ? node : os::Value();
      case os::Value::Type::Dictionary:
        return decodeContainer(node);
      default:
        return {};
    }
  }

  os::Value decodeContainer(const os::Value& node) {
    const os::Value& keys = node["NS.keys"];
    const os::Value& items = node["NS.objects"];
    if (!items.isArray()) {
      // A string object written in its long form.
      const os::Value& chars = node["NS.string"];
      if (chars.isString() && spend(textCost(chars.string().size()))) return chars;
      return {};
    }
    size_t count = items.count();
    if (keys.isNull()) {
      if (!spend(arrayCost(count))) return {};
      os::ValueArray array;
      array.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        os::Value item = decode(items.at(i));
        if (item.isNull()) return {};
        array.push_back(std::move(item));
      }
      return os::Value(std::move(array));
    }
    if (!keys.isArray() || keys.count() != count) return {};
    if (!spend(kDictionaryBox + os::plist::entriesCost(count))) return {};
    os::ValueDictionary dictionary;
    dictionary.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      os::Value key = decode(keys.at(i));
      if (!key.isString()) return {};
      os::Value item = decode(items.at(i));
      if (item.isNull()) return {};
      dictionary.set(key.string(), std::move(item));
    }
    return os::Value(std::move(dictionary));
  }

  const os::ValueArray& objects_;
  std::vector<State> states_;
  int depth_ = 0;
  uint64_t budget_;
  uint64_t spent_ = 0;
  bool overBudget_ = false;
};

// The AES routine over bytes where they lie: nothing for no bytes and on any failure.
std::optional<SecureConfig::Bytes> cryptBytes(const uint8_t* bytes, size_t length, const uint8_t* keyData,
                                              uint64_t keyLength, bool decrypt) {
  if (bytes == nullptr || length == 0) return std::nullopt;
  std::array<uint8_t, 32> key{};
  if (keyData != nullptr) std::memcpy(key.data(), keyData, static_cast<size_t>(std::min<uint64_t>(keyLength, 32)));
  std::optional<SecureConfig::Bytes> out = os::aes256Ecb(bytes, length, key, decrypt);
  key.fill(0);
  return out;
}

std::optional<SecureConfig::Bytes> crypt(const uint8_t* bytes, size_t length, bool decrypt) {
  const std::string& key = Deployment::configurationKeyText();
  return cryptBytes(bytes, length, reinterpret_cast<const uint8_t*>(key.data()), kConfigurationKeyLength, decrypt);
}

}  // namespace

std::optional<SecureConfig::Bytes> SecureConfig::makeCryptedVersionWithData(const std::optional<Bytes>& data,
                                                                            const uint8_t* keyData,
                                                                            uint64_t keyLength, bool decrypt) {
  if (!data) return std::nullopt;
  return cryptBytes(data->data(), data->size(), keyData, keyLength, decrypt);
}

std::optional<SecureConfig::Bytes> SecureConfig::encryptWithData(const std::optional<Bytes>& data,
                                                                 const std::string& key, uint64_t length) {
  return makeCryptedVersionWithData(data, reinterpret_cast<const uint8_t*>(key.data()),
                                    std::min<uint64_t>(length, key.size()), false);
}

std::optional<SecureConfig::Bytes> SecureConfig::decryptWithData(const std::optional<Bytes>& data,
                                                                 const std::string& key, uint64_t length) {
  return makeCryptedVersionWithData(data, reinterpret_cast<const uint8_t*>(key.data()),
                                    std::min<uint64_t>(length, key.size()), true);
}

std::optional<SecureConfig::Bytes> SecureConfig::archiveRootObject(const os::Value& object, const std::string& key,
                                                                   size_t maxBytes) {
  keyed_archive::WriteCount count;
  std::optional<Bytes> archive = keyed_archive::write(object, key, maxBytes, &count);
  if (!archive && count.bytesCounted > maxBytes) {
    os::log("An object is not archived: it holds more than a sealed file may (%zu bytes)", kMaxConfigFileBytes);
  }
  return archive;
}

os::Value SecureConfig::unarchiveObject(const Bytes& archive, const std::string& key, size_t* builtBytes) {
  if (builtBytes) *builtBytes = 0;
  if (archive.size() < 8 || std::memcmp(archive.data(), "bplist00", 8) != 0) return {};
  os::PropertyListReadResult list =
      os::readPropertyList(archive.data(), archive.size(), os::PropertyListUids::AsDictionaries);
  if (builtBytes) *builtBytes = list.builtBytes;
  if (list.status == os::PropertyListReadStatus::BeyondBounds) {
    os::log("A keyed archive is larger, nests deeper or builds more than a list may: read as absent");
    return {};
  }
  const os::Value& top = list.value["$top"];
  const os::Value& objects = list.value["$objects"];
  if (!top.isDictionary() || !objects.isArray()) return {};
  const uint64_t bound = archiveBuildBound(archive.size());
  ArchiveReader reader(objects.arrayItems(), bound - std::min<uint64_t>(bound, list.builtBytes));
  os::Value value = reader.decodeRoot(top[key]);
  if (builtBytes) *builtBytes = static_cast<size_t>(list.builtBytes + reader.spent());
  if (reader.overBudget()) os::log("A keyed archive asks for more work than its size allows: read as absent");
  return value;
}

size_t SecureConfig::archiveBuildBound(size_t archiveBytes) {
  return static_cast<size_t>(keyed_archive::readBound(archiveBytes));
}

bool SecureConfig::canBeWrittenBack(const os::Value& dictionary) {
  return keyed_archive::write(dictionary, kArchiveKey, kMaxArchiveBytes).has_value();
}

std::optional<SecureConfig::Bytes> SecureConfig::encodeWithData(const os::Value& dictionary) {
  std::optional<Bytes> archive = archiveRootObject(dictionary, kArchiveKey, kMaxArchiveBytes);
  if (!archive) return std::nullopt;
  std::optional<Bytes> cipher = crypt(archive->data(), archive->size(), false);
  if (!cipher) return std::nullopt;
  os::Md5Digest digest = os::md5(*archive);
  Bytes sealed(digest.begin(), digest.end());
  sealed.insert(sealed.end(), cipher->begin(), cipher->end());
  return sealed;
}

os::Value SecureConfig::decodeWithData(const std::optional<Bytes>& data) {
  if (!data || data->size() < 17) return {};
  // The ciphertext is decrypted where it lies, not copied out first.
  std::optional<Bytes> plain = crypt(data->data() + 16, data->size() - 16, true);
  if (!plain) return {};
  os::Md5Digest digest = os::md5(*plain);
  if (!std::equal(digest.begin(), digest.end(), data->begin())) return {};
  return unarchiveObject(*plain, kArchiveKey);
}

os::Value SecureConfig::readConfig(const std::string& fileName) {
  const std::string path = os::documentsPath(fileName);
  // A save handed to the file writer and not yet on the disk is the file's content.
  if (std::optional<Bytes> waiting = os::FileWriter::waitingBytes(path)) return decodeWithData(waiting);
  if (os::FileWriter::pending(path)) return {};  // its removal waits
  std::optional<Bytes> bytes(std::in_place);
  os::ReadStatus status = os::readFile(path, *bytes, kMaxConfigFileBytes);
  if (status != os::ReadStatus::Read && status != os::ReadStatus::TooLarge) return {};
  // A file beyond the bound is damaged as surely as one whose seal fails: read as absent, and kept aside.
  os::Value value = status == os::ReadStatus::Read ? decodeWithData(bytes) : os::Value();
  bytes.reset();
  // What could not be sealed again would be read at every start and never saved: a record that never moves on, and
  // a failed save at each. Damaged as well, though its seal holds.
  if (!value.isNull() && !canBeWrittenBack(value)) {
    os::log("Sealed file %s holds more than it could be sealed again with", fileName.c_str());
    value = os::Value();
  }
  if (value.isNull()) {
    // Kept for whoever wants to look, rather than written over by the defaults' next save.
    std::string aside = os::keepAside(path);
    os::log("Sealed file %s is damaged: its defaults apply%s", fileName.c_str(),
            aside.empty() ? "" : ("; kept aside as " + os::lastPathComponent(aside)).c_str());
  }
  return value;
}

namespace {

// The sealed bytes of the dictionary, never larger than they may be read back (the next start would take the file
// for a damaged one); nothing when they cannot be (logged).
std::optional<SecureConfig::Bytes> sealedForWriting(const os::Value& dictionary, const std::string& fileName) {
  std::optional<SecureConfig::Bytes> sealed = SecureConfig::encodeWithData(dictionary);
  if (!sealed) return std::nullopt;
  if (sealed->size() > SecureConfig::kMaxConfigFileBytes) {
    os::log("Sealed file %s is not written: it would hold %zu bytes, more than the %zu it may", fileName.c_str(),
            sealed->size(), SecureConfig::kMaxConfigFileBytes);
    return std::nullopt;
  }
  return sealed;
}

}  // namespace

bool SecureConfig::writeConfig(const os::Value& dictionary, const std::string& fileName) {
  std::optional<SecureConfig::Bytes> sealed = sealedForWriting(dictionary, fileName);
  if (!sealed) return false;
  // After whatever was handed for the file before: that never lands over this.
  const std::string path = os::documentsPath(fileName);
  if (os::FileWriter::pending(path)) os::FileWriter::settle();
  return os::writeFileAtomically(path, *sealed);
}

bool SecureConfig::handConfig(const os::Value& dictionary, const std::string& fileName,
                              std::function<void(bool)> done) {
  std::optional<SecureConfig::Bytes> sealed = sealedForWriting(dictionary, fileName);
  if (!sealed) return false;
  os::FileWriter::write(os::documentsPath(fileName), std::move(*sealed), std::move(done));
  return true;
}
