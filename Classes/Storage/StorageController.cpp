/*
 * Serves as the one shared save controller: it owns an iCloudStorage whose delegate it is, and
 * keeps the statistics file and one multiplayer file per player. Each operation goes through a
 * single FIFO: it loads the stored copy, merges it with in-memory state serialized by
 * statisticToData or multiplayerToData, then applies the result back and, for saves, writes it.
 * Files start with a 5-byte magic, a 19-byte local-time text and a little-endian version;
 * statistics bodies are length-prefixed blocks merged cell by cell. A reset counter captured at
 * request time makes stale statistics results be dropped, and statistics merges can be held until
 * releaseStatisticsMerges.
 */
#include "Classes/Storage/StorageController.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/MultiplayerRecord.h"
#include "Classes/Storage/iCloudStorage.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"

namespace {

// Guards only `instance`; the rest of the controller is used from the main queue.
std::mutex instanceMutex;
StorageController* instance = nullptr;
// Process-wide, not per controller, so it survives purgeSharedStorageController.
MultiplayerRecord* matchRecord = nullptr;

constexpr const char* kStatisticsMagic = "_VDMS";
constexpr const char* kMultiplayerMagic = "_MTPY";
constexpr const char* kMultiplayerPrefix = "multiplayer_";
constexpr size_t kMagicSize = 5;
constexpr size_t kTimeSize = 19;
// What the player is told when a save file cannot be written in the cloud folder.
constexpr const char* kCloudCopyFailed = "save_notice_cloud_failed";

// Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The low word comes first, matching appendU64.
uint64_t readU64(const uint8_t* p) { return readU32(p) | static_cast<uint64_t>(readU32(p + 4)) << 32; }

void appendU32(StorageController::Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendU64(StorageController::Bytes& out, uint64_t value) {
  appendU32(out, static_cast<uint32_t>(value));
  appendU32(out, static_cast<uint32_t>(value >> 32));
}

void appendBlock(StorageController::Bytes& out, const std::optional<StorageController::Bytes>& block) {
  // An absent block is written as length 0 with no bytes, so a reader sees an empty block at that
  // place.
  uint32_t length = block ? static_cast<uint32_t>(block->size()) : 0;
  appendU32(out, length);
  if (block) out.insert(out.end(), block->begin(), block->end());
}

bool hasMagic(const StorageController::Bytes& data, const char* magic) {
  // Data shorter than a full header is rejected even when its first 5 bytes match.
  return data.size() >= StorageController::kHeaderSize && std::memcmp(data.data(), magic, kMagicSize) == 0;
}

// One side of a merge: its bytes after the header, read from a position of its own. A value asked for when the
// bytes have run out counts as 0 and leaves the position where it is.
struct Side {
  const uint8_t* bytes;
  size_t size;
  size_t pos = 0;
  uint32_t version;

  // Requires data of at least kHeaderSize bytes (callers check hasMagic first); the version sits
  // right after the 5-byte magic and 19-byte time.
  Side(const StorageController::Bytes& data)  // NOLINT
      : bytes(data.data() + StorageController::kHeaderSize),
        size(data.size() - StorageController::kHeaderSize),
        version(readU32(data.data() + kMagicSize + kTimeSize)) {}

  // Versions below 101 use the older layout: no pack count (6 packs), and no daily or login
  // sections.
  bool old() const { return version < 101; }
  size_t left() const { return size - pos; }
  bool ended() const { return left() == 0; }
  uint32_t u32() {
    if (left() < 4) return 0;
    uint32_t value = readU32(bytes + pos);
    pos += 4;
    return value;
  }
  uint64_t u64() {
    if (left() < 8) return 0;
    uint64_t value = readU64(bytes + pos);
    pos += 8;
    return value;
  }
  // Checked before a block is copied or merged, so block reads stay within the side's bytes.
  bool fits(uint64_t length) const { return length <= left(); }
};

// The merged best-move cell: a side with 0 (never solved) takes the other's value, else the smaller.
uint32_t mergeCell(uint32_t current, uint32_t other) {
  // For example, 0 and 12 give 12, while 15 and 12 give 12.
  if (current == 0) return other;
  if (other == 0) return current;
  return std::min(current, other);
}

// Merges one best-move block of both sides (lengths already read) into `out` and moves both sides past it. The
// merged block holds whole 4-byte cells: a trailing part of a cell is left out. Answers false when a block does
// not lie within its side's bytes.
bool mergeBlock(Side& current, uint32_t currentLength, Side& other, uint32_t otherLength, bool bothHaveIt,
                StorageController::Bytes& out) {
  if (!current.fits(currentLength) || !other.fits(otherLength)) return false;
  // Lengths 40 and 22 give 40; lengths 10 and 8 give 10/4*4 = 8, with the 2-byte tail dropped.
  uint32_t length = std::max(currentLength, otherLength) / 4 * 4;
  if (length != std::max(currentLength, otherLength)) os::log("Save file: a best-move block of %u bytes, cut to whole cells", std::max(currentLength, otherLength));
  appendU32(out, length);
  if (length != 0) {
    // The longer side's bytes are copied first; cells both sides have are then overwritten with
    // mergeCell, and the extra cells keep the longer side's values.
    const Side& longer = otherLength > currentLength ? other : current;
    size_t start = out.size();
    out.insert(out.end(), longer.bytes + longer.pos, longer.bytes + longer.pos + length);
    if (bothHaveIt) {
      // The shorter block's whole cells: lengths 40 and 22 give 5 shared cells.
      uint32_t cells = std::min(currentLength, otherLength) / 4;
      for (uint32_t i = 0; i < cells; ++i) {
        uint32_t merged =
            mergeCell(readU32(current.bytes + current.pos + 4 * i), readU32(other.bytes + other.pos + 4 * i));
        for (int b = 0; b < 4; ++b) out[start + 4 * i + b] = static_cast<uint8_t>(merged >> (8 * b));
      }
    }
  }
  // Both sides move past their full declared length, including any cut tail, so the next length is
  // read at the right place.
  current.pos += currentLength;
  other.pos += otherLength;
  return true;
}

// Reinterprets the 8 little-endian bytes as a double bit for bit through memcpy, avoiding
// type-punning.
double doubleAt(const uint8_t* p) {
  uint64_t bits = readU64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Empty on any inconsistency (too many packs, mismatched or overflowing blocks), and the caller
// then keeps its current data.
std::optional<StorageController::Bytes> mergeStatistics(const StorageController::Bytes& currentData,
                                                        const StorageController::Bytes& otherData) {
  Side current(currentData);
  Side other(otherData);
  StorageController::Bytes out = StorageController::header(kStatisticsMagic, StorageController::kStatisticsVersion);

  // Packs.
  uint32_t currentPacks = current.old() ? 6 : current.u32();
  // A side on the older layout has no count, so 6 packs are assumed without reading anything.
  uint32_t otherPacks = other.old() ? 6 : other.u32();
  uint32_t packs = std::max(currentPacks, otherPacks);
  // A count above 8 on either side fails the whole merge.
  if (packs > 8) return std::nullopt;
  appendU32(out, packs);
  for (uint32_t i = 0; i < packs; ++i) {
    bool currentHas = i < currentPacks;
    bool otherHas = i < otherPacks;
    // A side without this pack reads nothing and contributes a length of 0.
    uint32_t currentRelax = currentHas ? current.u32() : 0;
    uint32_t otherRelax = otherHas ? other.u32() : 0;
    if (!mergeBlock(current, currentRelax, other, otherRelax, currentHas && otherHas, out)) return std::nullopt;
    uint32_t currentChallenge = currentHas ? current.u32() : 0;
    uint32_t otherChallenge = otherHas ? other.u32() : 0;
    // On each side the challenge block must be as long as the relax block, or the merge fails.
    if (currentRelax != currentChallenge || otherRelax != otherChallenge) return std::nullopt;
    if (!mergeBlock(current, currentChallenge, other, otherChallenge, currentHas && otherHas, out)) {
      return std::nullopt;
    }
  }

  // Statistics counters: the larger value of each, the current one on ties.
  auto statisticsLength = [](Side& side) -> uint32_t {
    // An old side, or one with no room left for a length, is taken to have 216 bytes of counters.
    if (side.old() || side.left() < 4) return 216;
    return side.u32();
  };
  uint32_t currentStats = statisticsLength(current);
  uint32_t otherStats = statisticsLength(other);
  if (!current.fits(currentStats) || !other.fits(otherStats)) return std::nullopt;
  // Whole 8-byte values only: a remainder is not a value of either side.
  if (currentStats % 8 != 0 || otherStats % 8 != 0) {
    os::log("Save file: a statistics block of %u or %u bytes, its remainder ignored", currentStats, otherStats);
  }
  // For example, 216 and 220 give 216, i.e. 27 merged values; a value past one side's length
  // counts as 0.0 for that side.
  uint32_t stats = std::max(currentStats, otherStats) / 8 * 8;
  appendU32(out, stats);
  for (uint32_t offset = 0; offset < stats; offset += 8) {
    double a = offset + 8 <= currentStats ? doubleAt(current.bytes + current.pos + offset) : 0.0;
    double b = offset + 8 <= otherStats ? doubleAt(other.bytes + other.pos + offset) : 0.0;
    // A NaN on the other side never wins, because the comparison is false.
    double merged = a < b ? b : a;
    uint64_t bits;
    std::memcpy(&bits, &merged, sizeof bits);
    appendU64(out, bits);
  }
  current.pos += currentStats;
  other.pos += otherStats;

  // Daily packs.
  uint32_t currentDaily = current.old() ? 1 : current.u32();
  // As with packs, an old side is taken to have one daily pack and reads no count.
  uint32_t otherDaily = other.old() ? 1 : other.u32();
  uint32_t daily = std::max(currentDaily, otherDaily);
  // More than 3 daily packs fails the merge.
  if (daily > 3) return std::nullopt;
  appendU32(out, daily);
  for (uint32_t j = 0; j < daily; ++j) {
    bool currentHas = j < currentDaily;
    bool otherHas = j < otherDaily;
    uint32_t currentLength = currentHas ? current.u32() : 0;
    uint32_t otherLength = otherHas ? other.u32() : 0;
    if (!mergeBlock(current, currentLength, other, otherLength, currentHas && otherHas, out)) return std::nullopt;
  }

  // Login record: the larger day count; streak and time of the current side.
  auto currentDayCount = static_cast<int32_t>(current.old() ? 0 : current.u32());
  // Compared as signed values, so a stored negative count loses to any count of 0 or more.
  auto otherDayCount = static_cast<int32_t>(other.old() ? 0 : other.u32());
  // Only the current side's streak and time are read; the other side's remaining bytes are left
  // unread.
  uint32_t streak = current.old() ? 0 : current.u32();
  uint64_t lastTime = current.old() ? 0 : current.u64();
  appendU32(out, static_cast<uint32_t>(std::max(currentDayCount, otherDayCount)));
  appendU32(out, streak);
  appendU64(out, lastTime);
  return out;
}

}  // namespace

StorageController* StorageController::sharedStorageController() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  // Created lazily on first request; later calls get the same object until a purge.
  if (!instance) instance = new StorageController();
  return instance;
}

void StorageController::purgeSharedStorageController() {
  StorageController* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  // Released outside the lock; operations in flight hold their own Ref, so the old controller can
  // outlive the purge.
  if (old) old->release();
}

StorageController::StorageController() {
  // The controller becomes the storage's merge delegate and owns the storage.
  storage_.adopt(os::createOwned<iCloudStorage>([this](iCloudStorage* s) { return s->initWithDelegate(this); }));
}

StorageController::~StorageController() {
  // File work still in flight finishes without merging through a controller that has gone.
  if (storage_) storage_->setDelegate(nullptr);
}

void StorageController::setMultiplayerRecord(MultiplayerRecord* record) { matchRecord = record; }

MultiplayerRecord* StorageController::multiplayerRecord() { return matchRecord; }

bool StorageController::iCloudSupported() { return storage_ && storage_->iCloudSupported(); }

bool StorageController::isCloudSupportedAndShowMessage(bool show, const std::string& title,
                                                       const std::string& message) {
  if (iCloudSupported()) return true;
  // The alert appears only when the cloud is unsupported and `show` is true.
  if (show) AppGlobals::services()->showAlert(title, message, "OK");
  return false;
}

StorageController::Bytes StorageController::header(const char* magic, uint32_t version) {
  // The header is 5 magic bytes, then 19 time bytes, then a 4-byte version: 28 bytes in all.
  Bytes out(magic, magic + kMagicSize);
  // The fraction of a second is dropped before the time is converted to local time.
  auto now = static_cast<time_t>(std::floor(os::currentDate().secondsSince1970));
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char field[kTimeSize];
  std::memset(field, ' ', sizeof field);
  // The formatted time is copied up to 19 bytes; any unused bytes stay spaces, so the field is
  // always exactly 19 bytes.
  std::memcpy(field, text, std::min(std::strlen(text), kTimeSize));
  out.insert(out.end(), field, field + kTimeSize);
  appendU32(out, version);
  return out;
}

StorageController::Bytes StorageController::statisticToData() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Always written in the current layout: pack count, then per pack the relax and challenge
  // blocks, then counters, one daily pack, and the login record.
  Bytes out = header(kStatisticsMagic, kStatisticsVersion);
  uint32_t packs = globals->numberOfPacks();
  appendU32(out, packs);
  for (uint32_t id = 0; id < packs; ++id) {
    Pack* pack = globals->packFromId(id);
    // A missing pack still writes two empty blocks, so later packs keep their indices.
    appendBlock(out, pack ? pack->relaxStatsToData() : std::nullopt);
    appendBlock(out, pack ? pack->challengeStatsToData() : std::nullopt);
  }
  appendBlock(out, globals->statistics() ? std::optional<Bytes>(globals->statistics()->toData()) : std::nullopt);
  // The daily count is always 1, matching the single daily pack written next.
  appendU32(out, 1);
  Pack* daily = globals->packFromId(0, true);
  appendBlock(out, daily ? daily->dailyStatsToData() : std::nullopt);
  RetentionData* login = RetentionManager::sharedRetentionManager()->dailyData();
  appendU32(out, static_cast<uint32_t>(login->dayCount()));
  appendU32(out, static_cast<uint32_t>(login->hintDailyCount()));
  appendU64(out, static_cast<uint64_t>(login->lastTime()));
  return out;
}

