#include "Classes/GameData/SecureConfig.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Classes/GameData/Deployment.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyListReader.h"

namespace {

constexpr const char* kArchiveKey = "vdmscon";
constexpr uint64_t kConfigurationKeyLength = 4;

using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// Writes an object graph in the keyed archiver's layout: "$objects" holds "$null" first, then every object;
// containers refer to their items by UID; each container class is described once.
class ArchiveWriter {
 public:
  ArchiveWriter() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
  ~ArchiveWriter() {
    if (objects_) plist_free(objects_);
  }

  // Answers the UID of the encoded object, or 0 when it holds something that cannot be archived.
  uint64_t encode(const os::Value& value) {
    switch (value.type()) {
      case os::Value::Type::Bool:
        return append(plist_new_bool(value.boolValue() ? 1 : 0));
      case os::Value::Type::Integer:
        return append(plist_new_uint(static_cast<uint64_t>(value.integerValue())));
      case os::Value::Type::Real:
        return append(plist_new_real(value.doubleValue()));
      case os::Value::Type::String:
        if (!take(value.string().size())) return 0;
        return append(plist_new_string(value.string().c_str()));
      case os::Value::Type::Data:
        if (!take(value.data().size())) return 0;
        return append(plist_new_data(reinterpret_cast<const char*>(value.data().data()), value.data().size()));
      case os::Value::Type::Array: {
        if (!take(value.count() * kBytesPerReference)) return 0;
        uint64_t uid = reserve();
        plist_t entry = plist_new_dict();
        plist_t items = plist_new_array();
        for (const os::Value& item : value.arrayItems()) {
          uint64_t itemUid = encode(item);
          if (itemUid == 0) {
            plist_free(entry);
            plist_free(items);
            return 0;
          }
          plist_array_append_item(items, plist_new_uid(itemUid));
        }
        plist_dict_set_item(entry, "NS.objects", items);
        plist_dict_set_item(entry, "$class", plist_new_uid(classUid("NSMutableArray", "NSArray")));
        plist_array_set_item(objects_, entry, static_cast<uint32_t>(uid));
        return uid;
      }
      case os::Value::Type::Dictionary: {
        if (!take(value.count() * 2 * kBytesPerReference)) return 0;
        uint64_t uid = reserve();
        plist_t entry = plist_new_dict();
        plist_t keys = plist_new_array();
        plist_t items = plist_new_array();
        for (const auto& [key, item] : value.dict()) {
          if (!take(key.size())) {
            plist_free(entry);
            plist_free(keys);
            plist_free(items);
            return 0;
          }
          uint64_t keyUid = append(plist_new_string(key.c_str()));
          uint64_t itemUid = encode(item);
          if (itemUid == 0) {
            plist_free(entry);
            plist_free(keys);
            plist_free(items);
            return 0;
          }
          plist_array_append_item(keys, plist_new_uid(keyUid));
          plist_array_append_item(items, plist_new_uid(itemUid));
        }
        plist_dict_set_item(entry, "NS.keys", keys);
        plist_dict_set_item(entry, "NS.objects", items);
        plist_dict_set_item(entry, "$class", plist_new_uid(classUid("NSMutableDictionary", "NSDictionary")));
        plist_array_set_item(objects_, entry, static_cast<uint32_t>(uid));
        return uid;
      }
      default:
        return 0;
    }
  }

  std::optional<SecureConfig::Bytes> finish(uint64_t rootUid, const std::string& key) {
    PlistHandle root(plist_new_dict(), plist_free);
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, key.c_str(), plist_new_uid(rootUid));
    plist_dict_set_item(root.get(), "$top", top);
    plist_dict_set_item(root.get(), "$objects", objects_);
    objects_ = nullptr;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    SecureConfig::Bytes out(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
    std::free(bytes);
    return out;
  }

 private:
  uint64_t append(plist_t node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
  }
  // A placeholder that a container replaces once its items are encoded.
  uint64_t reserve() { return append(plist_new_string("$null")); }

  uint64_t classUid(const char* name, const char* base) {
    auto found = std::find_if(classes_.begin(), classes_.end(), [&](const auto& c) { return c.first == name; });
    if (found != classes_.end()) return found->second;
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_array_append_item(chain, plist_new_string(base));
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_dict_set_item(entry, "$classes", chain);
    uint64_t uid = append(entry);
    classes_.emplace_back(name, uid);
    return uid;
  }

