// Match manager: the local player's match record, its cloud and local forms, and whose record the local file is.

#include <algorithm>
#include <cstring>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/gameservice/GameService.h"

namespace {

using IdField = std::array<uint8_t, MatchManager::kIdFieldSize>;

constexpr size_t kMaxRecordFileBytes = 4096;  // a sealed record of a few dozen bytes, with room

// A cloud record as read: shorter than 48 bytes it is empty (all zero); 48 to 51 bytes are read as far as they go.
struct CloudRecord {
  bool present = false;
  IdField id{};
  MPPlayerInfo info;

  explicit CloudRecord(const MultiplayerRecord::Bytes& data) {
    if (data.size() < MatchManager::kMinCloudRecordSize) return;
    present = true;
    std::copy_n(data.begin(), MatchManager::kIdFieldSize, id.begin());
    info = MPPlayerInfo::decode(data.data() + MatchManager::kIdFieldSize, data.size() - MatchManager::kIdFieldSize);
  }
  bool hasId() const { return id[0] != 0; }
};

// Each count the larger of the two records', then the load rules.
MPPlayerInfo largerOfEach(const MPPlayerInfo& a, const MPPlayerInfo& b) {
  MPPlayerInfo merged;
  merged.win = std::max(a.win, b.win);
  merged.draw = std::max(a.draw, b.draw);
  merged.played = std::max(a.played, b.played);
  merged.expRaw = std::max(a.expRaw, b.expRaw);
  merged.playedRaw = std::max(a.playedRaw, b.playedRaw);
  merged.normalize();
  return merged;
}

}  // namespace

void MatchManager::increaseMePlayed(int32_t n) {
  mePlayerInfo_.played = addSaturating(mePlayerInfo_.played, n);
  mePlayerInfo_.playedRaw = addSaturating(mePlayerInfo_.playedRaw, n);
}

std::array<uint8_t, MatchManager::kIdFieldSize> MatchManager::localIdField() const {
  IdField field{};
  if (localPlayerId_) {
    // Ids longer than the field are refused at sign-in; cut here all the same.
    std::copy_n(localPlayerId_->begin(), std::min(localPlayerId_->size(), kIdFieldSize), field.begin());
  }
  return field;
}

MultiplayerRecord::Bytes MatchManager::toData() {
  Bytes out(kCloudRecordSize, 0);
  IdField id = localIdField();
  std::copy(id.begin(), id.end(), out.begin());
  MPPlayerInfo::Bytes info = mePlayerInfo_.encode();
  std::copy(info.begin(), info.end(), out.begin() + kIdFieldSize);
  return out;
}

void MatchManager::initWithData(const Bytes& data) {
  CloudRecord record(data);
  bool signedIn = localPlayerId_ && !localPlayerId_->empty();
  // The whole 32-byte field is compared: "p1" is not "p10".
  if (record.present && signedIn && (!record.hasId() || record.id == localIdField())) {
    mePlayerInfo_ = record.info;
    mePlayerInfo_.normalize();
  } else if (record.present && signedIn) {
    os::log("MatchManager: a stored record of another player is not adopted");
  }
  saveDataToFile();
}

MultiplayerRecord::Bytes MatchManager::mergeWithCurrentData(const Bytes& current, const Bytes& other) {
  CloudRecord a(current);
  CloudRecord b(other);
  IdField local = localIdField();
  if (local[0] != 0) {
    auto foreign = [&](const CloudRecord& r) { return r.present && r.hasId() && r.id != local; };
    if (foreign(a) || foreign(b)) {
      os::log("MatchManager: a record of another player is not merged");
      return current;
    }
  } else if (a.id != b.id) {
    return current;
  }
  MPPlayerInfo merged = largerOfEach(a.info, b.info);
  Bytes out(kCloudRecordSize, 0);
  std::copy(a.id.begin(), a.id.end(), out.begin());
  if (local[0] != 0) std::copy(local.begin(), local.end(), out.begin());
  MPPlayerInfo::Bytes info = merged.encode();
  std::copy(info.begin(), info.end(), out.begin() + kIdFieldSize);
  return out;
}