bool StorageController::testStatisticsData(uint32_t version, const uint8_t* buff, int64_t buffSize) {
  if (buffSize < 0 || (buffSize > 0 && !buff)) return false;
  // `r` is the byte count left, kept as int64, so sums of 32-bit lengths cannot wrap when checked
  // against it.
  int64_t r = buffSize;
  const uint8_t* p = buff;
  auto take32 = [&](uint32_t& value) {
    if (r < 4) return false;
    value = readU32(p);
    p += 4;
    r -= 4;
    return true;
  };
  // Old files have 6 packs and no count; for them only the pack blocks are checked (see the return
  // below).
  uint32_t packs = 6;
  if (version >= 101) {
    if (!take32(packs) || packs > 8) return false;
  }
  for (uint32_t i = 0; i < packs; ++i) {
    uint32_t relax = 0;
    uint32_t challenge = 0;
    // The relax block plus the challenge length must fit before the challenge length is read past
    // it.
    if (!take32(relax) || r < static_cast<int64_t>(relax) + 4) return false;
    challenge = readU32(p + relax);
    if (relax != challenge) return false;
    if (r - 4 - static_cast<int64_t>(relax) - static_cast<int64_t>(challenge) < 0) return false;
    p += relax + 4 + challenge;
    r -= relax + 4 + static_cast<int64_t>(challenge);
  }
  if (version < 101) return true;
  uint32_t stats = 0;
  // After the counters, at least 4 bytes must remain for the daily count.
  if (!take32(stats) || r - static_cast<int64_t>(stats) < 4) return false;
  p += stats;
  r -= stats;
  uint32_t daily = 0;
  if (!take32(daily) || daily > 4) return false;
  for (uint32_t j = 0; j < daily; ++j) {
    uint32_t length = 0;
    if (!take32(length) || r < static_cast<int64_t>(length)) return false;
    p += length;
    r -= length;
  }
  // The login record needs 16 bytes: day count, streak, then time; each must be non-negative when
  // read as signed.
  if (r < 16) return false;
  auto dayCount = static_cast<int32_t>(readU32(p));
  auto streak = static_cast<int32_t>(readU32(p + 4));
  auto lastTime = static_cast<int64_t>(readU64(p + 8));
  return dayCount >= 0 && streak >= 0 && lastTime >= 0;
}