  // Counts what the archive will hold at least, and answers false once it passes what a sealed file may hold: such
  // an object is not archived, and nothing larger than that is built for it.
  bool take(uint64_t bytes) {
    written_ += bytes + 1;
    tooLarge_ = tooLarge_ || written_ > SecureConfig::kMaxConfigFileBytes;
    return !tooLarge_;
  }

 public:
  bool tooLarge() const { return tooLarge_; }

 private:
  static constexpr uint64_t kBytesPerReference = 2;  // a UID object and its place in its container, at least

  plist_t objects_;
  std::vector<std::pair<std::string, uint64_t>> classes_;
  uint64_t written_ = 0;
  bool tooLarge_ = false;
};

// What a decoded value holds, in bytes, counted as the property-list reader counts the tree it builds: each
// value's place (an array's slot, a dictionary's entry with its key and its share of the index), and beside it
// what the value holds on the heap (a text longer than fits in place, data, an array's or dictionary's own block).
// Each block also pays what the allocator adds to it.
constexpr uint64_t kBlock = 16;
constexpr uint64_t kSlot = sizeof(os::Value);
constexpr uint64_t kEntry = sizeof(os::ValueDictionary::Entry);
constexpr uint64_t kIndexPerEntry = 4 * sizeof(uint64_t);
constexpr uint64_t kArrayBox = sizeof(os::ValueArray) + kBlock;
constexpr uint64_t kDictionaryBox = sizeof(os::ValueDictionary) + kBlock;

uint64_t textCost(size_t length) {
  static const size_t kInPlace = std::string().capacity();
  return length > kInPlace ? length + 1 + kBlock : 0;
}
uint64_t dataCost(size_t length) { return length == 0 ? 0 : length + kBlock; }
uint64_t arrayCost(uint64_t count) { return kArrayBox + (count == 0 ? 0 : count * kSlot + kBlock); }
uint64_t dictionaryCost(uint64_t count) {
  return kDictionaryBox + (count == 0 ? 0 : count * (kEntry + kIndexPerEntry) + 2 * kBlock);
}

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
  static constexpr int kMaximumDepth = 32;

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
    if (!spend(dictionaryCost(count))) return {};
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

std::optional<SecureConfig::Bytes> SecureConfig::archiveRootObject(const os::Value& object, const std::string& key) {
  ArchiveWriter writer;
  uint64_t root = writer.encode(object);
  if (writer.tooLarge()) {
    os::log("An object is not archived: it holds more than a sealed file may (%zu bytes)", kMaxConfigFileBytes);
  }
  if (root == 0) return std::nullopt;
  return writer.finish(root, key);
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
  return os::kPropertyListBuiltBytesPerByte * archiveBytes + os::kPropertyListBuiltBytesAllowance;
}

std::optional<SecureConfig::Bytes> SecureConfig::encodeWithData(const os::Value& dictionary) {
  std::optional<Bytes> archive = archiveRootObject(dictionary, kArchiveKey);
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
  std::optional<Bytes> bytes(std::in_place);
  os::ReadStatus status = os::readFile(path, *bytes, kMaxConfigFileBytes);
  if (status != os::ReadStatus::Read && status != os::ReadStatus::TooLarge) return {};
  // A file beyond the bound is damaged as surely as one whose seal fails: read as absent, and kept aside.
  os::Value value = status == os::ReadStatus::Read ? decodeWithData(bytes) : os::Value();
  if (value.isNull()) {
    // Kept for whoever wants to look, rather than written over by the defaults' next save.
    std::string aside = os::keepAside(path);
    os::log("Sealed file %s is damaged: its defaults apply%s", fileName.c_str(),
            aside.empty() ? "" : ("; kept aside as " + os::lastPathComponent(aside)).c_str());
  }
  return value;
}

bool SecureConfig::writeConfig(const os::Value& dictionary, const std::string& fileName) {
  std::optional<Bytes> sealed = encodeWithData(dictionary);
  // Never written larger than it may be read back: the next start would take it for a damaged file.
  if (!sealed) return false;
  if (sealed->size() > kMaxConfigFileBytes) {
    os::log("Sealed file %s is not written: it would hold %zu bytes, more than the %zu it may", fileName.c_str(),
            sealed->size(), kMaxConfigFileBytes);
    return false;
  }
  return os::writeFileAtomically(os::documentsPath(fileName), *sealed);
}