void MatchManager::saveDataToFile() {
  MPPlayerInfo::Bytes info = mePlayerInfo_.encode();
  StorageSecure::Bytes sealed = StorageSecure::encodeWithData(StorageSecure::Bytes(info.begin(), info.end()));
  std::string path = os::documentsPath(kRecordFileName);
  // A record the file holds already (or will, once what was handed for it is written) is not written again: each
  // start with a player signed in saves it.
  os::FileWriter::Queue& writer = matchFileWriter();
  if (std::optional<os::FileWriter::Content> handed = writer.handed(path)) {
    if (*handed == sealed) return;
  } else if (std::vector<uint8_t> held;
             os::readFile(path, held, kMaxRecordFileBytes) == os::ReadStatus::Read && held == sealed) {
    return;
  }
  // On the writer's thread, in the match files' queue: after the note handed before it, and before whatever of the
  // note is handed after it (the settlement takes the player's entry out of the note only after this), so that no
  // frame waits for the disk and the note never goes ahead of the record. A failure is told on the main queue.
  writer.hand(path, std::move(sealed), false, [path](bool written) {
    if (written) return;
    os::dispatchMain([path] {
      os::log("MatchManager: %s cannot be written", path.c_str());
      AppGlobals::reportSaveFailure();
    });
  });
}

void MatchManager::mergeSettledRecord(const MPPlayerInfo& settled) {
  mePlayerInfo_ = largerOfEach(mePlayerInfo_, settled);
  saveDataToFile();
}

void MatchManager::loadDataFromFile() {
  mePlayerInfo_ = MPPlayerInfo{};
  std::vector<uint8_t> sealed;
  const std::string path = os::documentsPath(kRecordFileName);
  // As last saved: what was handed to the writer and is not yet on the disk, else the file.
  if (readMatchFile(path, sealed, kMaxRecordFileBytes) != os::ReadStatus::Read) return;
  std::optional<StorageSecure::Bytes> plain = StorageSecure::decodeWithData(sealed);
  if (!plain || plain->size() < 16) {
    // Kept for whoever wants to look, and told, rather than written over by the next save.
    std::string aside = os::keepAside(path);
    os::log("MatchManager: %s is damaged; the record starts from zero%s", kRecordFileName,
            aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside)).c_str());
    return;
  }
  mePlayerInfo_ = MPPlayerInfo::decode(plain->data(), plain->size());
  mePlayerInfo_.normalize();
}

std::optional<std::string> MatchManager::recordOwner() const {
  os::Value stored = os::UserDefaults::standardUserDefaults()->objectForKey(kRecordOwnerKey);
  if (stored.isNull()) return std::nullopt;
  // Only a player id names an owner: anything else (another type, text sign-in refuses) is as no owner, and the
  // record goes to the next player who signs in, as a file from before owners were kept does.
  if (!stored.isString() || !os::GameService::isValidPlayerId(stored.string())) {
    os::log("MatchManager: the owner kept for the local record is not a player id; it is taken as none");
    return std::nullopt;
  }
  return stored.string();
}

void MatchManager::followRecordOwner(const std::string& playerId, std::function<void(bool followed)> then) {
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  std::optional<std::string> owner = recordOwner();
  if (owner == playerId) {
    then(true);
    return;
  }
  if (owner) {
    // Another player's record: it is kept in their own multiplayer file; this player starts from zero until their
    // stored record is loaded. The file is cleared before it changes hands.
    os::log("MatchManager: the local record belongs to another player; starting from zero");
    mePlayerInfo_ = MPPlayerInfo{};
    saveDataToFile();
  }
  // A file from before owners were kept goes to the first player who signs in.
  defaults->setObject(os::Value(playerId), kRecordOwnerKey);
  // Unsaved, the file would go on belonging to the last owner at the next start, and this player's matches would go
  // into that player's record: the sign-in goes on only once the user defaults hold the new owner (their write on the
  // file writer's thread; the frame does not wait for it).
  defaults->synchronize([owner, playerId, then = std::move(then)](bool written) {
    if (!written) {
      os::log("MatchManager: the owner of the local record cannot be saved; the sign-in of %s fails", playerId.c_str());
      // The owner in memory goes back to what the file holds, unless another sign-in changed it since.
      os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
      const os::Value now = defaults->objectForKey(kRecordOwnerKey);
      if (now.isString() && now.string() == playerId)
        defaults->setObject(owner ? os::Value(*owner) : os::Value(), kRecordOwnerKey);
    }
    then(written);
  });
}
