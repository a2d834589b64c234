#include "Classes/GameData/KeyedArchiveWriter.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/PropertyListWriter.h"
#include "os/foundation/SeededHash.h"

namespace keyed_archive {

namespace {

namespace plist = os::plist;

// Bytes of a UID: the fewest that hold it.
size_t uidBytes(uint64_t uid) {
  size_t n = 1;
  while (n < 8 && (uid >> (8 * n)) != 0) ++n;
  return n;
}

class Writer {
 public:
  explicit Writer(size_t maxBytes)
      : maxBytes_(std::min(maxBytes, os::kPropertyListMaxBytes)), costLimit_(readBound(maxBytes_)) {}

  std::optional<std::vector<uint8_t>> write(const os::Value& root, const std::string& key, WriteCount* count) {
    std::optional<std::vector<uint8_t>> out = build(root, key);
    if (count) {
      count->valuesVisited = visited_;
      count->bytesCounted = static_cast<size_t>(counted_);
      count->builtWhenRead = out ? listBuilt_ + cost_ : 0;
    }
    return out;
  }

 private:
  // One object of the list: its marker and content in body_, its references (object numbers) in refs_.
  struct Object {
    uint32_t body;
    uint32_t length;
    uint32_t refs;
    uint32_t refCount;
  };

  std::optional<std::vector<uint8_t>> build(const os::Value& root, const std::string& key) {
    // The list's root dictionary is object 0; it is made last, once the objects it names are.
    objects_.push_back({});
    counted_ = 8 + 32;  // the header and the trailer
    uint64_t null = 0;
    uint64_t rootUid = 0;
    if (!leafText("$null", null) || !archived(null) || !spend(plist::kSlot) || !encode(root, 0, rootUid)) {
      return std::nullopt;
    }
    // {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {key: UID}, "$objects": [...]}
    uint64_t keys[4];
    uint64_t values[4];
    std::string version;
    plist::appendInteger(version, os::Value(int64_t{100000}));
    uint64_t topKey = 0;
    uint64_t topUid = 0;
    if (!leafText("$version", keys[0]) || !leafText("$archiver", keys[1]) || !leafText("$top", keys[2]) ||
        !leafText("$objects", keys[3]) || !leaf(version, values[0]) || !leafText("NSKeyedArchiver", values[1]) ||
        !leafText(key, topKey) || !uidObject(rootUid, topUid) || !container(0xD, {topKey, topUid}, values[2])) {
      return std::nullopt;
    }
    counted_ -= archive_.size();  // the references of "$objects", counted as each object took its place
    if (!container(0xA, archive_, values[3])) {
      return std::nullopt;
    }
    std::string header;
    plist::appendHeader(header, 0xD, 4);
    objects_[0] = {static_cast<uint32_t>(body_.size()), static_cast<uint32_t>(header.size()),
                   static_cast<uint32_t>(refs_.size()), 8};
    body_ += header;
    refs_.insert(refs_.end(), keys, keys + 4);
    refs_.insert(refs_.end(), values, values + 4);
    if (!take(header.size() + 8)) return std::nullopt;
    return serialize();
  }