bool StorageController::dataToStatistic(const Data& data) {
  if (!data || !hasMagic(*data, kStatisticsMagic)) return false;
  Side file(*data);
  // The whole file is validated before anything is applied, so the unchecked reads below stay in
  // range.
  if (!testStatisticsData(file.version, file.bytes, static_cast<int64_t>(file.size))) return false;

  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  auto block = [&](uint32_t length) {
    // Copies the next `length` bytes and moves past them.
    Bytes bytes(file.bytes + file.pos, file.bytes + file.pos + length);
    file.pos += length;
    return bytes;
  };
  uint32_t packs = file.old() ? 6 : file.u32();
  for (uint32_t i = 0; i < packs; ++i) {
    Bytes relax = block(file.u32());
    Bytes challenge = block(file.u32());
    // A pack id the game does not have skips its blocks but still consumes them.
    if (Pack* pack = globals->packFromId(i)) {
      pack->initRelaxStatsWithData(relax);
      pack->initChallengeStatsWithData(challenge);
    }
  }
  // On an old file the counters take all the bytes that remain.
  uint32_t statsLength = file.old() ? static_cast<uint32_t>(file.left()) : file.u32();
  Bytes stats = block(statsLength);
  // An empty counters block leaves the current statistics untouched.
  if (statsLength != 0 && globals->statistics()) globals->statistics()->initWithData(stats);
  if (!file.old()) {
    uint32_t daily = file.u32();
    for (uint32_t j = 0; j < daily; ++j) {
      Bytes bytes = block(file.u32());
      if (Pack* pack = globals->packFromId(j, true)) pack->initDailyStatsWithData(bytes);
    }
    // Set on the record directly: the login record's own file is written at the next counted login.
    RetentionData* login = RetentionManager::sharedRetentionManager()->dailyData();
    login->setDayCount(static_cast<int32_t>(file.u32()));
    login->setHintDailyCount(static_cast<int32_t>(file.u32()));
    login->setLastTime(static_cast<int64_t>(file.u64()));
  }
  // The applied state is written to the statistics file right away.
  globals->saveStatisticsToFile();
  return true;
}