  std::optional<std::vector<uint8_t>> serialize() {
    const uint64_t count = objects_.size();
    const size_t refSize = plist::widthOf(count - 1);
    const uint64_t table = 8 + body_.size() + refs_.size() * refSize;
    const size_t offsetSize = plist::widthOf(table);
    const uint64_t size = table + count * offsetSize + 32;
    if (size > maxBytes_) return tooLarge();
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    bytes += "bplist00";
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& o : objects_) {
      offsets.push_back(bytes.size());
      bytes.append(body_, o.body, o.length);
      for (uint32_t r = 0; r < o.refCount; ++r) plist::appendBigEndian(bytes, refs_[o.refs + r], refSize);
    }
    for (uint64_t offset : offsets) plist::appendBigEndian(bytes, offset, offsetSize);
    bytes.append(6, '\0');
    bytes += static_cast<char>(offsetSize);
    bytes += static_cast<char>(refSize);
    plist::appendBigEndian(bytes, count, 8);
    plist::appendBigEndian(bytes, 0, 8);  // the top object
    plist::appendBigEndian(bytes, table, 8);
    // Read back, the list's own tree is built beside the value decoded from it, under one bound: measured as the
    // reader measures it.
    const uint64_t bound = readBound(bytes.size());
    if (cost_ > bound) return std::nullopt;
    plist::BinaryObjects list;
    bool damaged = false;
    if (!list.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return std::nullopt;
    listBuilt_ = plist::builtBytesOfBinaryList(list, os::PropertyListUids::AsDictionaries, bound - cost_, damaged);
    if (damaged || listBuilt_ > bound - cost_) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // Counts bytes the archive will hold at least; false once they pass the bound: nothing more is built.
  bool take(uint64_t bytes) {
    counted_ += bytes;
    return counted_ <= maxBytes_;
  }
  // Whether `bytes` more could still fit: checked before a long text or data is copied.
  bool room(uint64_t bytes) {
    if (bytes <= maxBytes_ - std::min(counted_, uint64_t{maxBytes_})) return true;
    counted_ = maxBytes_ + 1;
    return false;
  }
  std::nullopt_t tooLarge() {
    counted_ = std::max<uint64_t>(counted_, maxBytes_ + 1);
    return std::nullopt;
  }
  // Counts what the decoded value holds, as the archive reader charges it; false once that passes what an archive
  // of the largest size allowed may build.
  bool spend(uint64_t bytes) {
    cost_ += bytes;
    return cost_ <= costLimit_;
  }

  bool add(std::string_view bytes, const uint64_t* refs, size_t refCount, uint64_t& index) {
    index = objects_.size();
    objects_.push_back({static_cast<uint32_t>(body_.size()), static_cast<uint32_t>(bytes.size()),
                        static_cast<uint32_t>(refs_.size()), static_cast<uint32_t>(refCount)});
    // Each object takes its bytes, a byte at least for each reference it holds and for its offset.
    if (!take(bytes.size() + refCount + 1)) return false;
    body_ += bytes;
    refs_.insert(refs_.end(), refs, refs + refCount);
    return true;
  }

  // A leaf object: written once for all its occurrences when it is small (a key, a class, a UID, a number, short
  // text), as each further reference costs the reader no more than the object's own few bytes.
  bool leaf(const std::string& bytes, uint64_t& index) {
    if (bytes.size() > kSharedBytes) return add(bytes, nullptr, 0, index);
    auto [at, added] = shared_.try_emplace(os::HashedKey(bytes), objects_.size());
    index = at->second;
    return !added || add(bytes, nullptr, 0, index);
  }
  bool leafText(std::string_view text, uint64_t& index) {
    std::string bytes;
    return plist::appendText(bytes, text) && leaf(bytes, index);
  }
  bool uidObject(uint64_t uid, uint64_t& index) {
    const size_t n = uidBytes(uid);
    std::string bytes(1, static_cast<char>(0x80 | (n - 1)));
    plist::appendBigEndian(bytes, uid, n);
    return leaf(bytes, index);
  }
  bool container(uint8_t kind, const std::vector<uint64_t>& refs, uint64_t& index) {
    std::string header;
    plist::appendHeader(header, kind, kind == 0xD ? refs.size() / 2 : refs.size());
    return add(header, refs.data(), refs.size(), index);
  }

  // Object `index` takes the next place of "$objects", its UID.
  bool archived(uint64_t index) {
    archive_.push_back(index);
    return take(1);  // its reference in "$objects"
  }

  // Encodes a value at `depth` (the root at 0) as the next archived object, with all it holds; answers its UID.
  bool encode(const os::Value& v, int depth, uint64_t& uid) {
    ++visited_;
    if (depth >= kMaxDepth) return false;
    std::string bytes;
    uint64_t index = 0;
    uid = archive_.size();
    switch (v.type()) {
      case os::Value::Type::Bool:
        bytes = v.boolValue() ? "\x09" : "\x08";
        return leaf(bytes, index) && archived(index);
      case os::Value::Type::Integer:
        plist::appendInteger(bytes, v);
        return leaf(bytes, index) && archived(index);
      case os::Value::Type::Real:
        plist::appendReal(bytes, v.doubleValue());
        return leaf(bytes, index) && archived(index);
      case os::Value::Type::String:
        return encodeText(v.string(), uid);
      case os::Value::Type::Data:
        if (!spend(plist::dataCost(v.data().size())) || !room(v.data().size())) return false;
        plist::appendHeader(bytes, 0x4, v.data().size());
        bytes.append(v.data().begin(), v.data().end());
        return leaf(bytes, index) && archived(index);
      case os::Value::Type::Array:
      case os::Value::Type::Dictionary:
        return encodeContainer(v, depth, uid);
      default:
        return false;  // nothing the reader gives back: a null value, a date
    }
  }

  // Text: a string, or a dictionary's key.
  bool encodeText(std::string_view text, uint64_t& uid) {
    uint64_t index = 0;
    uid = archive_.size();
    return spend(plist::textCost(text.size())) && room(text.size()) && leafText(text, index) && archived(index);
  }

  // {"NS.keys": [UIDs], "NS.objects": [UIDs], "$class": UID} for a dictionary, without "NS.keys" for an array. The
  // container takes its place before what it holds, which follow it in "$objects".
  bool encodeContainer(const os::Value& v, int depth, uint64_t& uid) {
    const bool dictionary = v.isDictionary();
    const uint64_t count = v.count();
    if (!spend(dictionary ? plist::kDictionaryBox + plist::entriesCost(count) : plist::arrayCost(count))) return false;
    // What its references will take at least is counted before what they refer to is made: each is a UID object
    // of two bytes or more, its offset and its place in the array of references.
    const uint64_t references = count * (dictionary ? 2 : 1) * 4;
    if (!take(references) || !archived(0)) return false;
    std::vector<uint64_t> keyUids;
    std::vector<uint64_t> itemUids;
    itemUids.reserve(static_cast<size_t>(count));
    if (dictionary) {
      keyUids.reserve(static_cast<size_t>(count));
      for (const auto& [key, item] : v.dict()) {
        uint64_t keyUid = 0;
        uint64_t itemUid = 0;
        ++visited_;
        if (depth + 1 >= kMaxDepth || !encodeText(key, keyUid) || !encode(item, depth + 1, itemUid)) return false;
        keyUids.push_back(keyUid);
        itemUids.push_back(itemUid);
      }
    } else {
      for (const os::Value& item : v.arrayItems()) {
        uint64_t itemUid = 0;
        if (!encode(item, depth + 1, itemUid)) return false;
        itemUids.push_back(itemUid);
      }
    }
    counted_ -= references;  // counted below as they are made
    uint64_t classIndex = 0;
    if (!classUidObject(dictionary, classIndex)) return false;
    std::vector<uint64_t> refs;  // the entry's keys, then its values
    uint64_t keysIndex = 0;
    uint64_t itemsIndex = 0;
    if (dictionary) {
      if (!uidObjects(keyUids) || !container(0xA, keyUids, keysIndex) || !knownText(nsKeys_, "NS.keys")) return false;
      refs.push_back(*nsKeys_);
    }
    if (!uidObjects(itemUids) || !container(0xA, itemUids, itemsIndex) || !knownText(nsObjects_, "NS.objects") ||
        !knownText(classKey_, "$class")) {
      return false;
    }
    refs.push_back(*nsObjects_);
    refs.push_back(*classKey_);
    if (dictionary) refs.push_back(keysIndex);
    refs.push_back(itemsIndex);
    refs.push_back(classIndex);
    uint64_t entry = 0;
    if (!container(0xD, refs, entry)) return false;
    archive_[uid] = entry;
    return true;
  }

  // The object of a text every container names, made at its first use.
  bool knownText(std::optional<uint64_t>& index, std::string_view text) {
    if (index) return true;
    uint64_t made = 0;
    if (!leafText(text, made)) return false;
    index = made;
    return true;
  }

  // Turns UIDs into the objects that hold them, in place.
  bool uidObjects(std::vector<uint64_t>& uids) {
    for (uint64_t& uid : uids) {
      if (!uidObject(uid, uid)) return false;
    }
    return true;
  }

  // The UID object of the class of arrays or dictionaries, {"$classname": name, "$classes": [name, base,
  // "NSObject"]}, archived at its first use.
  bool classUidObject(bool dictionary, uint64_t& index) {
    std::optional<uint64_t>& object = dictionary ? dictionaryClass_ : arrayClass_;
    if (!object) {
      const char* name = dictionary ? "NSMutableDictionary" : "NSMutableArray";
      const char* base = dictionary ? "NSDictionary" : "NSArray";
      std::vector<uint64_t> chain(3);
      uint64_t nameKey = 0;
      uint64_t chainKey = 0;
      uint64_t names = 0;
      uint64_t entry = 0;
      if (!leafText(name, chain[0]) || !leafText(base, chain[1]) || !leafText("NSObject", chain[2]) ||
          !container(0xA, chain, names) || !leafText("$classname", nameKey) || !leafText("$classes", chainKey) ||
          !container(0xD, {nameKey, chainKey, chain[0], names}, entry)) {
        return false;
      }
      const uint64_t uid = archive_.size();
      uint64_t made = 0;
      if (!archived(entry) || !uidObject(uid, made)) return false;
      object = made;
    }
    index = *object;
    return true;
  }

  static constexpr size_t kSharedBytes = 33;

  const size_t maxBytes_;
  const uint64_t costLimit_;
  std::string body_;
  std::vector<uint64_t> refs_;
  std::vector<Object> objects_;
  std::vector<uint64_t> archive_;  // by UID: the object of each archived object
  std::unordered_map<os::HashedKey, uint64_t, os::HashedKey::Hash> shared_;
  // The UID objects of the two classes, and the texts every container names.
  std::optional<uint64_t> arrayClass_;
  std::optional<uint64_t> dictionaryClass_;
  std::optional<uint64_t> nsKeys_;
  std::optional<uint64_t> nsObjects_;
  std::optional<uint64_t> classKey_;
  uint64_t counted_ = 0;
  uint64_t cost_ = 0;
  uint64_t listBuilt_ = 0;
  size_t visited_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> write(const os::Value& root, const std::string& key, size_t maxBytes,
                                          WriteCount* count) {
  return Writer(maxBytes).write(root, key, count);
}

uint64_t readBound(size_t archiveBytes) { return os::plist::Budget(archiveBytes).left(); }

}  // namespace keyed_archive