StorageController::Data StorageController::mergeStatisticsWithCurrentData(const Data& current, const Data& other) {
  // A missing side yields the other one; unrecognized data or a failed merge yields the current
  // data.
  if (!current) return other;
  if (!other) return current;
  if (!hasMagic(*current, kStatisticsMagic) || !hasMagic(*other, kStatisticsMagic)) return current;
  Data merged = mergeStatistics(*current, *other);
  return merged ? merged : current;
}

std::string StorageController::multiplayerFileNameWithLocalPlayerId(const std::optional<std::string>& playerId) {
  // A missing id becomes "0"; colons are removed before validation.
  std::string id = playerId ? *playerId : "0";
  std::erase(id, ':');
  // An invalid id gives an empty name, which multiplayerFileOrRefuse treats as a refusal.
  if (!os::GameService::isValidPlayerId(id)) return "";
  return kMultiplayerPrefix + id + ".dat";
}

StorageController::Data StorageController::mergeMultiplayerWithCurrentData(const Data& current, const Data& other) {
  if (!current) return other;
  if (!other) return current;
  if (!hasMagic(*current, kMultiplayerMagic) || !hasMagic(*other, kMultiplayerMagic)) return current;
  auto version = [](const Bytes& data) { return readU32(data.data() + kMagicSize + kTimeSize); };
  // Both sides must be at exactly kMultiplayerVersion and a record keeper must be set; otherwise
  // the current data is kept.
  if (version(*current) != kMultiplayerVersion || version(*other) != kMultiplayerVersion || !matchRecord) {
    return current;
  }
  // Only the bodies after the header are merged; the result gets a fresh header with the current
  // time.
  Bytes merged = matchRecord->mergeWithCurrentData(Bytes(current->begin() + kHeaderSize, current->end()),
                                                   Bytes(other->begin() + kHeaderSize, other->end()));
  Bytes out = header(kMultiplayerMagic, kMultiplayerVersion);
  out.insert(out.end(), merged.begin(), merged.end());
  return out;
}

StorageController::Data StorageController::storage(LocalStorage*, const std::string& fileName, const Data& current,
                                                   const Data& other) {
  // A file name matching neither case keeps the current data, and an empty merge result also falls
  // back to it.
  Data merged = current;
  if (fileName == kStatisticsFileName) {
    merged = mergeStatisticsWithCurrentData(current, other);
  } else if (fileName.starts_with(kMultiplayerPrefix)) {
    merged = mergeMultiplayerWithCurrentData(current, other);
  }
  return merged ? merged : current;
}

bool StorageController::storageShouldMoveFile(LocalStorage*, const std::string& fileName) {
  // The statistics file is always moved into the store; a multiplayer file only when it is the
  // signed-in player's own.
  if (fileName == kStatisticsFileName) return true;
  const os::GameService& service = os::GameService::shared();
  return service.isSignedIn() && fileName == multiplayerFileNameWithLocalPlayerId(service.playerId());
}

StorageController::Bytes StorageController::multiplayerToData() {
  Bytes out = header(kMultiplayerMagic, kMultiplayerVersion);
  // Without a record keeper, the data is only the header.
  if (matchRecord) {
    Bytes record = matchRecord->toData();
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

bool StorageController::dataToMultiplayer(const Data& data) {
  if (!matchRecord) return false;
  // A body that begins with the multiplayer magic is adopted even if its version differs.
  if (data && hasMagic(*data, kMultiplayerMagic)) {
    matchRecord->initWithData(Bytes(data->begin() + kHeaderSize, data->end()));
    return true;
  }
  // With no usable stored record the local record file is still written, and the answer is false.
  matchRecord->saveDataToFile();
  return false;
}

// ---- Storage operations

void StorageController::enqueue(Operation operation) {
  // Operations run one at a time; a new one starts at once only when the queue was empty.
  operations_.push_back(std::move(operation));
  if (operations_.size() == 1) next();
}

void StorageController::next() {
  // The controller lives while an operation's completion can still come, and goes with it when that is dropped.
  operations_.front()([this, self = os::Ref<StorageController>(this)] {
    // The next operation starts from the main queue, not from inside the block of the finished one.
    os::dispatchMain([this, self] {
      // The finished operation stays at the front until now, so an enqueue made while it ran only
      // waits behind it.
      operations_.pop_front();
      if (!operations_.empty()) next();
    });
  });
}

// Operations compare this counter with the value captured at request time; a difference means the
// statistics were reset, and their results are dropped.
void StorageController::statisticsWereReset() { ++resets_; }

void StorageController::saveFailed(const std::string& fileName) {
  // Checks run in order: cloud left out means it is only logged; cloud available means the copy
  // notice; anything else is reported as a save failure.
  if (os::CloudContainer::isLeftOut()) {
    // The cloud is not used this run, as the player was told when it was left out; what the save file copies is
    // saved in the data folder all the same. Saving has not failed.
    os::log("Save file %s is not written: the cloud is not used this time", fileName.c_str());
    return;
  }
  if (os::CloudContainer::available()) {
    // The save files are copies, in the cloud folder, of what the data folder holds (best moves, statistics, the
    // match record): only the cloud copy stopped, and saving on this device goes on. Told once.
    os::log("Save file %s could not be written in the cloud folder; saving in the data folder goes on",
            fileName.c_str());
    AppGlobals::reportSaveNotice(kCloudCopyFailed);
    return;
  }
  os::log("Save file %s could not be written", fileName.c_str());
  AppGlobals::reportSaveFailure();
}

void StorageController::saveAgain(const std::string& fileName) {
  // What the damaged copy held is on this device, merged at every load and save: written now (over it where it could
  // not be kept aside), so that the player's notice ("saved again from this device") is true, also for a player who
  // quits right after it, and the next start finds a sound file.
  os::log("Save file %s was damaged: saved again from this device", fileName.c_str());
  if (fileName == kStatisticsFileName) {
    saveStatisticsWithBlock(nullptr);
    return;
  }
  // For example, "multiplayer_abc.dat" (19 chars) gives substr(12, 3), i.e. "abc"; any other name
  // is ignored.
  if (!fileName.starts_with(kMultiplayerPrefix) || !fileName.ends_with(".dat")) return;
  const size_t prefix = std::strlen(kMultiplayerPrefix);
  const std::string id = fileName.substr(prefix, fileName.size() - prefix - std::strlen(".dat"));
  // Enqueued, so it runs after the operation that found the damage.
  saveMultiplayerWithPlayerId(id, nullptr);
}

void StorageController::whenMergesAllowed(std::function<void()> merge) {
  // While merges are held they wait in order, each keeping its operation (and so the queue)
  // unfinished.
  if (holdingMerges_)
    heldMerges_.push_back(std::move(merge));
  else
    merge();
}

void StorageController::releaseStatisticsMerges() {
  holdingMerges_ = false;
  std::vector<std::function<void()>> held;
  // The held list is emptied before any of them runs, and they run in the order they were held.
  held.swap(heldMerges_);
  for (std::function<void()>& merge : held) merge();
}

void StorageController::loadStatisticsWithBlock(Completion block) {
  // Captured at request time, so a reset that happens before the load returns cancels applying it.
  uint64_t resets = resets_;
  enqueue([this, resets, block = std::move(block)](std::function<void()> done) {
    storage_->loadFile(kStatisticsFileName, [this, resets, block, done](const Data& stored) {
      whenMergesAllowed([this, resets, block, done, stored] {
        bool loaded = false;
        if (resets != resets_) {
          os::log("Statistics reset while loading: the stored copy is not applied");
        } else {
          // The in-memory state is serialized, merged with the stored copy and applied back, so
          // stored progress is merged in rather than overwriting.
          loaded = dataToStatistic(mergeStatisticsWithCurrentData(statisticToData(), stored));
        }
        if (block) block(loaded);
        // takeDamaged is called even after a reset, but a damaged file is saved again only when no
        // reset happened.
        if (storage_->takeDamaged(kStatisticsFileName) && resets == resets_) saveAgain(kStatisticsFileName);
        done();
      });
    });
  });
}

void StorageController::saveStatisticsWithBlock(Completion block) {
  uint64_t resets = resets_;
  enqueue([this, resets, block = std::move(block)](std::function<void()> done) {
    storage_->loadFile(kStatisticsFileName, [this, resets, block, done](const Data& stored) {
      whenMergesAllowed([this, resets, block, done, stored] {
        if (resets != resets_) {
          os::log("Statistics reset while saving: nothing is written");
          if (block) block(false);
          done();
          return;
        }
        // A reset after this point leaves the written file in place but skips applying it.
        Data merged = mergeStatisticsWithCurrentData(statisticToData(), stored);
        storage_->saveFile(kStatisticsFileName, merged, [this, resets, block, done](const Data& written) {
          if (!written) saveFailed(kStatisticsFileName);
          bool loaded = false;
          if (resets != resets_) {
            os::log("Statistics reset while saving: the written copy is not applied");
          } else {
            // Applying the written copy makes memory match exactly what was stored.
            loaded = written && dataToStatistic(written);
          }
          if (block) block(loaded);
          done();
        });
      });
    });
  });
}

void StorageController::deleteStatisticsWithBlock(Completion block) {
  enqueue([this, block = std::move(block)](std::function<void()> done) {
    storage_->deleteFile(kStatisticsFileName, [block, done](bool removed) {
      if (block) block(removed);
      done();
    });
  });
}

std::string StorageController::multiplayerFileOrRefuse(const std::optional<std::string>& playerId,
                                                       const Completion& block) {
  std::string name;
  // A missing or empty id, or no record keeper, gives an empty name.
  if (playerId && !playerId->empty() && matchRecord) {
    name = multiplayerFileNameWithLocalPlayerId(playerId);
    if (name.empty()) os::log("No multiplayer file for the player id \"%s\"", playerId->c_str());
  }
  // The refusal calls the block at once, on the caller's thread, rather than through the queue.
  if (name.empty() && block) block(false);
  return name;
}

void StorageController::loadMultiplayerWithLocalPlayerId(const std::optional<std::string>& playerId,
                                                         Completion block) {
  std::string name = multiplayerFileOrRefuse(playerId, block);
  if (name.empty()) return;
  enqueue([this, name, block = std::move(block)](std::function<void()> done) {
    storage_->loadFile(name, [this, name, block, done](const Data& stored) {
      // Multiplayer operations have no reset check; the merged record is always applied.
      bool loaded = dataToMultiplayer(mergeMultiplayerWithCurrentData(multiplayerToData(), stored));
      if (block) block(loaded);
      // A damaged stored file is rewritten from this device's merged record by an operation queued
      // behind this one.
      if (storage_->takeDamaged(name)) saveAgain(name);
      done();
    });
  });
}

void StorageController::saveMultiplayerWithPlayerId(const std::optional<std::string>& playerId, Completion block) {
  std::string name = multiplayerFileOrRefuse(playerId, block);
  if (name.empty()) return;
  enqueue([this, name, block = std::move(block)](std::function<void()> done) {
    storage_->loadFile(name, [this, name, block, done](const Data& stored) {
      Data merged = mergeMultiplayerWithCurrentData(multiplayerToData(), stored);
      storage_->saveFile(name, merged, [this, name, block, done](const Data& written) {
        // Reported before the block runs, so the player's notice comes first.
        if (!written) saveFailed(name);
        if (block) block(written && dataToMultiplayer(written));
        done();
      });
    });
  });
}

void StorageController::deleteMultiplayerWithPlayerId(const std::optional<std::string>& playerId, Completion block) {
  std::string name = multiplayerFileOrRefuse(playerId, block);
  if (name.empty()) return;
  enqueue([this, name, block = std::move(block)](std::function<void()> done) {
    storage_->deleteFile(name, [block, done](bool removed) {
      if (block) block(removed);
      done();
    });
  });
}
